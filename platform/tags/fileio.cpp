#include "platform/tags/fileio.h"

#include <QFile>
#include <dirent.h>
#include <mutex>
#include <set>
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
  // O_NONBLOCK: opening a FIFO or a device must not wait for a peer. Only a
  // regular file is read; anything else counts as no file at all.
  int fd;
  do {
    fd = ::open(nativeName(fileName).constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENXIO || errno == EISDIR || errno == ENODEV) throw fileError(fileName, ENOENT);
    throw fileError(fileName, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw fileError(fileName, ENOENT);
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

void requireWritable(const QString& fileName) {
  const int fd = openFile(fileName, O_WRONLY);
  ::close(fd);
}

int removeStaleTagCopies(const QString& folder, int64_t olderThan) {
  DIR* dir = ::opendir(nativeName(folder).constData());
  if (!dir) return 0;
  const int dfd = ::dirfd(dir);
  int removed = 0;
  while (dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (n[0] != '.') continue;
    // mkstemp's six characters end the name.
    const bool fixedName = std::strncmp(n, kTagCopyPrefix, std::strlen(kTagCopyPrefix)) == 0 &&
                           std::strlen(n) == std::strlen(kTagCopyPrefix) + 6;
    const char* mark = std::strstr(n, kTagCopyMarker);
    if (!fixedName && (!mark || std::strlen(mark) != std::strlen(kTagCopyMarker) + 6)) continue;
    struct stat st {};
    if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (olderThan > 0 && st.st_ctim.tv_sec >= olderThan) continue;
    if (::unlinkat(dfd, n, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

namespace {
std::mutex g_recordMutex;
QByteArray g_record;
std::set<QByteArray> g_noted;
}  // namespace

void setTagCopyRecord(const QString& path) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  g_record = path.isEmpty() ? QByteArray() : nativeName(path);
  g_noted.clear();
}

void noteTagCopyFolder(const QByteArray& folder) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  if (g_record.isEmpty() || !g_noted.insert(folder).second) return;
  // One line in one append; a kill keeps what the system was handed.
  const int fd = ::open(g_record.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const QByteArray line = folder + '\n';
  const ssize_t w = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
  static_cast<void>(w);
  ::close(fd);
}

}  // namespace tvd::tagio
