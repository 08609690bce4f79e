#include "decks/autoplayengine.h"

#include <algorithm>

namespace tvd {

AutoPlayMarks autoPlayMarks(int length, int startPos, int markedMixOut, int fadeLength, int leadIn) {
  length = std::max(0, length);
  const int start = std::clamp(startPos, 0, length);
  // The latest mix-out that still starts the next title before this one ends.
  const int handOver = std::max(start, length - std::max(0, leadIn) - AutoPlayEngine::kTickMs);
  AutoPlayMarks m;
  if (markedMixOut > start) {
    m.fadeStart = markedMixOut;
    m.mixOut = markedMixOut;
  } else {
    m.fadeStart = length - 20000;
    m.mixOut = length - 20000 + fadeLength - leadIn;
  }
  if (m.fadeStart < start) {
    // Too short to fade: heard whole, the next title coming at its end.
    m.fadeStart = length;
    m.mixOut = handOver;
  }
  m.mixOut = std::clamp(m.mixOut, start, handOver);
  return m;
}

void AutoPlayEngine::reset() {
  awaiting_ = {};
  pressedNow_ = {};
  startedAt_ = {-1, -1};
}

int AutoPlayEngine::startedAt(int deck) const {
  const int at = startedAt_[static_cast<std::size_t>(deck)];
  return at >= 0 ? at : d_.startPos(deck);
}

void AutoPlayEngine::press(int deck) {
  const auto i = static_cast<std::size_t>(deck);
  if (pressedNow_[i] || awaiting_[i] > 0 || d_.playing(deck) || !d_.loaded(deck)) return;
  pressedNow_[i] = true;
  awaiting_[i] = 1;
  startedAt_[i] = d_.position(deck);
  d_.pressPlay(deck);
  if (d_.playing(deck)) awaiting_[i] = 0;
}

bool AutoPlayEngine::loadNext(int deck) {
  for (int tries = 0; tries < kMaxSkipsPerLoad; ++tries) {
    if (d_.waitlistTitles() == 0) {
      d_.fillWaitlist();
      if (d_.waitlistTitles() == 0) return false;
    }
    d_.loadFromWaitlist(deck);
    startedAt_[static_cast<std::size_t>(deck)] = -1;
    if (d_.loaded(deck)) return true;
    ++skipped_;  // missing or unplayable: the next title takes its place
  }
  return false;
}

void AutoPlayEngine::settlePendingStarts() {
  for (int deck = 0; deck < 2; ++deck) {
    auto& w = awaiting_[static_cast<std::size_t>(deck)];
    if (w == 0) continue;
    if (d_.playing(deck) || !d_.loaded(deck)) {
      w = 0;
    } else if (++w > kStartTimeoutTicks) {
      // Pressed long ago and never started: this title will not play.
      w = 0;
      ++skipped_;
      d_.failedToStart(deck);
      d_.unload(deck);
    }
  }
}

void AutoPlayEngine::tick() {
  pressedNow_ = {};
  settlePendingStarts();

  // 1./2. Preload the free deck near the end of the other one.
  for (int deck : {0, 1}) {
    const int other = 1 - deck;
    if (d_.position(deck) >= d_.length(deck) - kPreloadMs && !d_.loaded(other)) loadNext(other);
  }

  // 3./4. Mix at the mix-out point; the old deck goes once the new title has
  // played 5 s from where it started.
  for (int deck : {0, 1}) {
    const int other = 1 - deck;
    // An empty deck keeps its last title's mix-out: it mixes nothing.
    if (!d_.loaded(deck) || d_.position(deck) < d_.mixOutPos(deck)) continue;
    if (d_.playing(other)) {
      if (d_.loaded(deck) && d_.position(other) >= startedAt(other) + kOverlapMs) d_.unload(deck);
    } else if (!awaitingStart(other)) {
      // Nothing preloaded (the list was empty or its titles unplayable):
      // load now rather than let the playing title run out.
      if (!d_.loaded(other) && d_.loaded(deck)) loadNext(other);
      if (d_.loaded(other)) {
        press(other);
        d_.processEvents();
      }
    }
  }

  // 5. Restart when both decks are idle.
  if (!sounding(0) && !sounding(1)) {
    if (!d_.loaded(0)) {
      loadNext(0);
      d_.processEvents();
    }
    // With nothing left for deck 0, the title already waiting on deck 1
    // plays rather than none.
    press(d_.loaded(0) || !d_.loaded(1) ? 0 : 1);
  }

  // 6. Refill an empty waitlist.
  if (d_.waitlistTitles() == 0) d_.fillWaitlist();
}

}  // namespace tvd
