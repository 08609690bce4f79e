#include "platform/audio/deckengine.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audioengine.h"
#include "platform/audio/output.h"

namespace tvd::audio {
namespace {
constexpr uint64_t kMask = DeckEngine::kRingFrames - 1;
constexpr int kChunk = DeckEngine::kChunkFrames;  // frames written to the ring per step
constexpr int kDecodeChunk = 2048;  // frames fed to the stretcher per step
constexpr double kMinTempo = 0.25;
constexpr double kMaxTempo = 4.0;
constexpr uint64_t kDecodedMask = DeckEngine::kDecodedFrames - 1;
// Under the virtual clock the decoder's work per pass is bounded, so that a
// test's seeks do not each decode seconds at once.
constexpr int64_t kVirtualDecodePerPass = 8192;
// Rounding of positions to file frames: the reader keeps this much more.
constexpr int64_t kKeepSlack = 64;
// What the reader keeps decoded behind the output's place, in ms: a seek
// back by less (a held deck put back to its mark, a nudge) needs no new
// decode.
constexpr int64_t kKeepBehindMs = 1000;
// A new segment is published with this many frames: enough for the
// stretcher's first output, so a seek wakes the reader once.
constexpr int64_t kFirstDecoded = 8192;
}  // namespace

DeckEngine::DeckEngine(AudioEngine& engine, DeckEventSink* sink)
    : engine_(engine),
      sink_(sink),
      threaded_(!engine.isVirtual()),
      realtime_(engine.config().realtime),
      decodedMem_(size_t(kDecodedFrames) * 2 * sizeof(float)),
      samples_(new float[size_t(kRingFrames) * 2]()),
      posMs_(new double[kRingFrames]()) {
  decoded_ = static_cast<float*>(decodedMem_.data());
  outRate_ = engine.config().sampleRate;
  meterBlock_ = std::max(1, outRate_ / 100);
  decodeBuf_.resize(size_t(kDecodeChunk) * 2);
  stretchBuf_.resize(size_t(kChunk) * 2);
  stretcher_.setChannels(2);
  stretcher_.setSampleRate(static_cast<uint>(outRate_));
  // The quick search costs a fraction of the full one and is inaudible at the
  // few percent a deck's tempo moves.
  stretcher_.setSetting(SETTING_USE_QUICKSEEK, 1);
  // The stretcher grows its buffers on first use: let it do so here, at the
  // extremes of tempo and rate, rather than on the real-time thread.
  for (const double rate : {0.25, 1.0, 2.5}) {
    for (const double tempo : {kMinTempo, kMaxTempo}) {
      stretcher_.setRate(rate);
      stretcher_.setTempo(tempo);
      for (int i = 0; i < 8; ++i) {
        stretcher_.putSamples(decodeBuf_.data(), kDecodeChunk);
        while (stretcher_.receiveSamples(stretchBuf_.data(), uint(kChunk)) > 0) {
        }
      }
      stretcher_.clear();
    }
  }
  stretcher_.setRate(1.0);
  stretcher_.setTempo(1.0);
  engine_.registerDeck(this);
  if (threaded_) {
    decoderThread_ = std::thread([this] { decoderMain(); });
    thread_ = std::thread([this] { threadMain(); });
  }
}

DeckEngine::~DeckEngine() {
  if (threaded_) {
    Command c{};
    c.kind = Command::Quit;
    post(c);
    thread_.join();
    // The reader is gone: this thread now hands the decoder its last request.
    DecoderRequest q{};
    q.kind = DecoderRequest::Quit;
    while (!requests_.push(q)) std::this_thread::yield();
    decoderWake_.raise();
    decoderThread_.join();
  } else {
    detach();
  }
  // Files handed over but never taken up.
  while (auto c = commands_.pop())
    if (c->kind == Command::Source) delete c->decoder;
  while (auto q = requests_.pop())
    if (q->kind == DecoderRequest::Source) delete q->decoder;
  engine_.unregisterDeck(this);
}

// ------------------------------------------------------------------ GUI side

void DeckEngine::post(const Command& c) {
  while (!commands_.push(c)) {
    // Only a reader that stopped draining fills 1024 slots; under the virtual
    // clock the caller is the reader, so it drains the queue itself.
    if (!threaded_) {
      service();
    } else {
      readerWake_.raise();
      std::this_thread::yield();
    }
  }
  if (threaded_) readerWake_.raise();
}

void DeckEngine::setSource(std::unique_ptr<Decoder> decoder, uint32_t fileSerial, uint32_t seekSerial) {
  Command c{};
  c.kind = Command::Source;
  c.serial = fileSerial;
  c.ackSerial = seekSerial;
  c.decoder = decoder.release();
  post(c);
}

void DeckEngine::play() {
  Command c{};
  c.kind = Command::Play;
  c.issuedNs = monotonicNs();
  post(c);
}

void DeckEngine::pause() {
  Command c{};
  c.kind = Command::Pause;
  c.issuedNs = monotonicNs();
  post(c);
}

void DeckEngine::resume() {
  Command c{};
  c.kind = Command::Resume;
  c.issuedNs = monotonicNs();
  post(c);
}

void DeckEngine::stop() {
  Command c{};
  c.kind = Command::Stop;
  c.issuedNs = monotonicNs();
  post(c);
}

void DeckEngine::seek(double ms, uint32_t serial) {
  Command c{};
  c.kind = Command::Seek;
  c.ackSerial = serial;
  c.value = ms;
  c.issuedNs = monotonicNs();
  post(c);
}

void DeckEngine::setTempo(double ratio) {
  Command c{};
  c.kind = Command::Tempo;
  c.value = std::clamp(ratio, kMinTempo, kMaxTempo);
  c.issuedNs = monotonicNs();
  post(c);
}

void DeckEngine::setDecodeAheadFrames(int frames) {
  decodeAhead_.store(std::clamp(frames, kMinDecodeAhead, kMaxDecodeAhead), std::memory_order_relaxed);
  if (threaded_) decoderWake_.raise();
}

void DeckEngine::setDevice(int index) {
  Command c{};
  c.kind = Command::Device;
  c.value = index;
  post(c);
}

void DeckEngine::setFade(double startMs, double lengthMs) {
  fadeStartMs_.store(startMs, std::memory_order_relaxed);
  fadeLengthMs_.store(lengthMs, std::memory_order_relaxed);
}

DeckStats DeckEngine::stats() const {
  DeckStats s;
  s.underruns = underruns_.load(std::memory_order_relaxed);
  s.longestGapFrames = longestGap_.load(std::memory_order_relaxed);
  s.decodeAheadTarget = decodeAhead_.load(std::memory_order_relaxed);
  s.decodedAheadFrames = decodedAhead();
  s.seeksMeasured = seeksMeasured_.load(std::memory_order_relaxed);
  s.lastSeekToSoundNs = lastSeekNs_.load(std::memory_order_relaxed);
  s.maxSeekToSoundNs = maxSeekNs_.load(std::memory_order_relaxed);
  s.totalSeekToSoundNs = totalSeekNs_.load(std::memory_order_relaxed);
  s.maxRefillWaitNs = maxRefillWaitNs_.load(std::memory_order_relaxed);
  s.controlsMeasured = controlsMeasured_.load(std::memory_order_relaxed);
  s.lastControlToSoundNs = lastControlNs_.load(std::memory_order_relaxed);
  return s;
}

// What the decoder holds beyond the reader, once the reader stands in the
// decoder's latest segment. Atomics only: the output may ask.
int64_t DeckEngine::decodedAhead() const {
  if (segGen_.load(std::memory_order_acquire) != seekGen_.load(std::memory_order_acquire)) return 0;
  const uint64_t from = std::max(dRead_.load(std::memory_order_acquire), segStartIdx_.load(std::memory_order_relaxed));
  const uint64_t to = dWrite_.load(std::memory_order_acquire);
  return to > from ? int64_t(to - from) : 0;
}

// --------------------------------------------------------------- reader side

void DeckEngine::threadMain() {
  if (realtime_) makeThreadRealtime(kDeckPriority, "deck reader");
  prefaultStack();
  while (service()) readerWake_.wait(100);
  detach();
}

bool DeckEngine::service() {
  lastServiceNs_.store(monotonicNs(), std::memory_order_relaxed);
  if (!processCommands()) return false;
  if (!threaded_) {
    decodeStep();
    reportGaps();
  }
  relay();
  fillToTarget();
  startDeferred();
  updateKeep();
  relay();
  return true;
}

// ------------------------------------------------------------- decoder side

void DeckEngine::decoderMain() {
  for (;;) {
    // The reader's events go on from here: delivering them may allocate.
    while (auto e = outEvents_.pop())
      if (sink_) sink_->deckEvent(e->event, e->fileSerial);
    reportGaps();
    decodeStep();
    if (pQuit_) break;
    decoderWake_.wait(100);
  }
  pDecoder_.reset();
}

// Takes a new file or a new place, then decodes until the decode-ahead is
// full or the file ends.
void DeckEngine::decodeStep() {
  int64_t budget = threaded_ ? INT64_MAX : kVirtualDecodePerPass;
  for (;;) {
    const uint32_t gen = seekGen_.load(std::memory_order_acquire);
    // Files the reader handed over before it asked for this place (taken
    // after reading the place, so that the place never meets an older file).
    while (auto q = requests_.pop()) {
      if (q->kind == DecoderRequest::Quit) {
        pQuit_ = true;
        return;
      }
      pDecoder_.reset(q->decoder);
      pEnded_ = true;  // until the reader asks for a place in it
    }
    if (gen != pGen_) {
      // A new segment: it starts where the last one's frames end, and is
      // published once its first frames are there, so that the reader's
      // seek sounds as soon as it can.
      pGen_ = gen;
      const int64_t frame = seekFrame_.load(std::memory_order_relaxed);
      pSegStart_ = dWrite_.load(std::memory_order_relaxed);
      dEnd_.store(kNone, std::memory_order_relaxed);
      segStartIdx_.store(pSegStart_, std::memory_order_relaxed);
      segStartFrame_.store(frame, std::memory_order_relaxed);
      pEnded_ = !pDecoder_;
      if (pDecoder_) pDecoder_->seek(frame);
      if (pEnded_) dEnd_.store(pSegStart_, std::memory_order_relaxed);
      decodeInto(kFirstDecoded);
      budget -= kFirstDecoded;
      segGen_.store(gen, std::memory_order_release);
      if (starving_.exchange(false) && threaded_) readerWake_.raise();
    }
    if (pEnded_ || budget <= 0) break;
    const uint64_t w = dWrite_.load(std::memory_order_relaxed);
    const uint64_t read = std::max(dRead_.load(std::memory_order_acquire), pSegStart_);
    const int64_t ahead = int64_t(w - read);
    const int64_t want = decodeAhead_.load(std::memory_order_relaxed) - ahead;
    if (want <= 0) break;
    const int64_t n = std::min<int64_t>({want, int64_t(kDecodeChunk), budget});
    const uint64_t before = w;
    decodeInto(n);
    budget -= n;
    if (starving_.exchange(false) && threaded_) readerWake_.raise();
    if (dWrite_.load(std::memory_order_relaxed) == before) break;  // no room
  }
}

// Decodes up to `frames` into the ring, as far as the reader leaves room.
void DeckEngine::decodeInto(int64_t frames) {
  while (frames > 0 && !pEnded_) {
    const uint64_t w = dWrite_.load(std::memory_order_relaxed);
    const uint64_t keep = std::max(dKeep_.load(std::memory_order_acquire), pSegStart_);
    const int64_t room = int64_t(kDecodedFrames) - int64_t(w - keep);
    const int64_t toWrap = int64_t(kDecodedFrames) - int64_t(w & kDecodedMask);
    const int n = static_cast<int>(std::min<int64_t>({frames, room, toWrap}));
    if (n <= 0) return;
    const int got = pDecoder_->read(decoded_ + 2 * (w & kDecodedMask), n);
    if (got <= 0) {
      pEnded_ = true;
      dEnd_.store(w, std::memory_order_release);
      return;
    }
    dWrite_.store(w + uint64_t(got), std::memory_order_release);
    frames -= got;
  }
}

void DeckEngine::reportGaps() {
  while (auto g = gaps_.pop())
    if (sink_) sink_->deckGap(*g);
}

// ------------------------------------------------- reader: the decoded PCM

// The decoded segment the reader asked for is there: the reader stands at
// its start.
bool DeckEngine::acceptSegment() {
  if (sAccepted_) return true;
  if (!hasSource_ || sNewFile_ || segGen_.load(std::memory_order_acquire) != sGen_) return false;
  sSegStart_ = segStartIdx_.load(std::memory_order_relaxed);
  sSegFrame_ = segStartFrame_.load(std::memory_order_relaxed);
  sRead_ = sKeep_ = sSegStart_;
  dKeep_.store(sKeep_, std::memory_order_release);
  dRead_.store(sRead_, std::memory_order_release);
  sAccepted_ = true;
  return true;
}

// Moves the reader to a file frame that is still decoded; false when it is
// not (behind what the reader kept, or not decoded yet).
bool DeckEngine::takeDecodedFrom(int64_t frame) {
  if (!acceptSegment()) return false;
  if (frame < sSegFrame_) return false;
  const uint64_t idx = sSegStart_ + uint64_t(frame - sSegFrame_);
  if (idx < sKeep_ || idx > dWrite_.load(std::memory_order_acquire)) return false;
  sRead_ = idx;
  sKeep_ = idx;
  dKeep_.store(sKeep_, std::memory_order_release);
  dRead_.store(sRead_, std::memory_order_release);
  if (threaded_) decoderWake_.raise();
  return true;
}

// Asks the decoder for a new segment from `frame`. Under the virtual clock
// its first frames are made at once.
void DeckEngine::requestDecode(int64_t frame) {
  sAccepted_ = false;
  sNewFile_ = false;
  if (++sGen_ == 0) ++sGen_;
  seekFrame_.store(frame, std::memory_order_relaxed);
  seekGen_.store(sGen_, std::memory_order_release);
  if (threaded_) decoderWake_.raise();
  else decodeStep();
}

// Up to `frames` decoded frames at the reader's place; fewer when the
// decoder is behind. `atEnd` says the file has no more.
int DeckEngine::takeDecoded(float* out, int frames, bool* atEnd) {
  *atEnd = false;
  if (!acceptSegment()) {
    starving_.store(true);
    return 0;
  }
  const uint64_t w = dWrite_.load(std::memory_order_acquire);
  const uint64_t end = dEnd_.load(std::memory_order_acquire);
  if (w == sRead_) {
    if (end != kNone && sRead_ >= end) *atEnd = true;
    else {
      starving_.store(true);
      if (threaded_) decoderWake_.raise();
    }
    return 0;
  }
  const int n = static_cast<int>(std::min<uint64_t>(w - sRead_, uint64_t(frames)));
  for (int done = 0; done < n;) {
    const uint64_t at = (sRead_ + uint64_t(done)) & kDecodedMask;
    const int k = static_cast<int>(std::min<uint64_t>(uint64_t(n - done), kDecodedFrames - at));
    std::copy_n(decoded_ + 2 * at, size_t(k) * 2, out + 2 * size_t(done));
    done += k;
  }
  sRead_ += uint64_t(n);
  dRead_.store(sRead_, std::memory_order_release);
  // The decoder tops up in steps of a chunk, not after every read.
  if (threaded_ && int64_t(w - sRead_) + kDecodeChunk < decodeAhead_.load(std::memory_order_relaxed))
    decoderWake_.raise();
  return n;
}

// Lets the decoder reuse what lies well behind the output's place: a tempo
// change starts the stretch again from there, and a short seek back finds
// it still decoded.
void DeckEngine::updateKeep() {
  if (!sAccepted_) return;
  const uint64_t r = readIdx_.load(std::memory_order_acquire);
  const double ms = lastDiscard_ >= r ? regionStartMs_ : msAtIndex(r);
  const int64_t frame = int64_t(std::floor((ms - double(kKeepBehindMs)) * srcRate_ / 1000.0)) - kKeepSlack;
  if (frame <= sSegFrame_) return;
  const uint64_t idx = std::min(sSegStart_ + uint64_t(frame - sSegFrame_), sRead_);
  if (idx <= sKeep_) return;
  sKeep_ = idx;
  dKeep_.store(sKeep_, std::memory_order_release);
}

std::vector<DeckEngine::PendingEvent> DeckEngine::takeEvents() {
  std::vector<PendingEvent> out;
  out.swap(events_);
  return out;
}

void DeckEngine::deliver(const PendingEvent& e) {
  if (sink_) sink_->deckEvent(e.event, e.fileSerial);
}

void DeckEngine::emitEvent(DeckEvent e) {
  if (threaded_) {
    // Handed on by the decoder thread: this thread does not allocate.
    const PendingEvent pe{e, fileSerial_};
    while (!outEvents_.push(pe)) {
      decoderWake_.raise();
      std::this_thread::yield();
    }
    decoderWake_.raise();
  } else {
    events_.push_back({e, fileSerial_});
  }
}

void DeckEngine::flushPendingStart() {
  if (pendingStartToken_ == 0) return;
  pendingStartToken_ = 0;
  emitEvent(pendingStartKind_);
}

bool DeckEngine::processCommands() {
  bool quit = false;
  while (auto c = commands_.pop()) {
    if (quit) {
      if (c->kind == Command::Source) delete c->decoder;
      continue;
    }
    switch (c->kind) {
      case Command::Quit:
        quit = true;
        break;
      case Command::Source:
        adoptSource(c->decoder, c->serial, c->ackSerial);
        break;
      case Command::Play:
        if (!hasSource_ || state_ == State::Playing) break;
        // Play after the end of the title starts it again.
        if (state_ == State::Stopped && atEnd()) seekTo(0, seekAck_.load(std::memory_order_relaxed), 0);
        startRunning(DeckEvent::Play, c->issuedNs);
        break;
      case Command::Resume:
        if (!hasSource_ || state_ != State::Paused) break;
        startRunning(DeckEvent::Resume, c->issuedNs);
        break;
      case Command::Pause:
        if (state_ != State::Playing) break;
        stopIssuedNs_.store(c->issuedNs, std::memory_order_relaxed);
        runToken_.store(0, std::memory_order_release);
        deferredToken_ = 0;
        flushPendingStart();
        state_ = State::Paused;
        emitEvent(DeckEvent::Pause);
        break;
      case Command::Stop:
        if (state_ == State::Stopped) break;
        if (state_ == State::Playing) stopIssuedNs_.store(c->issuedNs, std::memory_order_relaxed);
        runToken_.store(0, std::memory_order_release);
        deferredToken_ = 0;
        flushPendingStart();
        state_ = State::Stopped;
        emitEvent(DeckEvent::Stop);
        break;
      case Command::Seek:
        seekTo(c->value, c->ackSerial, c->issuedNs);
        break;
      case Command::Tempo:
        applyTempo(c->value, c->issuedNs);
        break;
      case Command::Device:
        moveTo(static_cast<int>(c->value));
        break;
    }
  }
  return !quit;
}

void DeckEngine::startRunning(DeckEvent kind, int64_t issuedNs) {
  if (!ensureAttached()) return;
  // Enough for the very next cycle to sound; the reader fills the rest of
  // its margin right after, while the first frames play.
  if (const int64_t ready = fillFrames(); ready < kFirstFrames) produce(static_cast<int>(kFirstFrames - ready));
  startIssuedNs_.store(issuedNs, std::memory_order_relaxed);
  uint32_t token = ++tokenCounter_;
  if (token == 0) token = ++tokenCounter_;
  pendingStartToken_ = token;
  pendingStartKind_ = kind;
  state_ = State::Playing;
  // Right after a load or a seek the decoder may not have its first frames
  // yet: the run starts once they are stretched, instead of with a gap.
  if (fillFrames() < kFirstFrames && !ended_) {
    deferredToken_ = token;
    return;
  }
  runToken_.store(token, std::memory_order_release);
  output_->wake();
}

void DeckEngine::startDeferred() {
  if (deferredToken_ == 0 || state_ != State::Playing || !output_) return;
  if (fillFrames() < kFirstFrames && !ended_) return;
  runToken_.store(deferredToken_, std::memory_order_release);
  deferredToken_ = 0;
  output_->wake();
}

// Turns what the output reported into events.
void DeckEngine::relay() {
  if (pendingStartToken_ != 0 && startedToken_.load(std::memory_order_acquire) == pendingStartToken_)
    flushPendingStart();
  const uint32_t token = runToken_.load(std::memory_order_relaxed);
  if (state_ == State::Playing && token != 0 && endedToken_.load(std::memory_order_acquire) == token) {
    runToken_.store(0, std::memory_order_release);
    flushPendingStart();
    state_ = State::Stopped;
    emitEvent(DeckEvent::Stop);
  }
}

void DeckEngine::adoptSource(Decoder* d, uint32_t fileSerial, uint32_t ackSerial) {
  // Closing or replacing the file stops it without an event: the caller
  // knows, and a late stop would reach the next title.
  runToken_.store(0, std::memory_order_release);
  pendingStartToken_ = 0;
  deferredToken_ = 0;
  state_ = State::Stopped;
  // The decoder thread owns the file from here (and closes the last one).
  hasSource_ = d != nullptr;
  srcRate_ = d ? d->sampleRate() : outRate_;
  srcLengthFrames_ = d ? d->lengthFrames() : 0;
  srcLengthMs_ = d ? d->lengthMs() : 0.0;
  DecoderRequest q{};
  q.kind = DecoderRequest::Source;
  q.decoder = d;
  while (!requests_.push(q)) {
    decoderWake_.raise();
    std::this_thread::yield();
  }
  sAccepted_ = false;
  sNewFile_ = true;  // nothing decoded so far belongs to it
  fileSerial_ = fileSerial;
  sourceSerial_.store(fileSerial, std::memory_order_relaxed);
  sourceRate_.store(srcRate_, std::memory_order_relaxed);
  lengthMs_.store(srcLengthMs_, std::memory_order_relaxed);
  seekTo(0, ackSerial, 0);
}

void DeckEngine::resetStretcher() {
  const int srcRate = srcRate_;
  stretching_ = !(tempo_ == 1.0 && srcRate == outRate_);
  eofFed_ = false;
  if (!stretching_) return;
  stretcher_.clear();
  stretcher_.setSampleRate(static_cast<uint>(srcRate));
  stretcher_.setRate(double(srcRate) / outRate_);
  stretcher_.setTempo(tempo_);
}

void DeckEngine::applyTempo(double ratio, int64_t issuedNs) {
  if (ratio == tempo_) return;
  tempo_ = ratio;
  if (hasSource_) spliceAtPlayhead(issuedNs);
}

// The title position at the start of ring frame `index`.
double DeckEngine::msAtIndex(uint64_t index) const {
  if (index <= lastDiscard_) return regionStartMs_;
  return posMs_[(index - 1) & kMask];
}

// A tempo change is heard at once, not after the frames already stretched
// at the old tempo: the stretch starts again from where the output stands,
// and the output takes the new frames up as soon as they are there, faded in
// over the old ones so that no click marks the place.
void DeckEngine::spliceAtPlayhead(int64_t issuedNs) {
  const uint64_t r = readIdx_.load(std::memory_order_acquire);
  const uint64_t w = writeIdx_.load(std::memory_order_relaxed);
  const uint32_t ack = jumpAckSerial_.load(std::memory_order_relaxed);
  if (lastDiscard_ > r) {
    // The output has not reached the last jump's frames: make them again at
    // the new tempo, the same kind of jump from the same place.
    restartAt(regionStartMs_, spliceAt_.load(std::memory_order_relaxed), ack, issuedNs);
    return;
  }
  if (r >= w && ended_) return;  // played out: nothing is left to stretch
  restartAt(msAtIndex(r), r, ack, issuedNs);
}

// Every seek starts the reading over: the ring's later frames, the
// stretcher's buffers and (through the output) the device are flushed. A
// place still decoded is read from there; any other is decoded anew, and
// sounds as soon as its first frames are there.
void DeckEngine::seekTo(double ms, uint32_t ackSerial, int64_t issuedNs) { restartAt(ms, kNone, ackSerial, issuedNs); }

void DeckEngine::restartAt(double ms, uint64_t spliceAt, uint32_t ackSerial, int64_t issuedNs) {
  ms = std::clamp(ms, 0.0, srcLengthMs_);
  const uint64_t start = writeIdx_.load(std::memory_order_relaxed);
  lastDiscard_ = start;
  regionStartMs_ = ms;
  ended_ = false;
  endAt_.store(kNone, std::memory_order_release);
  if (hasSource_) {
    const int64_t frame = std::llround(ms * srcRate_ / 1000.0);
    if (!takeDecodedFrom(frame)) requestDecode(frame);
    decodedFrames_ = frame;
    lastPosFrames_ = double(frame);
    resetStretcher();
    produce(kFirstFrames);
  } else {
    markEnd();
  }
  seekTargetMs_.store(ms, std::memory_order_relaxed);
  seekIssuedNs_.store(issuedNs, std::memory_order_relaxed);
  jumpAckSerial_.store(ackSerial, std::memory_order_relaxed);
  spliceAt_.store(spliceAt, std::memory_order_relaxed);
  discardUpTo_.store(start, std::memory_order_relaxed);
  const uint32_t jump = jumpSerial_.load(std::memory_order_relaxed) + 1;
  jumpSerial_.store(jump, std::memory_order_release);
  if (output_) {
    output_->wake();
  } else {
    applyJump();  // nobody mixes this deck: the reader takes the consumer's part
  }
}

int64_t DeckEngine::freeFrames() const {
  return kRingFrames -
         int64_t(writeIdx_.load(std::memory_order_relaxed) - readIdx_.load(std::memory_order_acquire));
}

int64_t DeckEngine::fillFrames() const {
  const uint64_t base = std::max(readIdx_.load(std::memory_order_acquire), lastDiscard_);
  return int64_t(writeIdx_.load(std::memory_order_relaxed) - base);
}

void DeckEngine::fillToTarget() {
  if (!hasSource_) return;
  const int target = kReadyFrames;
  while (!ended_) {
    const int64_t need = target - fillFrames();
    if (need <= 0 || freeFrames() <= 0) break;
    if (produce(static_cast<int>(std::min<int64_t>(need, kChunk))) == 0) break;
  }
  // How long the output waited for this refill: the margin actually used.
  if (lowSinceNs_.load(std::memory_order_relaxed) != 0 && (ended_ || fillFrames() + kChunk > target)) {
    const int64_t since = lowSinceNs_.exchange(0, std::memory_order_relaxed);
    const int64_t waited = since != 0 ? monotonicNs() - since : 0;
    if (waited > maxRefillWaitNs_.load(std::memory_order_relaxed))
      maxRefillWaitNs_.store(waited, std::memory_order_relaxed);
  }
}

void DeckEngine::writeFrames(const float* lr, int n, double firstPosFrames, double stepFrames) {
  const uint64_t w = writeIdx_.load(std::memory_order_relaxed);
  const double msPerFrame = 1000.0 / srcRate_;
  const double lengthMs = srcLengthMs_;
  for (int i = 0; i < n; ++i) {
    const uint64_t idx = (w + uint64_t(i)) & kMask;
    samples_[2 * idx] = lr[2 * i];
    samples_[2 * idx + 1] = lr[2 * i + 1];
    posMs_[idx] = std::min((firstPosFrames + (i + 1) * stepFrames) * msPerFrame, lengthMs);
  }
  writeIdx_.store(w + uint64_t(n), std::memory_order_release);
}

void DeckEngine::markEnd() {
  ended_ = true;
  endAt_.store(writeIdx_.load(std::memory_order_relaxed), std::memory_order_release);
}

bool DeckEngine::atEnd() const {
  const uint64_t end = endAt_.load(std::memory_order_acquire);
  return ended_ && end != kNone && readIdx_.load(std::memory_order_acquire) >= end;
}

// Decodes (and stretches) up to maxFrames output frames into the ring.
int DeckEngine::produce(int maxFrames) {
  if (!hasSource_ || ended_) return 0;
  const double srcRate = srcRate_;
  const double lengthFrames = double(srcLengthFrames_);
  int produced = 0;
  while (produced < maxFrames) {
    const int64_t space = freeFrames();
    if (space <= 0) break;
    const int want = static_cast<int>(std::min<int64_t>({int64_t(maxFrames - produced), space, int64_t(kChunk)}));
    bool atEnd = false;
    if (!stretching_) {
      const int got = takeDecoded(decodeBuf_.data(), want, &atEnd);
      if (got <= 0) {
        if (atEnd) markEnd();
        break;  // else the decoder is behind: more when it has caught up
      }
      writeFrames(decodeBuf_.data(), got, double(decodedFrames_), 1.0);
      decodedFrames_ += got;
      lastPosFrames_ = double(decodedFrames_);
      produced += got;
      continue;
    }
    const uint ready = stretcher_.numSamples();
    if (ready == 0) {
      if (eofFed_) {
        markEnd();
        break;
      }
      const int got = takeDecoded(decodeBuf_.data(), kDecodeChunk, &atEnd);
      if (got <= 0) {
        if (!atEnd) break;
        stretcher_.flush();
        eofFed_ = true;
      } else {
        stretcher_.putSamples(decodeBuf_.data(), static_cast<uint>(got));
        decodedFrames_ += got;
      }
      continue;
    }
    // The title position of what comes out: what went in, less what the
    // stretcher still holds.
    const double step = tempo_ * srcRate / outRate_;
    double first = lastPosFrames_;
    if (!eofFed_)
      first = std::max(lastPosFrames_,
                       double(decodedFrames_) - stretcher_.numUnprocessedSamples() - ready * step);
    const int got = static_cast<int>(stretcher_.receiveSamples(stretchBuf_.data(), std::min<uint>(ready, uint(want))));
    int keep = got;
    if (eofFed_) {
      // What follows the title's last frame is the stretcher's padding.
      const double left = (lengthFrames - first) / step;
      keep = static_cast<int>(std::clamp(std::ceil(left), 0.0, double(got)));
    }
    writeFrames(stretchBuf_.data(), keep, first, step);
    lastPosFrames_ = first + keep * step;
    produced += keep;
    if (keep < got) {
      markEnd();
      break;
    }
  }
  return produced;
}

bool DeckEngine::ensureAttached() {
  if (output_) return true;
  Output* out = engine_.output(deviceIndex_);
  if (!out) return false;
  if (out->sampleRate() != outRate_) {
    // The device runs at another rate: make the ring again at its rate.
    outRate_ = out->sampleRate();
    meterBlock_ = std::max(1, outRate_ / 100);
    if (hasSource_) seekTo(positionMs(), seekAck_.load(std::memory_order_relaxed), 0);
  }
  jumpLocal_ = jumpSerial_.load(std::memory_order_relaxed);
  rd_ = readIdx_.load(std::memory_order_relaxed);
  if (!out->attach(this)) return false;
  output_ = out;
  return true;
}

void DeckEngine::detach() {
  if (!output_) return;
  output_->detach(this);
  output_ = nullptr;
  applyJump();
  meterReset();
}

void DeckEngine::moveTo(int deviceIndex) {
  if (deviceIndex == deviceIndex_) return;
  deviceIndex_ = deviceIndex;
  if (!output_) return;  // taken up at the next Play
  detach();
  ensureAttached();
  if (runToken_.load(std::memory_order_relaxed) != 0) output_->wake();
}

// ---------------------------------------------------------------- output side

bool DeckEngine::applyJump() {
  const uint32_t jump = jumpSerial_.load(std::memory_order_acquire);
  if (jump == jumpLocal_) return false;
  jumpLocal_ = jump;
  bool moved = false;
  const uint64_t d = discardUpTo_.load(std::memory_order_relaxed);
  const uint64_t splice = spliceAt_.load(std::memory_order_relaxed);
  // Only a jump of a deck that sounds is timed: a stopped deck's is heard at
  // its next start, which is timed as a start.
  const bool running = runToken_.load(std::memory_order_relaxed) != 0;
  if (splice != kNone) {
    // A tempo change. Frames from rd_ on are the old stretch: a few are kept
    // to fade out under the new ones (they are free to the reader once
    // readIdx_ passes them). The new frames begin where the output stood
    // when the reader looked (splice); what it played since is skipped.
    if (d > rd_) {
      xfadeLen_ = static_cast<int>(std::min<uint64_t>(d - rd_, uint64_t(kCrossfadeFrames)));
      for (int k = 0; k < xfadeLen_; ++k) {
        const uint64_t idx = (rd_ + uint64_t(k)) & kMask;
        xfade_[2 * k] = samples_[2 * idx];
        xfade_[2 * k + 1] = samples_[2 * idx + 1];
      }
      xfadeAt_ = 0;
      const uint64_t fresh = writeIdx_.load(std::memory_order_acquire) - d;
      const uint64_t skip = std::min(rd_ > splice ? rd_ - splice : 0, fresh);
      rd_ = d + skip;
      readIdx_.store(rd_, std::memory_order_release);
      jumpIssuedNs_ = running ? seekIssuedNs_.load(std::memory_order_relaxed) : 0;
      jumpWasSeek_ = false;
      jumped_ = true;
    }
    // Otherwise the output already ran on into the new frames by itself.
  } else if (d > rd_) {
    rd_ = d;
    readIdx_.store(rd_, std::memory_order_release);
    positionMs_.store(seekTargetMs_.load(std::memory_order_relaxed), std::memory_order_release);
    jumpIssuedNs_ = running ? seekIssuedNs_.load(std::memory_order_relaxed) : 0;
    jumpWasSeek_ = true;
    xfadeLen_ = xfadeAt_ = 0;
    jumped_ = true;
    moved = true;
  } else if (rd_ == d && runToken_.load(std::memory_order_relaxed) == 0) {
    // A stopped deck whose ring was empty: nothing to drop, but it stands at
    // the new place all the same.
    positionMs_.store(seekTargetMs_.load(std::memory_order_relaxed), std::memory_order_release);
  }
  seekAck_.store(jumpAckSerial_.load(std::memory_order_relaxed), std::memory_order_release);
  readerWake_.raise();  // room in the ring
  return moved;
}

bool DeckEngine::wantsToRun() const {
  const uint32_t token = runToken_.load(std::memory_order_acquire);
  return token != 0 && token != endedLocal_;
}

void DeckEngine::rest() {
  if (gapRun_ > 0) endGap();
  applyJump();
  meterReset();
  soundingToken_ = 0;
}

void DeckEngine::noteControl(int64_t issuedNs, int64_t dueNs) {
  lastControlNs_.store(dueNs - issuedNs, std::memory_order_relaxed);
  controlsMeasured_.fetch_add(1, std::memory_order_relaxed);
}

DeckEngine::MixResult DeckEngine::consume(float* out, int frames, int queuedFrames) {
  MixResult res;
  const bool jumpedNow = applyJump();
  const uint32_t token = runToken_.load(std::memory_order_acquire);
  // When what is mixed now is heard: after what the device still holds.
  auto dueNs = [&] { return monotonicNs() + int64_t(queuedFrames) * 1000000000LL / outRate_; };
  if (token == 0 || token == endedLocal_) {
    if (gapRun_ > 0) endGap();  // stopped while short
    if (soundingToken_ != 0) {
      // Fallen silent: a pause or stop is heard once the device has played
      // what it holds of this deck.
      soundingToken_ = 0;
      if (token == 0)
        if (const int64_t issued = stopIssuedNs_.exchange(0, std::memory_order_relaxed)) noteControl(issued, dueNs());
    }
    meterSilence(frames);
    return res;
  }
  res.running = true;
  res.flushDevice = jumpedNow;

  const uint64_t end = endAt_.load(std::memory_order_acquire);
  const uint64_t w = writeIdx_.load(std::memory_order_acquire);
  uint64_t avail = w - rd_;
  if (end != kNone && end >= rd_) avail = std::min(avail, end - rd_);
  const int take = static_cast<int>(std::min<uint64_t>(avail, uint64_t(frames)));

  const float vol = volume_.load(std::memory_order_relaxed);
  const double fadeStart = fadeStartMs_.load(std::memory_order_relaxed);
  const double fadeLength = fadeLengthMs_.load(std::memory_order_relaxed);
  for (int k = 0; k < take; ++k) {
    const uint64_t idx = (rd_ + uint64_t(k)) & kMask;
    float l = samples_[2 * idx];
    float r = samples_[2 * idx + 1];
    if (xfadeAt_ < xfadeLen_) {
      const float t = float(xfadeAt_ + 1) / float(xfadeLen_ + 1);
      l = l * t + xfade_[2 * xfadeAt_] * (1.0f - t);
      r = r * t + xfade_[2 * xfadeAt_ + 1] * (1.0f - t);
      ++xfadeAt_;
    }
    meterAdd(l, r);
    // Volume changes glide over the period instead of clicking.
    float g = volPrev_ + (vol - volPrev_) * float(k + 1) / float(take);
    if (fadeLength >= 0) {
      const double p = posMs_[idx];
      if (p > fadeStart) g *= fadeLength > 0 ? float(std::max(0.0, 1.0 - (p - fadeStart) / fadeLength)) : 0.0f;
    }
    out[2 * k] += g * l;
    out[2 * k + 1] += g * r;
  }
  if (take > 0) {
    volPrev_ = vol;
    rd_ += uint64_t(take);
    readIdx_.store(rd_, std::memory_order_release);
    positionMs_.store(posMs_[(rd_ - 1) & kMask], std::memory_order_release);
    if (soundingToken_ != token) {
      soundingToken_ = token;
      if (const int64_t issued = startIssuedNs_.exchange(0, std::memory_order_relaxed)) noteControl(issued, dueNs());
    }
    if (jumped_) {
      jumped_ = false;
      if (jumpIssuedNs_ != 0) {
        if (jumpWasSeek_) {
          const int64_t ns = monotonicNs() - jumpIssuedNs_;
          lastSeekNs_.store(ns, std::memory_order_relaxed);
          if (ns > maxSeekNs_.load(std::memory_order_relaxed)) maxSeekNs_.store(ns, std::memory_order_relaxed);
          totalSeekNs_.fetch_add(ns, std::memory_order_relaxed);
          seeksMeasured_.fetch_add(1, std::memory_order_relaxed);
        }
        noteControl(jumpIssuedNs_, dueNs());
      }
    }
  }
  const bool atEndNow = end != kNone && rd_ >= end;
  if ((take > 0 || atEndNow) && startedToken_.load(std::memory_order_relaxed) != token) {
    startedToken_.store(token, std::memory_order_release);
    readerWake_.raise();
  }
  if (take < frames) {
    meterSilence(frames - take);
    if (atEndNow) {
      endedLocal_ = token;
      positionMs_.store(lengthMs_.load(std::memory_order_relaxed), std::memory_order_release);
      endedToken_.store(token, std::memory_order_release);
      readerWake_.raise();
    } else if (!jumped_) {
      underruns_.fetch_add(1, std::memory_order_relaxed);
      if (gapRun_ == 0) {
        // What stood ready as the gap began says who fell behind.
        gap_.decodedAheadFrames = decodedAhead();
        gap_.readerIdleNs = monotonicNs() - lastServiceNs_.load(std::memory_order_relaxed);
        gap_.fileSerial = sourceSerial_.load(std::memory_order_relaxed);
        gap_.fileRate = sourceRate_.load(std::memory_order_relaxed);
      }
      gapRun_ += frames - take;
      if (gapRun_ > longestGap_.load(std::memory_order_relaxed)) longestGap_.store(gapRun_, std::memory_order_relaxed);
    }
  } else if (gapRun_ > 0) {
    endGap();
  }
  // Ask for more as soon as a chunk's worth is free: the reader then always
  // has nearly the whole ring as its margin.
  if (w - rd_ + uint64_t(kChunk) <= uint64_t(kReadyFrames)) {
    int64_t none = 0;
    lowSinceNs_.compare_exchange_strong(none, monotonicNs(), std::memory_order_relaxed);
    readerWake_.raise();
  }
  return res;
}

// Hands the gap to the decoder thread, which logs it; a full queue drops it
// (the counts in the stats keep it).
void DeckEngine::endGap() {
  gap_.frames = gapRun_;
  gap_.sampleRate = outRate_;
  gaps_.push(gap_);
  gapRun_ = 0;
}

void DeckEngine::meterAdd(float l, float r) {
  meterAcc_[0] += double(l) * l;
  meterAcc_[1] += double(r) * r;
  if (++meterFill_ < meterBlock_) return;
  meterBlocks_[meterNext_][0] = meterAcc_[0];
  meterBlocks_[meterNext_][1] = meterAcc_[1];
  meterNext_ = (meterNext_ + 1) % 10;
  meterAcc_[0] = meterAcc_[1] = 0;
  meterFill_ = 0;
  double sum[2] = {0, 0};
  for (const auto& b : meterBlocks_) {
    sum[0] += b[0];
    sum[1] += b[1];
  }
  const double n = 10.0 * meterBlock_;
  levelL_.store(float(std::min(100.0, 100.0 * std::sqrt(sum[0] / n))), std::memory_order_relaxed);
  levelR_.store(float(std::min(100.0, 100.0 * std::sqrt(sum[1] / n))), std::memory_order_relaxed);
}

void DeckEngine::meterSilence(int frames) {
  while (frames > 0) {
    const int k = std::min(frames, meterBlock_ - meterFill_);
    frames -= k;
    if (meterFill_ + k < meterBlock_) {
      meterFill_ += k;
      return;
    }
    meterFill_ = meterBlock_ - 1;
    meterAdd(0.0f, 0.0f);
  }
}

void DeckEngine::meterReset() {
  meterFill_ = 0;
  meterAcc_[0] = meterAcc_[1] = 0;
  for (auto& b : meterBlocks_) b[0] = b[1] = 0;
  levelL_.store(0, std::memory_order_relaxed);
  levelR_.store(0, std::memory_order_relaxed);
}

}  // namespace tvd::audio
