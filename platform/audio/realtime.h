#pragma once
// What keeps the threads that feed the sound card on time on a busy machine:
// real-time scheduling where the system grants it, and memory that is never
// paged out under them.
#include <QString>
#include <cstddef>

namespace tvd::audio {

// Priorities under SCHED_FIFO: the output that writes to the card above the
// decks' stretch threads that fill its rings. Both stay within what rtkit
// grants a desktop user by default (20).
constexpr int kOutputPriority = 20;
constexpr int kDeckPriority = 18;

enum class Realtime {
  Fifo,    // SCHED_FIFO set directly (privilege or RLIMIT_RTPRIO)
  Rtkit,   // granted by rtkit over the system bus
  Normal,  // neither allowed: normal priority
  Off,     // not asked for (the engine's configuration)
};

// Asks for real-time scheduling for the calling thread at `priority`, or the
// highest the system allows below it. `role` names the thread in the log.
// The outcome is logged once per process and per kind of outcome.
Realtime makeThreadRealtime(int priority, const char* role);
// The outcome of the last request of any thread, and its log line.
Realtime lastRealtimeOutcome();
QString lastRealtimeLine();

// Locks in memory the code of the program and of the libraries the sound
// threads run (ALSA and its plugins, SoundTouch, the C and C++ runtime), so
// that a busy disk cannot make them wait for their own instructions once the
// page cache has dropped them. Objects already locked are passed over; the
// call is cheap after the first.
void lockSoundCode();

// Touches `bytes` of the calling thread's stack so that its pages are there
// before the thread's first period.
void prefaultStack(size_t bytes = 64 * 1024);

// A zeroed buffer that is faulted in at once and locked in memory when the
// system allows it (else it stays faulted in, and the refusal is logged once).
class LockedBuffer {
 public:
  LockedBuffer() = default;
  explicit LockedBuffer(size_t bytes);
  ~LockedBuffer();
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;
  LockedBuffer(LockedBuffer&& o) noexcept;
  LockedBuffer& operator=(LockedBuffer&& o) noexcept;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  bool locked() const { return locked_; }

 private:
  void release();
  void* data_ = nullptr;
  size_t size_ = 0;
  bool locked_ = false;
};

}  // namespace tvd::audio
