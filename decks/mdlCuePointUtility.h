#pragma once
// The cue point utility: finds the AutoPlay start and mix-out marks of every
// title that lacks one (or of one chosen title) by playing each on deck 0
// and watching its level meters, with a progress window and a cancel.
#include <QString>
#include <functional>

// Scans one title (FileName not empty) or every title lacking a mark. Silent
// only suppresses the notice that nothing needs scanning. Returns when the
// scan has ended or was stopped.
void subStartCuePointUtility(const QString& FileName, bool Silent);
// Ends a running scan and puts decks, controls and the titles grid back
// (declared with the deck procedures too).
void subStopCuePointUtility();
// Enables or disables the deck controls a scan must not be disturbed by.
void subEnableDeckControls(bool Enabled);

namespace tvd {

// The analyser's levels and marks (in the level meters' 0-100 scale).
inline constexpr double kCueStartLevel = 5.0;
inline constexpr int32_t kSmallestCueStart = 50;
inline constexpr int32_t kLongTitleMs = 70000;
inline constexpr double kLongTitleMixOutLevel = 15.0;
inline constexpr int32_t kCueVolumeLimit = 90;

// What the utility's waiting loop does on every pass to let events run.
// The program waits for the next event (at most a few ms); tests install a
// pump that moves their virtual clocks instead. nullptr restores the default.
void setCuePointEventPump(std::function<void()> pump);

// Forgets which title the analyser last started (a new scan begins).
void resetCuePointAnalyser();

}  // namespace tvd
