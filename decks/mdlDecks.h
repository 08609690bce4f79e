#pragma once
// Deck services used at start and at exit: clearing a deck's displays,
// unloading its title, and its player's output settings.
#include <QString>
#include <cstdint>

void subResetPlayerWindow(int16_t Index);
void subUnloadSong(int16_t Index);

namespace tvd {
// Number of output devices (the first is the system's default device).
int audioDeviceCount();
// Applies the output device and buffering to a deck's player.
void configureDeckPlayer(int16_t deck, int deviceIndex, int bufferSize, int bufferCount);
// Name of the output device of a deck's player.
QString deckPlayerDeviceName(int16_t deck);
// Stops a deck's player (no events are awaited).
void stopDeckPlayer(int16_t deck);
}  // namespace tvd
