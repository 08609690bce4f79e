#pragma once
// The sound side of one deck. Three parties share it:
//  - the GUI thread sends commands through a lock-free queue and sets the
//    volume and fade as atomics;
//  - the reader (its own thread, or the virtual clock's pump) decodes,
//    stretches the tempo and fills a lock-free ring of output frames, and
//    turns what the output reports into the deck's events;
//  - the output that mixes the deck takes frames from the ring, applies
//    volume and fade, measures the levels and publishes the position. That
//    path never allocates, locks or waits.
#include <soundtouch/SoundTouch.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/decoder.h"
#include "platform/audio/lockfree.h"

namespace tvd::audio {

class AudioEngine;
class Output;

enum class DeckEvent : uint8_t { Play, Pause, Resume, Stop };

class DeckEventSink {
 public:
  virtual ~DeckEventSink() = default;
  // Called on the reader thread, or on the pumping thread under the virtual
  // clock; `fileSerial` names the file the event belongs to.
  virtual void deckEvent(DeckEvent e, uint32_t fileSerial) = 0;
};

struct DeckStats {
  uint64_t underruns = 0;          // frames the output wanted while the ring was empty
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
  static constexpr int kRingFrames = 16384;  // power of two
  static constexpr int kMinTargetFrames = 2048;
  static constexpr int kMaxTargetFrames = 6144;
  static constexpr int kFirstFrames = 1024;  // made at once after a seek
  static constexpr int kChunkFrames = 1024;  // the reader refills once this much is free
  static constexpr int kCrossfadeFrames = 256;  // where a tempo change takes over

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
  void setBufferFrames(int frames);  // how far the reader decodes ahead
  void setDevice(int index);
  void setVolume(float gain) { volume_.store(gain, std::memory_order_relaxed); }
  void setFade(double startMs, double lengthMs);  // lengthMs < 0: no fade

  double positionMs() const { return positionMs_.load(std::memory_order_acquire); }
  uint32_t seekAck() const { return seekAck_.load(std::memory_order_acquire); }
  float level(int channel) const { return (channel ? levelR_ : levelL_).load(std::memory_order_relaxed); }
  DeckStats stats() const;

  // ---- reader side: one pass of work. Returns false once told to quit.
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

  void post(const Command& c);
  void threadMain();
  bool processCommands();
  void relay();
  void emitEvent(DeckEvent e);
  void flushPendingStart();
  void startRunning(DeckEvent kind, int64_t issuedNs);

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

  AudioEngine& engine_;
  DeckEventSink* sink_;
  const bool threaded_;

  SpscQueue<Command, 1024> commands_;
  Wakeup readerWake_;
  std::thread thread_;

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
  std::atomic<int> targetFrames_{kMaxTargetFrames};
  std::atomic<float> volume_{1.0f};
  std::atomic<double> fadeStartMs_{0};
  std::atomic<double> fadeLengthMs_{-1};
  std::atomic<float> levelL_{0};
  std::atomic<float> levelR_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> seeksMeasured_{0};
  std::atomic<int64_t> lastSeekNs_{0};
  std::atomic<int64_t> maxSeekNs_{0};
  std::atomic<int64_t> totalSeekNs_{0};
  std::atomic<int64_t> lowSinceNs_{0};  // the output saw the ring below its low mark then
  std::atomic<int64_t> maxRefillWaitNs_{0};
  std::atomic<uint64_t> controlsMeasured_{0};
  std::atomic<int64_t> lastControlNs_{0};

  // ---- reader's own state
  std::unique_ptr<Decoder> decoder_;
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
