#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pulsmet {

int openRegularFile(const char* path, int64_t* size) {
  if (!path || !*path) return -1;
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
  // waiting; the check below then turns it away before any read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (size) *size = static_cast<int64_t>(st.st_size);
  return fd;
}

}  // namespace pulsmet
