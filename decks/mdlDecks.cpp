// Unloading and clearing a deck, and the deck players' output settings.
#include "decks/mdlDecks.h"

#include <QTime>
#include <cmath>

#include "decks/deckaccess.h"
#include "platform/apperror.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "mdlProcedures";
}

namespace tvd {

int audioDeviceCount() { return audio::AudioEngine::shared()->deviceCount(); }

void configureDeckPlayer(int16_t deck, int deviceIndex, int bufferSize, int bufferCount) {
  audio::AudioPlayer& player = deckPlayer(deck);
  player.setDeviceIndex(deviceIndex);
  player.setBufferSize(bufferSize);
  player.setBufferCount(bufferCount);
}

QString deckPlayerDeviceName(int16_t deck) { return deckPlayer(deck).DeviceName(); }

void stopDeckPlayer(int16_t deck) { deckPlayer(deck).Stop(); }

QString formatDeckBpm(double bpm) {
  const QString digits = QString::number(std::abs(bpm), 'f', 2);
  const int point = static_cast<int>(digits.indexOf('.'));
  QString text = QString(std::max(0, 3 - point), QChar('0')) + digits;
  if (bpm < 0 && text != "000.00") text.prepend('-');
  return text;
}

double effectiveBpm(int16_t Index) {
  return deckRecord(Index).Bpm - deckViewOrNone().sliderValue(deckNumber(Index), DeckView::Slider::Tempo) / 100.0;
}

int32_t secondsSinceMidnight() {
  const QTime t = appClock().now().time();
  return static_cast<int32_t>(roundHalfEven(t.msecsSinceStartOfDay() / 1000.0));
}

}  // namespace tvd

void subUnloadSong(int16_t Index) {
  constexpr const char* proc = "subUnloadSong";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  DeckView& v = deckViewOrNone();
  udtPlayer& p = pv().Player[static_cast<size_t>(d)];
  using S = DeckView::Slider;

  // 1. Release the file.
  step(kModule, proc, [&] { deckPlayer(Index).setFileName(QString()); });
  // 2. The deck's timers, the monitor first.
  step(kModule, proc, [&] { v.stopMonitor(d); });
  // 3. Idle colours.
  step(kModule, proc, [&] {
    v.setLamps(d, 0xC0, 0xC000);
    v.setThumbColour(d, S::Position, 0xC00000);
    v.setThumbColour(d, S::Tempo, 0xC00000);
  });
  // 4. Time digits.
  step(kModule, proc, [&] { v.setTimeDigits(d, {}, {}); });
  // 5. The title and transport fields; the title's identity, tempo, marks and
  // the settings stay for the waitlist road, which sets them before a load.
  step(kModule, proc, [&] {
    p.Artist.clear();
    p.Song.clear();
    p.FilePath.clear();
    p.MarkPos = 0;
    p.CuePoint1 = p.CuePoint2 = p.CuePoint3 = 0;
    p.CueStart = p.CueEnd = 0;
    p.PlayStartTimer = 0;
    p.PlayStartMono = 0;
    p.CuePos = 0;
    p.Loaded = p.Hold = p.Paused = p.Playing = p.Seeking = kFalse;
  });
  // 6. Cue slot buttons.
  subResetCuePointColors(Index, 1);
  step(kModule, proc, [&] { v.setCueSlotLook(d, 1, 0xC0C0C0, 0); });
  // 7. Level meters at rest.
  step(kModule, proc, [&] { v.setMetersResting(d, true, false); });
}

void subResetPlayerWindow(int16_t Index) {
  constexpr const char* proc = "subResetPlayerWindow";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  DeckView& v = deckViewOrNone();
  using L = DeckView::Led;
  using T = DeckView::Text;
  using S = DeckView::Slider;

  step(kModule, proc, [&] {
    v.setLed(d, L::CurrentTime, "00:00.00");
    v.setLed(d, L::RemainTime, "00:00.00");
    v.setLed(d, L::Bpm, "000.00");
  });
  step(kModule, proc, [&] { v.setText(d, T::Artist, QString()); });
  step(kModule, proc, [&] {
    v.setText(d, T::Title, pv().strLanguage == "Spanish" ? "Esperar medios para ser cargados.. "
                                                        : "Waiting for media to be loaded ...");
  });
  step(kModule, proc, [&] {
    v.setText(d, T::Version, QString());
    v.setText(d, T::Status, QString());
  });
  step(kModule, proc, [&] {
    v.showText(d, T::LastPlayed, false);
    v.showText(d, T::TimesPlayed, false);
    v.showText(d, T::BitRate, false);
  });
  step(kModule, proc, [&] {
    v.setSliderValue(d, S::Tempo, 0);
    forgetBend(Index);
    v.setSliderValue(d, S::Position, 0);
  });
  // The tempo slider's change handler leaves an empty deck's player alone, so
  // the player is told here: the next title must not play at the old tempo
  // while the slider shows none.
  step(kModule, proc, [&] {
    deckPlayer(Index).setTempoChange(static_cast<float>(-(v.sliderValue(d, S::Tempo) / 100.0)));
  });
  step(kModule, proc, [&] {
    const QString key = d == 0 ? "SoundCardVolume01" : "SoundCardVolume02";
    v.setSliderValue(d, S::Volume, static_cast<int>(roundHalfEven(lenientNumber(setting("System", key, "24576")))));
  });
}
