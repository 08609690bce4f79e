#pragma once
// Turns a stream of audio blocks into a tempo. Every block adds one onset
// strength per step of the beat tracker (beattracker.h), one envelope value
// per frequency band (a short spectrum of the block) and the loudness of the
// whole signal four times a block. At the end the tracker decides the beat
// and its beats give the tempo to a hundredth. Our own readings give a
// second opinion: where the beat counted on the loudness is another beat
// than the tracker's (a lilting metre read as two beats to three notes), the
// beats are placed at the counted one, unless the onsets repeat clearly at
// the tracker's beat and less so at the counted one; where a tempo and its
// double both lie in the range, the band onsets' reading decides the
// octave. Each
// band's envelope is smoothed and its periodicities found by a second
// transform, and the bands that hold the beat's line give the confidence. A
// loudness that never moves, or that comes in bursts with pauses and
// repeats no better than chance, has no beat: nothing is measured.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TFFT.h"
#include "beattracker.h"
#include "pulsmet.h"

namespace pulsmet {

class TBeatAnalyser {
 public:
  explicit TBeatAnalyser(const TBeatAnalyserParams& params);

  // The most memory an analyser may take, and what one made from params
  // would take at most, buffers and the work of CalcBpm together, in bytes
  // (a Double, so that no size can overflow it).
  static constexpr double kMemoryBound = 256.0 * 1024 * 1024;
  static double memoryNeeded(const TBeatAnalyserParams& params);

  // Pulls one block through the callback and adds one value to every band's
  // envelope. Does nothing when inactive, unusable or already full.
  void GetNextSample();

  // Pulls one block past the stretch for the beat tracker and the beat
  // counted on the loudness: a title a little shorter than a power of two
  // would otherwise be read on little more than half of it. The bands keep
  // to the stretch. Does nothing before the stretch is full.
  void AddTrackerBlock();
  // What each block past the stretch adds to the memory taken.
  static double trackerBytesPerBlock(const TBeatAnalyserParams& params);

  // Tempo of the blocks seen so far; writes the confidence (bands kept /
  // bands) when Confidence is not null. 0 with confidence 0 when no band
  // shows a periodicity in the range.
  double CalcBpm(double* Confidence);

  // False when the parameters are outside what the analyser can work with;
  // such an analyser never calls its source and measures 0.
  bool usable() const { return usable_; }
  int bandCount() const { return NBands; }
  int32_t blockCount() const { return BlockCount; }
  int32_t capacity() const { return usable_ ? (1 << Log2BlockCount) : 0; }
  int decimationShift() const { return DecimationShift; }
  const int16_t* envelope(int band) const { return History[2 + band].data(); }
  // Each band's estimate near the result of the last CalcBpm (empty for a
  // band without a line there).
  const std::vector<std::optional<double>>& bandTempos() const { return bandTempos_; }

 private:
  int16_t* smoothBandEnvelope(int band);
  std::optional<double> analyseBandTempo(int16_t* s, int band);
  double tempoStep() const;
  std::optional<double> peakTempo(const std::vector<int16_t>& spectrum, double low, double high) const;
  // The tracker's tempo moved by octaves into the range; empty when there is
  // no beat or none in the range.
  std::optional<double> beatTempo() const;
  // The band onsets' reading in the range, given the beat counted on the
  // loudness: its octave decides where the tracker's beat and its double
  // both lie in the range.
  std::optional<double> pulseTempo(std::optional<double> counted) const;
  // The beat counted on the loudness; 0 when the loudness shows no beat at
  // all (steady, or bursts with pauses that repeat no better than chance),
  // empty when it cannot be counted.
  std::optional<double> countedBeat() const;
  int sampleAt(int index) const;
  // The channels' mix of one frame of the block, as a sum of 16-bit values.
  int mixAt(int frame) const;
  // The block's loudness into hops (one value per hop) and its mix into the
  // onset detector.
  void levelsAndOnsets(float* hops);
  // One frame's mix into the samples the onset detector gets.
  void gatherOnset(float mix);

  // The copied parameter record, with SampleRate and DecimationShift adapted.
  TBeatAnalyserCallback Callback = nullptr;
  void* UserData = nullptr;
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  int32_t BytesPerSample = 0;
  int32_t Log2BlockSize = 0;
  int32_t DecimationShift = 0;
  int32_t Log2BlockCount = 0;
  int32_t EnvelopeShift = 0;
  bool Active = false;
  double ConvergenceLimit = 0;
  int32_t MaxRounds = 0;
  double OutlierLimit = 0;
  double LowBpm = 0;
  double HighBpm = 0;

  // The source's own rate: a block lasts 2^Log2BlockSize frames of it, which
  // the tempo scale must use whatever the decimation did to SampleRate.
  int32_t sourceRate_ = 0;
  bool usable_ = false;
  int NBands = 0;
  int32_t BufferChannels = 2;
  std::vector<std::vector<int16_t>> History;  // 2 work buffers, then NBands envelopes
  std::vector<unsigned char> SampleBlock;
  std::unique_ptr<TFFT> FFT;
  std::unique_ptr<TFFT> tempoFft_;  // made at the first CalcBpm
  std::vector<std::complex<double>> blockWork_;
  // Loudness of the whole signal, all channels, every 2^-kLog2HopsPerBlock of
  // a block: the envelope whose repetition over bars tells the beat.
  static constexpr int kLog2HopsPerBlock = 2;
  int hopsPerBlock_ = 1;
  std::vector<float> hopLevel_;
  std::vector<float> tailHops_;  // the loudness past the stretch
  std::vector<float> frameLevel_;  // one block's levels, before the follower
  float follower_ = 0;
  // The onsets, from the channels' mix brought down to about 11 kHz by
  // averaging groups of frames: all the tracker needs, at a quarter of the
  // work.
  std::unique_ptr<OnsetDetector> onsets_;
  int onsetDecimation_ = 1;
  int onsetGathered_ = 0;
  float onsetSum_ = 0;
  std::vector<float> onsetSamples_;  // one block's, brought down
  int followerStep_ = 1;  // frames per follower step
  float attack_ = 1;
  float release_ = 1;
  int32_t BlockCount = 0;
  double ResultBpm = 0;
  double Shrink = 0;
  double MeanChange = 0;
  std::vector<std::optional<double>> bandTempos_;
  std::vector<std::vector<int16_t>> bandSpectra_;  // each band's tempo spectrum, from the last CalcBpm
};

}  // namespace pulsmet
