#include "TBeatAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>

#include "beattracker.h"

namespace pulsmet {
namespace {

// The largest sizes the analyser accepts; beyond them the buffers would not
// fit in memory (or in the shift counts) anyway.
constexpr int32_t kMaxLog2BlockSize = 16;
constexpr int32_t kMaxLog2BlockCount = 24;
constexpr int32_t kMaxChannels = 64;


// The level follower's share of the way to a louder and to a softer sample,
// at 44.1 kHz; other rates take shares of the same duration.
constexpr double kAttack = 1.0 / 8;
constexpr double kRelease = 1.0 / 512;
constexpr double kFollowerRate = 44100;
constexpr double kFollowerStepRate = 11025;

// Two readings closer than this share are the same beat.
constexpr double kSameBeat = 0.04;
// Onsets that repeat at least this clearly at the tracker's beat
// (periodicity()) hold it against a counted beat at which they repeat less
// than this share as clearly.
constexpr double kClearRepeats = 0.6;
constexpr double kWeakerRepeats = 0.85;
// How far past an end of the range a reading still counts as in it.
constexpr double kRangeSlack = 0.001;

// The onsets are found at about 11 kHz: the largest power of two that keeps
// the rate at 11025 Hz or above divides the source's rate.
constexpr double kOnsetRate = 11025;
int onsetDecimationFor(int32_t rate) {
  int d = 1;
  while (d < (1 << 16) && static_cast<double>(rate) / (2.0 * d) >= kOnsetRate) d *= 2;
  return d;
}

int16_t toStored16(double magnitude) {
  const double t = std::trunc(magnitude);
  return static_cast<int16_t>(t > 32767.0 ? 32767.0 : t);
}

}  // namespace

double TBeatAnalyser::memoryNeeded(const TBeatAnalyserParams& params) {
  int32_t rate = params.SampleRate;
  int32_t shift = params.DecimationShift;
  while (shift > 0 && rate > 0 && rate < 44100) {
    rate *= 2;
    --shift;
  }
  const double blocks = std::ldexp(1.0, std::clamp(params.Log2BlockCount, 0, 62));
  const double blockFrames = std::ldexp(1.0, std::clamp(params.Log2BlockSize, 0, 62));
  const double points = std::ldexp(1.0, std::clamp(params.Log2BlockSize - shift, 0, 62));
  const double bands = points / 2;
  const double channels = std::max(2, params.Channels);
  const double sampleBytes = std::clamp(params.BytesPerSample, 2, 8);
  // Envelopes and work buffers of 16-bit values; one block as delivered and
  // its transform; at CalcBpm the band onset tables, a four times
  // oversampled transform with its tables and each band's tempo spectrum;
  // the loudness of each hop, and its logarithm at CalcBpm; the onsets, and
  // the tracker's work on them (some ten Doubles for each).
  const double hops = blocks * std::ldexp(1.0, kLog2HopsPerBlock);
  const double onsetDecimation = params.SampleRate > 0 ? onsetDecimationFor(params.SampleRate) : 1;
  const double onsets = params.SampleRate > 0 ? OnsetDetector::valuesFor(blocks * blockFrames / onsetDecimation,
                                                                         params.SampleRate / onsetDecimation)
                                              : 0;
  return (bands + 2) * blocks * 2 + blockFrames * channels * sampleBytes * 2 + points * 36 + blocks * 32 +
         4 * blocks * 40 + blocks * 9 + bands * blocks / 4 + hops * 12 + onsets * 88;
}

double TBeatAnalyser::trackerBytesPerBlock(const TBeatAnalyserParams& params) {
  if (!(params.SampleRate > 0)) return 0;
  const double onsetDecimation = onsetDecimationFor(params.SampleRate);
  const double blockFrames = std::ldexp(1.0, std::clamp(params.Log2BlockSize, 0, 62));
  return OnsetDetector::valuesFor(blockFrames / onsetDecimation, params.SampleRate / onsetDecimation) * 88 +
         std::ldexp(1.0, kLog2HopsPerBlock) * 12;
}

TBeatAnalyser::TBeatAnalyser(const TBeatAnalyserParams& params)
    : Callback(params.Callback),
      UserData(params.UserData),
      SampleRate(params.SampleRate),
      Channels(params.Channels),
      BytesPerSample(params.BytesPerSample),
      Log2BlockSize(params.Log2BlockSize),
      DecimationShift(params.DecimationShift),
      Log2BlockCount(params.Log2BlockCount),
      EnvelopeShift(params.EnvelopeShift),
      Active(params.Active != 0),
      ConvergenceLimit(params.ConvergenceLimit),
      MaxRounds(params.MaxRounds),
      OutlierLimit(params.OutlierLimit),
      LowBpm(params.LowBpm),
      HighBpm(params.HighBpm),
      sourceRate_(params.SampleRate) {
  // Slower sources keep fewer frames out of the decimation, so that every
  // source reaches the block transform at about the same rate.
  while (DecimationShift > 0 && SampleRate < 44100) {
    SampleRate = SampleRate > 0 ? SampleRate * 2 : SampleRate;
    --DecimationShift;
  }

  usable_ = Callback != nullptr && sourceRate_ > 0 && Channels >= 1 && Channels <= kMaxChannels &&
            BytesPerSample <= 8 && Log2BlockSize >= 1 && Log2BlockSize <= kMaxLog2BlockSize &&
            DecimationShift >= 0 && Log2BlockSize - DecimationShift - 1 >= 0 && EnvelopeShift >= 0 &&
            Log2BlockCount <= kMaxLog2BlockCount && Log2BlockCount - EnvelopeShift >= 3 &&
            memoryNeeded(params) <= kMemoryBound;
  if (!usable_) return;

  FFT = std::make_unique<TFFT>(Log2BlockSize - DecimationShift);
  NBands = 1 << (Log2BlockSize - DecimationShift - 1);
  BufferChannels = Channels > 2 ? Channels : 2;

  const size_t envelopeLength = size_t{1} << Log2BlockCount;
  History.assign(2 + NBands, std::vector<int16_t>(envelopeLength, 0));

  // Room for one block as the source delivers it and for the same samples
  // read as 16-bit values.
  const int32_t storedBytes = (BytesPerSample >= 1 && BytesPerSample <= 8) ? std::max(BytesPerSample, 2) : 2;
  SampleBlock.assign((size_t{1} << Log2BlockSize) * BufferChannels * storedBytes, 0);
  blockWork_.resize(FFT->size());
  hopsPerBlock_ = 1 << std::min(kLog2HopsPerBlock, static_cast<int>(Log2BlockSize));
  // About 11 kHz of follower steps whatever the source's rate.
  followerStep_ = 1;
  while (followerStep_ * 2 <= (1 << Log2BlockSize) / hopsPerBlock_ &&
         static_cast<double>(sourceRate_) / (followerStep_ * 2) >= kFollowerStepRate)
    followerStep_ *= 2;
  attack_ = static_cast<float>(std::min(1.0, kAttack * kFollowerRate * followerStep_ / sourceRate_));
  release_ = static_cast<float>(std::min(1.0, kRelease * kFollowerRate * followerStep_ / sourceRate_));
  frameLevel_.resize(size_t{1} << Log2BlockSize);
  hopLevel_.assign(envelopeLength * static_cast<size_t>(hopsPerBlock_), 0.0F);
  onsetDecimation_ = onsetDecimationFor(sourceRate_);
  onsets_ = std::make_unique<OnsetDetector>(static_cast<double>(sourceRate_) / onsetDecimation_);
  onsetSamples_.reserve(frameLevel_.size() / static_cast<size_t>(onsetDecimation_) + 1);
  BlockCount = 0;
}

int TBeatAnalyser::sampleAt(int index) const {
  const unsigned char* p = SampleBlock.data();
  switch (BytesPerSample) {
    case 1:
      return (static_cast<int>(p[index]) - 128) * 256;
    case 3: {
      // Little-endian 24-bit: placed in the top of a 32-bit word, its upper
      // 16 bits are the 16-bit sample.
      const size_t at = 3 * static_cast<size_t>(index);
      const uint32_t word = static_cast<uint32_t>(p[at]) << 8 | static_cast<uint32_t>(p[at + 1]) << 16 |
                            static_cast<uint32_t>(p[at + 2]) << 24;
      return static_cast<int32_t>(word) >> 16;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, p + 4 * static_cast<size_t>(index), 4);
      return v >> 16;
    }
    default: {
      int16_t v;
      std::memcpy(&v, p + 2 * static_cast<size_t>(index), 2);
      return v;
    }
  }
}

void TBeatAnalyser::GetNextSample() {
  if (!usable_ || !Active) return;
  if (BlockCount >= (1 << Log2BlockCount)) return;

  Callback(SampleBlock.data(), UserData);

  // The first channel of every 2^DecimationShift-th frame; only these
  // samples are ever read, so only they are converted.
  const int points = static_cast<int>(FFT->size());
  const int stride = Channels << DecimationShift;
  for (int i = 0; i < points; ++i) blockWork_[i] = std::complex<double>(sampleAt(i * stride), 0.0);
  FFT->transformComplex(blockWork_.data());

  // The magnitude of each band: its energy whatever the phase of the block.
  for (int b = 0; b < NBands; ++b) {
    const double re = blockWork_[b].real();
    const double im = blockWork_[b].imag();
    History[2 + b][BlockCount] = toStored16(std::sqrt(re * re + im * im) / points);
  }

  // The level of the channels' mix at the end of each hop: it rises at once
  // with an attack and dies away over some 10 ms, so that each hop holds the
  // loudness of the attacks just before it.
  levelsAndOnsets(hopLevel_.data() + static_cast<size_t>(BlockCount) * hopsPerBlock_);
  ++BlockCount;
}

void TBeatAnalyser::levelsAndOnsets(float* hops) {
  const int frames = 1 << Log2BlockSize;
  const int hopFrames = frames / hopsPerBlock_;
  const float scale = 1.0F / (32768.0F * static_cast<float>(Channels));
  for (int f = 0; f < frames; ++f) {
    const float mix = static_cast<float>(mixAt(f)) * scale;
    frameLevel_[f] = std::fabs(mix);
    gatherOnset(mix);
  }
  onsets_->add(onsetSamples_.data(), onsetSamples_.size());
  onsetSamples_.clear();
  // The follower steps over groups of frames, each at its loudest: the
  // attacks stay, at a quarter of the work.
  float follower = follower_;
  for (int h = 0; h < hopsPerBlock_; ++h) {
    for (int f = h * hopFrames; f < (h + 1) * hopFrames; f += followerStep_) {
      float level = frameLevel_[f];
      for (int g = 1; g < followerStep_; ++g) level = std::max(level, frameLevel_[f + g]);
      const float share = level > follower ? attack_ : release_;
      follower += (level - follower) * share;
    }
    hops[h] = follower;
  }
  follower_ = follower;
}

int TBeatAnalyser::mixAt(int f) const {
  int mix = 0;
  if (BytesPerSample == 2) {
    // The common case, read straight from the block.
    const unsigned char* frame = SampleBlock.data() + 2 * static_cast<size_t>(f) * Channels;
    for (int c = 0; c < Channels; ++c) {
      int16_t v;
      std::memcpy(&v, frame + 2 * c, 2);
      mix += v;
    }
  } else {
    for (int c = 0; c < Channels; ++c) mix += sampleAt(f * Channels + c);
  }
  return mix;
}

void TBeatAnalyser::gatherOnset(float mix) {
  onsetSum_ += mix;
  if (++onsetGathered_ == onsetDecimation_) {
    onsetSamples_.push_back(onsetSum_ / static_cast<float>(onsetDecimation_));
    onsetSum_ = 0;
    onsetGathered_ = 0;
  }
}

void TBeatAnalyser::AddTrackerBlock() {
  if (!usable_ || !Active || BlockCount < (1 << Log2BlockCount)) return;
  Callback(SampleBlock.data(), UserData);
  tailHops_.resize(tailHops_.size() + static_cast<size_t>(hopsPerBlock_));
  levelsAndOnsets(tailHops_.data() + tailHops_.size() - static_cast<size_t>(hopsPerBlock_));
}

int16_t* TBeatAnalyser::smoothBandEnvelope(int band) {
  const size_t length0 = History[0].size();
  int16_t* source = History[2 + band].data();
  int which = (band + 1) % 2;
  bool anyRound = false;

  for (int32_t round = 1; round <= MaxRounds; ++round) {
    Shrink = round * 0.37;
    const int64_t length = static_cast<int64_t>(BlockCount) - static_cast<int64_t>(std::nearbyint(Shrink));
    if (length <= 0) break;
    int16_t* dest = History[which].data();

    MeanChange = 0;
    double average = 0;
    for (int64_t i = 0; i < length; ++i) {
      const double x = source[i];
      const double d = (x - average) * 0.63;
      dest[i] = static_cast<int16_t>(static_cast<int32_t>(x - std::nearbyint(d)));
      average += d;
      MeanChange += std::fabs(d);
    }
    // The tail that this round does not reach carries the band's own values.
    std::copy(source + length, source + length0, dest + length);
    MeanChange = MeanChange / static_cast<double>(length) / 32768.0;

    source = dest;
    which = 1 - which;
    anyRound = true;
    if (MeanChange < ConvergenceLimit) break;
  }

  if (!anyRound) {
    // The tempo transform overwrites its input: work on a copy, so that the
    // envelope stays for a later CalcBpm.
    int16_t* dest = History[which].data();
    std::copy(source, source + length0, dest);
    source = dest;
  }
  return source;
}

std::optional<double> TBeatAnalyser::analyseBandTempo(int16_t* s, int band) {
  const int32_t log2Points = Log2BlockCount - EnvelopeShift;
  const int64_t points = int64_t{1} << log2Points;

  for (int64_t i = 0; i < points; ++i) s[i] = s[i << EnvelopeShift];

  if (!tempoFft_) tempoFft_ = std::make_unique<TFFT>(log2Points);
  std::vector<std::complex<double>> work(static_cast<size_t>(points));
  for (int64_t i = 0; i < points; ++i) work[i] = std::complex<double>(s[i], 0.0);
  tempoFft_->transformComplex(work.data());
  const int64_t half = points / 2;
  std::vector<int16_t>& spectrum = bandSpectra_[band];
  spectrum.resize(static_cast<size_t>(half));
  for (int64_t i = 0; i < half; ++i) {
    const double re = work[i].real();
    const double im = work[i].imag();
    spectrum[i] = toStored16(std::sqrt(re * re + im * im) / static_cast<double>(points));
  }
  return peakTempo(spectrum, LowBpm, HighBpm);
}

double TBeatAnalyser::tempoStep() const {
  // Bin k of the envelope spectrum is labelled with half its periodicity,
  // on the time scale of the source's own rate.
  return static_cast<double>(sourceRate_) / std::ldexp(1.0, Log2BlockSize) /
         std::ldexp(1.0, Log2BlockCount + EnvelopeShift - 1) * 60.0;
}

std::optional<double> TBeatAnalyser::peakTempo(const std::vector<int16_t>& s, double low, double high) const {
  const double step = tempoStep();
  if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
  auto toBin = [step](double bpm) {
    const double bin = std::nearbyint(bpm / step);
    return static_cast<int64_t>(std::clamp(bin, -1.0e12, 1.0e12));
  };
  const int64_t lo = toBin(low);
  const int64_t hi = toBin(high);
  int64_t peak = (lo + hi) / 2;

  // The centroid reads both neighbours of the peak: keep all three inside
  // the transformed half.
  const int64_t first = 1;
  const int64_t last = static_cast<int64_t>(s.size()) - 2;
  if (last < first) return std::nullopt;
  if (lo <= hi) {
    int16_t best = 0;
    for (int64_t k = std::max(lo, first); k <= std::min(hi, last); ++k) {
      if (s[k] > best) {
        best = s[k];
        peak = k;
      }
    }
  }
  peak = std::clamp(peak, first, last);

  const int64_t weights = int64_t{s[peak - 1]} + s[peak] + s[peak + 1];
  if (weights == 0) return std::nullopt;  // a band that is silent around the peak
  const int64_t moments = int64_t{s[peak - 1]} * (peak - 1) + int64_t{s[peak]} * peak + int64_t{s[peak + 1]} * (peak + 1);
  const double centroid = static_cast<double>(moments) / static_cast<double>(weights);
  return centroid * step;
}

namespace {

// Tempo preference: a reading's evidence is weighed down by its distance in
// octaves from 120 BPM, so that of two readings a fifth or a fourth apart
// the one nearer the common middle wins unless the other is clearly
// stronger.
constexpr double kPreferredBpm = 120;
constexpr double kPreferenceWidth = 1.5;
// Where a tempo and its double both lie in the range, the double is the beat
// when the attacks half way through two of its beats reach this share of
// those at the start.
constexpr double kHalfwayShare = 0.55;
// The faster of two readings 2:3 apart is taken only when the tatum clearly
// groups by two: the loudest attacks at the thirds of a six-tatum fold this
// many times those at its middle.
constexpr double kGroupsOfTwo = 3;

// Linear interpolation into a table; 0 outside it.
double tableAt(const std::vector<double>& table, double x) {
  if (!(x >= 0)) return 0.0;
  const auto k = static_cast<size_t>(x);
  if (k + 1 >= table.size()) return 0.0;
  const double f = x - static_cast<double>(k);
  return table[k] * (1 - f) + table[k + 1] * f;
}

}  // namespace

std::optional<double> TBeatAnalyser::pulseTempo(std::optional<double> beat) const {
  const int64_t n = BlockCount;
  if (n < 64 || !std::isfinite(LowBpm) || !std::isfinite(HighBpm) || !(HighBpm >= LowBpm))
    return std::nullopt;
  const double blocksPerSecond = static_cast<double>(sourceRate_) / std::ldexp(1.0, Log2BlockSize);
  const double lagOf = 60.0 * blocksPerSecond;  // blocks per beat = lagOf / bpm

  // Onsets: how much each band grows from one block to the next, on a
  // logarithmic scale (every band's attacks count alike: the pulse), in
  // magnitude relative to the band's mean (an attack across many bands, a
  // snare, outweighs a hi-hat) and in plain magnitude (the loudest band, a
  // kick, outweighs the rest). The last two tell which pulses are beats.
  std::vector<double> onset(static_cast<size_t>(n), 0.0);
  std::vector<double> loud(static_cast<size_t>(n), 0.0);
  std::vector<double> strong(static_cast<size_t>(n), 0.0);
  for (int b = 0; b < NBands; ++b) {
    const int16_t* e = History[2 + b].data();
    double mean = 0;
    for (int64_t i = 0; i < n; ++i) mean += std::max<int16_t>(e[i], 0);
    mean /= static_cast<double>(n);
    if (mean <= 0) continue;
    const double c = 10.0 / mean;
    double previous = std::log1p(c * std::max<int16_t>(e[0], 0));
    for (int64_t i = 1; i < n; ++i) {
      const double level = std::log1p(c * std::max<int16_t>(e[i], 0));
      if (level > previous) onset[i] += level - previous;
      previous = level;
      if (e[i] > e[i - 1]) {
        loud[i] += (e[i] - e[i - 1]) / mean;
        strong[i] += e[i] - e[i - 1];
      }
    }
  }
  double onsetMean = 0;
  for (double v : onset) onsetMean += v;
  onsetMean /= static_cast<double>(n);
  if (!(onsetMean > 0)) return std::nullopt;

  // Spectrum of the onsets, four times oversampled; from it, the
  // autocorrelation of a compressed spectrum (the square root of each
  // magnitude in place of the power), so that one loud line does not hide
  // the others.
  int log2Size = 0;
  while ((int64_t{1} << log2Size) < n) ++log2Size;
  const TFFT fft(std::min(log2Size + 2, 24));
  const size_t size = fft.size();
  std::vector<std::complex<double>> work(size);
  std::vector<double> magnitude(size / 2);
  std::vector<double> lagEvidence(static_cast<size_t>(n));
  // The lines' magnitudes through a Hann window, which keeps each line narrow.
  for (int64_t i = 0; i < n; ++i)
    work[i] = (onset[i] - onsetMean) *
              (0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(n)));
  fft.transformComplex(work.data());
  for (size_t k = 0; k < size / 2; ++k) magnitude[k] = std::abs(work[k]);
  std::fill(work.begin(), work.end(), std::complex<double>());
  for (int64_t i = 0; i < n; ++i) work[i] = onset[i] - onsetMean;
  fft.transformComplex(work.data());
  for (size_t k = 0; k < size; ++k) work[k] = std::sqrt(std::abs(work[k]));
  fft.transformComplex(work.data());
  // Unbiased: a lag of i blocks has n - i products.
  for (int64_t i = 0; i < n; ++i) lagEvidence[i] = work[i].real() / static_cast<double>(n - i);

  const double binsPerBpm = static_cast<double>(size) / blocksPerSecond / 60.0;
  auto lagAt = [&](double lag) { return lag > 0.5 * static_cast<double>(n) ? 0.0 : tableAt(lagEvidence, lag); };
  // A beat repeats at one and at two of its lengths.
  auto salience = [&](double bpm) {
    const double lag = lagOf / bpm;
    const double octaves = std::log2(bpm / kPreferredBpm);
    return (lagAt(lag) + lagAt(2 * lag)) * std::exp(-kPreferenceWidth * octaves * octaves);
  };

  // The part of the range that the blocks can show: a beat of at least two
  // blocks, and two beats within half the blocks analysed. A range outside
  // it measures nothing rather than a tempo outside the range.
  const double low = std::max(LowBpm, 4 * lagOf / static_cast<double>(n));
  const double high = std::min(HighBpm, lagOf / 2);
  if (!(low <= high)) return std::nullopt;

  // The range on a grid of an eighth of a spectrum bin.
  const double step = 1.0 / binsPerBpm / 8;
  double best = 0, bpm = 0;
  // The counted beat, moved by octaves to the lowest place it has in the
  // range; the octave is settled below.
  bool counted = false;
  if (beat && *beat == 0) return std::nullopt;  // the loudness shows no beat at all
  if (beat) {
    double c = *beat;
    while (c < low * 0.99) c *= 2;
    while (c / 2 >= low * 0.99) c /= 2;
    if (c <= high) {
      bpm = c;
      best = salience(c);
      counted = true;
    }
  }
  if (!counted) {
    for (double t = low; t <= high; t += step) {
      const double v = salience(t);
      if (v > best) {
        best = v;
        bpm = t;
      }
    }
    if (!(best > 0)) return std::nullopt;
  }

  // Onsets folded over a period, rotated so that the strongest phase comes
  // first, its floor at 0.
  auto fold = [&](double periodBpm, int phases, const std::vector<double>& signal) {
    const double period = lagOf / periodBpm;
    std::vector<double> f(static_cast<size_t>(phases), 0.0);
    std::vector<int> count(static_cast<size_t>(phases), 0);
    for (int64_t i = 0; i < n; ++i) {
      const double phase = std::fmod(static_cast<double>(i), period) / period;
      const int k = std::min(phases - 1, static_cast<int>(phase * phases));
      f[k] += signal[i];
      ++count[k];
    }
    for (int k = 0; k < phases; ++k) f[k] = count[k] ? f[k] / count[k] : 0;
    const double floor = *std::min_element(f.begin(), f.end());
    for (double& v : f) v -= floor;
    std::rotate(f.begin(), std::max_element(f.begin(), f.end()), f.end());
    return f;
  };
  auto near = [](const std::vector<double>& f, double where, int spread = 1) {
    const int phases = static_cast<int>(f.size());
    const int centre = static_cast<int>(std::lround(where * phases));
    double v = 0;
    for (int d = -spread; d <= spread; ++d) v = std::max(v, f[static_cast<size_t>((centre + d + phases) % phases)]);
    return v;
  };

  // Metre: when the loudest attacks on a reading's tatum (three to its beat
  // in compound time) clearly group by two and the reading a fifth higher
  // has evidence of its own, that one is the beat.
  if (!counted && bpm * 1.5 <= high) {
    const std::vector<double> f = fold(bpm / 2, 36, strong);  // six tatums of 3 x bpm
    const double two = 0.5 * (near(f, 1.0 / 3) + near(f, 2.0 / 3));
    if (two > kGroupsOfTwo * near(f, 0.5) && salience(bpm * 1.5) >= 0.5 * best) bpm *= 1.5;
  }

  // Precise: the strongest series of spectral lines (the beat and seven
  // multiples) within 2 % of the reading; the higher lines pin it down.
  auto series = [&](double t) {
    double s = 0;
    for (int h = 1; h <= 8; ++h) s += tableAt(magnitude, h * t * binsPerBpm);
    return s;
  };
  const double fine = step / 4;
  double top = -1, topBpm = bpm;
  for (double t = bpm * 0.98; t <= bpm * 1.02; t += fine) {
    const double v = series(t);
    if (v > top) {
      top = v;
      topBpm = t;
    }
  }
  bpm = topBpm;
  const double left = series(bpm - fine), right = series(bpm + fine);
  const double curve = left - 2 * top + right;
  if (curve < 0) bpm += std::clamp(0.5 * (left - right) / curve, -0.5, 0.5) * fine;

  // Octave: where the reading and its double (or half) both lie in the
  // range, two of the faster beats are folded: attacks half way through
  // nearly as strong as at the start, by either measure of loudness, are
  // beats of their own; weaker ones are off-beats.
  auto halfway = [&](double slowBpm) {
    double share = 0;
    for (const std::vector<double>* signal : {&loud, &strong}) {
      const std::vector<double> f = fold(slowBpm, 24, *signal);
      if (f[0] > 0) share = std::max(share, near(f, 0.5, 2) / f[0]);
    }
    return share;
  };
  if (counted) {
    while (bpm * 2 <= high * 1.01 && halfway(bpm) >= kHalfwayShare) bpm *= 2;
  } else if (bpm * 2 <= high * 1.01) {
    if (halfway(bpm) >= kHalfwayShare) bpm *= 2;
  } else if (bpm / 2 >= low * 0.99) {
    if (halfway(bpm / 2) < kHalfwayShare) bpm /= 2;
  }
  // The refinement may step a hair past an end of the range.
  if (bpm < low * 0.98 || bpm > high * 1.02) return std::nullopt;
  return std::clamp(bpm, low, high);
}

namespace {

// The beat is counted in one octave, 73-146 BPM, where listeners and the
// common tempo tools count it; a tempo outside it is the same beat an octave
// away, placed in the asked range afterwards. Within the octave a reading
// 2:3 or 3:4 from the beat would be counted too, so the octave alone does
// not decide: the loudness must repeat at one, two, four ... thirty-two of
// the beats (bars and phrases come in twos) and differ half and a quarter
// way through one. Of two readings that repeat alike, the one nearer
// 120 BPM: a weak reading at the octave's ends does not win over a good one
// in its middle.
constexpr double kCountLow = 73;
constexpr double kCountHigh = 146;
constexpr double kCountStep = 0.1;
// How near an end of the octave a reading is taken as leaning beyond it, and
// how far past the end the search may then follow it.
constexpr double kEdgeSteps = 2;
constexpr double kCountMargin = 1.2;
constexpr double kCountSeconds = 96;
constexpr double kCountPreference = 1;
constexpr double kBeatMultiples[] = {1, 2, 4, 8, 16, 32};
constexpr double kOffBeats[] = {0.5, 0.25};
// The readings a figure of the beat gives, as shares of the beat; how far
// one may lie from its share, how much of the reading's evidence it must
// have of its own, and by how much (in spreads of the window's readings)
// its bars must repeat better: by half as much when its own evidence is the
// stronger of the two.
constexpr double kMetreRatios[] = {3.0 / 4, 4.0 / 3, 4.0 / 5, 5.0 / 4};
constexpr double kBarMultiples[] = {4, 8};
constexpr double kMetreSlack = 0.015;
constexpr double kMetreShare = 0.6;
constexpr double kMetreMargin = 1.5;
constexpr double kStrongerFigureMargin = 0.75;
constexpr double kHalfBarMargin = 0.25;
// No beat: the standard deviation of the log loudness below which it is
// taken as steady (music moves by 0.3 and more, a tone by 0.05, noise by
// 0.17); and sound in bursts, more than this share of it 30 dB below its
// loud level in pauses of at most this length, whose best reading stands
// out less than this (speech-like bursts 1.7, drum loops with pauses
// between their hits 2.1 and more).
constexpr double kSteadyLevel = 0.25;
// The loud level is the loudness that this share of the hops stays under;
// the logarithm of the loudness is taken of it times this scale.
constexpr double kLoudShare = 0.95;
constexpr double kLoudLevelScale = 4000;
constexpr float kPauseShare = 0.03F;
constexpr double kBurstPauses = 0.3;
constexpr double kLongestPauseSeconds = 2;
constexpr double kBurstScore = 1.9;

}  // namespace

std::optional<double> TBeatAnalyser::countedBeat() const {
  const double hopsPerSecond = static_cast<double>(sourceRate_) * hopsPerBlock_ / std::ldexp(1.0, Log2BlockSize);
  // A title's beat shows in its first minute and a half as well as in all
  // of it; a longer stretch would only make the search slower.
  // The hops of the stretch, then those past it that the tracker read.
  std::vector<float> whole;
  const float* hopLevel = hopLevel_.data();
  int64_t held = static_cast<int64_t>(BlockCount) * hopsPerBlock_;
  if (!tailHops_.empty()) {
    whole.assign(hopLevel_.begin(), hopLevel_.begin() + held);
    whole.insert(whole.end(), tailHops_.begin(), tailHops_.end());
    hopLevel = whole.data();
    held = static_cast<int64_t>(whole.size());
  }
  const int64_t n = std::min(held, static_cast<int64_t>(kCountSeconds * hopsPerSecond));
  const double lagOf = 60.0 * hopsPerSecond;  // hops per beat = lagOf / bpm
  // The shortest lag read, a quarter beat at the top of the window, must
  // span a few hops, or the window lies beyond what the hops can show.
  if (n < 64 || lagOf / kCountHigh * kOffBeats[1] < 2) return std::nullopt;

  // Every reading is judged on the same multiples: those whose lag fits in
  // half the hops even at the slowest reading.
  std::vector<double> multiples;
  for (double m : kBeatMultiples)
    if (m * lagOf / kCountLow <= 0.5 * static_cast<double>(n)) multiples.push_back(m);
  if (multiples.size() < 2) return std::nullopt;

  // The scale is set by the music's own loud level, so that the same music
  // played softer (or mastered louder) is read alike.
  float loudLevel = 0;
  {
    std::vector<float> levels(hopLevel, hopLevel + n);
    const auto loud = levels.begin() + static_cast<int64_t>(kLoudShare * static_cast<double>(n - 1));
    std::nth_element(levels.begin(), loud, levels.end());
    loudLevel = *loud;
  }
  if (!(loudLevel > 0)) return 0.0;  // silence, or nearly so
  const double levelScale = kLoudLevelScale / loudLevel;
  // Loudness on a logarithmic scale (a soft passage repeats as clearly as a
  // loud one), the even and the odd hops kept apart so that each comparison
  // below runs over contiguous values.
  std::vector<float> even, odd;
  even.reserve(static_cast<size_t>(n / 2 + 1));
  odd.reserve(static_cast<size_t>(n / 2 + 1));
  double levelSum = 0, levelSquares = 0;
  for (int64_t i = 0; i < n; ++i) {
    const float level = static_cast<float>(std::log1p(levelScale * hopLevel[i]));
    (i % 2 ? odd : even).push_back(level);
    levelSum += level;
    levelSquares += static_cast<double>(level) * level;
  }
  // A loudness that barely moves (a steady tone, a hum, even noise) has no
  // beat, whatever small ripple the encoder leaves on it.
  const double levelMean = levelSum / static_cast<double>(n);
  if (std::sqrt(std::max(0.0, levelSquares / static_cast<double>(n) - levelMean * levelMean)) < kSteadyLevel) return 0.0;

  // How much the loudness differs from itself lag hops later, on average,
  // read at every second hop.
  auto difference = [&](double lag) {
    const auto k = static_cast<int64_t>(lag);
    const float f = static_cast<float>(lag - static_cast<double>(k));
    // Positions 2j with 2j + k + 1 < n.
    const int64_t count = (n - k) / 2;
    if (count <= 0) return 0.0;
    const float* here = even.data();
    const float* there = k % 2 ? odd.data() + (k - 1) / 2 : even.data() + k / 2;
    const float* next = k % 2 ? even.data() + (k + 1) / 2 : odd.data() + k / 2;
    // Eight running sums, which the compiler keeps in vector lanes.
    constexpr int kLanes = 8;
    float lane[kLanes] = {};
    const float g = 1 - f;
    int64_t j = 0;
    for (; j + kLanes <= count; j += kLanes)
      for (int l = 0; l < kLanes; ++l) lane[l] += std::fabs(here[j + l] - (there[j + l] * g + next[j + l] * f));
    double sum = 0;
    for (; j < count; ++j) sum += std::fabs(here[j] - (there[j] * g + next[j] * f));
    for (float v : lane) sum += v;
    return sum / static_cast<double>(count);
  };
  // Low where the music repeats on the beat and changes off it.
  auto mismatch = [&](double bpm) {
    const double lag = lagOf / bpm;
    double d = 0, w = 0;
    for (double m : multiples) {
      d += difference(m * lag) / m;
      w += 1 / m;
    }
    for (double o : kOffBeats) {
      d -= difference(o * lag) * o;
      w += o;
    }
    return d / w;
  };

  std::vector<double> grid;
  double mean = 0;
  for (double t = kCountLow; t <= kCountHigh; t += kCountStep) {
    grid.push_back(mismatch(t));
    mean += grid.back();
  }
  mean /= static_cast<double>(grid.size());
  double spread = 0;
  for (double v : grid) spread += (v - mean) * (v - mean);
  spread = std::sqrt(spread / static_cast<double>(grid.size()));
  if (!(spread > 1e-9)) return std::nullopt;  // silence, or a level that never moves

  // How far a reading stands out of the window's readings.
  auto scoreOf = [&](double t, double mismatchAtT) {
    const double octaves = std::log2(t / kPreferredBpm);
    return (mean - mismatchAtT) / spread * std::exp(-kCountPreference * octaves * octaves);
  };
  double bestScore = 0, bpm = 0;
  for (size_t k = 0; k < grid.size(); ++k) {
    const double t = kCountLow + kCountStep * static_cast<double>(k);
    const double score = scoreOf(t, grid[k]);
    if (score > bestScore) {
      bestScore = score;
      bpm = t;
    }
  }
  if (!(bestScore > 0)) return std::nullopt;
  // Sound in bursts with pauses between them, as speech comes, whose
  // loudness repeats no better than chance: no beat either.
  if (bestScore < kBurstScore) {
    // Pauses as speech makes them, between syllables and sentences: a
    // silence of seconds (a quiet intro, a break, a render that drops a
    // part) is no pause of a burst, and its hops count neither way.
    const float pause = kPauseShare * loudLevel;
    const auto longest = static_cast<int64_t>(kLongestPauseSeconds * hopsPerSecond);
    int64_t pauses = 0, counted = 0, run = 0;
    for (int64_t i = 0; i <= n; ++i) {
      if (i < n && hopLevel[i] < pause) {
        ++run;
        continue;
      }
      if (run <= longest) {
        pauses += run;
        counted += run;
      }
      run = 0;
      if (i < n) ++counted;
    }
    if (static_cast<double>(pauses) > kBurstPauses * static_cast<double>(counted)) return 0.0;
  }
  // A best reading at an end of the octave is the flank of a beat beyond
  // it, which a steady kick on every beat puts there: follow the rise out of
  // the octave to its top.
  const double last = kCountLow + kCountStep * static_cast<double>(grid.size() - 1);
  const double direction = bpm >= last - kCountStep * kEdgeSteps ? 1 : bpm <= kCountLow + kCountStep * kEdgeSteps ? -1 : 0;
  if (direction != 0) {
    for (double t = bpm + direction * kCountStep; t >= kCountLow / kCountMargin && t <= kCountHigh * kCountMargin;
         t += direction * kCountStep) {
      const double v = scoreOf(t, mismatch(t));
      if (v < bestScore) break;
      bestScore = v;
      bpm = t;
    }
  }
  double figure = 0;
  // Metre: a reading that repeats well over one and two of its beats may
  // be a figure of the beat, three or five of its notes to four beats of
  // the tempo. Bars and phrases tell them apart: the loudness repeats over
  // four and eight beats of the tempo, not over four and eight of the figure.
  {
    auto barDifference = [&](double t) {
      const double lag = lagOf / t;
      double d = 0;
      int c = 0;
      for (double m : kBarMultiples)
        if (m * lag <= 0.5 * static_cast<double>(n)) {
          d += difference(m * lag);
          ++c;
        }
      return c ? d / c : std::numeric_limits<double>::infinity();
    };
    auto rawOf = [&](double m) { return (mean - m) / spread; };
    const double reading = bpm;
    const double readingRaw = rawOf(mismatch(reading));
    const double readingBar = barDifference(reading);
    double bestBar = std::numeric_limits<double>::infinity();
    figure = 0;
    for (double r : kMetreRatios) {
      const double around = reading * r;
      if (around < kCountLow / kCountMargin || around > kCountHigh * kCountMargin) continue;
      double t = around, raw = -std::numeric_limits<double>::infinity();
      for (double u = around * (1 - kMetreSlack); u <= around * (1 + kMetreSlack); u += kCountStep) {
        const double v = rawOf(mismatch(u));
        if (v > raw) {
          raw = v;
          t = u;
        }
      }
      if (!(raw >= kMetreShare * readingRaw)) continue;
      // A figure whose own evidence is stronger than the reading's lost
      // only to the weight toward 120 BPM: its bars need repeat less clearly
      // better, or a hair of difference in the render decides.
      const double margin = raw > readingRaw ? kStrongerFigureMargin : kMetreMargin;
      const double bar = barDifference(t);
      // Half a bar of the figure's beat must repeat better than one beat of
      // the reading, or the reading is the beat of a bar of three (or five).
      const double halfBar = (difference(lagOf / reading) - difference(2 * lagOf / t)) / spread;
      if (bar < readingBar - margin * spread && bar < bestBar && halfBar >= kHalfBarMargin) {
        bestBar = bar;
        figure = t;
      }
    }
  }
  auto refine = [&](double centre) {
    double least = mismatch(centre), at = centre;
    for (double t = centre - kCountStep; t <= centre + kCountStep; t += kCountStep / 10) {
      const double v = mismatch(t);
      if (v < least) {
        least = v;
        at = t;
      }
    }
    return at;
  };
  return refine(figure > 0 ? figure : bpm);
}

std::optional<double> TBeatAnalyser::beatTempo() const {
  if (!std::isfinite(LowBpm) || !std::isfinite(HighBpm) || !(HighBpm >= LowBpm) || !(HighBpm > 0))
    return std::nullopt;
  // The beat counted on the loudness, on a thread of its own while this one
  // tracks the beat; without a thread, here.
  std::future<std::optional<double>> countedLater;
  try {
    countedLater = std::async(std::launch::async, [this] { return countedBeat(); });
  } catch (...) {
  }
  const std::vector<double>& onsets = onsets_->onsets();
  const std::optional<double> tracked = trackedTempo(onsets, onsets_->rate(), onsets_->step());
  const std::optional<double> counted = countedLater.valid() ? countedLater.get() : countedBeat();
  if (!tracked || (counted && *counted == 0)) return std::nullopt;  // no beat at all

  // The part of the range the onsets can show: a beat of at least two
  // steps, and four beats within the stretch analysed.
  const double perMinute = 60.0 * onsets_->rate() / onsets_->step();
  const double low = std::max(LowBpm, 4 * perMinute / static_cast<double>(std::max<size_t>(onsets.size(), 1)));
  const double high = std::min(HighBpm, perMinute / 2);
  // A reading a hair outside an end of the range is that end, not the
  // beat an octave away.
  auto fold = [&](double t) {
    while (t < low * (1 - kRangeSlack)) t *= 2;
    while (t > high * (1 + kRangeSlack)) t /= 2;
    return t;
  };
  // How many octaves a lies from b when the two are the same beat.
  auto octavesApart = [](double a, double b) -> std::optional<double> {
    const double octaves = std::round(std::log2(a / b));
    if (std::fabs(a / b / std::exp2(octaves) - 1) > kSameBeat) return std::nullopt;
    return octaves;
  };

  double bpm = fold(*tracked);
  // Metre: the tracker takes three notes of a lilting metre for two beats
  // now and then; where the beat counted on the loudness is another beat
  // (not the same one an octave away), the beats are placed at the counted
  // one and its tempo read from them. But where the onsets repeat clearly
  // at the tracker's beat and less so at the counted one, the tracker's beat
  // stands: the loudness then repeats over a figure of the tune, not over
  // the beat.
  if (counted && !octavesApart(bpm, fold(*counted))) {
    if (const std::optional<double> again = trackedTempo(onsets, onsets_->rate(), onsets_->step(), *counted)) {
      const double trackerRepeats = periodicity(onsets, onsets_->rate(), onsets_->step(), bpm);
      const double countedRepeats = periodicity(onsets, onsets_->rate(), onsets_->step(), fold(*again));
      if (!(trackerRepeats >= kClearRepeats && countedRepeats < kWeakerRepeats * trackerRepeats)) bpm = fold(*again);
    }
  }
  // Octave: where both a tempo and its double lie in the range, the band
  // onsets tell whether every half beat is struck as a beat of its own.
  if (const std::optional<double> pulse = pulseTempo(counted)) {
    if (const std::optional<double> octaves = octavesApart(bpm, *pulse)) bpm = fold(bpm / std::exp2(*octaves));
  }
  if (!(bpm >= low * (1 - kRangeSlack) && bpm <= high * (1 + kRangeSlack))) return std::nullopt;
  return std::clamp(bpm, low, high);
}

double TBeatAnalyser::CalcBpm(double* Confidence) {
  bandTempos_.assign(NBands, std::nullopt);
  ResultBpm = 0;
  if (Confidence) *Confidence = 0;
  if (!usable_) return ResultBpm;

  const std::optional<double> tempo = beatTempo();
  if (!tempo) return ResultBpm;
  ResultBpm = *tempo;

  // Confidence: the share of bands whose own tempo spectrum holds the beat's
  // line, its strongest near the result lying within 1 % of it.
  bandSpectra_.assign(NBands, {});
  int agreeing = 0;
  for (int b = 0; b < NBands; ++b) {
    analyseBandTempo(smoothBandEnvelope(b), b);
    bandTempos_[b] = peakTempo(bandSpectra_[b], ResultBpm * 0.97, ResultBpm * 1.03);
    if (bandTempos_[b] && std::fabs(*bandTempos_[b] - ResultBpm) <= 0.01 * ResultBpm) ++agreeing;
  }
  if (Confidence) *Confidence = static_cast<double>(agreeing) / NBands;
  return ResultBpm;
}

}  // namespace pulsmet
