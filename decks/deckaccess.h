#pragma once
// Reaching a deck's record and player by deck number, and the running state
// of the decks' background work. A number other than 0 or 1 is the subscript
// error 9, raised to the caller's handling.
#include <cstdint>

#include "decks/deckview.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "startup/mdlPublic.h"

namespace tvd {

inline int deckNumber(int16_t Index) {
  if (Index < 0 || Index > 1) throw AppError(9, "Subscript out of range");
  return Index;
}

inline udtPlayer& deckRecord(int16_t Index) { return pv().Player[static_cast<size_t>(deckNumber(Index))]; }

// The deck's player: the window's, or one of the decks' own while no window is there.
audio::AudioPlayer& deckPlayer(int16_t Index);

// The cue point analyser is at work: a run of the cue point utility goes on
// (its worker decodes titles; it holds no deck).
bool cuePointTimerRuns();

// AutoPlay's timer runs: AutoPlay is on and its deck is not paused.
bool autoPlayTimerRuns();

// The field of cue slot 1 to 5 (any other slot is the end mark, as the Cue
// button stores it).
inline int32_t& cueSlotField(udtPlayer& p, int slot) {
  switch (slot) {
    case 1:
      return p.CuePoint1;
    case 2:
      return p.CuePoint2;
    case 3:
      return p.CuePoint3;
    case 4:
      return p.CueStart;
    default:
      return p.CueEnd;
  }
}

}  // namespace tvd
