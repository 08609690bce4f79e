/*
 * Keeps the player's settings on the GUI side and passes each change on to its DeckEngine, which
 * does the playing. Two serial numbers tie the sides together: fileSerial_ changes with every
 * successful open or close, so that late events of an earlier file can be dropped, and seekSerial_
 * changes with every seek, so that Position() knows whether the deck has caught up. Events and gap
 * reports come back through deckEvent() and deckGap(), which hand them to deliver() and logGap().
 */
#include "platform/audio/audioplayer.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "platform/audio/audioengine.h"

namespace tvd::audio {
namespace {

// OpenError::None gives an empty text. setFileName() appends the decoder's own message, if there
// is one.
QString describe(OpenError e) {
  switch (e) {
    case OpenError::NotFound:
      return QStringLiteral("The audio file cannot be found");
    case OpenError::NotRegular:
      return QStringLiteral("The path is not a regular file");
    case OpenError::Unreadable:
      return QStringLiteral("The audio file cannot be read");
    case OpenError::TooLarge:
      return QStringLiteral("The audio file is too large");
    case OpenError::Corrupt:
      return QStringLiteral("The audio file cannot be played");
    case OpenError::None:
      break;
  }
  return QString();
}

}  // namespace

AudioPlayer::AudioPlayer(QObject* parent) : AudioPlayer(AudioEngine::shared(), parent) {}

AudioPlayer::AudioPlayer(std::shared_ptr<AudioEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {
  // The sink is a private base, so the conversion is only allowed inside this class;
  // std::make_unique could not do it from a plain `this`.
  DeckEventSink* sink = this;
  deck_ = std::make_unique<DeckEngine>(*engine_, sink);
  // Gives the deck the default read-ahead, which otherwise would reach it only with the first
  // buffer setter.
  applyBuffers();
}

AudioPlayer::~AudioPlayer() {
  // The reader thread stops before this object goes, so no event is posted
  // to it afterwards.
  deck_.reset();
}

bool AudioPlayer::setFileName(const QString& path) {
  lastError_ = OpenError::None;
  lastErrorText_.clear();
  if (path.isEmpty()) {
    closeFile();
    return true;
  }
  // The new file is opened before the old one is let go; only a failure goes through closeFile(),
  // while success replaces the source directly.
  OpenResult r = openDecoder(path);
  if (!r.decoder) {
    closeFile();
    lastError_ = r.error;
    lastErrorText_ = describe(r.error);
    if (!r.message.isEmpty()) lastErrorText_ += QStringLiteral(" (%1)").arg(r.message);
    return false;
  }
  // Raised before the deck gets the new source, so an event of the old file that is still queued
  // no longer matches in deliver(). Volume, tempo, Bpm and device carry over to the new file.
  ++fileSerial_;
  open_ = true;
  fileName_ = path;
  length_ = static_cast<int>(std::lround(r.decoder->lengthMs()));
  bitRate_ = r.decoder->bitRateKbps();
  // A new title starts without the fade of the one before it.
  fadeOutStart_ = 0;
  fadeOutLength_ = 0;
  fadeSet_ = false;
  applyFade();
  // Counts as a seek to 0: until the deck acknowledges the new serial, Position() answers 0 and
  // not a place in the file before.
  pendingSeekMs_ = 0;
  ++seekSerial_;
  deck_->setSource(std::move(r.decoder), fileSerial_, seekSerial_);
  return true;
}

// Hands the deck a null source under new serials. Both numbers move even if no file was open,
// which is harmless as they are only compared for equality.
void AudioPlayer::closeFile() {
  ++fileSerial_;
  open_ = false;
  fileName_.clear();
  length_ = 0;
  bitRate_ = 0;
  pendingSeekMs_ = 0;
  ++seekSerial_;
  deck_->setSource(nullptr, fileSerial_, seekSerial_);
}

void AudioPlayer::applyBuffers() {
  // A frame of 16-bit stereo takes 4 bytes, so 8192 x 40 / 4 gives 81,920 frames. The product is
  // formed in 64 bits because two large int settings could overflow, and negative settings count
  // as 0, which the clamp lifts to the minimum.
  const int64_t frames = int64_t(std::max(0, bufferSize_)) * std::max(0, bufferCount_) / 4;
  deck_->setDecodeAheadFrames(static_cast<int>(
      std::clamp<int64_t>(frames, DeckEngine::kMinDecodeAhead, DeckEngine::kMaxDecodeAhead)));
}

void AudioPlayer::setBufferSize(int bytes) {
  bufferSize_ = bytes;
  applyBuffers();
}

void AudioPlayer::setBufferCount(int count) {
  bufferCount_ = count;
  applyBuffers();
}

void AudioPlayer::setDeviceIndex(int index) {
  // The number is kept as given, while the deck gets device 0 for one outside the list. That is
  // why DeviceName() can still report the end of the list.
  deviceIndex_ = index;
  if (index != AudioEngine::kNullDevice && (index < 0 || index >= engine_->deviceCount())) index = 0;
  deck_->setDevice(index);
}

bool AudioPlayer::PlaysSilently() const { return engine_->playsSilently(deviceIndex_); }

QString AudioPlayer::DeviceName() const {
  const QString name = engine_->deviceName(deviceIndex_);
  return name.isEmpty() ? QStringLiteral("No wave output device") : name;
}

// Ignored without a file. Otherwise the position is held within 0 and the file's length, and the
// value is remembered for Position() before the deck is told.
void AudioPlayer::setPosition(int ms) {
  if (!open_) return;
  ms = std::clamp(ms, 0, length_);
  pendingSeekMs_ = ms;
  ++seekSerial_;
  deck_->seek(ms, seekSerial_);
}

int AudioPlayer::Position() const {
  if (!open_) return 0;
  // Until the engine has taken the latest put, the put value is the answer.
  if (deck_->seekAck() != seekSerial_) return pendingSeekMs_;
  return std::clamp(static_cast<int>(std::lround(deck_->positionMs())), 0, length_);
}

// A length of -1 tells the deck that no fade is set, since 0 is a length a caller may choose. Both
// values go out together, so between setting start and length the deck briefly has the new one
// with the old other.
void AudioPlayer::applyFade() { deck_->setFade(fadeOutStart_, fadeSet_ ? std::max(0, fadeOutLength_) : -1.0); }

void AudioPlayer::setFadeOutStart(int ms) {
  fadeOutStart_ = ms;
  fadeSet_ = true;
  applyFade();
}

void AudioPlayer::setFadeOutLength(int ms) {
  fadeOutLength_ = ms;
  fadeSet_ = true;
  applyFade();
}

void AudioPlayer::setVolume(int volume) {
  volume_ = std::clamp(volume, 0, 32768);
  deck_->setVolume(float(volume_) / 32768.0f);
}

// With Bpm 120 a change of +6 gives 126 / 120 = 1.05; with Bpm 0 a change of 5 is read as percent
// and gives 1.05 too. The limits also catch changes that would stop or reverse playback: -120 at
// Bpm 120 would be 0 and becomes 0.25.
double AudioPlayer::playbackRate() const {
  const double rate = bpm_ > 0 ? (bpm_ + tempoChange_) / bpm_ : 1.0 + tempoChange_ / 100.0;
  return std::clamp(rate, 0.25, 4.0);
}

void AudioPlayer::setTempoChange(float change) {
  tempoChange_ = change;
  deck_->setTempo(playbackRate());
}

void AudioPlayer::setBpm(double bpm) {
  bpm_ = bpm;
  deck_->setTempo(playbackRate());
}

double AudioPlayer::LevelLeft() const { return open_ ? deck_->level(0) : 0.0; }
double AudioPlayer::LevelRight() const { return open_ ? deck_->level(1) : 0.0; }

// Without a file the command does not reach the deck; Pause(), Resume() and Stop() do the same.
void AudioPlayer::Play() {
  if (open_) deck_->play();
}

void AudioPlayer::Pause() {
  if (open_) deck_->pause();
}

void AudioPlayer::Resume() {
  if (open_) deck_->resume();
}

void AudioPlayer::Stop() {
  if (open_) deck_->stop();
}

void AudioPlayer::deckEvent(DeckEvent e, uint32_t fileSerial) {
  // Under the virtual clock the call is made directly, so handlers have run by the time advance()
  // returns, with no event loop needed. Otherwise the event waits in the queue with copies of its
  // values, and Qt discards it if the player is destroyed first.
  if (engine_->isVirtual()) {
    deliver(e, fileSerial);
    return;
  }
  // From the reader thread: the player lives on the GUI thread.
  QMetaObject::invokeMethod(
      this, [this, e, fileSerial] { deliver(e, fileSerial); }, Qt::QueuedConnection);
}

void AudioPlayer::deckGap(const SoundGap& gap) {
  if (engine_->isVirtual()) {
    logGap(gap);
    return;
  }
  // The file's name is the GUI thread's.
  QMetaObject::invokeMethod(this, [this, gap] { logGap(gap); }, Qt::QueuedConnection);
}

void AudioPlayer::logGap(const SoundGap& gap) const {
  // The file may have changed while the report was queued. The name is used only if the serial
  // still matches; otherwise the line speaks of "a deck".
  const QString name = gap.fileSerial == fileSerial_ && open_ ? fileName_ : QString();
  qWarning("%s", qUtf8Printable(describeGap(gap, name)));
}

QString describeGap(const SoundGap& gap, const QString& fileName) {
  const QString deck =
      fileName.isEmpty() ? QStringLiteral("a deck") : QStringLiteral("the deck playing \"%1\"").arg(fileName);
  // 441 missing frames at 44,100 Hz make 10.0 ms. Missing frames are converted at the gap's sample
  // rate and decoded frames at the file's rate, as the two may differ; the floor of 1 avoids
  // dividing by zero.
  const double ms = double(gap.frames) * 1000.0 / std::max(1, gap.sampleRate);
  // Nothing decoded points at the decoder; anything still decoded means the stretch step after it
  // was late.
  const QString why =
      gap.decodedAheadFrames <= 0
          ? QStringLiteral("the decoder had nothing ready")
          : QStringLiteral("%1 ms stood decoded, but the tempo stretch had not run for %2 ms")
                .arg(std::llround(double(gap.decodedAheadFrames) * 1000.0 / std::max(1, gap.fileRate)))
                .arg(double(gap.readerIdleNs) / 1e6, 0, 'f', 1);
  return QStringLiteral("sound: %1 fell silent for %2 ms: %3").arg(deck).arg(ms, 0, 'f', 1).arg(why);
}

void AudioPlayer::deliver(DeckEvent e, uint32_t fileSerial) {
  // Checked at delivery and not when the event is queued, because the file can be replaced in
  // between.
  if (fileSerial != fileSerial_) return;  // from a file closed since
  switch (e) {
    case DeckEvent::Play:
      emit OnPlay();
      break;
    case DeckEvent::Pause:
      emit OnPause();
      break;
    case DeckEvent::Resume:
      emit OnResume();
      break;
    case DeckEvent::Stop:
      emit OnStop();
      break;
  }
}

}  // namespace tvd::audio
