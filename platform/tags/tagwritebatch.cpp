#include "platform/tags/tagwritebatch.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cstdio>  // renameat2
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/apperror.h"

namespace tvd {

// Threads that flush files, many at once: the file system joins flushes
// that wait together into one journal commit, where one flush after another
// would each pay for their own. (A flush of the whole file system would pay
// for every other program's writes too.) A thread also puts its copy in
// place once it is on disk, so the walk's own thread goes on meanwhile.
// Threads are started as the waiting jobs need them, up to a bound, and live
// as long as the batch.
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

  // Runs the job on a thread; *result becomes what it returns, which is
  // never 0 (result may be null: nobody waits for it).
  void run(std::function<int()> job, int* result) {
    std::unique_lock<std::mutex> l(m_);
    jobs_.push_back(Job{std::move(job), result});
    if (jobs_.size() > idle_ && threads_.size() < kThreads) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // The threads there are do the job.
      }
    }
    if (threads_.empty()) {
      // No thread could be started: the job runs here.
      Job j = std::move(jobs_.back());
      jobs_.pop_back();
      runUnlocked(j, l);
      return;
    }
    work_.notify_one();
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
    std::function<int()> job;
    int* result;
  };

  // Called and returns under the lock, which the job runs without.
  void runUnlocked(const Job& j, std::unique_lock<std::mutex>& l) {
    l.unlock();
    const int r = j.job();
    l.lock();
    if (j.result) *j.result = r;
    done_.notify_all();
  }

  void work() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      ++idle_;
      work_.wait(l, [&] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopped, nothing left
      Job j = std::move(jobs_.front());
      jobs_.pop_front();
      runUnlocked(j, l);
    }
  }

  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stop_ = false;
};

namespace {

int failure() { return -(errno ? errno : EIO); }

// Results of a copy's job.
constexpr int kRenamed = 1, kExchanged = 2, kSuperseded = 3;

std::atomic<void (*)(const QByteArray&)> g_beforePlacing{nullptr};

// The file under a name is still the one a copy was read from: a later
// write (in place or by replacement) changes its inode, size or mtime.
bool sameSource(const struct stat& now, ino_t ino, off_t size, const struct timespec& mtime) {
  return now.st_ino == ino && now.st_size == size && now.st_mtim.tv_sec == mtime.tv_sec &&
         now.st_mtim.tv_nsec == mtime.tv_nsec;
}

// Flushes the copy and closes it, then puts it in the file's place: by
// exchanging their names where the file system can (the old file then
// stands under the copy's name), else by a rename over the file. On a
// failure the copy goes and the file stays as it was.
int flushAndPlace(int fd, const QByteArray& copy, const QByteArray& target, std::atomic<bool>& exchange,
                  int64_t* oldBytes, ino_t ino, off_t size, struct timespec mtime) {
  int r = ::fsync(fd) == 0 ? 0 : failure();
  if (::close(fd) != 0 && r == 0 && errno != EINTR) r = failure();
  if (auto hook = g_beforePlacing.load()) hook(target);
  if (r == 0 && exchange) {
    if (::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
      // Whatever stood under the file's name meanwhile was not a plain
      // file: it goes back, and the copy replaces it as a rename would.
      struct stat st {};
      if (::lstat(copy.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Written again since the copy was read: the newer file goes back
        // under its name and the copy goes.
        if (!sameSource(st, ino, size, mtime) &&
            ::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
          ::unlink(copy.constData());
          return kSuperseded;
        }
        // An old file of another owner serves no copy of ours, and one
        // left by a crash would not be removed by the next walk: it goes.
        if (st.st_uid != ::geteuid()) {
          ::unlink(copy.constData());
          return kRenamed;
        }
        *oldBytes = static_cast<int64_t>(st.st_size);
        return kExchanged;
      }
      // Not undone: the copy's name keeps it, and the walk leaves it alone.
      if (::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0)
        return kRenamed;
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      exchange = false;  // the file system cannot exchange names
    }
  }
  if (r == 0) {
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode) && !sameSource(st, ino, size, mtime)) {
      ::unlink(copy.constData());
      return kSuperseded;
    }
  }
  if (r == 0 && ::rename(copy.constData(), target.constData()) != 0) r = failure();
  if (r != 0) {
    ::unlink(copy.constData());
    return r;
  }
  return kRenamed;
}

// Flushes a folder, so that the names changed in it are on disk.
int flushFolder(const QByteArray& folder) {
  const int d = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return failure();
  const int r = ::fsync(d) == 0 ? 1 : failure();
  ::close(d);
  return r;
}

}  // namespace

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

void TagWriteBatch::setBeforePlacing(void (*hook)(const QByteArray&)) { g_beforePlacing = hook; }

bool TagWriteBatch::pending(const QString& fileName) const { return names_.contains(fileName); }

void TagWriteBatch::add(const QString& fileName, int fd, const QByteArray& copy, const QByteArray& target,
                        const QByteArray& folder, int64_t bytes, const struct stat& source) {
  auto c = std::make_unique<Copy>();
  c->sourceIno = source.st_ino;
  c->sourceSize = source.st_size;
  c->sourceMtime = source.st_mtim;
  c->fileName = fileName;
  c->copy = copy;
  c->target = target;
  c->folder = folder;
  c->bytes = bytes;
  Copy& added = *c;
  waiting_.push_back(std::move(c));
  ++names_[fileName];
  bytes_ += added.bytes;
  flusher().run(
      [fd, &added, this] {
        return flushAndPlace(fd, added.copy, added.target, exchange_, &added.oldBytes, added.sourceIno,
                             added.sourceSize, added.sourceMtime);
      },
      &added.result);
  settle(false);
}

void TagWriteBatch::flushWritten(const QString& fileName, int fd) {
  auto w = std::make_unique<Written>();
  w->fileName = fileName;
  int* result = &w->result;
  written_.push_back(std::move(w));
  flusher().run(
      [fd] {
        int r = ::fsync(fd) == 0 ? 1 : failure();
        if (::close(fd) != 0 && r == 1 && errno != EINTR) r = failure();
        return r;
      },
      result);
  // The walk waits only while more flushes wait than the batch holds.
  while (static_cast<int>(written_.size()) > maxCopies_) {
    flusher().waitFor(&written_.front()->result);
    settleWritten(false);
  }
  settleWritten(false);
}

void TagWriteBatch::settleWritten(bool wait) {
  while (!written_.empty()) {
    Written& w = *written_.front();
    if (wait)
      flusher().waitFor(&w.result);
    else if (flusher().value(&w.result) == 0)
      break;
    // The new tag is in the file already; only its flush failed.
    if (w.result < 0)
      reportError(QStringLiteral("TagEditor"), QStringLiteral("writeV2Tag"), err::kOverflow,
                  "The new tag of " + w.fileName + " may not be on disk yet (" +
                      QString::fromLocal8Bit(std::strerror(-w.result)) + ")");
    written_.pop_front();
  }
}

void TagWriteBatch::place(const Copy& c) {
  if (c.result < 0) {
    failed_ << c.fileName;
    reportError(QStringLiteral("TagEditor"), QStringLiteral("writeV2Tag"), err::kOverflow,
                "Not tagged: " + c.fileName + ": its new tags could not take its place (" +
                    QString::fromLocal8Bit(std::strerror(-c.result)) + "); the file was left as it was");
    return;
  }
  if (c.result == kSuperseded) {
    reportError(QStringLiteral("TagEditor"), QStringLiteral("writeV2Tag"), err::kOverflow,
                "Not tagged again: " + c.fileName + " was written meanwhile; its newer content stays");
    return;
  }
  const bool exchanged = c.result == kExchanged;
  // The walk has left the folders renamed in before: their new names go to
  // disk meanwhile (nobody waits for that; commit waits for the rest).
  if (c.folder != lastFolder_ && !lastFolder_.isEmpty()) flushFolders(false);
  lastFolder_ = c.folder;
  const std::shared_ptr<int> flush = folderFlush(c.folder);
  const QByteArray copyFolder = c.copy.left(c.copy.lastIndexOf('/'));
  const std::shared_ptr<int> copyFlush = copyFolder == c.folder ? flush : folderFlush(copyFolder);
  if (!exchanged) return;
  // The old file, now under the copy's name, is a spare once this exchange
  // is on disk (reused before, a crash could show its new bytes under the
  // old name).
  // The spares of all folders the walk goes through are kept, the oldest
  // let go past a bound of files and bytes (each holds an old file).
  constexpr size_t kMaxSpares = 256;
  constexpr int64_t kMaxSpareBytes = int64_t{64} << 20;
  const int64_t bytes = c.oldBytes;
  while (!spares_.empty() && (spares_.size() >= kMaxSpares || spareBytes_ + bytes > kMaxSpareBytes)) {
    ::unlink(spares_.front().name.constData());
    spareBytes_ -= spares_.front().bytes;
    spares_.pop_front();
  }
  if (bytes > kMaxSpareBytes) {
    ::unlink(c.copy.constData());
    return;
  }
  spares_.push_back(Spare{c.copy, copyFolder, mountOf(copyFolder), copyFlush, flush, bytes});
  spareBytes_ += bytes;
  if (++sparesAwaitingFlush_ >= 8) flushFolders(false);
}

std::shared_ptr<int> TagWriteBatch::folderFlush(const QByteArray& folder) {
  std::shared_ptr<int>& f = toFlush_[folder];
  if (!f) f = std::make_shared<int>(0);
  return f;
}

void TagWriteBatch::flushFolders(bool wait) {
  for (auto it = toFlush_.begin(); it != toFlush_.end(); ++it) {
    flusher().run([folder = it.key()] { return flushFolder(folder); }, it.value().get());
    flushing_.push_back(it.value());
  }
  toFlush_.clear();
  sparesAwaitingFlush_ = 0;
  if (wait)
    for (const std::shared_ptr<int>& f : flushing_) flusher().waitFor(f.get());
  // Those that ended are let go.
  std::erase_if(flushing_, [&](const std::shared_ptr<int>& f) { return flusher().value(f.get()) != 0; });
}

namespace {

// An old file a deck or another program still reads keeps its old bytes, as
// a plain rename would leave them: a write lease is granted only while no
// other descriptor anywhere has the file open. Taken and given back at once
// (no owner is set, so an opener in between sends no signal).
bool openNowhereElse(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

}  // namespace

int TagWriteBatch::takeSpare(const QByteArray& folder, uid_t uid, gid_t gid, QByteArray* name, int64_t* size) {
  // A spare of another folder serves where both are on one mount: the
  // copy's exchange then moves names between the two folders.
  const uint64_t mount = mountOf(folder);
  for (auto it = spares_.begin(); it != spares_.end();) {
    if (it->folder != folder && (mount == 0 || it->mount != mount)) {
      ++it;
      continue;
    }
    auto state = [&](const std::shared_ptr<int>& f) { return flusher_ ? flusher_->value(f.get()) : *f; };
    const int a = state(it->onDisk), b = state(it->onDisk2);
    if (a == 0 || b == 0) {
      ++it;  // its exchange is not on disk yet
      continue;
    }
    const int onDisk = a < 0 ? a : b;
    const Spare spare = *it;
    it = spares_.erase(it);
    spareBytes_ -= spare.bytes;
    if (onDisk < 0) {
      ::unlink(spare.name.constData());
      continue;
    }
    const int fd = ::open(spare.name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    const bool fits = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                      st.st_uid == ::geteuid() && st.st_uid == uid && st.st_gid == gid &&
                      ::flistxattr(fd, nullptr, 0) == 0 && openNowhereElse(fd);
    if (!fits) {
      if (fd >= 0) ::close(fd);
      ::unlink(spare.name.constData());
      continue;
    }
    *name = spare.name;
    *size = static_cast<int64_t>(st.st_size);
    return fd;
  }
  return -1;
}

uint64_t TagWriteBatch::mountOf(const QByteArray& folder) {
  const auto known = mounts_.constFind(folder);
  if (known != mounts_.constEnd()) return *known;
  struct statx sx {};
  uint64_t mount = 0;  // unknown
  if (::statx(AT_FDCWD, folder.constData(), AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &sx) == 0 &&
      (sx.stx_mask & STATX_MNT_ID))
    mount = sx.stx_mnt_id + 1;
  mounts_.insert(folder, mount);
  return mount;
}

void TagWriteBatch::dropSpares() {
  for (const Spare& s : spares_) ::unlink(s.name.constData());
  spares_.clear();
  spareBytes_ = 0;
}

void TagWriteBatch::settle(bool wait) {
  while (!waiting_.empty()) {
    Copy& c = *waiting_.front();
    const bool over = static_cast<int>(waiting_.size()) > maxCopies_ || bytes_ > maxBytes_;
    if (wait || over)
      flusher().waitFor(&c.result);
    else if (flusher().value(&c.result) == 0)
      break;
    place(c);
    if (--names_[c.fileName] <= 0) names_.remove(c.fileName);
    bytes_ -= c.bytes;
    waiting_.pop_front();
  }
}

QStringList TagWriteBatch::commit() {
  settle(true);
  settleWritten(true);
  // The new names are on disk before the walk counts them done.
  flushFolders(true);
  lastFolder_.clear();
  dropSpares();
  QStringList failed;
  failed.swap(failed_);
  return failed;
}

}  // namespace tvd
