#include "platform/sidereads.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace tvd {

bool canReadBeside(const Database& db) {
  if (!db.isOpen() || db.path().isEmpty() || db.path() == QLatin1String(":memory:")) return false;
  if (sqlite3_get_autocommit(db.handle()) == 0) return false;
  const char* file = sqlite3_db_filename(db.handle(), "main");
  return file && *file;
}

int sideReadCount() {
  // More than four brings little: the reads share the memory bus.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

}  // namespace tvd
