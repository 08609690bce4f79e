/*
 * Opens the trace file at the first mark and keeps its descriptor for the life of the process;
 * later marks reuse it, or the -1 that makes them return at once.
 */
#include "platform/starttrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tvd {

namespace {

int traceFile() {
  static const int fd = [] {
    const char* path = std::getenv("TVD_START_TRACE");
    if (!path || !*path) return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }();
  return fd;
}

}  // namespace

void startMark(const char* what) {
  const int fd = traceFile();
  if (fd < 0) return;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  char line[256];
  // snprintf returns the length before truncation, so the write below is capped at the 255
  // characters the buffer can hold.
  const int n = std::snprintf(line, sizeof line, "%lld %s\n",
                              static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, what);
  // One write per line: a line is never split among others.
  if (n > 0) (void)!::write(fd, line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
}

}  // namespace tvd
