#pragma once
// Procedures of other parts of the program that the keys, buttons and menus
// of the main window call, but that a build may not hold yet (they arrive
// with the tempo controls, the title tabs, the AutoPlay selection and the
// button colours). They are referenced weakly: a missing one is a null
// function the caller tests, and the linker never drops a present one.
#include <cstdint>

class QPushButton;

// Tempo controls of a deck.
__attribute__((weak)) void subResetBpm(int16_t Index);
__attribute__((weak)) void subBpmMatch(int16_t Index);
namespace tvd {
// A bend hotkey going down (repeats bend once) and coming up.
__attribute__((weak)) void keyBendDown(int16_t Index, bool Minus);
__attribute__((weak)) void keyBendUp(int16_t Index, bool Minus);
// The colour members of a command button, drawn by the window's style.
__attribute__((weak)) void setButtonColours(QPushButton* button, int64_t back, int64_t fore, int borderStyle,
                                            int64_t highlight, int64_t border);
}  // namespace tvd

// The next visible title tab.
__attribute__((weak)) void subAdvanceTitleTabs(bool Reverse);

// Fills the waitlist from the genres marked for AutoPlay.
__attribute__((weak)) void subLoadPlaylist();
