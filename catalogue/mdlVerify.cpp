#include "catalogue/mdlVerify.h"

// The verification run arrives with the tag layer; until then it checks nothing.
void subVerifyFiles(bool Unused, bool Silent) {
  (void)Unused;
  (void)Silent;
}
