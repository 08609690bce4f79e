#pragma once
// Outputs: one per sound card, mixing every deck routed to it. The ALSA
// output and the null output mix on a thread of their own; the virtual
// output mixes only when the virtual clock is pumped.
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/lockfree.h"

namespace tvd::audio {

class DeckEngine;

// A time the card stood dry, every deck on it silent: found by the output
// thread, told in the log off that thread.
struct CardGap {
  enum class Cause : uint8_t {
    Underrun,   // the output thread came too late and the card ran dry
    Suspended,  // the system suspended the card
    Failed,     // the card failed otherwise and was started again
    WentAway,   // the card was gone until it opened again
  };
  int64_t beganNs = 0;   // on the output's clock (monotonicNs, or the virtual clock)
  int64_t lengthNs = 0;
  Cause cause = Cause::Underrun;
  int error = 0;         // the card's error number (negative), when it gave one
  uint64_t number = 0;   // this card's first gap is 1
};

// The ALSA output's view of a gap: the card holds what was written until
// its time runs out; an error found later dates the gap from then, and the
// next period written ends it. A device that tells no underrun (a pipe, a
// file) is found dry by the clock: nothing written for too long.
class CardGapMeter {
 public:
  // A period was written at `nowNs` and the card now holds `heldFrames`.
  void wrote(int64_t nowNs, int64_t heldFrames, int rate) {
    dryAtNs_ = nowNs + heldFrames * 1000000000LL / rate;
    lastWriteNs_ = nowNs;
  }
  // Nothing written for longer than `limitNs` since the last write.
  bool overdue(int64_t nowNs, int64_t limitNs) const {
    return fromNs_ == 0 && lastWriteNs_ != 0 && nowNs - lastWriteNs_ > limitNs;
  }
  // The card is found dry (or failing) at `nowNs`; the first finding counts.
  void ranDry(int64_t nowNs, CardGap::Cause cause, int error) {
    if (fromNs_ != 0) return;
    fromNs_ = dryAtNs_ > 0 ? std::min(dryAtNs_, nowNs) : nowNs;
    cause_ = cause;
    error_ = error;
  }
  bool dry() const { return fromNs_ != 0; }
  // Sound goes to the card again at `nowNs`: the gap that this ends.
  CardGap resumed(int64_t nowNs) {
    CardGap g;
    g.beganNs = fromNs_;
    g.lengthNs = std::max<int64_t>(0, nowNs - fromNs_);
    g.cause = cause_;
    g.error = error_;
    fromNs_ = dryAtNs_ = 0;
    return g;
  }
  // The card starts from rest, or was flushed: it holds nothing of ours.
  void restart() { dryAtNs_ = lastWriteNs_ = 0; }
  void forget() { fromNs_ = dryAtNs_ = lastWriteNs_ = 0; }

 private:
  int64_t dryAtNs_ = 0;  // when what the card holds runs out
  int64_t lastWriteNs_ = 0;
  int64_t fromNs_ = 0;   // the card stands dry since; 0 while it sounds
  CardGap::Cause cause_ = CardGap::Cause::Underrun;
  int error_ = 0;
};

// How the device kept up, for the benchmarks and the log.
struct OutputStats {
  uint64_t underruns = 0;      // gaps at the card, each one logged (see CardGap)
  int64_t longestGapNs = 0;    // longest time the device stood dry
  uint64_t wakeups = 0;        // periods written
  uint64_t lateWakeups = 0;    // of them, written more than 2 ms after their room came
  int64_t worstLateNs = 0;
};

class Output {
 public:
  static constexpr int kMaxDecks = 8;
  // While its device is gone, an output tries to open it again this often.
  static constexpr int kReopenMs = 3000;

  Output(int sampleRate, int periodFrames);
  virtual ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  int sampleRate() const { return rate_; }
  int periodFrames() const { return period_; }

  // A deck's reader routes the deck here or takes it away. detach() returns
  // once the mixing thread no longer touches the deck.
  bool attach(DeckEngine* deck);
  void detach(DeckEngine* deck);
  // A deck has news (it starts, or it jumped): a resting device wakes up.
  virtual void wake() {}
  // Gaps at the card so far: the same count as the lines logged about them.
  uint64_t deviceUnderruns() const { return gaps_.load(std::memory_order_relaxed); }
  OutputStats stats() const;
  // The next gap the output thread found, for the log; one thread takes.
  std::optional<CardGap> takeGap() { return gapLog_.pop(); }
  // The name the log gives the card: what was opened.
  QString cardName() const { return cardName_; }
  void setCardName(const QString& name) { cardName_ = name; }
  // No device stands behind the output (it never opened, or it went away):
  // the decks go on at the real pace and nothing is heard.
  bool silent() const { return silent_.load(std::memory_order_relaxed); }
  // Attempts to open the device again since it went silent.
  uint64_t reopenAttempts() const { return reopenAttempts_.load(std::memory_order_relaxed); }

 protected:
  struct MixOutcome {
    int running = 0;           // decks that sounded this cycle
    bool flushDevice = false;  // one of them jumped
  };
  // Sums one period of every attached deck into `out` (stereo float).
  // queuedFrames: what the device holds before this period.
  MixOutcome mix(float* out, int frames, int queuedFrames = 0);
  // While the device rests: let the decks apply jumps and drop their levels.
  void rest();
  bool anyDeckWantsToRun() const;

  const int rate_;
  const int period_;
  std::array<std::atomic<DeckEngine*>, kMaxDecks> slots_{};
  // Mixing cycles begun and ended: detach() waits out a cycle in flight.
  mutable std::atomic<uint64_t> cycleBegin_{0};
  mutable std::atomic<uint64_t> cycleEnd_{0};
  // The output thread counts a gap and hands it to the log.
  void noteGap(CardGap gap);
  std::atomic<uint64_t> gaps_{0};
  std::atomic<int64_t> longestGapNs_{0};
  SpscQueue<CardGap, 64> gapLog_;
  QString cardName_;
  std::atomic<uint64_t> wakeups_{0};
  std::atomic<uint64_t> lateWakeups_{0};
  std::atomic<int64_t> worstLateNs_{0};
  // One wake-up: how long after its room came the period was mixed.
  void noteWakeup(int64_t lateNs);
  std::atomic<bool> silent_{false};
  std::atomic<uint64_t> reopenAttempts_{0};
};

// Mixes when the virtual clock is pumped; keeps the mix when asked to.
class VirtualOutput final : public Output {
 public:
  using Output::Output;
  void pump(int frames);
  void setCapture(bool on);
  std::vector<float> takeCapture();
  // Tests: the device behind this output fails (is gone) or opens again. A
  // failing device is silent; the output tries it again every kReopenMs of
  // the virtual clock, as the real output does.
  void setDeviceFails(bool fails) { deviceFails_ = fails; }
  // Tests: the thread that feeds the card gets no CPU for `frames` of the
  // clock. The card plays out what it holds (`heldFrames`, the card's
  // buffer), then nothing until the thread runs again; the decks move on
  // only while the card has their sound.
  void stallFeeder(int64_t frames, int64_t heldFrames);
  // The clock of this output, in ns from its first pump.
  int64_t nowNs() const { return clockFrames_ * 1000000000LL / rate_; }

 private:
  void pumpStalled(int frames);
  bool deviceFails_ = false;
  int64_t clockFrames_ = 0;
  int64_t stallLeft_ = 0;   // frames of the stall still to come
  int64_t heldLeft_ = 0;    // frames the card still holds in it
  CardGapMeter meter_;
  int64_t framesSinceTry_ = 0;
  std::vector<float> buffer_;
  std::vector<float> capture_;
  bool capturing_ = false;
};

// Mixes on its own thread.
class ThreadedOutput : public Output {
 public:
  ThreadedOutput(int sampleRate, int periodFrames, bool realtime)
      : Output(sampleRate, periodFrames), realtime_(realtime) {}
  ~ThreadedOutput() override;
  void wake() override { wake_.raise(); }
  // Tests: the thread gets no CPU for `ms` before its next period, once.
  void stallOnce(int ms) { stallMs_.store(ms, std::memory_order_relaxed); }

 protected:
  void start();
  void stopThread();
  virtual void run() = 0;
  std::atomic<bool> quit_{false};
  Wakeup wake_;
  std::atomic<int> stallMs_{0};

 private:
  const bool realtime_;
  std::thread thread_;
};

// Throws the mix away at the pace of a clock: the output when there is no
// sound card. A speed above 1 runs the clock faster (benchmarks).
class NullOutput final : public ThreadedOutput {
 public:
  NullOutput(int sampleRate, int periodFrames, double speed, bool realtime = true);
  ~NullOutput() override;

 private:
  void run() override;
  const double speed_;
};

// Writes the mix to an ALSA PCM. The device is started when a deck plays
// and stopped again when none does.
class AlsaOutput final : public ThreadedOutput {
 public:
  // Opens the PCM; null with `error` set when it cannot be used.
  static std::unique_ptr<AlsaOutput> open(const QString& pcmName, int sampleRate, int periodFrames, int periods,
                                          QString* error, bool realtime = true);
  // An output for a device that does not open now: silent, and trying the
  // device again every kReopenMs.
  static std::unique_ptr<AlsaOutput> openLater(const QString& pcmName, int sampleRate, int periodFrames, int periods,
                                               bool realtime = true);
  ~AlsaOutput() override;

 private:
  AlsaOutput(void* pcm, const QString& name, int rate, int period, int periods, int bufferFrames, bool realtime);
  // Opens and sets up the PCM; null with `error` set when it cannot be used.
  static void* openPcm(const QString& pcmName, int sampleRate, int periodFrames, int periods, QString* error,
                       int* rate, int* period, int* bufferFrames);
  void run() override;
  int writeAll(const int16_t* data, int frames);
  // The device ran dry or failed (as far as this thread can tell, when).
  void gapStarts(int err);
  CardGapMeter meter_;
  int warm_ = 0;            // periods written since the device (re)started
  void* pcm_;  // snd_pcm_t; null while the device is gone
  const QString name_;
  const int periods_;
  int bufferFrames_;
};

}  // namespace tvd::audio
