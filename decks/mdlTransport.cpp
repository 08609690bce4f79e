// Deck transport: play, pause, hold, cue and the seek steps.
#include <QCoreApplication>
#include <QTimer>

#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "platform/settings.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

void setMeters(frmMain& m, int d, int a, int b, int c) {
  for (LevelMeter* meter : {m.lvlLeft[d], m.lvlRight[d]}) {
    meter->setMeterSettingA(a);
    meter->setMeterSettingB(b);
    meter->setMeterSettingC(c);
    meter->Refresh();
  }
}

// A label's value: the text after its first ":", leading blanks removed.
QString labelValue(const QString& text) {
  QString v = text.mid(text.indexOf(':') + 1);
  while (v.startsWith(' ')) v.remove(0, 1);
  return v;
}

}  // namespace

void subPlayButton(int16_t Index) {
  constexpr const char* proc = "subPlayButton";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  PublicVariables& pub = pv();
  frmMain& m = frmMain::get();
  udtPlayer& p = pub.Player[static_cast<size_t>(d)];
  audio::AudioPlayer& player = *m.AudioPlayer[static_cast<size_t>(d)];
  if (!p.Loaded) return;
  const bool autoPlay = pub.blnAutoPlayOn;

  if (p.Paused) {
    if (autoPlay) step(kModule, proc, [&] { m.tmrAutoPlay->start(); });
    step(kModule, proc, [&] { player.Resume(); });
  } else if (p.Playing) {
    if (autoPlay) {
      step(kModule, proc, [&] { m.tmrAutoPlay->stop(); });
      step(kModule, proc, [&] { player.Pause(); });
    } else if (!p.Hold) {
      step(kModule, proc, [&] {
        p.MarkPos = m.sldPos[d]->Value();
        p.Hold = kTrue;
      });
    } else {
      step(kModule, proc, [&] {
        if (p.MarkPos != p.CuePos) p.MarkPos = p.CuePos;
        // Playback goes on from the hold position now, not from wherever
        // the held stretch was when the last monitor tick came.
        player.setPosition(p.MarkPos);
        QCoreApplication::processEvents();
        p.Hold = kFalse;
      });
    }
  } else {
    step(kModule, proc, [&] { player.Play(); });
    if (autoPlay) {
      // Now-playing data for other programs, as the deck shows it.
      step(kModule, proc, [&] {
        saveSetting("StreamInfo", "Artist", p.Artist);
        saveSetting("StreamInfo", "Song", p.Song);
        saveSetting("StreamInfo", "Time", m.ledRemainTime[d]->Caption());
        saveSetting("StreamInfo", "LastPlayed", labelValue(m.lblLastPlayed[d]->text()));
        saveSetting("StreamInfo", "TimesPlayed", labelValue(m.lblTimesPlayed[d]->text()));
      });
    }
  }
  step(kModule, proc, [&] { setMeters(m, d, 0, 0, 0); });
}

void subCueButton(int16_t Index) {
  constexpr const char* proc = "subCueButton";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  PublicVariables& pub = pv();
  frmMain& m = frmMain::get();
  udtPlayer& p = pub.Player[static_cast<size_t>(d)];
  audio::AudioPlayer& player = *m.AudioPlayer[static_cast<size_t>(d)];

  // 1./2.
  if (p.Loaded) step(kModule, proc, [&] { setMeters(m, d, 32768, 32768, 128); });
  QCoreApplication::processEvents();

  // 3. Back to the cue position.
  if (!p.Hold) {
    step(kModule, proc, [&] {
      if (p.Paused) {
        player.Stop();
      } else {
        player.Stop();
        player.setPosition(p.CuePos);
        m.sldPos[d]->setValue(player.Position());
      }
    });
  }

  // 4. Store the held position as the cue position and in the selected slot.
  if (p.Hold) {
    step(kModule, proc, [&] {
      p.CuePos = p.MarkPos;
      player.Pause();
      // The deck rests exactly where the cue was taken, not where the held
      // slice happened to be when the pause arrived.
      player.setPosition(p.CuePos);
    });
    step(kModule, proc, [&] { cueSlotField(p, p.SelectedCueSlot) = p.CuePos; });
    storeSelectedCueSlot(Index, proc);
  }

  // 5. Called to cancel the cue point utility: the title being analysed
  // keeps no half-set pair of marks.
  if (cuePointTimerRuns()) {
    step(kModule, proc, [&] {
      if (pub.rsTitlesWork && pub.rsTitlesWork->currentId() > 0)
        pub.rsTitlesWork->updateFields(pub.rsTitlesWork->currentId(), {{"CueStart", 0}, {"CueEnd", 0}});
    });
    subStopCuePointUtility();
  }
}

namespace {

enum class SeekWay { Reverse, Forward };

void seekStep(int16_t Index, int32_t StepMs, SeekWay way, const char* proc) {
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  frmMain& m = frmMain::get();
  udtPlayer& p = pv().Player[static_cast<size_t>(d)];
  if (!p.Loaded) return;
  m.sldPos_OnTrack(d);
  step(kModule, proc, [&] {
    p.Seeking = kTrue;
    if (way == SeekWay::Reverse) {
      if (p.MarkPos - StepMs < 0) {
        p.MarkPos = 0;
      } else {
        p.MarkPos -= StepMs;
        m.sldPos[d]->setValue(p.MarkPos);
      }
    } else {
      const int32_t length = m.AudioPlayer[d]->Length();
      if (p.MarkPos + StepMs <= length) {
        p.MarkPos += StepMs;
      } else {
        // Past the end the hold stops where a released position slider
        // would put the player: a second before the end.
        p.MarkPos = std::max(0, length - 1000);
      }
      m.sldPos[d]->setValue(p.MarkPos);
    }
    p.Seeking = kFalse;
  });
  m.sldPos_OnTrackEnd(d);
  subDisplayTime(Index);
  step(kModule, proc, [&] { subDisplayPosition(Index); });
}

}  // namespace

void subSeekReverse(int16_t Index, int32_t StepMs, bool) { seekStep(Index, StepMs, SeekWay::Reverse, "subSeekReverse"); }

void subSeekForward(int16_t Index, int32_t StepMs, bool) { seekStep(Index, StepMs, SeekWay::Forward, "subSeekForward"); }
