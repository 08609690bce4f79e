#pragma once
// Screen size, display mode and the temporary folder.
#include <QString>
#include <cstdint>

int16_t fncGetDisplayInfo(const QString& Which);
int16_t fncGetScreenWidth();
int16_t fncGetScreenHeight();
// Switches the display mode; reports failures in its own messages.
void fncChangeDisplayMode(int16_t Width, int16_t Height, int16_t Bits);
// The program's private temporary folder with its trailing "/".
QString fncGetTempPath();

// Sets the start-up screen size again when the start-up switched the display
// (roads that end the program other than the Exit button).
void restoreDisplayAfterSwitch();
