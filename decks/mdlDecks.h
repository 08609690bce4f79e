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
// Offers to set the selected cue slot to zero.
void subResetCuePoint(int16_t Index);

// ---- tempo (every change goes through the deck's tempo slider)
void subPitchBendMinus(int16_t Index, bool Fine);
void subPitchBendPlus(int16_t Index, bool Fine);
// Button 1 (left) steps 0.10, any other 0.01; a Button of 0 is taken as 1.
void subPitchMinusStep(int16_t Index, int& Button);
void subPitchPlusStep(int16_t Index, int& Button);
void subResetBpm(int16_t Index);
// Sets the deck's tempo to the other deck's when they differ by at most 4.00.
void subBpmMatch(int16_t Index);

// ---- catalogue play count
// Adds one to the deck's title's TimesPlayed and sets its LastPlayed.
void subAddTitleToPlaylist(int16_t Index);
// The now-playing keys take the deck's count just made, when they name its title.
void subRefreshNowPlayingCount(int16_t Index);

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

// A deck's play statistics as its labels show them: "Times Played:  007" and
// the last-played time (Never when not played), coloured by how recent it is.
// lastPlayed is the catalogue's text of the date.
void showPlayStatistics(int deck, int64_t timesPlayed, const QString& lastPlayed);

// The tempo as the deck's tempo display shows it: at least three integer
// digits and two decimals ("095.25").
QString formatDeckBpm(double bpm);
// The effective tempo of a deck: the title's tempo less the tempo slider's value / 100.
double effectiveBpm(int16_t Index);
// A momentary bend of one beat per minute (Minus: slower) and its release,
// which takes back exactly what the press moved.
int pressBend(int16_t Index, bool Minus);
void releaseBend(int16_t Index);
// The slider was put back to 0 under a bend: its release has nothing to take back.
void forgetBend(int16_t Index);
// The bend hotkeys (F9/F10 for player 1, F11/F12 for player 2) going down
// and coming up; key repeat bends once, and letting every key go brings the
// tempo back.
void keyBendDown(int16_t Index, bool Minus);
void keyBendUp(int16_t Index, bool Minus);

// The cue text for the deck's five cue points, keeping the day-part letters
// that the comment it replaces carried.
QString cueTextKeepingLetters(const QString& oldComment, int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3,
                              int32_t cueStart, int32_t cueEnd);
// Stores the deck's selected cue slot where the Cue button keeps it: the
// title's catalogue column (not for a file from disk) and the file's cue text.
void storeSelectedCueSlot(int16_t Index, const char* procedure);

// Seconds since midnight of the clock's time of day, rounded to the nearest
// second (halves to even).
int32_t secondsSinceMidnight();
}  // namespace tvd
