// Deck transport: play, pause, hold, cue and the seek steps.
#include <QCoreApplication>
#include <QTimer>

#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlAutoPlay.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "platform/settings.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

// A label's value: the text after its first ":", leading blanks removed.
QString labelValue(const QString& text) {
  QString v = text.mid(text.indexOf(':') + 1);
  while (v.startsWith(' ')) v.remove(0, 1);
  return v;
}

// The deck whose title the now-playing keys name, -1 before AutoPlay started one.
int g_nowPlayingDeck = -1;

void saveNowPlayingCount(DeckView& v, int d) {
  saveSetting("StreamInfo", "LastPlayed", labelValue(v.text(d, DeckView::Text::LastPlayed)));
  saveSetting("StreamInfo", "TimesPlayed", labelValue(v.text(d, DeckView::Text::TimesPlayed)));
}

}  // namespace

void subRefreshNowPlayingCount(int16_t Index) {
  step(kModule, "subRefreshNowPlayingCount", [&] {
    // The started event counts the play after the keys were written: they
    // take the count that includes it.
    if (deckNumber(Index) == g_nowPlayingDeck && pv().blnAutoPlayOn) saveNowPlayingCount(deckViewOrNone(), g_nowPlayingDeck);
  });
}

void subPlayButton(int16_t Index) {
  constexpr const char* proc = "subPlayButton";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  PublicVariables& pub = pv();
  DeckView& v = deckViewOrNone();
  udtPlayer& p = pub.Player[static_cast<size_t>(d)];
  audio::AudioPlayer& player = deckPlayer(Index);
  if (!p.Loaded) return;
  const bool autoPlay = pub.blnAutoPlayOn;

  if (p.Paused) {
    if (autoPlay) step(kModule, proc, [&] { autoPlayTimer().start(); });
    step(kModule, proc, [&] { player.Resume(); });
  } else if (p.Playing) {
    if (autoPlay) {
      step(kModule, proc, [&] { autoPlayTimer().stop(); });
      step(kModule, proc, [&] { player.Pause(); });
    } else if (!p.Hold) {
      step(kModule, proc, [&] {
        p.MarkPos = v.sliderValue(d, DeckView::Slider::Position);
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
        saveSetting("StreamInfo", "Time", v.led(d, DeckView::Led::RemainTime));
        saveNowPlayingCount(v, d);
        g_nowPlayingDeck = d;
      });
    }
  }
  step(kModule, proc, [&] { v.setMetersResting(d, false, true); });
}

void subCueButton(int16_t Index) {
  constexpr const char* proc = "subCueButton";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  PublicVariables& pub = pv();
  DeckView& v = deckViewOrNone();
  udtPlayer& p = pub.Player[static_cast<size_t>(d)];
  audio::AudioPlayer& player = deckPlayer(Index);

  // 1./2.
  if (p.Loaded) step(kModule, proc, [&] { v.setMetersResting(d, true, true); });
  QCoreApplication::processEvents();

  // 3. Back to the cue position.
  if (!p.Hold) {
    step(kModule, proc, [&] {
      if (p.Paused) {
        player.Stop();
      } else {
        player.Stop();
        player.setPosition(p.CuePos);
        v.setSliderValue(d, DeckView::Slider::Position, player.Position());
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

  // The cue point utility is cancelled by its own window: its worker holds
  // no deck, so a Cue press during a run leaves the run and the titles'
  // marks alone.
}

namespace {

enum class SeekWay { Reverse, Forward };

void seekStep(int16_t Index, int32_t StepMs, SeekWay way, const char* proc) {
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  DeckView& v = deckViewOrNone();
  using S = DeckView::Slider;
  udtPlayer& p = pv().Player[static_cast<size_t>(d)];
  if (!p.Loaded) return;
  v.sliderTracked(d, S::Position);
  step(kModule, proc, [&] {
    p.Seeking = kTrue;
    if (way == SeekWay::Reverse) {
      if (p.MarkPos - StepMs < 0) {
        p.MarkPos = 0;
      } else {
        p.MarkPos -= StepMs;
        v.setSliderValue(d, S::Position, p.MarkPos);
      }
    } else {
      const int32_t length = deckPlayer(Index).Length();
      if (p.MarkPos + StepMs <= length) {
        p.MarkPos += StepMs;
      } else {
        // Past the end the hold stops where a released position slider
        // would put the player: a second before the end.
        p.MarkPos = std::max(0, length - 1000);
      }
      v.setSliderValue(d, S::Position, p.MarkPos);
    }
    p.Seeking = kFalse;
  });
  v.sliderReleased(d, S::Position);
  subDisplayTime(Index);
  step(kModule, proc, [&] { subDisplayPosition(Index); });
}

}  // namespace

void subSeekReverse(int16_t Index, int32_t StepMs, bool) { seekStep(Index, StepMs, SeekWay::Reverse, "subSeekReverse"); }

void subSeekForward(int16_t Index, int32_t StepMs, bool) { seekStep(Index, StepMs, SeekWay::Forward, "subSeekForward"); }
