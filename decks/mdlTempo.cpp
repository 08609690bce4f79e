// A deck's tempo: pitch bends, pitch steps, the reset and the tempo match.
// Every change goes through the deck's tempo slider, whose change handler
// hands the tempo to the player and the display.
#include <array>
#include <cmath>

#include "decks/deckaccess.h"
#include "decks/deckview.h"
#include "decks/mdlNotices.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "platform/textcodec.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
constexpr int kBend = 100;  // a bend is one beat per minute

constexpr DeckView::Slider kTempo = DeckView::Slider::Tempo;

int tempoValue(int16_t Index) { return deckViewOrNone().sliderValue(deckNumber(Index), kTempo); }
void setTempoValue(int16_t Index, int value) { deckViewOrNone().setSliderValue(deckNumber(Index), kTempo, value); }

// Moves the slider by delta and returns how far it really moved: the slider
// keeps its value inside its range.
int moveSlider(int16_t Index, int delta) {
  const int before = tempoValue(Index);
  setTempoValue(Index, before + delta);
  return tempoValue(Index) - before;
}

// The part of a momentary bend in force on each deck, in slider hundredths:
// the release takes back exactly what the press moved, also where the slider's
// end cut the press short.
std::array<int, 2> bendInForce{};

}  // namespace

void subPitchBendMinus(int16_t Index, bool Fine) {
  step(kModule, "subPitchBendMinus", [&] { moveSlider(Index, Fine ? 1 : kBend); });
}

void subPitchBendPlus(int16_t Index, bool Fine) {
  step(kModule, "subPitchBendPlus", [&] { moveSlider(Index, Fine ? -1 : -kBend); });
}

// No handler of their own: their errors reach the button handler's. The
// cue point analyser works on its own worker and holds no deck, so the
// steps go on during its runs; the window's buttons decide when the tempo
// controls are off, for the steps as for the bends.
void subPitchMinusStep(int16_t Index, int& Button) {
  if (pv().blnBusy) return;
  if (Button == 0) Button = 1;
  moveSlider(Index, Button == 1 ? 10 : 1);
}

void subPitchPlusStep(int16_t Index, int& Button) {
  if (pv().blnBusy) return;
  if (Button == 0) Button = 1;
  moveSlider(Index, Button == 1 ? -10 : -1);
}

void subResetBpm(int16_t Index) {
  constexpr const char* proc = "subResetBpm";
  step(kModule, proc, [&] { setTempoValue(Index, 0); });
  // Straight to the player as well: the slider's change handler ignores
  // AutoPlay, the reset must not.
  step(kModule, proc, [&] {
    if (deckRecord(Index).Loaded) deckPlayer(Index).setTempoChange(0.0f);
  });
}

void subBpmMatch(int16_t Index) {
  step(kModule, "subBpmMatch", [&] {
    const int d = deckNumber(Index);
    const auto other = static_cast<int16_t>(d == 0 ? 1 : 0);
    DeckView& v = deckViewOrNone();
    // What the match did, or why not, on the notice line: no box stops a mix.
    auto say = [&](const QString& text) { sayOnWindow("Player " + QString::number(d + 1) + " " + text); };
    if (!deckRecord(0).Loaded || !deckRecord(1).Loaded) {
      say(QStringLiteral("MATCH: load a title on both players first."));
      return;
    }
    // The display's hundredths are compared, so a difference shown as 4.00
    // is matched whatever the binary fractions behind it.
    const int64_t own = std::llround(effectiveBpm(Index) * 100.0);
    const int64_t target = std::llround(effectiveBpm(other) * 100.0);
    const int64_t diff = own - target;
    const QString apart = QString::number(static_cast<double>(std::llabs(diff)) / 100.0, 'f', 2);
    if (std::llabs(diff) > 400) {
      say("MATCH: the players are " + apart + " Bpm apart; MATCH works within 4.00 Bpm. Move the tempo slider.");
      return;
    }
    setTempoValue(Index, static_cast<int>(tempoValue(Index) + diff));
    v.tempoChanged(d);
    say("MATCH: matched to Player " + QString::number(other + 1) + " at " +
        QString::number(static_cast<double>(target) / 100.0, 'f', 2) + " Bpm.");
  });
}

namespace tvd {

int pressBend(int16_t Index, bool Minus) {
  int moved = 0;
  step(kModule, Minus ? "subPitchBendMinus" : "subPitchBendPlus", [&] {
    moved = moveSlider(Index, Minus ? kBend : -kBend);
    bendInForce[static_cast<size_t>(deckNumber(Index))] += moved;
  });
  return moved;
}

void releaseBend(int16_t Index) {
  step(kModule, "releaseBend", [&] {
    int& inForce = bendInForce[static_cast<size_t>(deckNumber(Index))];
    const int back = inForce;
    inForce = 0;
    if (back == kBend) subPitchBendPlus(Index, false);
    else if (back == -kBend) subPitchBendMinus(Index, false);
    else if (back != 0) moveSlider(Index, -back);
  });
}

void forgetBend(int16_t Index) { bendInForce[static_cast<size_t>(deckNumber(Index))] = 0; }

void keyBendDown(int16_t Index, bool Minus) {
  step(kModule, "subGetKeyState", [&] {
    udtPlayer& p = deckRecord(Index);
    int16_t& same = Minus ? p.KeyBendMinus : p.KeyBendPlus;
    int16_t& opposite = Minus ? p.KeyBendPlus : p.KeyBendMinus;
    // Key repeat: only the first press bends.
    if (!same) {
      // The other way's key still held gives up its bend first, so that
      // letting all keys go always brings the tempo back.
      if (opposite) releaseBend(Index);
      pressBend(Index, Minus);
    }
    same = kTrue;
    opposite = kFalse;
  });
}

void keyBendUp(int16_t Index, bool Minus) {
  step(kModule, "subGetKeyStateUp", [&] {
    udtPlayer& p = deckRecord(Index);
    int16_t& flag = Minus ? p.KeyBendMinus : p.KeyBendPlus;
    if (!flag) return;
    releaseBend(Index);
    flag = kFalse;
  });
}

}  // namespace tvd
