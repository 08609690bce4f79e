#pragma once
// One clock for the whole program: wall time for dates and the 06:00 rule,
// monotonic time for durations. Tests install a virtual clock.
#include <QDateTime>
#include <cstdint>

namespace tvd {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;          // local wall time
  virtual int64_t monotonicMs() const = 0;    // never goes back, unaffected by date changes
};

// The clock in use (the system clock unless a test installed another).
Clock& appClock();
void setClock(Clock* c);  // nullptr restores the system clock

// A clock that moves only when told to.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
  QDateTime now() const override { return wall_; }
  int64_t monotonicMs() const override { return mono_; }
  void advance(int64_t ms) {
    mono_ += ms;
    wall_ = wall_.addMSecs(ms);
  }
  void setWall(QDateTime t) { wall_ = std::move(t); }

 private:
  QDateTime wall_;
  int64_t mono_ = 1'000'000;
};

// Installs a virtual clock for the life of the object.
class ScopedVirtualClock : public VirtualClock {
 public:
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock() { setClock(this); }
  explicit ScopedVirtualClock(QDateTime start) : VirtualClock(std::move(start)) { setClock(this); }
  ~ScopedVirtualClock() override { setClock(nullptr); }
};

}  // namespace tvd
