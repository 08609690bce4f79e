#include "platform/audio/output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/audio/deckengine.h"
#include "platform/audio/realtime.h"

namespace tvd::audio {

// -------------------------------------------------------------------- Output

Output::Output(int sampleRate, int periodFrames) : rate_(sampleRate), period_(periodFrames) {}

bool Output::attach(DeckEngine* deck) {
  for (auto& slot : slots_) {
    DeckEngine* expected = nullptr;
    if (slot.compare_exchange_strong(expected, deck, std::memory_order_seq_cst)) {
      wake();
      return true;
    }
  }
  return false;
}

void Output::detach(DeckEngine* deck) {
  for (auto& slot : slots_) {
    DeckEngine* expected = deck;
    if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst)) break;
  }
  // A cycle that began before the slot was cleared may still hold the deck.
  const uint64_t begun = cycleBegin_.load(std::memory_order_seq_cst);
  while (cycleEnd_.load(std::memory_order_seq_cst) < begun) std::this_thread::yield();
}

Output::MixOutcome Output::mix(float* out, int frames, int queuedFrames) {
  cycleBegin_.fetch_add(1, std::memory_order_seq_cst);
  std::fill(out, out + size_t(frames) * 2, 0.0f);
  MixOutcome o;
  for (auto& slot : slots_) {
    DeckEngine* d = slot.load(std::memory_order_seq_cst);
    if (!d) continue;
    const DeckEngine::MixResult r = d->consume(out, frames, queuedFrames);
    if (r.running) ++o.running;
    if (r.flushDevice) o.flushDevice = true;
  }
  cycleEnd_.fetch_add(1, std::memory_order_seq_cst);
  return o;
}

void Output::rest() {
  cycleBegin_.fetch_add(1, std::memory_order_seq_cst);
  for (auto& slot : slots_)
    if (DeckEngine* d = slot.load(std::memory_order_seq_cst)) d->rest();
  cycleEnd_.fetch_add(1, std::memory_order_seq_cst);
}

OutputStats Output::stats() const {
  OutputStats s;
  s.underruns = gaps_.load(std::memory_order_relaxed);
  s.longestGapNs = longestGapNs_.load(std::memory_order_relaxed);
  s.wakeups = wakeups_.load(std::memory_order_relaxed);
  s.lateWakeups = lateWakeups_.load(std::memory_order_relaxed);
  s.worstLateNs = worstLateNs_.load(std::memory_order_relaxed);
  return s;
}

// On the output thread: counters and a queue slot, nothing more. A full
// queue loses the line, never the count.
void Output::noteGap(CardGap gap) {
  gap.number = gaps_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (gap.lengthNs > longestGapNs_.load(std::memory_order_relaxed))
    longestGapNs_.store(gap.lengthNs, std::memory_order_relaxed);
  gapLog_.push(gap);
}

void Output::noteWakeup(int64_t lateNs) {
  wakeups_.fetch_add(1, std::memory_order_relaxed);
  if (lateNs > 2000000) lateWakeups_.fetch_add(1, std::memory_order_relaxed);
  if (lateNs > worstLateNs_.load(std::memory_order_relaxed)) worstLateNs_.store(lateNs, std::memory_order_relaxed);
}

bool Output::anyDeckWantsToRun() const {
  cycleBegin_.fetch_add(1, std::memory_order_seq_cst);
  bool any = false;
  for (auto& slot : slots_)
    if (DeckEngine* d = slot.load(std::memory_order_seq_cst)) any = any || d->wantsToRun();
  cycleEnd_.fetch_add(1, std::memory_order_seq_cst);
  return any;
}

// ------------------------------------------------------------ VirtualOutput

void VirtualOutput::stallFeeder(int64_t frames, int64_t heldFrames) {
  stallLeft_ = std::max<int64_t>(0, frames);
  heldLeft_ = std::max<int64_t>(0, heldFrames);
  meter_.wrote(nowNs(), heldLeft_, rate_);
}

// The feeder stands still: the card plays what it held, then nothing; the
// feeder's next write finds it dry and ends the gap.
void VirtualOutput::pumpStalled(int frames) {
  const int heard = static_cast<int>(std::min<int64_t>(frames, heldLeft_));
  buffer_.resize(size_t(frames) * 2);
  std::fill(buffer_.begin(), buffer_.end(), 0.0f);
  if (heard > 0) {
    std::vector<float> held(size_t(heard) * 2);
    mix(held.data(), heard);
    if (!silent_) std::copy(held.begin(), held.end(), buffer_.begin());
    heldLeft_ -= heard;
  }
  if (capturing_) capture_.insert(capture_.end(), buffer_.begin(), buffer_.end());
  stallLeft_ -= frames;
  clockFrames_ += frames;
  if (stallLeft_ > 0) return;
  // The feeder runs again; its first write finds the card dry, if it is.
  if (heldLeft_ == 0) {
    meter_.ranDry(nowNs(), CardGap::Cause::Underrun, -EPIPE);
    noteGap(meter_.resumed(nowNs()));
  }
  meter_.forget();
}

void VirtualOutput::pump(int frames) {
  if (stallLeft_ > 0) {
    const int n = static_cast<int>(std::min<int64_t>(frames, stallLeft_));
    pumpStalled(n);
    frames -= n;
    if (frames <= 0) return;
  }
  buffer_.resize(size_t(frames) * 2);
  if (deviceFails_ && !silent_) {
    silent_ = true;
    framesSinceTry_ = 0;
  } else if (silent_) {
    framesSinceTry_ += frames;
    if (framesSinceTry_ >= int64_t(rate_) * kReopenMs / 1000) {
      framesSinceTry_ = 0;
      reopenAttempts_.fetch_add(1, std::memory_order_relaxed);
      if (!deviceFails_) silent_ = false;
    }
  }
  mix(buffer_.data(), frames);
  // What the card hears: nothing while it is gone.
  if (silent_) std::fill(buffer_.begin(), buffer_.end(), 0.0f);
  if (capturing_) capture_.insert(capture_.end(), buffer_.begin(), buffer_.end());
  clockFrames_ += frames;
}

void VirtualOutput::setCapture(bool on) {
  capturing_ = on;
  if (!on) capture_.clear();
}

std::vector<float> VirtualOutput::takeCapture() {
  std::vector<float> out;
  out.swap(capture_);
  return out;
}

// ----------------------------------------------------------- ThreadedOutput

ThreadedOutput::~ThreadedOutput() { stopThread(); }

void ThreadedOutput::start() {
  thread_ = std::thread([this] {
    if (realtime_) makeThreadRealtime(kOutputPriority, "sound output");
    prefaultStack();
    run();
  });
}

void ThreadedOutput::stopThread() {
  if (!thread_.joinable()) return;
  quit_.store(true);
  wake_.raise();
  thread_.join();
}

// --------------------------------------------------------------- NullOutput

NullOutput::NullOutput(int sampleRate, int periodFrames, double speed, bool realtime)
    : ThreadedOutput(sampleRate, periodFrames, realtime), speed_(speed > 0 ? speed : 1.0) {
  start();
}

NullOutput::~NullOutput() { stopThread(); }

void NullOutput::run() {
  std::vector<float> buf(size_t(period_) * 2);
  const int64_t periodNs = static_cast<int64_t>(1e9 * period_ / rate_ / speed_);
  int64_t next = monotonicNs();
  while (!quit_.load(std::memory_order_relaxed)) {
    mix(buf.data(), period_);
    next += periodNs;
    const int64_t now = monotonicNs();
    noteWakeup(std::max<int64_t>(0, now - (next - periodNs)));
    // Far behind (a stopped process): go on from now instead of rushing.
    if (now - next > 20 * periodNs) next = now;
    if (next > now) {
      timespec ts{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
  }
}

// --------------------------------------------------------------- AlsaOutput

namespace {
snd_pcm_t* asPcm(void* p) { return static_cast<snd_pcm_t*>(p); }

QString alsaError(const char* what, int err) {
  return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(snd_strerror(err)));
}
}  // namespace

void* AlsaOutput::openPcm(const QString& pcmName, int sampleRate, int periodFrames, int periods, QString* error,
                          int* rateOut, int* periodOut, int* bufferOut) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, pcmName.toLocal8Bit().constData(), SND_PCM_STREAM_PLAYBACK, 0);
  if (err < 0) {
    if (error) *error = alsaError("open", err);
    return nullptr;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned int rate = static_cast<unsigned int>(sampleRate);
  snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(periodFrames);
  snd_pcm_uframes_t buffer = period * static_cast<snd_pcm_uframes_t>(std::max(2, periods));
  const char* step = "hardware parameters";
  err = snd_pcm_hw_params_any(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, 2);
  if (err >= 0) err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
  if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  if (err >= 0) {
    step = "software parameters";
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(pcm, sw);
    // Start with the first period: after a flush the new place sounds at once.
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
  }
  if (err < 0) {
    if (error) *error = alsaError(step, err);
    snd_pcm_close(pcm);
    return nullptr;
  }
  *rateOut = static_cast<int>(rate);
  *periodOut = static_cast<int>(period);
  *bufferOut = static_cast<int>(buffer);
  return pcm;
}

std::unique_ptr<AlsaOutput> AlsaOutput::open(const QString& pcmName, int sampleRate, int periodFrames, int periods,
                                             QString* error, bool realtime) {
  int rate = 0, period = 0, buffer = 0;
  void* pcm = openPcm(pcmName, sampleRate, periodFrames, periods, error, &rate, &period, &buffer);
  if (!pcm) return nullptr;
  std::unique_ptr<AlsaOutput> out(new AlsaOutput(pcm, pcmName, rate, period, periods, buffer, realtime));
  out->start();
  return out;
}

std::unique_ptr<AlsaOutput> AlsaOutput::openLater(const QString& pcmName, int sampleRate, int periodFrames,
                                                  int periods, bool realtime) {
  std::unique_ptr<AlsaOutput> out(new AlsaOutput(nullptr, pcmName, sampleRate, periodFrames, periods,
                                                 periodFrames * std::max(2, periods), realtime));
  out->silent_ = true;
  out->start();
  return out;
}

AlsaOutput::AlsaOutput(void* pcm, const QString& name, int rate, int period, int periods, int bufferFrames,
                       bool realtime)
    : ThreadedOutput(rate, period, realtime), pcm_(pcm), name_(name), periods_(periods), bufferFrames_(bufferFrames) {}

AlsaOutput::~AlsaOutput() {
  stopThread();
  if (pcm_) {
    snd_pcm_drop(asPcm(pcm_));
    snd_pcm_close(asPcm(pcm_));
  }
}

void AlsaOutput::gapStarts(int err) {
  const CardGap::Cause cause = err == -EPIPE     ? CardGap::Cause::Underrun
                               : err == -ESTRPIPE ? CardGap::Cause::Suspended
                                                  : CardGap::Cause::Failed;
  meter_.ranDry(monotonicNs(), cause, err);
}

// Writes one period; an error that recovery cannot mend is returned.
int AlsaOutput::writeAll(const int16_t* data, int frames) {
  snd_pcm_t* pcm = asPcm(pcm_);
  while (frames > 0 && !quit_.load(std::memory_order_relaxed)) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, static_cast<snd_pcm_uframes_t>(frames));
    if (n == -EAGAIN) {
      snd_pcm_wait(pcm, 100);
      continue;
    }
    if (n < 0) {
      gapStarts(static_cast<int>(n));
      const int err = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (err < 0) return err;
      continue;
    }
    data += n * 2;
    frames -= static_cast<int>(n);
  }
  return 0;
}

void AlsaOutput::run() {
  snd_pcm_t* pcm = asPcm(pcm_);
  std::vector<float> mixBuf(size_t(period_) * 2);
  std::vector<int16_t> pcmBuf(size_t(period_) * 2);
  bool active = false;
  bool lost = false;  // the device went away (a card unplugged)
  int quiet = 0;
  const int64_t periodNs = int64_t(1e9 * period_ / rate_);
  int64_t next = 0;
  int64_t lostAtNs = 0;  // the card went away while it played
  // An error that neither recovery nor a new start mends.
  auto mend = [&](int err) {
    gapStarts(err);
    warm_ = 0;
    if (snd_pcm_recover(pcm, err, 1) >= 0 || snd_pcm_prepare(pcm) >= 0) return;
    lost = true;
    lostAtNs = monotonicNs();
    next = monotonicNs();
  };
  int64_t nextTry = 0;
  if (!pcm_) {
    lost = true;  // the device did not open: tried again every kReopenMs
    next = monotonicNs();
    nextTry = next + int64_t(kReopenMs) * 1000000;
  }
  while (!quit_.load(std::memory_order_relaxed)) {
    if (lost) {
      silent_.store(true, std::memory_order_relaxed);
      if (pcm) {
        snd_pcm_close(pcm);
        pcm = nullptr;
        pcm_ = nullptr;
        nextTry = monotonicNs() + int64_t(kReopenMs) * 1000000;
      }
      if (monotonicNs() >= nextTry) {
        reopenAttempts_.fetch_add(1, std::memory_order_relaxed);
        int rate = 0, period = 0, buffer = 0;
        void* again = openPcm(name_, rate_, period_, periods_, nullptr, &rate, &period, &buffer);
        // The mix is made for the rate the output was opened with.
        if (again && rate != rate_) {
          snd_pcm_close(asPcm(again));
          again = nullptr;
        }
        if (again) {
          pcm_ = again;
          pcm = asPcm(again);
          bufferFrames_ = buffer;
          lost = false;
          active = false;
          silent_.store(false, std::memory_order_relaxed);
          if (lostAtNs != 0) {
            // Silent from the first failure until now.
            CardGap g = meter_.resumed(monotonicNs());
            g.cause = CardGap::Cause::WentAway;
            noteGap(g);
            lostAtNs = 0;
          }
          meter_.forget();
          continue;
        }
        nextTry = monotonicNs() + int64_t(kReopenMs) * 1000000;
      }
      // Without its device the output keeps the decks going at the real
      // pace, silently, so their positions and events still come.
      mix(mixBuf.data(), period_);
      next += periodNs;
      timespec ts{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      continue;
    }
    if (!active) {
      // The device rests while no deck plays.
      rest();
      if (!anyDeckWantsToRun()) {
        wake_.wait(50);
        continue;
      }
      meter_.forget();
      warm_ = 0;
      snd_pcm_drop(pcm);
      if (const int err = snd_pcm_prepare(pcm); err < 0) {
        mend(err);
        continue;
      }
      active = true;
      quiet = 0;
    }
    if (stallMs_.load(std::memory_order_relaxed) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(stallMs_.exchange(0)));
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
      mend(static_cast<int>(avail));
      continue;
    }
    if (avail < period_) {
      const int w = snd_pcm_wait(pcm, 100);
      if (w < 0) mend(w);
      continue;
    }
    snd_pcm_sframes_t queued = 0;
    if (snd_pcm_delay(pcm, &queued) < 0 || queued < 0) queued = 0;
    // Once the device runs steadily: room for more than a period means this
    // thread came late by the rest.
    if (warm_ > periods_) noteWakeup(int64_t(avail - period_) * 1000000000LL / rate_);
    const MixOutcome o = mix(mixBuf.data(), period_, static_cast<int>(queued));
    if (o.running == 0) {
      // Let the tail play out, then stop the device.
      if (++quiet > bufferFrames_ / std::max(1, period_) + 1) {
        // A gap under way ends with the sound itself.
        if (meter_.dry()) noteGap(meter_.resumed(monotonicNs()));
        snd_pcm_drop(pcm);
        active = false;
        continue;
      }
    } else {
      quiet = 0;
    }
    // A deck that jumped alone: what the device still holds is the old place.
    // With other decks sounding the device keeps their sound instead.
    if (o.flushDevice && o.running == 1) {
      snd_pcm_drop(pcm);
      snd_pcm_prepare(pcm);
      meter_.restart();
      warm_ = 0;
      queued = 0;
    }
    for (size_t i = 0; i < mixBuf.size(); ++i) {
      const float v = std::clamp(mixBuf[i], -1.0f, 32767.0f / 32768.0f);
      pcmBuf[i] = static_cast<int16_t>(std::lrintf(v * 32768.0f));
    }
    if (const int err = writeAll(pcmBuf.data(), period_); err < 0) {
      mend(err);
      continue;
    }
    const int64_t now = monotonicNs();
    // Nothing written for twice as long as the card's buffer lasts (this
    // thread stalled before or inside the write): it ran dry, whether or not
    // the device says so. A device that tells no underrun (a pipe, a file)
    // may hold more than the buffer it names and make a write wait while it
    // is full, so one buffer's time alone does not prove a gap.
    if (meter_.overdue(now, 2 * int64_t(bufferFrames_) * 1000000000LL / rate_))
      meter_.ranDry(now, CardGap::Cause::Underrun, 0);
    if (meter_.dry()) {
      // The device sounds again from this period on.
      noteGap(meter_.resumed(now));
      warm_ = 0;
    }
    // A device that tells no queue (0 while it runs) may hold its whole
    // buffer: the gap it had is then counted short, never long.
    meter_.wrote(now, queued > 0 ? std::min<int64_t>(int64_t(queued) + period_, bufferFrames_) : bufferFrames_,
                 rate_);
    ++warm_;
  }
}

}  // namespace tvd::audio
