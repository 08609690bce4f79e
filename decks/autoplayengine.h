#pragma once
// The AutoPlay engine's step: every 500 ms it preloads the free deck near
// the end of the playing title, starts it at the mix-out point, unloads the
// old deck once the new title has played 5 s from its start mark, restarts
// idle decks and refills an empty waitlist. It sees the decks and the
// waitlist only through AutoPlayDecks, so tests drive it without widgets.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tvd {

// Where AutoPlay fades a title and where it starts the next one.
struct AutoPlayMarks {
  int fadeStart = 0;  // ms; at or after the title's start, never before
  int mixOut = 0;     // ms; the next title starts on the first tick from here
};

// The marks of a title of `length` ms that AutoPlay plays from `startPos`.
// `markedMixOut` is the mix-out the title's end mark gives (0: none): the
// fade begins there. Without one the fade begins 20 s before the end and the
// next title comes `leadIn` before the fade has run out. A title too short
// for that (the fade would begin before the title does) plays whole, and a
// mark beyond the title's end is not waited for: the next title then starts
// a lead-in and one tick before the end, so no tick can come too late for it.
AutoPlayMarks autoPlayMarks(int length, int startPos, int markedMixOut, int fadeLength, int leadIn);

class AutoPlayDecks {
 public:
  virtual ~AutoPlayDecks() = default;
  virtual int position(int deck) const = 0;  // ms
  virtual int length(int deck) const = 0;    // ms
  virtual bool loaded(int deck) const = 0;
  virtual bool playing(int deck) const = 0;  // the deck's started event has come
  virtual int mixOutPos(int deck) const = 0;
  virtual int startPos(int deck) const = 0;
  virtual int waitlistTitles() const = 0;
  // Moves the first waitlist row into the deck (the row leaves the list
  // whether or not its file could be opened).
  virtual void loadFromWaitlist(int deck) = 0;
  virtual void pressPlay(int deck) = 0;
  // Unloads the deck and clears its displays.
  virtual void unload(int deck) = 0;
  // The two fill passes, stopping at the first that queues a title.
  virtual void fillWaitlist() = 0;
  // The deck's title was pressed and never started: it is about to be unloaded.
  virtual void failedToStart(int /*deck*/) {}
  virtual void processEvents() {}
};

class AutoPlayEngine {
 public:
  static constexpr int kTickMs = 500;
  static constexpr int kPreloadMs = 30000;
  static constexpr int kOverlapMs = 5000;
  // Ticks a pressed deck may take to report its start before it counts as
  // one that will not play (its title is then skipped).
  static constexpr int kStartTimeoutTicks = 6;
  // Waitlist titles one load tries before giving up for this tick.
  static constexpr int kMaxSkipsPerLoad = 50;

  explicit AutoPlayEngine(AutoPlayDecks& decks) : d_(decks) {}

  // One step; `pressed` reports which decks had Play pressed.
  void tick();
  // Loads the next playable waitlist title into a deck, skipping titles that
  // cannot be opened and refilling an empty list. True when the deck holds one.
  bool loadNext(int deck);
  // Forgets pending starts (AutoPlay switched on or off).
  void reset();
  // Where the deck's title started playing (its start mark when not known).
  int startedAt(int deck) const;

  bool awaitingStart(int deck) const { return awaiting_[static_cast<std::size_t>(deck)] > 0; }
  int skippedTitles() const { return skipped_; }

 private:
  // Presses Play once per deck per tick, and never again while an earlier
  // press waits for its started event.
  void press(int deck);
  bool sounding(int deck) const { return d_.playing(deck) || awaitingStart(deck); }
  void settlePendingStarts();

  AutoPlayDecks& d_;
  std::array<int, 2> awaiting_{};  // ticks since a press not yet answered
  // Where each deck's title was when Play was pressed: the old deck goes once
  // the new title has played 5 s from there.
  std::array<int, 2> startedAt_{-1, -1};
  std::array<bool, 2> pressedNow_{};
  int skipped_ = 0;
};

}  // namespace tvd
