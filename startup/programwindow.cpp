/*
 * Keeps a plain pointer to the registered main window, which it neither owns nor deletes.
 */
#include "startup/programwindow.h"

namespace tvd {

namespace {
ProgramWindow* g_window = nullptr;
}

void setProgramWindow(ProgramWindow* window) { g_window = window; }

ProgramWindow* programWindow() { return g_window; }

bool programWindowUp() { return g_window && g_window->isUp(); }

}  // namespace tvd
