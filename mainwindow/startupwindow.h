#pragma once
// The main window as the start-up floor asks for it: whether it is up, the
// catalogue's views shown again, and the cue point analyser taking a
// corrupt-audio error as its own.

namespace tvd {

// Registers the window and the corrupt-audio taker with the start-up floor;
// called by each main window as it is built. Both answer for whichever main
// window is loaded, and as no window when none is.
void registerStartupWindow();

}  // namespace tvd
