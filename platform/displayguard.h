#pragma once
// The desktop's display mode comes back however the program ends. Before the
// start-up switches the screen, the desktop's size goes into a state file and
// a small watcher process waits for the program's process to be gone: an end
// that did not put the mode back (a crash, a kill) leaves the file behind,
// and the watcher sets that size again and removes the file. A start that
// finds the file sets its size first, so an earlier run's 1024 x 768 is never
// taken for the desktop's own.
#include <QString>

namespace tvd {

// The size in the state file; false when there is none.
bool leftoverDisplayMode(int& width, int& height);
// Sets the size an earlier run left in the state file and removes the file.
// False when there was none or its size could not be set.
bool restoreLeftoverDisplayMode();
// Saves the desktop's size and starts the watcher. False when the state file
// cannot be written (the switch then goes on unguarded).
bool guardDisplayMode(int width, int height);
// The desktop's size is back, or was never changed: the watcher has nothing to do.
void releaseDisplayGuard();

// The watcher program beside the program's own executable.
QString displayWatcherProgram();

}  // namespace tvd
