// Unloading and clearing a deck, and the deck players' output settings.
#include "decks/mdlDecks.h"

#include <QTime>
#include <cmath>

#include "decks/deckaccess.h"
#include "mainwindow/frmMain.h"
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
  return deckRecord(Index).Bpm - frmMain::get().sldBpm[static_cast<size_t>(deckNumber(Index))]->Value() / 100.0;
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
  frmMain& m = frmMain::get();
  udtPlayer& p = pv().Player[static_cast<size_t>(d)];

  // 1. Release the file.
  step(kModule, proc, [&] { m.AudioPlayer[d]->setFileName(QString()); });
  // 2. The deck's timers, the monitor first.
  step(kModule, proc, [&] {
    m.tmrPlaying[d]->stop();
    m.tmrCueButton[d]->stop();
    m.tmrPlayButton[d]->stop();
    m.tmrPosThumb[d]->stop();
  });
  // 3. Idle colours.
  step(kModule, proc, [&] {
    m.cmdCue[d]->setLampColor(0xC0);
    m.cmdPlay[d]->setLampColor(0xC000);
    m.sldPos[d]->setThumbColor(0xC00000);
    m.sldBpm[d]->setThumbColor(0xC00000);
  });
  // 4. Time digits.
  step(kModule, proc, [&] {
    for (LedPanel* panel : {m.lblCurrentMinutes[d], m.lblCurrentSeconds[d], m.lblCurrentTenths[d],
                            m.lblRemainMinutes[d], m.lblRemainSeconds[d], m.lblRemainTenths[d]})
      panel->setValue(0);
  });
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
  step(kModule, proc, [&] {
    ColourButton* b = m.cmdCuePoint01[d];
    b->setBackColor(0xC0C0C0);
    b->setHighlightColor(0);
    b->setShadowColor(0);
  });
  // 7. Level meters at rest.
  step(kModule, proc, [&] {
    for (LevelMeter* meter : {m.lvlLeft[d], m.lvlRight[d]}) {
      meter->setMeterSettingA(32768);
      meter->setMeterSettingB(32768);
      meter->setMeterSettingC(128);
    }
  });
}

void subResetPlayerWindow(int16_t Index) {
  constexpr const char* proc = "subResetPlayerWindow";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  frmMain& m = frmMain::get();

  step(kModule, proc, [&] {
    m.ledCurrentTime[d]->setCaption("00:00.00");
    m.ledRemainTime[d]->setCaption("00:00.00");
    m.ledBpm[d]->setCaption("000.00");
  });
  step(kModule, proc, [&] { m.lblArtist[d]->clear(); });
  step(kModule, proc, [&] {
    m.lblTitle[d]->setText(pv().strLanguage == "Spanish" ? "Esperar medios para ser cargados.. "
                                                         : "Waiting for media to be loaded ...");
  });
  step(kModule, proc, [&] {
    m.lblVersion[d]->clear();
    m.lblPlayerStatus[d]->clear();
  });
  step(kModule, proc, [&] {
    m.lblLastPlayed[d]->setVisible(false);
    m.lblTimesPlayed[d]->setVisible(false);
    m.lblBitRate[d]->setVisible(false);
  });
  step(kModule, proc, [&] {
    m.sldBpm[d]->setValue(0);
    forgetBend(Index);
    m.sldPos[d]->setValue(0);
  });
  // The tempo slider's change handler leaves an empty deck's player alone, so
  // the player is told here: the next title must not play at the old tempo
  // while the slider shows none.
  step(kModule, proc, [&] { m.AudioPlayer[d]->setTempoChange(static_cast<float>(-(m.sldBpm[d]->Value() / 100.0))); });
  step(kModule, proc, [&] {
    const QString key = d == 0 ? "SoundCardVolume01" : "SoundCardVolume02";
    m.sldVolume[d]->setValue(static_cast<int>(roundHalfEven(lenientNumber(setting("System", key, "24576")))));
  });
}
