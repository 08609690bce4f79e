#pragma once
// How the tempo tests on recorded and composed music read a title and judge
// the reading against the tempo it should have.
#include <cmath>
#include <string>
#include <sys/stat.h>

#include "pulsmet.h"

namespace tempocheck {

// The range the library is asked for: it holds every tempo once up to its double.
constexpr double kLow = 90;
constexpr double kHigh = 190;

inline bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A tempo moved by octaves into the range the library is asked for.
inline double intoRange(double bpm) {
  while (bpm < kLow) bpm *= 2;
  while (bpm > kHigh) bpm /= 2;
  return bpm;
}

struct Reading {
  double bpm = 0;
  double want = 0;  // the expected tempo, moved into the range
  double confidence = 0;
  bool hit = false;  // within 4 % of `want`
};

inline Reading readTempo(const std::string& path, double expected) {
  Reading r;
  double progress = 0;
  r.bpm = BeatGetBpmFromFileXAudio(path.c_str(), kLow, kHigh, &progress, &r.confidence);
  r.want = intoRange(expected);
  r.hit = std::fabs(r.bpm - r.want) <= 0.04 * r.want;
  return r;
}

}  // namespace tempocheck
