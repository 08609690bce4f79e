#pragma once
// The one connection to the catalogue database, held here so that parts of
// the program that may not call the start-up code (the CD writer) reach the
// same connection the rest of the program uses.
#include "platform/db.h"

namespace tvd {

Database& catalogueConnection();

}  // namespace tvd
