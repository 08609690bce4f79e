/*
 * Gives the calling thread real-time scheduling and keeps the memory it uses resident. A request
 * for priority tries SCHED_FIFO directly, then SCHED_FIFO at the level RLIMIT_RTPRIO allows, then
 * rtkit over D-Bus, and stops at the first that works. Whatever the result, it passes through one
 * function that stores it for later queries and limits the logging. The memory side locks loaded
 * program segments and sound buffers, and both share one flag so that a refused lock is warned
 * about once. A refused priority or lock is logged, not thrown.
 */
#include "platform/audio/realtime.h"

#include <alloca.h>
#include <link.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace tvd::audio {
namespace {

// Guards the last outcome, its line and the two logged flags below. The lock-refusal flag is
// atomic instead, because it is set without this mutex.
std::mutex gLogMutex;
Realtime gLast = Realtime::Off;
QString gLastLine;
bool gLoggedGranted = false;
bool gLoggedRefused = false;
std::atomic<bool> gLoggedLockRefused{false};

bool setFifo(int priority) {
  sched_param p{};
  p.sched_priority = priority;
  // Children (the outside programs the player starts) do not inherit it.
  return ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}

// rtkit, the desktop's broker of real-time priority, over the system bus.
// It wants the process to bound its real-time CPU time first, so that a
// runaway thread is killed instead of freezing the machine.
bool askRtkit(int priority, QString* why) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    *why = QStringLiteral("no system bus");
    return false;
  }
  const QString service = QStringLiteral("org.freedesktop.RealtimeKit1");
  const QString path = QStringLiteral("/org/freedesktop/RealtimeKit1");
  auto property = [&](const char* name) -> QVariant {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << service << QString::fromLatin1(name);
    // Blocks the calling thread for up to two seconds per call, and a full request makes three
    // calls, so this belongs in a thread's setup, not in its periodic work.
    const QDBusMessage r = bus.call(m, QDBus::Block, 2000);
    // An invalid QVariant stands for any failure; the caller tells it apart from a real value with
    // isValid().
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return r.arguments().first().value<QDBusVariant>().variant();
  };
  const QVariant maxPriority = property("MaxRealtimePriority");
  if (!maxPriority.isValid()) {
    *why = QStringLiteral("rtkit does not answer");
    return false;
  }
  // With a maximum of 20, a request for 30 becomes 20 and one for 18 stays 18.
  priority = std::min(priority, maxPriority.toInt());
  if (priority < 1) {
    *why = QStringLiteral("rtkit grants no priority");
    return false;
  }
  const qlonglong rttime = property("RTTimeUSecMax").toLongLong();
  rlimit rl{};
  // The limit is only ever lowered: a hard limit already at or under rtkit's maximum is left as it
  // is, since an unprivileged process cannot raise it again. It applies to the whole process, not
  // just this thread.
  if (::getrlimit(RLIMIT_RTTIME, &rl) == 0 && rttime > 0 &&
      (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > rlim_t(rttime))) {
    rl.rlim_cur = rl.rlim_max = rlim_t(rttime);
    ::setrlimit(RLIMIT_RTTIME, &rl);
  }
  QDBusMessage m =
      QDBusMessage::createMethodCall(service, path, service, QStringLiteral("MakeThreadRealtime"));
  // The argument types form the D-Bus signature, so the casts must stay: a 64-bit kernel thread id
  // (not a pthread_t) and a 32-bit unsigned priority.
  m << qulonglong(::gettid()) << uint(priority);
  const QDBusMessage r = bus.call(m, QDBus::Block, 2000);
  if (r.type() != QDBusMessage::ReplyMessage) {
    *why = QStringLiteral("rtkit refused: %1").arg(r.errorMessage());
    return false;
  }
  return true;
}

void note(Realtime outcome, const QString& line) {
  std::lock_guard lock(gLogMutex);
  gLast = outcome;
  gLastLine = line;
  // Fifo and Rtkit share the granted flag, so once one of them has been logged the other is stored
  // but not logged.
  bool& logged = outcome == Realtime::Normal ? gLoggedRefused : gLoggedGranted;
  if (logged) return;
  logged = true;
  if (outcome == Realtime::Normal) qWarning("%s", qUtf8Printable(line));
  else qInfo("%s", qUtf8Printable(line));
}

}  // namespace

Realtime makeThreadRealtime(int priority, const char* role) {
  const int max = ::sched_get_priority_max(SCHED_FIFO);
  // The clamp keeps the value in SCHED_FIFO's range, so 0 becomes 1; 99 serves as the ceiling if
  // the system's maximum cannot be read.
  priority = std::clamp(priority, 1, max > 0 ? max : 99);
  if (setFifo(priority)) {
    note(Realtime::Fifo, QStringLiteral("sound: the %1 thread runs with real-time scheduling (SCHED_FIFO, priority %2)")
                             .arg(QString::fromLatin1(role))
                             .arg(priority));
    return Realtime::Fifo;
  }
  // Not privileged: RLIMIT_RTPRIO may still allow a lower priority.
  rlimit rl{};
  const rlim_t allowed = ::getrlimit(RLIMIT_RTPRIO, &rl) == 0 ? rl.rlim_cur : 0;
  // A second try makes sense only when the limit is below what was asked: for 20 with a limit of
  // 10, it tries 10. RLIM_INFINITY is the largest rlim_t, so it never passes this test.
  if (allowed > 0 && rlim_t(priority) > allowed && setFifo(int(allowed))) {
    note(Realtime::Fifo,
         QStringLiteral("sound: the %1 thread runs with real-time scheduling (SCHED_FIFO, priority %2 by RLIMIT_RTPRIO)")
             .arg(QString::fromLatin1(role))
             .arg(int(allowed)));
    return Realtime::Fifo;
  }
  QString why;
  if (askRtkit(priority, &why)) {
    note(Realtime::Rtkit, QStringLiteral("sound: the %1 thread runs with real-time scheduling granted by rtkit")
                              .arg(QString::fromLatin1(role)));
    return Realtime::Rtkit;
  }
  note(Realtime::Normal,
       QStringLiteral("sound: real-time scheduling is not allowed (RLIMIT_RTPRIO %1, %2): the sound threads run at "
                      "normal priority and a busy machine may interrupt the sound")
           .arg(allowed == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(qulonglong(allowed)), why));
  return Realtime::Normal;
}

Realtime lastRealtimeOutcome() {
  std::lock_guard lock(gLogMutex);
  return gLast;
}

QString lastRealtimeLine() {
  std::lock_guard lock(gLogMutex);
  return gLastLine;
}

void lockSoundCode() {
  static std::mutex mutex;
  // Kept across calls, so a later call handles only objects loaded since, such as a plugin opened
  // on demand.
  static std::set<uintptr_t> done;
  std::lock_guard lock(mutex);
  struct Walk {
    std::set<uintptr_t>* done;
    size_t bytes = 0;
    bool refused = false;
  } walk{&done};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* w = static_cast<Walk*>(data);
        const char* name = info->dlpi_name ? info->dlpi_name : "";
        const bool program = name[0] == '\0';
        // These are substring matches: "libasound" also catches ALSA's libasound_module plugins,
        // while the leading slash in "/libc.so" and "/libm.so" ties the match to the start of the
        // file name.
        const bool wanted = program || std::strstr(name, "libasound") || std::strstr(name, "libSoundTouch") ||
                            std::strstr(name, "/libc.so") || std::strstr(name, "libstdc++") ||
                            std::strstr(name, "/libm.so") || std::strstr(name, "libgcc_s") ||
                            std::strstr(name, "ld-linux");
        // The key is recorded before locking is tried, so a refused object is not tried again.
        // Adding 1 for the program keeps its key apart from any page-aligned library base, even
        // when its own base is 0. Returning 0 lets the walk go on; another value would end it.
        if (!wanted || !w->done->insert(uintptr_t(info->dlpi_addr) + (program ? 1 : 0)).second) return 0;
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          // Segments need not start on a page boundary, so the start is rounded down: with
          // 4096-byte pages, an address ending in 0x3d10 becomes 0x3000. mlock itself covers the
          // whole last page.
          const uintptr_t from = (uintptr_t(info->dlpi_addr) + ph.p_vaddr) & ~(page - 1);
          const uintptr_t to = uintptr_t(info->dlpi_addr) + ph.p_vaddr + ph.p_memsz;
          if (::mlock(reinterpret_cast<void*>(from), to - from) == 0) w->bytes += to - from;
          else w->refused = true;
        }
        return 0;
      },
      &walk);
  // Counts only what this call locked, so a repeat call with nothing new logs nothing.
  if (walk.bytes > 0) qInfo("sound: %zu KB of the sound path's code locked in memory", walk.bytes / 1024);
  if (walk.refused && !gLoggedLockRefused.exchange(true))
    qWarning("sound: the sound path's code cannot all be locked in memory (RLIMIT_MEMLOCK)");
}

void prefaultStack(size_t bytes) {
  volatile unsigned char* block = static_cast<unsigned char*>(alloca(bytes));
  // A step of 1024 is smaller than a page, so each page is written at least once; 64 KB takes 64
  // writes. The volatile pointer keeps the compiler from dropping them. The pages stay mapped
  // after the return frees the block, and `bytes` must fit in the stack that is left.
  for (size_t i = 0; i < bytes; i += 1024) block[i] = 0;
}

LockedBuffer::LockedBuffer(size_t bytes) {
  // mmap rejects a length of zero, which would otherwise end in bad_alloc; an empty buffer keeps a
  // null pointer instead.
  if (bytes == 0) return;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = p;
  size_ = bytes;
  locked_ = ::mlock(p, bytes) == 0;
  if (!locked_) {
    // Faulted in all the same: only a machine short of memory pages it out.
    const int err = errno;
    if (!gLoggedLockRefused.exchange(true)) {
      rlimit rl{};
      ::getrlimit(RLIMIT_MEMLOCK, &rl);
      qWarning("sound: the sound buffers cannot be locked in memory (%s; RLIMIT_MEMLOCK %llu KB): they are "
               "faulted in instead",
               std::strerror(err), rl.rlim_cur == RLIM_INFINITY ? 0ULL : static_cast<unsigned long long>(rl.rlim_cur / 1024));
    }
    // The mapping is already zero; the writes are there to touch every page, as mmap succeeds even
    // when MAP_POPULATE could not fill them all.
    std::memset(p, 0, bytes);
  }
}

LockedBuffer::~LockedBuffer() { release(); }

LockedBuffer::LockedBuffer(LockedBuffer&& o) noexcept : data_(o.data_), size_(o.size_), locked_(o.locked_) {
  // The source must give up the pointer, or both destructors would unmap the same memory.
  o.data_ = nullptr;
  o.size_ = 0;
  o.locked_ = false;
}

LockedBuffer& LockedBuffer::operator=(LockedBuffer&& o) noexcept {
  if (this != &o) {
    // Frees the old mapping before its pointer is overwritten; the self-check above keeps an
    // object from unmapping the memory it is about to take.
    release();
    data_ = o.data_;
    size_ = o.size_;
    locked_ = o.locked_;
    o.data_ = nullptr;
    o.size_ = 0;
    o.locked_ = false;
  }
  return *this;
}

void LockedBuffer::release() {
  if (data_) ::munmap(data_, size_);  // unlocks as well
  // Clearing the fields makes a second release harmless and leaves the object as if
  // default-constructed.
  data_ = nullptr;
  size_ = 0;
  locked_ = false;
}

}  // namespace tvd::audio
