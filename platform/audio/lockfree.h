#pragma once
// Small lock-free tools shared by the decks and the outputs: a
// single-producer single-consumer queue of plain values and a wake-up
// signal that a real-time thread may raise without taking a lock.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <type_traits>

namespace tvd::audio {

// One thread pushes, one thread pops. Capacity is a power of two.
template <class T, size_t N>
class SpscQueue {
  static_assert((N & (N - 1)) == 0, "capacity must be a power of two");
  static_assert(std::is_trivially_copyable_v<T>, "values are copied without constructors");

 public:
  bool push(const T& v) {
    const size_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= N) return false;
    slots_[w & (N - 1)] = v;
    write_.store(w + 1, std::memory_order_release);
    return true;
  }
  std::optional<T> pop() {
    const size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return std::nullopt;
    T v = slots_[r & (N - 1)];
    read_.store(r + 1, std::memory_order_release);
    return v;
  }
  bool empty() const { return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire); }

 private:
  std::array<T, N> slots_{};
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
};

// A counting wake-up. raise() is a plain semaphore post: it never blocks and
// never takes a lock, so the output thread may call it.
class Wakeup {
 public:
  Wakeup() { ::sem_init(&sem_, 0, 0); }
  ~Wakeup() { ::sem_destroy(&sem_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void raise() {
    int v = 0;
    // A sleeper needs one post; more only pile up.
    if (::sem_getvalue(&sem_, &v) == 0 && v > 0) return;
    ::sem_post(&sem_);
  }
  // Waits until raised or until `ms` have passed; true when raised.
  bool wait(int ms) {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
    for (;;) {
      if (::sem_clockwait(&sem_, CLOCK_MONOTONIC, &ts) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

 private:
  sem_t sem_;
};

inline int64_t monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace tvd::audio
