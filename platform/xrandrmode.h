#pragma once
// The X screen's size through XRandR, without Qt: shared by the program and
// by the small watcher that puts the desktop's mode back after it.

namespace tvd::xrandr {

// Outcomes of setSize(), as the display layer's results number them.
enum SetResult : int { kSet = 0, kRefused = -1, kNoSuchSize = 100 };

// The screen's size as the X server has it now, read from the server (not
// from a cache that learns of a change only later). False without a display.
bool currentSize(int& width, int& height);
// Switches the screen of the display named by DISPLAY to a size it offers.
int setSize(int width, int height);

}  // namespace tvd::xrandr
