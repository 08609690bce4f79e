/*
 * Plays one stretch of a disc at a time by giving a deck a decoder for it, and mirrors the deck in
 * a small state machine. Each new source, and each stop, takes a new serial. The deck's end report
 * carries the serial it belongs to, so a late report from an earlier track cannot stop the present
 * one.
 */
#include "ripper/cdplayer.h"

#include <QMetaObject>

#include "platform/audio/audioengine.h"
#include "platform/cd/cdaudiodecoder.h"

namespace tvd::ripper {

CdPlayer::CdPlayer(QObject* parent) : QObject(parent), engine_(audio::AudioEngine::shared()) {
  // The sink base is private, so the conversion has to happen here: inside make_unique it would
  // not compile.
  audio::DeckEventSink* sink = this;
  deck_ = std::make_unique<audio::DeckEngine>(*engine_, sink);
  deck_->setDevice(0);
}

// The deck holds this object as its sink, so it goes while the object is still whole.
CdPlayer::~CdPlayer() { deck_.reset(); }

void CdPlayer::playTrack(const QString& device, int32_t startFrame, int32_t lengthFrames) {
  ++serial_;
  start_ = startFrame;
  deck_->setSource(std::make_unique<cd::CdAudioDecoder>(device, startFrame, lengthFrames), serial_, serial_);
  deck_->play();
  state_ = Playing;
}

void CdPlayer::pause() {
  if (state_ != Playing) return;
  deck_->pause();
  state_ = Paused;
}

void CdPlayer::resume() {
  if (state_ != Paused) return;
  deck_->resume();
  state_ = Playing;
}

void CdPlayer::stop() {
  if (state_ == Stopped) return;
  deck_->stop();
  ++serial_;
  deck_->setSource(nullptr, serial_, serial_);
  state_ = Stopped;
}

int64_t CdPlayer::playPosition() const {
  if (state_ == Stopped) return 0;
  // A second of disc audio is 75 frames: 2000 ms into a track starting at frame 1000 gives 1150.
  return start_ + static_cast<int64_t>(deck_->positionMs() * 75.0 / 1000.0);
}

void CdPlayer::deckEvent(audio::DeckEvent e, uint32_t fileSerial) {
  if (e != audio::DeckEvent::Stop) return;
  // The end of the track: reported on the engine's thread, handled on ours.
  QMetaObject::invokeMethod(this, [this, fileSerial] {
    if (fileSerial == serial_) state_ = Stopped;
  }, Qt::QueuedConnection);
}

}  // namespace tvd::ripper
