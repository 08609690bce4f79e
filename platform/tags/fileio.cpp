#include "platform/tags/fileio.h"

#include <QFile>
#include <dirent.h>
#include <mutex>
#include <algorithm>
#include <cstdlib>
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

namespace {
// The copies this process made, by full name. Names whose file is gone are
// dropped now and then, so a long walk keeps few.
std::mutex g_copiesMutex;
std::set<QByteArray> g_copies;
size_t g_pruneAt = 4096;

// The folder as the file system resolves it, so that every road to it
// names a copy alike.
QByteArray resolvedFolder(const QByteArray& folder) {
  char* real = ::realpath(folder.constData(), nullptr);
  if (!real) return folder;
  QByteArray out(real);
  std::free(real);
  return out;
}

QByteArray copyKey(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? path : resolvedFolder(path.left(slash)) + path.mid(slash);
}
}  // namespace

int makeTagCopy(QByteArray& templ) {
  std::lock_guard<std::mutex> lock(g_copiesMutex);
  if (g_copies.size() >= g_pruneAt) {
    for (auto it = g_copies.begin(); it != g_copies.end();) {
      struct stat st {};
      it = ::lstat(it->constData(), &st) != 0 ? g_copies.erase(it) : std::next(it);
    }
    g_pruneAt = std::max<size_t>(4096, g_copies.size() * 2);
  }
  const int fd = ::mkstemp(templ.data());
  if (fd >= 0) g_copies.insert(copyKey(templ));
  return fd;
}

int removeStaleTagCopies(const QString& folder) {
  DIR* dir = ::opendir(nativeName(folder).constData());
  if (!dir) return 0;
  const int dfd = ::dirfd(dir);
  const QByteArray here = resolvedFolder(nativeName(folder));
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
    std::lock_guard<std::mutex> lock(g_copiesMutex);
    if (g_copies.count(here + '/' + n) != 0) continue;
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
