#include "platform/lockfile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace tvd {

namespace {

int openLockFile(const QString& path) {
  int fd;
  do {
    fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

InstanceLock::InstanceLock(QString path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() { unlock(); }

InstanceLock::Result InstanceLock::acquire() {
  if (fd_ >= 0) return Result::Locked;
  failureErrno_ = 0;
  Paths::ensureDir(Paths::dataDir());
  const QByteArray native = QFile::encodeName(path_);
  // The holder removes the file as it lets go: a lock taken on a file that
  // was removed meanwhile is no lock, and the file is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = openLockFile(path_);
    if (fd < 0) {
      failureErrno_ = errno;
      return Result::Failed;
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return Result::HeldByOther;
      failureErrno_ = e;
      return Result::Failed;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(native.constData(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    // The holder's process number, for a person looking; nothing reads it,
    // and a disk too full to take it still leaves the lock held.
    const QByteArray pid = QByteArray::number(static_cast<qlonglong>(::getpid())) + '\n';
    if (::ftruncate(fd_, 0) == 0) {
      [[maybe_unused]] const ssize_t w = ::pwrite(fd_, pid.constData(), static_cast<size_t>(pid.size()), 0);
    }
    return Result::Locked;
  }
  failureErrno_ = EAGAIN;
  return Result::Failed;
}

void InstanceLock::unlock() {
  if (fd_ < 0) return;
  ::unlink(QFile::encodeName(path_).constData());
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

bool InstanceLock::heldByOther() const {
  if (fd_ >= 0) return false;
  // No file, no holder: the probe makes none.
  const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // closing drops a lock the probe took
  return held;
}

InstanceLock& instanceLock() {
  // The data folder can change between runs of the tests; a held lock stays.
  static std::unique_ptr<InstanceLock> lock;
  const QString path = Paths::join(Paths::dataDir(), "tarvovesk.lock");
  if (!lock || (lock->path() != path && !lock->isLocked())) lock = std::make_unique<InstanceLock>(path);
  return *lock;
}

}  // namespace tvd
