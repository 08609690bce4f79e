#pragma once
// A lock file backs the "program is running" flag: two live instances never
// share one catalogue, while a crash (which drops the lock) is told apart.
#include <QString>
#include <memory>

class QLockFile;

namespace tvd {

class InstanceLock {
 public:
  explicit InstanceLock(QString path);
  ~InstanceLock();
  // Takes the lock; false when another live process holds it.
  bool tryLock();
  void unlock();
  bool isLocked() const;
  // True when another live process holds the lock.
  bool heldByOther() const;
  const QString& path() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

// The lock of this user's program instance (in the data folder).
InstanceLock& instanceLock();

}  // namespace tvd
