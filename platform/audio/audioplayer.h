#pragma once
// The deck player: one per deck, used on the GUI thread. Times are
// milliseconds. Its events arrive on the GUI thread: queued from the
// engine's threads, or straight from AudioEngine::advance() under the
// virtual clock. A playing deck whose sound ran short logs a warning that
// says for how long and whether the decoder or the tempo stretch fell behind.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/audio/decoder.h"
#include "platform/audio/deckengine.h"

namespace tvd::audio {

class AudioEngine;

class AudioPlayer : public QObject, private DeckEventSink {
  Q_OBJECT

 public:
  // The number under which the program reports a file the player cannot play.
  static constexpr int32_t kCorruptAudioError = static_cast<int32_t>(0x8000FFFF);

  explicit AudioPlayer(QObject* parent = nullptr);  // on AudioEngine::shared()
  explicit AudioPlayer(std::shared_ptr<AudioEngine> engine, QObject* parent = nullptr);
  ~AudioPlayer() override;

  // Opens the file (Length and BitRate are then valid); an empty text closes
  // it. Only regular files are opened. On failure the player is left closed
  // and LastError() says why. Opening clears any fade of the previous file.
  bool setFileName(const QString& path);
  QString FileName() const { return fileName_; }
  OpenError LastError() const { return lastError_; }
  QString LastErrorText() const { return lastErrorText_; }

  // How far the file is decoded ahead: BufferCount buffers of BufferSize
  // bytes of 16-bit stereo (8192 x 40 is 1.9 s at 44.1 kHz), so a decoder
  // that wakes late is not heard. Only decoding runs that far ahead; the
  // tempo stretch keeps 372 ms ready and starts again from where the output
  // stands at a tempo change, and a seek takes up what is decoded already
  // or sounds as soon as the decoder has its first frames.
  void setBufferSize(int bytes);
  int BufferSize() const { return bufferSize_; }
  void setBufferCount(int count);
  int BufferCount() const { return bufferCount_; }

  void setDeviceIndex(int index);
  int DeviceIndex() const { return deviceIndex_; }
  // The device's name; past the end of the list a name beginning with
  // "No wave", where a device list ends.
  QString DeviceName() const;
  // No sound device could be opened for this player: it plays silently.
  bool PlaysSilently() const;

  int Length() const { return length_; }    // ms
  int BitRate() const { return bitRate_; }  // kbit/s

  // A put moves playback at once; while paused or stopped it is where Resume
  // or Play starts. A get right after a put gives the put value.
  void setPosition(int ms);
  int Position() const;

  // From FadeOutStart the sound falls linearly to silence over FadeOutLength.
  void setFadeOutStart(int ms);
  int FadeOutStart() const { return fadeOutStart_; }
  void setFadeOutLength(int ms);
  int FadeOutLength() const { return fadeOutLength_; }

  void setVolume(int volume);  // 0 to 32768, linear; 32768 is the file's own level
  int Volume() const { return volume_; }

  // Tempo without a change of pitch. The rate is (Bpm + TempoChange) / Bpm,
  // or 1 + TempoChange / 100 while Bpm is 0, so the deck's tempo display
  // stays true.
  void setTempoChange(float change);
  float TempoChange() const { return tempoChange_; }
  void setBpm(double bpm);
  double Bpm() const { return bpm_; }
  double playbackRate() const;

  // Left and right level: RMS of the last 100 ms in percent of full scale,
  // before volume and fade.
  double LevelLeft() const;
  double LevelRight() const;

  void Play();
  void Pause();
  void Resume();
  void Stop();

  DeckStats stats() const { return deck_->stats(); }
  AudioEngine& engine() const { return *engine_; }

 signals:
  void OnPlay();    // playback runs after Play
  void OnPause();   // after Pause
  void OnResume();  // after Resume
  void OnStop();    // after Stop of a playing or paused player, and at the end of the file

 private:
  void deckEvent(DeckEvent e, uint32_t fileSerial) override;
  void deckGap(const SoundGap& gap) override;
  void logGap(const SoundGap& gap) const;
  void deliver(DeckEvent e, uint32_t fileSerial);
  void closeFile();
  void applyFade();
  void applyBuffers();

  std::shared_ptr<AudioEngine> engine_;
  std::unique_ptr<DeckEngine> deck_;
  QString fileName_;
  OpenError lastError_ = OpenError::None;
  QString lastErrorText_;
  uint32_t fileSerial_ = 0;
  bool open_ = false;
  int length_ = 0;
  int bitRate_ = 0;
  int bufferSize_ = 8192;
  int bufferCount_ = 40;
  int deviceIndex_ = 0;
  int fadeOutStart_ = 0;
  int fadeOutLength_ = 0;
  bool fadeSet_ = false;
  int volume_ = 32768;
  float tempoChange_ = 0.0f;
  double bpm_ = 0.0;
  uint32_t seekSerial_ = 0;
  int pendingSeekMs_ = 0;
};

// The log line for a gap; an empty file name when the deck has another file
// by now.
QString describeGap(const SoundGap& gap, const QString& fileName);

}  // namespace tvd::audio
