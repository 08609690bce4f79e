#include "platform/lockfile.h"

#include <QLockFile>

#include "platform/paths.h"

namespace tvd {

InstanceLock::InstanceLock(QString path) : path_(std::move(path)), lock_(std::make_unique<QLockFile>(path_)) {
  lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryLock() {
  if (lock_->isLocked()) return true;
  Paths::ensureDir(Paths::dataDir());
  return lock_->tryLock(0);
}

void InstanceLock::unlock() {
  if (lock_->isLocked()) lock_->unlock();
}

bool InstanceLock::isLocked() const { return lock_->isLocked(); }

bool InstanceLock::heldByOther() const {
  if (lock_->isLocked()) return false;
  QLockFile probe(path_);
  probe.setStaleLockTime(0);
  if (probe.tryLock(0)) {
    probe.unlock();
    return false;
  }
  return probe.error() == QLockFile::LockFailedError;
}

InstanceLock& instanceLock() {
  // The data folder can change between runs of the tests; a held lock stays.
  static std::unique_ptr<InstanceLock> lock;
  const QString path = Paths::join(Paths::dataDir(), "tarvovesk.lock");
  if (!lock || (lock->path() != path && !lock->isLocked())) lock = std::make_unique<InstanceLock>(path);
  return *lock;
}

}  // namespace tvd
