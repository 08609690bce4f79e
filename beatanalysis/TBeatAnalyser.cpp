#include "TBeatAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pulsmet {
namespace {

// The largest sizes the analyser accepts; beyond them the buffers would not
// fit in memory (or in the shift counts) anyway.
constexpr int32_t kMaxLog2BlockSize = 16;
constexpr int32_t kMaxLog2BlockCount = 24;
constexpr int32_t kMaxChannels = 64;

// Below this share of the tempo's line, the two-beat line counts as absent.
constexpr double kBackbeatShare = 0.6;

int16_t toStored16(double magnitude) {
  const double t = std::trunc(magnitude);
  return static_cast<int16_t>(t > 32767.0 ? 32767.0 : t);
}

}  // namespace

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
            Log2BlockCount <= kMaxLog2BlockCount && Log2BlockCount - EnvelopeShift >= 3;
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
  ++BlockCount;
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

bool TBeatAnalyser::readsQuarterNotes(double bpm) const {
  // A drum beat repeats every two beats (kick and snare alternate), which
  // shows in the envelope spectrum at a quarter of the tempo's label. At the
  // beat's own pulse, the place a quarter below holds only the bar, which is
  // weak: then the reading is the quarter-note pulse, and twice it the tempo.
  const double step = tempoStep();
  const size_t length = bandSpectra_.empty() ? 0 : bandSpectra_.front().size();
  const int64_t at = static_cast<int64_t>(std::nearbyint(bpm / step));
  const int64_t below = static_cast<int64_t>(std::nearbyint(bpm / 4 / step));
  if (below < 2 || at + 1 >= static_cast<int64_t>(length)) return false;
  // The strongest of three bins of the spectrum summed over the bands, so
  // that a line between two bins counts in full.
  auto line = [&](int64_t k) {
    int64_t strongest = 0;
    for (int64_t j = k - 1; j <= k + 1; ++j) {
      int64_t sum = 0;
      for (const auto& spectrum : bandSpectra_)
        if (static_cast<size_t>(j) < spectrum.size()) sum += spectrum[j];
      strongest = std::max(strongest, sum);
    }
    return strongest;
  };
  const int64_t pulse = line(at);
  return pulse > 0 && static_cast<double>(line(below)) < kBackbeatShare * static_cast<double>(pulse);
}

void TBeatAnalyser::averageBandTempos(double* Confidence) {
  std::vector<double> estimates;
  for (const auto& e : bandTempos_)
    if (e) estimates.push_back(*e);

  size_t n = estimates.size();
  if (n == 0) {
    ResultBpm = 0;
    if (Confidence) *Confidence = 0;
    return;
  }

  for (;;) {
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += estimates[i];
    mean /= static_cast<double>(n);

    size_t farthest = n - 1;
    double deviation = 0;
    for (size_t i = 0; i < n; ++i) {
      const double dev = std::fabs(estimates[i] - mean);
      if (dev > deviation) {
        deviation = dev;
        farthest = i;
      }
    }
    const bool outlier = deviation > OutlierLimit;
    if (outlier) {
      estimates.erase(estimates.begin() + static_cast<std::ptrdiff_t>(farthest));
      --n;
    }
    if (!outlier || n == 1) break;
  }

  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += estimates[i];
  ResultBpm = sum / static_cast<double>(n);
  if (Confidence) *Confidence = static_cast<double>(n) / NBands;
}

double TBeatAnalyser::CalcBpm(double* Confidence) {
  bandTempos_.assign(NBands, std::nullopt);
  if (!usable_) {
    ResultBpm = 0;
    if (Confidence) *Confidence = 0;
    return ResultBpm;
  }
  bandSpectra_.assign(NBands, {});
  for (int b = 0; b < NBands; ++b) bandTempos_[b] = analyseBandTempo(smoothBandEnvelope(b), b);
  averageBandTempos(Confidence);

  // When twice the reading is in the range too, the reading may be the
  // quarter-note pulse of a fast beat: then every band looks again in the
  // octave above, between the neighbouring lines of that beat.
  if (ResultBpm > 0 && 2 * ResultBpm <= HighBpm && readsQuarterNotes(ResultBpm)) {
    const double single = ResultBpm;
    const double low = std::max(LowBpm, 1.75 * single);
    const double high = std::min(HighBpm, 2.25 * single);
    std::vector<std::optional<double>> doubled(NBands);
    for (int b = 0; b < NBands; ++b) doubled[b] = peakTempo(bandSpectra_[b], low, high);
    std::swap(bandTempos_, doubled);
    double confidence = 0;
    averageBandTempos(&confidence);
    if (ResultBpm > 0) {
      if (Confidence) *Confidence = confidence;
    } else {
      std::swap(bandTempos_, doubled);
      ResultBpm = single;
    }
  }
  return ResultBpm;
}

}  // namespace pulsmet
