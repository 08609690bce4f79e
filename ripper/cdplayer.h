#pragma once
// Plays disc tracks through the decks' sound engine (device 0), with the
// states the ripper window shows. Used on the GUI thread.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/audio/deckengine.h"

namespace tvd::audio {
class AudioEngine;
}

namespace tvd::ripper {

class CdPlayer : public QObject, private audio::DeckEventSink {
  Q_OBJECT
 public:
  enum State { Stopped, Playing, Paused };
  explicit CdPlayer(QObject* parent = nullptr);
  ~CdPlayer() override;

  void playTrack(const QString& device, int32_t startFrame, int32_t lengthFrames);
  void pause();
  void resume();
  void stop();
  State state() const { return state_; }
  // The playback position in disc frames (0 while stopped).
  int64_t playPosition() const;

 private:
  void deckEvent(audio::DeckEvent e, uint32_t fileSerial) override;
  std::shared_ptr<audio::AudioEngine> engine_;
  std::unique_ptr<audio::DeckEngine> deck_;
  State state_ = Stopped;
  int32_t start_ = 0;
  uint32_t serial_ = 0;
};

}  // namespace tvd::ripper
