#include "beattracker.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pulsmet {
namespace {

// The tracker's time step: 512 frames at 44.1 kHz.
constexpr double kStepSeconds = 512.0 / 44100.0;
// The detector's first values hold its own start, not the music.
constexpr size_t kStartValues = 2;
// The tracker reads the beat period in windows of 512 onset values (about
// 6 s) every 128; it needs two windows. A shorter title is read on what it
// holds, the rest of the windows silent; below two seconds it has too few
// beats to say a tempo.
constexpr size_t kTrackerLength = 512 + 2 * 128;
constexpr size_t kFewestValues = 172;
constexpr size_t kFewestBeats = 4;
// A beat more than this share of a period off the grid of the beats before
// it starts a new stretch of beats (a break, a change of tempo).
constexpr double kOffGrid = 0.25;
// A beat whose onset is below this share of the typical beat's falls on
// nothing.
constexpr double kWeakBeat = 0.3;
// How far from the tracker's beat its onset peak is looked for, in steps.
constexpr std::ptrdiff_t kPeakReach = 2;

}  // namespace

OnsetDetector::OnsetDetector(double rate)
    : rate_(rate), step_(std::max(1, static_cast<int>(std::lround(rate * kStepSeconds)))) {
  DFConfig config{};
  config.stepSize = static_cast<unsigned>(step_);
  config.frameLength = static_cast<unsigned>(2 * step_);
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1;
  config.whiteningFloor = -1;
  detector_ = std::make_unique<DetectionFunction>(config);
  frame_.reserve(static_cast<size_t>(3 * step_));
}

OnsetDetector::~OnsetDetector() = default;

double OnsetDetector::valuesFor(double samples, double rate) {
  const double step = std::max(1.0, std::round(rate * kStepSeconds));
  return samples / step + 1;
}

void OnsetDetector::add(const float* samples, size_t count) {
  const auto frameLength = static_cast<size_t>(2 * step_);
  for (size_t i = 0; i < count; ++i) {
    frame_.push_back(samples[i]);
    if (frame_.size() == frameLength) {
      onsets_.push_back(detector_->processTimeDomain(frame_.data()));
      frame_.erase(frame_.begin(), frame_.begin() + step_);
    }
  }
}

double periodicity(const std::vector<double>& onsets, double rate, int step, double bpm) {
  if (onsets.size() <= kStartValues || !(bpm > 0) || step <= 0) return 0;
  std::vector<double> df(onsets.begin() + kStartValues, onsets.end());
  const double mean = std::accumulate(df.begin(), df.end(), 0.0) / static_cast<double>(df.size());
  double variance = 0;
  for (double& v : df) {
    v -= mean;
    variance += v * v;
  }
  variance /= static_cast<double>(df.size());
  if (!(variance > 0)) return 0;
  const double period = 60.0 * rate / (static_cast<double>(step) * bpm);
  double sum = 0;
  for (int beats = 1; beats <= 4; ++beats) {
    const double lag = beats * period;
    const auto whole = static_cast<size_t>(lag);
    if (whole + 2 > df.size()) break;
    const double part = lag - static_cast<double>(whole);
    const size_t n = df.size() - whole - 1;
    double at = 0, next = 0;
    for (size_t i = 0; i < n; ++i) {
      at += df[i] * df[i + whole];
      next += df[i] * df[i + whole + 1];
    }
    sum += ((1 - part) * at + part * next) / static_cast<double>(n);
  }
  return sum / 4 / variance;
}

std::optional<double> trackedTempo(const std::vector<double>& onsets, double rate, int step,
                                   std::optional<double> around) {
  if (onsets.size() <= kStartValues) return std::nullopt;
  std::vector<double> df(onsets.begin() + kStartValues, onsets.end());
  // Silence after the end (a file shorter than its stretch) holds no beat.
  while (!df.empty() && !(df.back() > 0)) df.pop_back();
  const size_t held = df.size();
  if (held < kFewestValues) return std::nullopt;
  if (df.size() < kTrackerLength) df.resize(kTrackerLength, 0.0);

  TempoTrackV2 tracker(static_cast<float>(rate), static_cast<size_t>(step));
  std::vector<double> period(df.size(), 0.0), tempi, beats;
  if (around && *around > 0) {
    // The tracker looks back from each step over whole steps, starting at
    // twice the period cut to a whole step, but weighs each step as though
    // it had started at twice the period rounded. Where twice the period is
    // a half step or more past a whole one, its weights peak one step short
    // of the period and the beats run a step per beat fast; a period one
    // step longer puts the peak back on the period.
    double steps = 60.0 * rate / (static_cast<double>(step) * *around);
    if (2 * steps - std::floor(2 * steps) >= 0.5) steps += 1;
    std::fill(period.begin(), period.end(), steps);
  } else {
    tracker.calculateBeatPeriod(df, period, tempi, 120.0, false);
  }
  tracker.calculateBeats(df, period, beats, 0.9, 4.0);
  while (!beats.empty() && beats.back() >= static_cast<double>(held)) beats.pop_back();
  if (beats.size() < kFewestBeats) return std::nullopt;

  // The period the beats keep most of the time.
  std::vector<double> gaps;
  for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  const double typical = gaps[gaps.size() / 2];
  if (!(typical > 0)) return std::nullopt;

  // The strongest onset within a step of a place.
  auto strongestNear = [&](double at) {
    const auto k = static_cast<std::ptrdiff_t>(std::lround(at));
    double v = 0;
    for (std::ptrdiff_t d = -1; d <= 1; ++d)
      if (k + d >= 0 && k + d < static_cast<std::ptrdiff_t>(held)) v = std::max(v, df[static_cast<size_t>(k + d)]);
    return v;
  };
  // A beat the tracker carries through a silence or a break falls on no
  // onset (or a weak one): it keeps the tracker's own period, in whole
  // steps, and says nothing of the music's.
  std::vector<double> strength;
  for (double b : beats) strength.push_back(strongestNear(b));
  // Each beat at the top of its onset, between steps: the onset peak nearest
  // the beat, read through a parabola over it and its neighbours.
  std::vector<double> at(beats);
  for (double& b : at) {
    const auto k0 = static_cast<std::ptrdiff_t>(std::lround(b));
    std::ptrdiff_t k = k0;
    for (std::ptrdiff_t d = -kPeakReach; d <= kPeakReach; ++d)
      if (k0 + d >= 0 && k0 + d < static_cast<std::ptrdiff_t>(held) && df[static_cast<size_t>(k0 + d)] > df[static_cast<size_t>(k)])
        k = k0 + d;
    if (k <= 0 || k + 1 >= static_cast<std::ptrdiff_t>(held)) continue;
    const double l = df[static_cast<size_t>(k - 1)], c = df[static_cast<size_t>(k)], r = df[static_cast<size_t>(k + 1)];
    const double curve = l - 2 * c + r;
    b = static_cast<double>(k) + (curve < 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0);
  }
  std::vector<double> sorted(strength);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double weak = kWeakBeat * sorted[sorted.size() / 2];

  // The beats counted along each stretch where they keep to one grid (a beat
  // left out, or one on no onset, counts as one: the count goes on over a
  // break); the period is the slope of one straight line
  // through every stretch, each with its own start. The tracker places beats
  // on whole steps; the line through all of them reads the period to a small
  // fraction of one.
  double sxy = 0, sxx = 0;
  size_t used = 0;
  auto closeStretch = [&](std::vector<std::pair<double, double>>& stretch) {
    if (stretch.size() >= 2) {
      double mx = 0, my = 0;
      for (const auto& [x, y] : stretch) {
        mx += x;
        my += y;
      }
      mx /= static_cast<double>(stretch.size());
      my /= static_cast<double>(stretch.size());
      for (const auto& [x, y] : stretch) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
      }
      used += stretch.size();
    }
    stretch.clear();
  };
  std::vector<std::pair<double, double>> stretch;
  double last = -1;  // the last beat of the stretch
  const auto edge = static_cast<double>(kPeakReach + 1);
  for (size_t i = 0; i < beats.size(); ++i) {
    // The onsets at either end of the stretch see only part of the sound.
    if (!(strength[i] > weak) || beats[i] < edge || beats[i] > static_cast<double>(held) - edge) continue;
    if (!stretch.empty()) {
      const double ratio = (beats[i] - last) / typical;
      const double whole = std::max(1.0, std::round(ratio));
      if (std::fabs(ratio - whole) > kOffGrid) closeStretch(stretch);
      else stretch.emplace_back(stretch.back().first + whole, at[i]);
    }
    if (stretch.empty()) stretch.emplace_back(0.0, at[i]);
    last = beats[i];
  }
  closeStretch(stretch);
  if (used < kFewestBeats || !(sxx > 0)) return std::nullopt;
  const double steps = sxy / sxx;  // onset steps per beat
  if (!(steps > 0)) return std::nullopt;

  return 60.0 * rate / (static_cast<double>(step) * steps);
}

}  // namespace pulsmet
