#pragma once
// Reads of a large catalogue that run beside each other: each on a read-only
// connection of its own to the file a connection has open, on a thread of
// its own. What they read is what the file holds committed, so they are used
// only while the connection has no transaction open; an error of a read
// comes back to the caller as the same AppError it would have thrown.
#include <cstdint>
#include <functional>
#include <future>

#include "platform/db.h"

namespace tvd {

// True when reads beside `db` see what `db` itself would: a file, no
// transaction of `db` open.
bool canReadBeside(const Database& db);

// Starts `work` on a new read-only connection to db's file; get() on the
// future gives its result or rethrows its error.
template <class T>
std::future<T> readBeside(const Database& db, std::function<T(Database&)> work) {
  return std::async(std::launch::async, [path = db.path(), work = std::move(work)]() -> T {
    Database side;
    side.open(path, Database::Mode::ReadOnly);
    return work(side);
  });
}

// From this many rows on, a read of a whole table is worth splitting: below
// it the connections cost more than they save.
constexpr int64_t kTitlesReadBeside = 65536;

// How many reads beside each other a long read is split into.
int sideReadCount();

}  // namespace tvd
