/*
 * Holds one Database, built on the first call and shared afterwards.
 */
#include "platform/catalogueconnection.h"

namespace tvd {

Database& catalogueConnection() {
  static Database db;
  return db;
}

}  // namespace tvd
