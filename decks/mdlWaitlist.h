#pragma once
// The waitlist's procedures: loading a row into a deck, clearing the list,
// adding a title from the titles grid, moving and deleting the current row;
// and the playlist files that save and load it.
#include <cstdint>

namespace tvd {
class WaitlistRows;
// The main window's waitlist.
WaitlistRows& waitlist();
// Adds every selected title of the titles grid, in selection order, then
// makes waitlist row 1 current (the commands, buttons and keys that queue
// titles all do this).
void addSelectedTitlesToWaitlist();
}  // namespace tvd

// Loads the title of a waitlist row into a deck and removes the row; row 0
// means the first row. Nothing but the focus on an empty waitlist.
void subLoadSongFromWaitlist(int16_t Index, int32_t Row);
// Removes every title row, without asking.
void subClearWaitlist();
// Appends the title of a titles-grid row and makes it the current row.
void subAddTitleToWaitlist(int32_t Row);
// Moves the current row to NewRow (a target outside the list is refused).
void subMovePlaylistTitle(int32_t NewRow);
// Removes the current row, without asking.
void subDeleteCurrentPLTitle();

// Saves the list of the current tab (waitlist or current play list) into a
// playlist file the user chooses.
void subSaveWaitlistToFile();
// Appends the titles of a playlist file the user chooses to the waitlist.
void subLoadWaitlistFromFile();
