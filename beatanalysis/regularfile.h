#pragma once
// Opening a file for the measurements: never blocks on a FIFO or a device
// and never reads anything but a regular file.
#include <cstdint>

namespace pulsmet {

// A read-only descriptor of the path, opened with O_NONBLOCK and checked with
// fstat; -1 when the path is missing, unreadable or not a regular file (a
// FIFO, a device or a folder). Writes the file's size through size.
int openRegularFile(const char* path, int64_t* size);

}  // namespace pulsmet
