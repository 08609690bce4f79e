// The five cue slots of a deck: selecting one and colouring their buttons.
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "mdlProcedures";
}

void subResetCuePointColors(int16_t Index, int16_t Slot) {
  step(kModule, "subResetCuePointColors", [&] {
    if (Slot < 1 || Slot > 5) return;
    frmMain& m = frmMain::get();
    udtPlayer& p = deckRecord(Index);
    for (int n = 1; n <= 5; ++n) {
      ColourButton* b = m.cmdCuePoint(Index, n);
      if (n == Slot) {
        b->setBackColor(0xFFFF00);
        b->setHighlightColor(0xFFFFFF);
        b->setShadowColor(0xFFFFFF);
      } else {
        b->setBackColor(cueSlotField(p, n) != 0 ? 0xC0 : 0xC0C0C0);
        b->setHighlightColor(0);
        b->setShadowColor(0);
      }
    }
  });
}

void subCuePointClick(int16_t Index, int16_t Slot) {
  constexpr const char* proc = "subCuePointClick";
  bool act = false;
  step(kModule, proc, [&] {
    const udtPlayer& p = deckRecord(Index);
    act = p.Loaded && !p.Playing && !p.Hold && Slot >= 1 && Slot <= 5;
  });
  if (!act) return;
  udtPlayer& p = deckRecord(Index);
  subResetCuePointColors(Index, Slot);
  step(kModule, proc, [&] {
    const int32_t at = cueSlotField(p, Slot);
    deckPlayer(Index).setPosition(at);
    p.CuePos = at;
  });
  step(kModule, proc, [&] { p.SelectedCueSlot = Slot; });
}
