#pragma once
// A lock file backs the "program is running" flag: two live instances never
// share one catalogue, while a crash (which drops the lock) is told apart.
// The lock is the system's own file lock on the file, so it goes with the
// process however that ends; the file itself stays.
#include <QString>

namespace tvd {

class InstanceLock {
 public:
  enum class Result { Locked, HeldByOther, Failed };

  explicit InstanceLock(QString path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock. Failed means it could not be tried at all (the file
  // cannot be made: see failureErrno()).
  Result acquire();
  // Takes the lock; false when another live process holds it or it failed.
  bool tryLock() { return acquire() == Result::Locked; }
  void unlock();
  bool isLocked() const { return fd_ >= 0; }
  // True when another live process holds the lock.
  bool heldByOther() const;
  // The system error of the last failed acquire().
  int failureErrno() const { return failureErrno_; }
  const QString& path() const { return path_; }

 private:
  QString path_;
  int fd_ = -1;
  int failureErrno_ = 0;
};

// The lock of this user's program instance (in the data folder).
InstanceLock& instanceLock();

}  // namespace tvd
