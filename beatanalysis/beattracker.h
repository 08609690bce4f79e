#pragma once
// Which tempo the beat is: the Queen Mary beat tracker (complex spectral
// difference onsets, then TempoTrackV2's beat period and beat positions)
// over the whole stretch, and the beat period read to a hundredth of a beat
// per minute from the beats it places.
#include <memory>
#include <optional>
#include <vector>

class DetectionFunction;

namespace pulsmet {

// Onset strength every step of about 11.6 ms (512 frames at 44.1 kHz, the
// time step the tracker is made for), from mono samples at a rate of its
// own. Samples come in any portions.
class OnsetDetector {
 public:
  explicit OnsetDetector(double rate);
  ~OnsetDetector();
  OnsetDetector(const OnsetDetector&) = delete;
  OnsetDetector& operator=(const OnsetDetector&) = delete;

  void add(const float* samples, size_t count);
  double rate() const { return rate_; }
  int step() const { return step_; }
  const std::vector<double>& onsets() const { return onsets_; }
  // Onset values a stretch of this many samples gives at most.
  static double valuesFor(double samples, double rate);

 private:
  double rate_;
  int step_;
  std::unique_ptr<DetectionFunction> detector_;
  std::vector<double> frame_;  // the samples not yet past a step
  std::vector<double> onsets_;
};

// The tempo of the beats the tracker finds in the onsets, in beats per
// minute at the detector's rate and step; empty when it finds too few.
// With `around`, the beats are placed at that tempo, and the tempo they keep
// is read from them.
std::optional<double> trackedTempo(const std::vector<double>& onsets, double rate, int step,
                                   std::optional<double> around = std::nullopt);

// How regularly the onsets repeat at a tempo: their autocorrelation at one
// to four beats, as a share of their variance (1 for onsets that repeat
// exactly, about 0 for none that repeat at that beat).
double periodicity(const std::vector<double>& onsets, double rate, int step, double bpm);

}  // namespace pulsmet
