#pragma once
// Turns a stream of audio blocks into a tempo: one short spectrum per block
// gives one envelope value per frequency band, and a level follower gives the
// loudness of the whole signal four times a block. At the end the beat is
// counted in one octave by how well the loudness repeats over one to
// thirty-two beats, placed in the asked range by the octave its attacks show,
// and pinned down by the series of its lines in the onsets' spectrum; each
// band's envelope is smoothed and its periodicities found by a second
// transform, and the bands that hold the beat's line give the confidence.
// A reading that is a figure of the beat (three or five of its notes to four
// beats) gives way to the beat whose bars and half bars repeat. A loudness
// that never moves, or that comes in bursts with pauses and repeats no
// better than chance, has no beat: nothing is measured. Where no beat can be
// counted (too little sound, or a range outside every octave of it) the
// onsets' autocorrelation at one and two beats chooses.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TFFT.h"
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
  std::optional<double> pulseTempo() const;
  // The beat counted on the loudness; 0 when the loudness shows no beat at
  // all (steady, or bursts with pauses that repeat no better than chance),
  // empty when it cannot be counted.
  std::optional<double> countedBeat() const;
  int sampleAt(int index) const;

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
  std::vector<float> frameLevel_;  // one block's levels, before the follower
  float follower_ = 0;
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
