#include "platform/tags/tagwritebatch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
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
  if (e == 0 && ::rename(c.copy.constData(), c.target.constData()) != 0) e = errno;
  if (e != 0) {
    ::unlink(c.copy.constData());
    failed_ << c.fileName;
    reportError(QStringLiteral("TagEditor"), QStringLiteral("writeV2Tag"), err::kOverflow,
                "Not tagged: " + c.fileName + ": its new tags could not take its place (" +
                    QString::fromLocal8Bit(std::strerror(e)) + "); the file was left as it was");
    return;
  }
  if (!renamedIn_.contains(c.folder)) {
    // The walk has left the folder renamed in before: its new names go to
    // disk meanwhile (nobody waits for that; commit waits for the rest).
    for (const QByteArray& folder : renamedIn_) {
      const int d = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d >= 0) flusher().flush(d, nullptr);
    }
    renamedIn_.clear();
    renamedIn_ << c.folder;
  }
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
  if (!renamedIn_.isEmpty()) {
    // The new names are on disk before the walk counts them done.
    std::vector<int> results(static_cast<size_t>(renamedIn_.size()), 0);
    for (qsizetype i = 0; i < renamedIn_.size(); ++i) {
      const int d = ::open(renamedIn_[i].constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d >= 0)
        flusher().flush(d, &results[static_cast<size_t>(i)]);
      else
        results[static_cast<size_t>(i)] = -errno;
    }
    for (const int& r : results) flusher().waitFor(&r);
    renamedIn_.clear();
  }
  QStringList failed;
  failed.swap(failed_);
  return failed;
}

}  // namespace tvd
