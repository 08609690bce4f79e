#include "mainwindow/mdlHotkeys.h"

#include <QKeyEvent>

namespace {
tvd::HotkeyObserver g_observer;
}

int vbKeyCode(const QKeyEvent* event) {
  const int key = event->key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // 65..90
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    // Digits of the number pad have codes of their own.
    if (event->modifiers() & Qt::KeypadModifier) return 96 + (key - Qt::Key_0);
    return key;  // 48..57
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  const bool pad = event->modifiers() & Qt::KeypadModifier;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return pad ? 107 : 187;
    case Qt::Key_Minus: return pad ? 109 : 189;
    case Qt::Key_Period: return pad ? 110 : 190;
    case Qt::Key_Slash: return pad ? 111 : 191;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: return 188;
    default: return 0;
  }
}

int vbShiftState(const QKeyEvent* event) {
  const Qt::KeyboardModifiers m = event->modifiers();
  return ((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) | ((m & Qt::AltModifier) ? 4 : 0);
}

void subGetKeyState(int KeyCode, int Shift) {
  if (g_observer) g_observer(KeyCode, Shift, false);
}

void subGetKeyStateUp(int KeyCode, int Shift) {
  if (g_observer) g_observer(KeyCode, Shift, true);
}

namespace tvd {
void setHotkeyObserver(HotkeyObserver observer) { g_observer = std::move(observer); }
}  // namespace tvd
