#include "platform/tags/fileio.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvd::tagio {

AppError fileError(const QString& fileName, int errnoValue) {
  const QString reason = QString::fromLocal8Bit(std::strerror(errnoValue));
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
      return AppError(err::kFileNotFound, "File not found: " + fileName);
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return AppError(err::kPermissionDenied, "Permission denied: " + fileName + " (" + reason + ")");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return AppError(kDiskFull, "Disk full: " + fileName);
    case EISDIR:
      return AppError(kPathFileAccess, "Path/File access error: " + fileName + " is a folder");
    default:
      return AppError(kDeviceIoError, "Device I/O error: " + fileName + " (" + reason + ")");
  }
}

QByteArray nativeName(const QString& fileName) { return QFile::encodeName(fileName); }

int openFile(const QString& fileName, int flags) {
  if (fileName.isEmpty()) throw AppError(err::kBadFileName, "Bad file name or number: empty file name");
  int fd;
  do {
    fd = ::open(nativeName(fileName).constData(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw fileError(fileName, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    if (e == EISDIR) throw fileError(fileName, e);
    throw AppError(kPathFileAccess, "Path/File access error: " + fileName + " is not a regular file");
  }
  return fd;
}

void requireWritable(const QString& fileName) {
  const int fd = openFile(fileName, O_WRONLY);
  ::close(fd);
}

}  // namespace tvd::tagio
