#pragma once
// The hotkey dispatcher and the translation of Qt's key events into the key
// codes and Shift states the dispatcher works with (Enter 13, Tab 9, Esc 27,
// letters and digits as their upper-case character codes, F1 = 112; Shift 1,
// Ctrl 2, Alt 4, added together).
#include <functional>

class QKeyEvent;
class frmMain;

// Key code of a key event (0 for keys the dispatcher does not know).
int vbKeyCode(const QKeyEvent* event);
// Shift state of a key event: 1 Shift, 2 Ctrl, 4 Alt, added together.
int vbShiftState(const QKeyEvent* event);

// A key going down in a control of the main window that forwards its keys.
// True when the key was consumed: the control must then not handle it itself
// (a grid does not move its cursor, Tab does not move the focus on).
bool subGetKeyState(int KeyCode, int Shift);
// A key coming up in the titles grid: ends a key-held pitch bend.
void subGetKeyStateUp(int KeyCode, int Shift);

namespace tvd {
// Sees every key handed to the dispatcher (up is true for a key release),
// before the dispatcher acts on it.
using HotkeyObserver = std::function<void(int KeyCode, int Shift, bool up)>;
void setHotkeyObserver(HotkeyObserver observer);

// Hands the key events of the main window's working controls (grids, deck,
// tool and genre buttons, sliders) to the dispatcher, opens the grids'
// pop-up menus on a right click and gives the tool buttons their hover
// colours. Called once when the window loads.
//
// A grid whose own handler already forwards its keys carries the property
// "forwardsOwnKeys" (true) and is left to it, so no key is dispatched twice.
void installMainWindowInput(frmMain& m);
}  // namespace tvd
