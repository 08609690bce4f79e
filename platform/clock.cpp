/*
 * Hands out the program's clock: the one last given to setClock, which its giver still owns, or,
 * while that is null, a system clock whose monotonic time counts from its first use.
 */
#include "platform/clock.h"

#include <QElapsedTimer>

namespace tvd {
namespace {
class SystemClock : public Clock {
 public:
  SystemClock() { timer_.start(); }
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  int64_t monotonicMs() const override { return timer_.elapsed(); }

 private:
  QElapsedTimer timer_;
};

SystemClock& systemClock() {
  static SystemClock c;
  return c;
}
Clock* g_clock = nullptr;
}  // namespace

Clock& appClock() { return g_clock ? *g_clock : systemClock(); }
void setClock(Clock* c) { g_clock = c; }

VirtualClock::VirtualClock(QDateTime start) : wall_(std::move(start)) {}

}  // namespace tvd
