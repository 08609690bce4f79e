/*
 * Holds the one shared state object, built at first use. A reset destroys it, so references from
 * pv() must not be kept across one.
 */
#include "startup/mdlPublic.h"


PublicVariables::PublicVariables() = default;
PublicVariables::~PublicVariables() = default;

namespace {
std::unique_ptr<PublicVariables>& holder() {
  static std::unique_ptr<PublicVariables> p = std::make_unique<PublicVariables>();
  return p;
}
}  // namespace

PublicVariables& pv() { return *holder(); }

void resetPublicVariables() { holder() = std::make_unique<PublicVariables>(); }
