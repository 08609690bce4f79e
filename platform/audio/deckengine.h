#pragma once
// The sound side of one deck. Four parties share it:
//  - the GUI thread sends commands through a lock-free queue and sets the
//    volume and fade as atomics;
//  - the decoder (a thread of normal priority) turns the file into PCM far
//    ahead, as far as the player's buffers say, into a large lock-free ring,
//    and hands the deck's events on to the GUI;
//  - the reader (a real-time thread) takes the commands, stretches the tempo
//    from the decoded PCM and keeps a short lock-free ring of output frames
//    filled, and turns what the output reports into the deck's events. It
//    never waits on the disk, the decoder or a lock, so a decoder that wakes
//    late is not heard, while a control still sounds within a period or two;
//  - the output that mixes the deck takes frames from the short ring, applies
//    volume and fade, measures the levels and publishes the position. That
//    path never allocates, locks or waits.
// Under the virtual clock the pump does the decoder's and the reader's work.
#include <soundtouch/SoundTouch.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/decoder.h"
#include "platform/audio/lockfree.h"
#include "platform/audio/realtime.h"

namespace tvd::audio {

class AudioEngine;
class Output;

enum class DeckEvent : uint8_t { Play, Pause, Resume, Stop };

// A stretch of silence a playing deck gave because its ring ran short, with
// what stood ready when it began, so that a log can say which side fell
// behind: the decoder (nothing decoded) or the stretch (decoded PCM waiting,
// the reader not run for a while).
struct SoundGap {
  int64_t frames = 0;               // output frames of silence
  int sampleRate = 44100;           // the output's
  int64_t decodedAheadFrames = 0;   // decoded PCM ready for the stretch
  int fileRate = 44100;             // ... in frames of the file at this rate
  int64_t readerIdleNs = 0;         // since the reader's last pass
  uint32_t fileSerial = 0;
};

class DeckEventSink {
 public:
  virtual ~DeckEventSink() = default;
  // Called on the decoder thread, or on the pumping thread under the virtual
  // clock; `fileSerial` names the file the event belongs to.
  virtual void deckEvent(DeckEvent e, uint32_t fileSerial) = 0;
  // The same threads, some time after the gap ended.
  virtual void deckGap(const SoundGap&) {}
};

struct DeckStats {
  uint64_t underruns = 0;          // periods the output found the ring short
  int64_t longestGapFrames = 0;    // longest run of frames the ring could not give
  int64_t decodedAheadFrames = 0;  // decoded PCM ready beyond the stretch, file frames
  int decodeAheadTarget = 0;       // how far the decoder works ahead, file frames
  uint64_t seeksMeasured = 0;
  int64_t lastSeekToSoundNs = 0;   // command given -> first frame of the new place mixed
  int64_t maxSeekToSoundNs = 0;
  int64_t totalSeekToSoundNs = 0;
  int64_t maxRefillWaitNs = 0;     // longest time the ring stayed below its low mark
  // Control to sound: a command (play, resume, pause, stop, seek, tempo)
  // given -> its first effect due at the device's output, counting what the
  // device still held before it.
  uint64_t controlsMeasured = 0;
  int64_t lastControlToSoundNs = 0;
};

class DeckEngine {
 public:
  static constexpr int kRingFrames = 32768;  // power of two
  // What the reader keeps stretched for the output (372 ms at 44.1 kHz): the
  // margin for a reader that gets no CPU for a while (a virtual machine's
  // CPU stalls for a fifth of a second at times). It adds nothing between a
  // control and its sound, as every control starts the stretch again from
  // the output's place; the ring holds it twice, for the new stretch beside
  // the old one until the output takes the new one up.
  static constexpr int kReadyFrames = 16384;
  static constexpr int kFirstFrames = 1024;  // made at once after a seek
  static constexpr int kChunkFrames = 1024;  // the reader refills once this much is free
  static constexpr int kCrossfadeFrames = 256;  // where a tempo change takes over
  // The decoded PCM: a power of two that holds the longest decode-ahead the
  // options allow (16384 x 100 bytes) and what the output still plays
  // behind the stretch.
  static constexpr int kDecodedFrames = 1 << 19;
  static constexpr int kMinDecodeAhead = 4096;
  static constexpr int kMaxDecodeAhead = kDecodedFrames - 65536;

  DeckEngine(AudioEngine& engine, DeckEventSink* sink);
  ~DeckEngine();
  DeckEngine(const DeckEngine&) = delete;
  DeckEngine& operator=(const DeckEngine&) = delete;

  // ---- GUI thread
  // Hands the reader a newly opened file (null closes) and starts it at 0;
  // `seekSerial` is acknowledged like a seek's.
  void setSource(std::unique_ptr<Decoder> decoder, uint32_t fileSerial, uint32_t seekSerial);
  void play();
  void pause();
  void resume();
  void stop();
  void seek(double ms, uint32_t serial);
  void setTempo(double ratio);       // playback speed, pitch kept
  // How far the decoder works ahead of the stretch, in frames of the file.
  void setDecodeAheadFrames(int frames);
  void setDevice(int index);
  void setVolume(float gain) { volume_.store(gain, std::memory_order_relaxed); }
  void setFade(double startMs, double lengthMs);  // lengthMs < 0: no fade

  double positionMs() const { return positionMs_.load(std::memory_order_acquire); }
  uint32_t seekAck() const { return seekAck_.load(std::memory_order_acquire); }
  float level(int channel) const { return (channel ? levelR_ : levelL_).load(std::memory_order_relaxed); }
  DeckStats stats() const;

  // ---- reader side: one pass of work (under the virtual clock the
  // decoder's too). Returns false once told to quit.
  bool service();
  // Under the virtual clock the events wait here until the pump hands them on.
  struct PendingEvent {
    DeckEvent event;
    uint32_t fileSerial;
  };
  std::vector<PendingEvent> takeEvents();
  void deliver(const PendingEvent& e);

  // ---- output side (the mixing thread, or the pump)
  struct MixResult {
    bool running = false;      // the deck contributed this cycle
    bool flushDevice = false;  // it jumped: what the device still holds of it is stale
  };
  // queuedFrames: what the device holds before this period (its delay).
  MixResult consume(float* out, int frames, int queuedFrames = 0);
  void rest();                 // the output stopped its device: apply jumps, levels to 0
  bool wantsToRun() const;

 private:
  struct Command {
    enum Kind : uint8_t { Source, Play, Pause, Resume, Stop, Seek, Tempo, Device, Quit } kind;
    uint32_t serial;     // file serial (Source)
    uint32_t ackSerial;  // seek serial the GUI waits for (Source, Seek)
    double value;
    int64_t issuedNs;
    Decoder* decoder;
  };
  enum class State { Stopped, Playing, Paused };
  static constexpr uint64_t kNone = ~uint64_t(0);
  // Reader -> decoder: a new file (null closes), or the end of the thread.
  struct DecoderRequest {
    enum Kind : uint8_t { Source, Quit } kind;
    Decoder* decoder;
  };

  void post(const Command& c);
  void threadMain();
  void decoderMain();
  bool processCommands();
  void relay();
  void emitEvent(DeckEvent e);
  void flushPendingStart();
  void startRunning(DeckEvent kind, int64_t issuedNs);
  void startDeferred();

  // decoder side
  void decodeStep();
  void decodeInto(int64_t frames);
  // reader's end of the decoded PCM
  bool takeDecodedFrom(int64_t frame);
  void requestDecode(int64_t frame);
  bool acceptSegment();
  int takeDecoded(float* out, int frames, bool* atEnd);
  void updateKeep();

  // reader helpers
  void adoptSource(Decoder* d, uint32_t fileSerial, uint32_t ackSerial);
  void seekTo(double ms, uint32_t ackSerial, int64_t issuedNs);
  void spliceAtPlayhead(int64_t issuedNs);
  void restartAt(double ms, uint64_t spliceAt, uint32_t ackSerial, int64_t issuedNs);
  double msAtIndex(uint64_t index) const;
  void resetStretcher();
  void applyTempo(double ratio, int64_t issuedNs);
  int produce(int maxFrames);
  void fillToTarget();
  int64_t fillFrames() const;
  int64_t freeFrames() const;
  void writeFrames(const float* lr, int n, double firstPosFrames, double stepFrames);
  void markEnd();
  bool atEnd() const;
  bool ensureAttached();
  void detach();
  void moveTo(int deviceIndex);

  // consumer helpers
  void meterAdd(float l, float r);
  void meterSilence(int frames);
  void meterReset();
  bool applyJump();
  void noteControl(int64_t issuedNs, int64_t dueNs);
  int64_t decodedAhead() const;
  void endGap();
  void reportGaps();

  AudioEngine& engine_;
  DeckEventSink* sink_;
  const bool threaded_;

  const bool realtime_;
  SpscQueue<Command, 1024> commands_;
  Wakeup readerWake_;
  std::thread thread_;

  // ---- decoded PCM: written by the decoder, read by the reader. Frame
  // indexes count on across seeks; a seek starts a new segment of them.
  LockedBuffer decodedMem_;
  float* decoded_ = nullptr;
  alignas(64) std::atomic<uint64_t> dWrite_{0};
  alignas(64) std::atomic<uint64_t> dRead_{0};  // the reader's next frame
  std::atomic<uint64_t> dKeep_{0};   // the oldest frame the reader may go back to
  std::atomic<uint64_t> dEnd_{kNone};  // the file ends here (current segment)
  std::atomic<uint64_t> segStartIdx_{0};
  std::atomic<int64_t> segStartFrame_{0};
  std::atomic<uint32_t> segGen_{0};   // the segment the decoder has published
  std::atomic<int64_t> seekFrame_{0};
  std::atomic<uint32_t> seekGen_{0};  // the segment the reader asks for
  std::atomic<int> decodeAhead_{81920};
  std::atomic<bool> starving_{false};  // the reader waits for decoded frames
  SpscQueue<DecoderRequest, 256> requests_;
  SpscQueue<PendingEvent, 256> outEvents_;
  Wakeup decoderWake_;
  std::thread decoderThread_;
  // the decoder's own
  std::unique_ptr<Decoder> pDecoder_;
  uint32_t pGen_ = 0;
  uint64_t pSegStart_ = 0;
  bool pEnded_ = true;
  bool pQuit_ = false;

  // ---- ring: written by the reader, read by the output
  std::unique_ptr<float[]> samples_;  // stereo frames
  std::unique_ptr<double[]> posMs_;   // title position (ms) after each frame
  alignas(64) std::atomic<uint64_t> writeIdx_{0};
  alignas(64) std::atomic<uint64_t> readIdx_{0};
  std::atomic<uint64_t> endAt_{kNone};
  // A jump (seek): frames before discardUpTo_ are stale. The reader bumps
  // jumpSerial_ last, so the output sees the rest of the jump with it.
  std::atomic<uint64_t> discardUpTo_{0};
  std::atomic<double> seekTargetMs_{0};
  std::atomic<int64_t> seekIssuedNs_{0};
  std::atomic<uint32_t> jumpAckSerial_{0};
  // A tempo change's jump: the frame the consumer stood at when the new
  // stretch was begun (kNone for a seek). The new frames continue from there.
  std::atomic<uint64_t> spliceAt_{kNone};
  std::atomic<int64_t> startIssuedNs_{0};
  std::atomic<int64_t> stopIssuedNs_{0};
  std::atomic<uint32_t> jumpSerial_{0};
  std::atomic<uint32_t> seekAck_{0};
  std::atomic<uint32_t> runToken_{0};
  std::atomic<uint32_t> startedToken_{0};
  std::atomic<uint32_t> endedToken_{0};
  std::atomic<double> positionMs_{0};
  std::atomic<double> lengthMs_{0};
  std::atomic<float> volume_{1.0f};
  std::atomic<double> fadeStartMs_{0};
  std::atomic<double> fadeLengthMs_{-1};
  std::atomic<float> levelL_{0};
  std::atomic<float> levelR_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<int64_t> longestGap_{0};
  std::atomic<uint64_t> seeksMeasured_{0};
  std::atomic<int64_t> lastSeekNs_{0};
  std::atomic<int64_t> maxSeekNs_{0};
  std::atomic<int64_t> totalSeekNs_{0};
  std::atomic<int64_t> lowSinceNs_{0};  // the output saw the ring below its low mark then
  std::atomic<int64_t> maxRefillWaitNs_{0};
  std::atomic<uint64_t> controlsMeasured_{0};
  std::atomic<int64_t> lastControlNs_{0};
  std::atomic<int64_t> lastServiceNs_{0};  // the reader's last pass
  std::atomic<uint32_t> sourceSerial_{0};  // fileSerial_ and srcRate_, for the output
  std::atomic<int> sourceRate_{44100};
  SpscQueue<SoundGap, 64> gaps_;           // output -> decoder, for the log

  // ---- reader's own state
  bool hasSource_ = false;
  int srcRate_ = 44100;
  int64_t srcLengthFrames_ = 0;
  double srcLengthMs_ = 0;
  uint32_t sGen_ = 0;         // the segment asked for
  bool sAccepted_ = false;    // it is published and sRead_ stands in it
  bool sNewFile_ = false;     // a file came since the last segment asked for
  uint64_t sRead_ = 0;
  uint64_t sKeep_ = 0;
  uint64_t sSegStart_ = 0;
  int64_t sSegFrame_ = 0;
  uint32_t fileSerial_ = 0;
  soundtouch::SoundTouch stretcher_;
  bool stretching_ = false;
  bool eofFed_ = false;
  bool ended_ = false;            // the decoder gave its last frame
  int64_t decodedFrames_ = 0;     // decoder position, frames
  double lastPosFrames_ = 0;      // title position after the last frame written
  double tempo_ = 1.0;
  int outRate_ = 44100;
  uint64_t lastDiscard_ = 0;
  double regionStartMs_ = 0;      // title position at lastDiscard_
  State state_ = State::Stopped;
  uint32_t tokenCounter_ = 0;
  uint32_t pendingStartToken_ = 0;
  uint32_t deferredToken_ = 0;  // a start waiting for its first frames
  DeckEvent pendingStartKind_ = DeckEvent::Play;
  int deviceIndex_ = 0;
  Output* output_ = nullptr;  // set while attached
  std::vector<float> decodeBuf_;
  std::vector<float> stretchBuf_;
  std::vector<PendingEvent> events_;

  // ---- the consumer's own state (the output's while attached, else the reader's)
  uint64_t rd_ = 0;
  uint32_t jumpLocal_ = 0;
  uint32_t endedLocal_ = 0;
  float volPrev_ = 1.0f;
  bool jumped_ = false;          // waiting for the first frame after a jump
  bool jumpWasSeek_ = false;
  int64_t jumpIssuedNs_ = 0;
  uint32_t soundingToken_ = 0;   // the run the consumer last sounded
  int64_t gapRun_ = 0;           // frames the ring has fallen short in a row
  SoundGap gap_;                 // the gap under way, while gapRun_ > 0
  // The old stretch's frames after the place where a tempo change took over,
  // faded out under the new ones.
  float xfade_[kCrossfadeFrames * 2] = {};
  int xfadeLen_ = 0;
  int xfadeAt_ = 0;
  int meterBlock_ = 441;
  int meterFill_ = 0;
  double meterAcc_[2] = {0, 0};
  double meterBlocks_[10][2] = {};
  int meterNext_ = 0;
};

}  // namespace tvd::audio
