#pragma once
// The deck procedures: loading, unloading and clearing a deck, the transport
// (play, pause, hold, cue, seek), the time displays, the cue slots, the play
// count, and the deck players' output settings. Every procedure takes the
// deck number (0 = player 1, 1 = player 2) first.
#include <QString>
#include <cstdint>

// ---- unloading and clearing
void subResetPlayerWindow(int16_t Index);
void subUnloadSong(int16_t Index);

// ---- loading
// Loads a file into a deck. TitleID is the catalogue title the file belongs
// to: every catalogue value the load reads (day-part approval, cue marks,
// volume level, play statistics, fallback names and tempo) comes from that
// title's row. 0 keeps the ID the deck record already holds (the waitlist
// road sets it first). FromFile is true only for a file chosen with the file
// button; such a deck has no catalogue row.
void subLoadSong(int16_t Index, const QString& FileName, bool FromFile, int32_t TitleID);
// Loads the titles list's current title, unless the deck plays or the list is empty.
void subLoadSelectedTitle(int16_t Index);

// ---- transport
void subPlayButton(int16_t Index);
void subCueButton(int16_t Index);
void subSeekReverse(int16_t Index, int32_t StepMs, bool Unused);
void subSeekForward(int16_t Index, int32_t StepMs, bool Unused);

// ---- time displays
void subDisplayTime(int16_t Index);
void subDisplayPosition(int16_t Index);

// ---- cue slots
void subCuePointClick(int16_t Index, int16_t Slot);
void subResetCuePointColors(int16_t Index, int16_t Slot);

// ---- catalogue play count
// Adds one to the deck's title's TimesPlayed and sets its LastPlayed.
void subAddTitleToPlaylist(int16_t Index);

// ---- procedures of the waitlist and the cue point utility the decks call
// Loads a waitlist row into a deck.
void subLoadSongFromWaitlist(int16_t Index, int32_t Row);
// Ends a running cue point scan.
void subStopCuePointUtility();

namespace tvd {
// Number of output devices (the first is the system's default device).
int audioDeviceCount();
// Applies the output device and buffering to a deck's player.
void configureDeckPlayer(int16_t deck, int deviceIndex, int bufferSize, int bufferCount);
// Name of the output device of a deck's player.
QString deckPlayerDeviceName(int16_t deck);
// Stops a deck's player (no events are awaited).
void stopDeckPlayer(int16_t deck);

// The tempo as the deck's tempo display shows it: at least three integer
// digits and two decimals ("095.25").
QString formatDeckBpm(double bpm);
// The effective tempo of a deck: the title's tempo less the tempo slider's value / 100.
double effectiveBpm(int16_t Index);
// Seconds since midnight of the clock's time of day, rounded to the nearest
// second (halves to even).
int32_t secondsSinceMidnight();
}  // namespace tvd
