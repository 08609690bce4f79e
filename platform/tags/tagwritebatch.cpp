#include "platform/tags/tagwritebatch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/apperror.h"

namespace tvd {

// Threads that flush descriptors, many at once: the file system joins
// flushes that wait together into one journal commit, where one flush
// after another would each pay for their own. (A flush of the whole file
// system would pay for every other program's writes too.) Threads are
// started as the waiting flushes need them, up to a bound, and live as long
// as the batch.
class TagWriteBatch::Flusher {
 public:
  ~Flusher() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Flushes fd and closes it; *result becomes 1 when it is on disk, else
  // -errno (result may be null: nobody waits for it).
  void flush(int fd, int* result) {
    std::lock_guard<std::mutex> l(m_);
    jobs_.push_back(Job{fd, result});
    if (jobs_.size() > idle_ && threads_.size() < kThreads) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        // The threads there are do the job.
      }
    }
    if (threads_.empty()) {
      // No thread could be started: flushed here.
      const Job j = jobs_.back();
      jobs_.pop_back();
      finish(j, flushAndClose(j.fd));
      return;
    }
    work_.notify_one();
  }

  bool ended(const int* result) {
    std::lock_guard<std::mutex> l(m_);
    return *result != 0;
  }

  int value(const int* result) {
    std::lock_guard<std::mutex> l(m_);
    return *result;
  }

  void waitFor(const int* result) {
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [&] { return *result != 0; });
  }

 private:
  static constexpr size_t kThreads = 32;
  struct Job {
    int fd;
    int* result;
  };

  static int flushAndClose(int fd) {
    int r = 1;
    if (::fsync(fd) != 0) r = -(errno ? errno : EIO);
    if (::close(fd) != 0 && r == 1 && errno != EINTR) r = -(errno ? errno : EIO);
    return r;
  }

  // Under the lock.
  void finish(const Job& j, int r) {
    if (j.result) *j.result = r;
    done_.notify_all();
  }

  void run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      ++idle_;
      work_.wait(l, [&] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopped, nothing left
      const Job j = jobs_.front();
      jobs_.pop_front();
      l.unlock();
      const int r = flushAndClose(j.fd);
      l.lock();
      finish(j, r);
    }
  }

  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stop_ = false;
};

TagWriteBatch::TagWriteBatch(int copies, int64_t bytes) : maxCopies_(std::max(1, copies)), maxBytes_(bytes) {}

TagWriteBatch::~TagWriteBatch() {
  try {
    commit();
  } catch (...) {
  }
  // The flusher's threads end after the last flush.
  flusher_.reset();
}

TagWriteBatch::Flusher& TagWriteBatch::flusher() {
  if (!flusher_) flusher_ = std::make_unique<Flusher>();
  return *flusher_;
}

bool TagWriteBatch::pending(const QString& fileName) const { return names_.contains(fileName); }

void TagWriteBatch::add(const QString& fileName, int fd, const QByteArray& copy, const QByteArray& target,
                        const QByteArray& folder) {
  auto c = std::make_unique<Copy>();
  c->fileName = fileName;
  c->copy = copy;
  c->target = target;
  c->folder = folder;
  struct stat st {};
  c->bytes = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  Copy& added = *c;
  waiting_.push_back(std::move(c));
  ++names_[fileName];
  bytes_ += added.bytes;
  flusher().flush(fd, &added.result);
  settle(false);
}

void TagWriteBatch::place(const Copy& c) {
  int e = c.result < 0 ? -c.result : 0;
  bool exchanged = false;
  if (e == 0 && exchange_) {
    if (::renameat2(AT_FDCWD, c.copy.constData(), AT_FDCWD, c.target.constData(), RENAME_EXCHANGE) == 0) {
      exchanged = true;
      // Whatever stood under the file's name meanwhile was not a plain
      // file: it goes back, and the copy replaces it as a rename would.
      struct stat st {};
      if (::lstat(c.copy.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (::renameat2(AT_FDCWD, c.copy.constData(), AT_FDCWD, c.target.constData(), RENAME_EXCHANGE) == 0)
          exchanged = false;
      }
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      exchange_ = false;  // the file system cannot exchange names
    }
  }
  if (e == 0 && !exchanged && ::rename(c.copy.constData(), c.target.constData()) != 0) e = errno;
  if (e != 0) {
    ::unlink(c.copy.constData());
    failed_ << c.fileName;
    reportError(QStringLiteral("TagEditor"), QStringLiteral("writeV2Tag"), err::kOverflow,
                "Not tagged: " + c.fileName + ": its new tags could not take its place (" +
                    QString::fromLocal8Bit(std::strerror(e)) + "); the file was left as it was");
    return;
  }
  // The walk has left the folders renamed in before: their new names go to
  // disk meanwhile (nobody waits for that; commit waits for the rest).
  if (c.folder != lastFolder_ && !lastFolder_.isEmpty()) flushFolders(false);
  lastFolder_ = c.folder;
  const std::shared_ptr<int> flush = folderFlush(c.folder);
  if (!exchanged) return;
  // The old file, now under the copy's name, is a spare once this exchange
  // is on disk (reused before, a crash could show its new bytes under the
  // old name).
  constexpr size_t kMaxSpares = 32;
  if (spares_.size() >= kMaxSpares) {
    ::unlink(c.copy.constData());
    return;
  }
  spares_.push_back(Spare{c.copy, c.folder, flush});
  if (++sparesAwaitingFlush_ >= 8) flushFolders(false);
}

std::shared_ptr<int> TagWriteBatch::folderFlush(const QByteArray& folder) {
  std::shared_ptr<int>& f = toFlush_[folder];
  if (!f) f = std::make_shared<int>(0);
  return f;
}

void TagWriteBatch::flushFolders(bool wait) {
  for (auto it = toFlush_.begin(); it != toFlush_.end(); ++it) {
    const int d = ::open(it.key().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      flusher().flush(d, it.value().get());
    } else {
      *it.value() = -(errno ? errno : EIO);  // no thread has it
    }
    flushing_.push_back(it.value());
  }
  toFlush_.clear();
  sparesAwaitingFlush_ = 0;
  if (wait)
    for (const std::shared_ptr<int>& f : flushing_) flusher().waitFor(f.get());
  // Those that ended are let go.
  std::erase_if(flushing_, [&](const std::shared_ptr<int>& f) { return flusher().value(f.get()) != 0; });
}

int TagWriteBatch::takeSpare(const QByteArray& folder, uid_t uid, gid_t gid, QByteArray* name) {
  for (auto it = spares_.begin(); it != spares_.end();) {
    if (it->folder != folder) {
      ++it;
      continue;
    }
    const int onDisk = flusher_ ? flusher_->value(it->onDisk.get()) : *it->onDisk;
    if (onDisk == 0) {
      ++it;  // its exchange is not on disk yet
      continue;
    }
    const Spare spare = *it;
    it = spares_.erase(it);
    if (onDisk < 0) {
      ::unlink(spare.name.constData());
      continue;
    }
    const int fd = ::open(spare.name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    const bool fits = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                      st.st_uid == ::geteuid() && st.st_uid == uid && st.st_gid == gid &&
                      ::flistxattr(fd, nullptr, 0) == 0 && ::ftruncate(fd, 0) == 0;
    if (!fits) {
      if (fd >= 0) ::close(fd);
      ::unlink(spare.name.constData());
      continue;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *name = spare.name;
    return fd;
  }
  return -1;
}

void TagWriteBatch::dropSpares() {
  for (const Spare& s : spares_) ::unlink(s.name.constData());
  spares_.clear();
}

void TagWriteBatch::settle(bool wait) {
  while (!waiting_.empty()) {
    Copy& c = *waiting_.front();
    const bool over = static_cast<int>(waiting_.size()) > maxCopies_ || bytes_ > maxBytes_;
    if (wait || over)
      flusher().waitFor(&c.result);
    else if (!flusher().ended(&c.result))
      break;
    place(c);
    if (--names_[c.fileName] <= 0) names_.remove(c.fileName);
    bytes_ -= c.bytes;
    waiting_.pop_front();
  }
}

QStringList TagWriteBatch::commit() {
  settle(true);
  // The new names are on disk before the walk counts them done.
  flushFolders(true);
  lastFolder_.clear();
  dropSpares();
  QStringList failed;
  failed.swap(failed_);
  return failed;
}

}  // namespace tvd
