#pragma once
// The sound engine of the program: the list of output devices, one output
// per device in use, and, for tests, a virtual clock that runs the whole
// engine synchronously.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/audio/lockfree.h"

namespace tvd::audio {

class DeckEngine;
class Output;
struct CardGap;

struct AudioEngineConfig {
  enum class Backend {
    Alsa,     // the sound cards; the null output when there is none
    Null,     // only null outputs, paced by the real clock
    Virtual,  // null outputs mixed only by advance(): no threads at all
  };
  Backend backend = Backend::Alsa;
  // ALSA PCM names to offer instead of "default" and the cards (tests that
  // write through an ALSA file PCM).
  QStringList alsaDevices;
  int nullDevices = 1;     // devices of the Null and Virtual back ends
  double nullSpeed = 1.0;  // the Null back end's clock rate (benchmarks run it faster)
  int sampleRate = 44100;
  // The card's buffer: 9 x 128 frames (26 ms at 44.1 kHz). A control is heard
  // after what the card holds (about 25 ms), and the output thread may wake
  // up to 23 ms late before the card runs dry.
  int periodFrames = 128;
  int periods = 9;
  // The threads that feed the card ask for real-time scheduling (benchmarks
  // turn it off to compare).
  bool realtime = true;
};

class AudioEngine {
 public:
  explicit AudioEngine(AudioEngineConfig config = {});
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // The engine the players use unless given another. Tests install a
  // virtual one before they make players.
  static std::shared_ptr<AudioEngine> shared();
  static void setShared(std::shared_ptr<AudioEngine> engine);

  const AudioEngineConfig& config() const { return config_; }
  bool isVirtual() const { return config_.backend == AudioEngineConfig::Backend::Virtual; }

  // A device number outside the list that plays to a null output of its
  // own: the deck runs (positions, levels, events) and no card is touched.
  static constexpr int kNullDevice = -1;

  // Device i of the list: "default" first, then each sound card.
  int deviceCount() const { return static_cast<int>(devices_.size()); }
  QString deviceName(int index) const;  // empty outside the list

  // The output of a device, opened on first use. An index outside the list
  // plays on device 0; a device that cannot be opened plays on the first
  // other device that opens, the default first, and only when none opens on
  // a null output.
  Output* output(int deviceIndex);
  // No sound device stands behind the device's output: none opened, or the
  // one in use went away. The output tries it again every few seconds.
  bool playsSilently(int deviceIndex) const;
  uint64_t reopenAttempts(int deviceIndex) const;
  // Said once, when the first output turned out silent; empty before.
  QString silentNotice() const;

  // ---- virtual clock (Virtual back end only)
  // Mixes `ms` of sound on every output, decoding as needed, and delivers the
  // decks' events as they fall due. advance(0) only runs pending commands.
  void advance(int64_t ms);
  int64_t virtualTimeMs() const { return virtualFrames_ * 1000 / config_.sampleRate; }
  // Keeps what a device mixes (interleaved stereo float) from now on.
  void setCapture(int deviceIndex, bool on);
  // A device of the virtual back end fails (as a card unplugged) or comes back.
  void setDeviceFails(int deviceIndex, bool fails);
  // The thread that feeds the device's card stalls for `ms` of the clock; the
  // card plays out its buffer (the config's periods) and then stands dry.
  void stallFeeder(int deviceIndex, int64_t ms);
  std::vector<float> takeCapture(int deviceIndex);

  // ---- decks register themselves
  void registerDeck(DeckEngine* deck);
  void unregisterDeck(DeckEngine* deck);

 private:
  struct Device {
    QString name;
    QString pcm;  // empty: a null output
  };
  void pumpBlock(int frames);
  std::vector<DeckEngine*> decksSnapshot();
  // Every gap at a card is logged, one line each, off the output threads: by
  // a thread of its own, or by the pumping thread under the virtual clock.
  void startGapLog();
  void stopGapLog();
  void logCardGaps();

  AudioEngineConfig config_;
  std::vector<Device> devices_;
  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Output>> outputs_;
  std::set<int> silent_;
  QString silentNotice_;
  std::vector<DeckEngine*> decks_;
  int64_t virtualFrames_ = 0;
  int64_t virtualMsDone_ = 0;
  std::thread gapLog_;
  std::atomic<bool> gapLogQuit_{false};
  Wakeup gapLogWake_;
};

// The log line of a gap at a card; `began` is the wall time it began.
QString describeCardGap(const CardGap& gap, const QString& card, const QDateTime& began);

}  // namespace tvd::audio
