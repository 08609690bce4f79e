#pragma once
// The AutoPlay marks of one title, read from its decoded sound: where the
// sound begins and the last loud moment of its end. The levels are those the
// deck meters show (0-100 % of full scale, RMS over 100 ms, each channel
// rounded, the two averaged), taken over consecutive 100 ms windows, so the
// marks are the ones a deck playing the title would show, at decoding speed.
// Needs no widget and no deck; safe to run on any thread.
#include <QString>
#include <atomic>
#include <cstdint>

namespace tvd {

// The analyser's levels and marks (in the level meters' 0-100 scale).
inline constexpr double kCueStartLevel = 5.0;
inline constexpr int32_t kSmallestCueStart = 50;
inline constexpr int32_t kLongTitleMs = 70000;
inline constexpr double kLongTitleMixOutLevel = 15.0;
inline constexpr int32_t kCueVolumeLimit = 90;
inline constexpr int32_t kLevelWindowMs = 100;

struct CuePointScan {
  enum class Outcome {
    Marked,      // both marks found
    Silent,      // the sound never reaches the start level: no marks
    Corrupt,     // not an audio file that can be played
    Missing,     // no such file, or not a regular file
    Unreadable,  // there, but it cannot be read (permissions, I/O, too large)
    Cancelled,
  };
  Outcome outcome = Outcome::Cancelled;
  int32_t CueStart = 0;    // ms
  int32_t CueEnd = 0;      // ms
  int32_t PlayLength = 0;  // ms, as a deck reports the length
  int32_t CueVolume = 0;   // meter level at the last loud moment
  QString message;         // why, for a file that could not be scanned
  int64_t decodedFrames = 0;

  // The level at the end is out of range: the title is marked corrupt (its marks still count).
  bool volumeExceedsLimit() const { return CueVolume > kCueVolumeLimit; }
};

struct CuePointScanRequest {
  QString fileName;
  int32_t scanTimeMs = 15000;   // length of the end that is listened to
  int32_t knownCueStart = 0;    // a start mark the title keeps (only its end is looked for)
  int32_t defaultMixOutBefore = 7000;  // no loud moment: the mark this far before the end
};

// Decodes the title and finds its marks. `cancel`, when given, is polled
// between windows; a set flag ends the scan with Outcome::Cancelled.
CuePointScan scanCuePoints(const CuePointScanRequest& request, const std::atomic<bool>* cancel = nullptr);

// The start of the listened end: the last scan-time stretch, or the second
// half of a title shorter than that.
int32_t cueScanWindowStart(int32_t lengthMs, int32_t scanTimeMs);

// The meters' reading of one window: each channel's RMS as 0-100 % of full
// scale, rounded to a whole number, the two averaged.
double meterLevel(double sumSquaresLeft, double sumSquaresRight, int64_t windowFrames);

}  // namespace tvd
