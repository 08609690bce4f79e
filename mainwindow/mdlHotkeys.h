#pragma once
// The hotkey dispatcher's entry points and the translation of Qt's key events
// into the key codes and Shift states the dispatcher works with (Enter 13,
// Esc 27, letters and digits as their upper-case character codes, F1 = 112;
// Shift 1, Ctrl 2, Alt 4).
#include <functional>

class QKeyEvent;

// Key codes of the dispatcher.
int vbKeyCode(const QKeyEvent* event);
// Shift state of the dispatcher: 1 Shift, 2 Ctrl, 4 Alt, added together.
int vbShiftState(const QKeyEvent* event);

// Key down and key up as the controls hand them over. The dispatcher itself
// (which key does what) is not built yet: these only pass the key to the
// observer that tests install.
void subGetKeyState(int KeyCode, int Shift);
void subGetKeyStateUp(int KeyCode, int Shift);

namespace tvd {
// Sees every key handed to the dispatcher (up is true for a key release).
using HotkeyObserver = std::function<void(int KeyCode, int Shift, bool up)>;
void setHotkeyObserver(HotkeyObserver observer);
}  // namespace tvd
