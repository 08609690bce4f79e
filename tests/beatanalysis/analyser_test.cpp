// The analyser fed blocks of synthetic audio through its callback, without a
// file: sample formats, rates, limits and the tempo it finds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TBeatAnalyser.h"
#include "beattracker.h"
#include "drumloop.h"
#include "pulsmet.h"

namespace {

// A steady loop reads its tempo to a twentieth of a beat per minute.
constexpr double kPrecision = 0.05;

// Hands out 512-frame blocks of a prepared interleaved buffer of raw bytes,
// silence after its end.
struct BlockFeed {
  std::vector<unsigned char> bytes;
  size_t frameBytes = 4;
  size_t position = 0;
  int calls = 0;

  static void callback(void* buffer, void* userData) {
    auto* feed = static_cast<BlockFeed*>(userData);
    ++feed->calls;
    const size_t want = 512 * feed->frameBytes;
    const size_t have = feed->position < feed->bytes.size() ? feed->bytes.size() - feed->position : 0;
    const size_t n = std::min(want, have);
    if (n > 0) std::memcpy(buffer, feed->bytes.data() + feed->position, n);
    std::memset(static_cast<unsigned char*>(buffer) + n, 0, want - n);
    feed->position += want;
  }
};

BlockFeed pcmFeed(const std::vector<int16_t>& pcm, int channels) {
  BlockFeed feed;
  feed.bytes.resize(pcm.size() * 2);
  std::memcpy(feed.bytes.data(), pcm.data(), feed.bytes.size());
  feed.frameBytes = 2 * static_cast<size_t>(channels);
  return feed;
}

TBeatAnalyserParams params(BlockFeed* feed, int rate, int channels, int bytesPerSample, int log2BlockCount,
                           double low = 90, double high = 190) {
  TBeatAnalyserParams p{};
  p.Callback = &BlockFeed::callback;
  p.UserData = feed;
  p.SampleRate = rate;
  p.Channels = channels;
  p.BytesPerSample = bytesPerSample;
  p.Log2BlockSize = 9;
  p.DecimationShift = 4;
  p.Log2BlockCount = log2BlockCount;
  p.EnvelopeShift = 2;
  p.Active = 1;
  p.ConvergenceLimit = 0.015;
  p.MaxRounds = 30;
  p.OutlierLimit = 0.2;
  p.LowBpm = low;
  p.HighBpm = high;
  return p;
}

// Pulls every block the analyser holds, then computes the tempo.
double measure(pulsmet::TBeatAnalyser& analyser, double* confidence) {
  for (int i = 0; i < analyser.capacity(); ++i) analyser.GetNextSample();
  return analyser.CalcBpm(confidence);
}

TEST(ParameterRecord, IsPackedInFieldOrder) {
  const size_t p = sizeof(void*);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, Callback), 0u);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, UserData), p);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, SampleRate), 2 * p);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, EnvelopeShift), 2 * p + 24);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, Active), 2 * p + 28);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, ConvergenceLimit), 2 * p + 29);  // no gap before the Double
  EXPECT_EQ(offsetof(TBeatAnalyserParams, MaxRounds), 2 * p + 37);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, OutlierLimit), 2 * p + 41);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, LowBpm), 2 * p + 49);
  EXPECT_EQ(offsetof(TBeatAnalyserParams, HighBpm), 2 * p + 57);
  EXPECT_EQ(sizeof(TBeatAnalyserParams), 2 * p + 65);
}

// The tempo must not depend on where in the block the beats fall.
TEST(BeatAnalyser, FindsTheTempoWhereverTheBeatsStart) {
  const double bpm = 123.4;
  for (int step = 0; step < 6; ++step) {
    drumloop::LoopSpec spec;
    spec.bpm = bpm;
    spec.rate = 44100;
    spec.channels = 2;
    spec.seconds = 24;
    spec.seed = 40 + step;
    spec.lead = step * (30.0 / bpm) / 6;  // sixths of an eighth note
    BlockFeed feed = pcmFeed(drumloop::render(spec), 2);
    pulsmet::TBeatAnalyser analyser(params(&feed, 44100, 2, 2, 11));
    double confidence = -1;
    const double result = measure(analyser, &confidence);
    EXPECT_NEAR(result, bpm, kPrecision) << "lead " << spec.lead;
    EXPECT_GT(confidence, 0.5);
  }
}

// Each rate on its own time scale: a 48 kHz or 22.05 kHz source reads the
// same tempo as a 44.1 kHz one. Slower sources keep more bands.
TEST(BeatAnalyser, ReadsEveryRateOnItsOwnTimeScale) {
  struct RateCase {
    int rate;
    int log2BlockCount;
    int bands;
    int shift;
  };
  for (const RateCase& c : {RateCase{44100, 11, 16, 4}, RateCase{48000, 11, 16, 4}, RateCase{22050, 10, 32, 3}}) {
    drumloop::LoopSpec spec;
    spec.bpm = 131;
    spec.rate = c.rate;
    spec.channels = 1;
    spec.seconds = 25;
    spec.seed = 7;
    BlockFeed feed = pcmFeed(drumloop::render(spec), 1);
    pulsmet::TBeatAnalyser analyser(params(&feed, c.rate, 1, 2, c.log2BlockCount));
    EXPECT_EQ(analyser.bandCount(), c.bands) << c.rate;
    EXPECT_EQ(analyser.decimationShift(), c.shift) << c.rate;
    double confidence = -1;
    EXPECT_NEAR(measure(analyser, &confidence), 131, kPrecision) << c.rate;
    // Counted out of all bands.
    EXPECT_NEAR(confidence * c.bands, std::round(confidence * c.bands), 1e-9) << c.rate;
    EXPECT_GT(confidence, 0) << c.rate;
  }
  for (const RateCase& c : {RateCase{11025, 9, 64, 2}, RateCase{8000, 9, 128, 1}}) {
    BlockFeed feed;
    pulsmet::TBeatAnalyser analyser(params(&feed, c.rate, 1, 2, c.log2BlockCount));
    EXPECT_EQ(analyser.bandCount(), c.bands) << c.rate;
    EXPECT_EQ(analyser.decimationShift(), c.shift) << c.rate;
  }
}

// Constant blocks of each sample format: band 0 holds the converted level.
TEST(BeatAnalyser, ConvertsEverySampleFormatToSixteenBits) {
  struct FormatCase {
    const char* name;
    int bytesPerSample;
    std::vector<unsigned char> sample;  // one sample, repeated
    int16_t band0;
  };
  const FormatCase cases[] = {
      {"8-bit centre", 1, {128}, 0},
      {"8-bit lowest", 1, {0}, 32767},  // -32768, its magnitude kept within 16 bits
      {"8-bit highest", 1, {255}, 32512},
      {"16-bit", 2, {0x39, 0x30}, 12345},
      {"24-bit keeps the upper 16 bits", 3, {0x56, 0x34, 0x12}, 0x1234},
      {"32-bit keeps the upper 16 bits", 4, {5, 0, 44, 1}, 300},
      {"32-bit -65536 is -1", 4, {0, 0, 0xFF, 0xFF}, 1},
  };
  for (const FormatCase& c : cases) {
    BlockFeed feed;
    feed.frameBytes = c.sample.size();
    for (int i = 0; i < 512 * 64; ++i) feed.bytes.insert(feed.bytes.end(), c.sample.begin(), c.sample.end());
    pulsmet::TBeatAnalyser analyser(params(&feed, 44100, 1, c.bytesPerSample, 6));
    ASSERT_TRUE(analyser.usable()) << c.name;
    analyser.GetNextSample();
    EXPECT_EQ(analyser.envelope(0)[0], c.band0) << c.name;
    for (int b = 1; b < analyser.bandCount(); ++b) EXPECT_EQ(analyser.envelope(b)[0], 0) << c.name << " band " << b;
  }
}

TEST(BeatAnalyser, InactiveAnalyserNeverCallsItsSource) {
  BlockFeed feed = pcmFeed(std::vector<int16_t>(44100, 1000), 1);
  TBeatAnalyserParams p = params(&feed, 44100, 1, 2, 8);
  p.Active = 0;
  pulsmet::TBeatAnalyser analyser(p);
  for (int i = 0; i < 10; ++i) analyser.GetNextSample();
  EXPECT_EQ(feed.calls, 0);
  EXPECT_EQ(analyser.blockCount(), 0);
  double confidence = -1;
  EXPECT_EQ(analyser.CalcBpm(&confidence), 0);
  EXPECT_EQ(confidence, 0);
}

TEST(BeatAnalyser, StopsPullingWhenFull) {
  BlockFeed feed = pcmFeed(std::vector<int16_t>(44100, 1000), 1);
  pulsmet::TBeatAnalyser analyser(params(&feed, 44100, 1, 2, 5));
  for (int i = 0; i < 100; ++i) analyser.GetNextSample();
  EXPECT_EQ(analyser.blockCount(), 32);
  EXPECT_EQ(feed.calls, 32);
}

TEST(BeatAnalyser, SilenceMeasuresNothing) {
  BlockFeed feed;  // every block silent
  feed.frameBytes = 4;
  pulsmet::TBeatAnalyser analyser(params(&feed, 44100, 2, 2, 9));
  double confidence = -1;
  EXPECT_EQ(measure(analyser, &confidence), 0);
  EXPECT_EQ(confidence, 0);
}

// Ranges that reach bin 0, pass the end of the spectrum or run backwards
// give an orderly result: a tempo inside the range asked for, or 0, at once.
TEST(BeatAnalyser, OddRangesGiveATempoInsideThemOrNothing) {
  drumloop::LoopSpec spec;
  spec.bpm = 100;
  spec.rate = 44100;
  spec.channels = 1;
  spec.seconds = 13;
  const std::vector<int16_t> pcm = drumloop::render(spec);
  struct Range {
    double low, high;
    bool measures;
  };
  for (const Range r : {Range{0, 190, true}, Range{0, 0, false}, Range{90, 1e9, true}, Range{-50, 100000, true},
                        Range{190, 90, false}, Range{5000, 9000, false}, Range{NAN, 190, false},
                        Range{90, INFINITY, false}, Range{95, 105, true}}) {
    BlockFeed feed = pcmFeed(pcm, 1);
    pulsmet::TBeatAnalyser analyser(params(&feed, 44100, 1, 2, 10, r.low, r.high));
    double confidence = -1;
    const double result = measure(analyser, &confidence);
    EXPECT_TRUE(result == 0 || (result >= r.low && result <= r.high)) << r.low << ".." << r.high << ": " << result;
    EXPECT_EQ(result > 0, r.measures) << r.low << ".." << r.high << ": " << result;
    EXPECT_GE(confidence, 0);
    EXPECT_LE(confidence, 1);
    if (result == 0) {
      EXPECT_EQ(confidence, 0);
    }
  }
}

TEST(BeatAnalyser, ParametersOutsideItsLimitsMeasureNothing) {
  BlockFeed feed = pcmFeed(std::vector<int16_t>(44100, 1000), 1);
  auto unusable = [&](TBeatAnalyserParams p, const char* why) {
    pulsmet::TBeatAnalyser analyser(p);
    EXPECT_FALSE(analyser.usable()) << why;
    analyser.GetNextSample();
    double confidence = -1;
    EXPECT_EQ(analyser.CalcBpm(&confidence), 0) << why;
    EXPECT_EQ(confidence, 0) << why;
  };
  TBeatAnalyserParams p = params(&feed, 44100, 1, 2, 4);
  unusable(p, "too few blocks for a tempo spectrum");
  p = params(&feed, 44100, 0, 2, 10);
  unusable(p, "no channels");
  p = params(&feed, 44100, 1, 9, 10);
  unusable(p, "nine bytes per sample");
  p = params(&feed, 0, 1, 2, 10);
  unusable(p, "no sample rate");
  p = params(&feed, 44100, 1, 2, 10);
  p.Callback = nullptr;
  unusable(p, "no source");
  p = params(&feed, 44100, 1, 2, 10);
  p.DecimationShift = 9;
  unusable(p, "decimation leaves no band");
  p = params(&feed, 44100, 1, 2, 40);
  unusable(p, "more blocks than memory holds");
  EXPECT_EQ(feed.calls, 0);
}

// CalcBpm leaves the envelopes as they were, also without smoothing rounds.
TEST(BeatAnalyser, CalcBpmCanBeCalledAgain) {
  drumloop::LoopSpec spec;
  spec.bpm = 144;
  spec.channels = 1;
  spec.seconds = 13;
  const std::vector<int16_t> pcm = drumloop::render(spec);
  for (int rounds : {30, 0}) {
    BlockFeed feed = pcmFeed(pcm, 1);
    TBeatAnalyserParams p = params(&feed, 44100, 1, 2, 10);
    p.MaxRounds = rounds;
    pulsmet::TBeatAnalyser analyser(p);
    double first = -1, second = -1;
    const double a = measure(analyser, &first);
    const double b = analyser.CalcBpm(&second);
    EXPECT_EQ(a, b) << rounds;
    EXPECT_EQ(first, second) << rounds;
  }
}

// The confidence is the share of bands whose own tempo spectrum holds the
// beat's line within 1 % of the result.
TEST(BeatAnalyser, ConfidenceCountsTheBandsThatHoldTheBeat) {
  drumloop::LoopSpec spec;
  spec.bpm = 112;
  spec.channels = 1;
  spec.seconds = 24;
  BlockFeed feed = pcmFeed(drumloop::render(spec), 1);
  pulsmet::TBeatAnalyser analyser(params(&feed, 44100, 1, 2, 11));
  double confidence = -1;
  const double result = measure(analyser, &confidence);
  int kept = 0;
  for (const auto& e : analyser.bandTempos())
    if (e && std::fabs(*e - result) <= 0.01 * result) ++kept;
  EXPECT_NEAR(confidence, kept / 16.0, 1e-12);
  EXPECT_GE(kept, 4);
}

// Parameters whose buffers would pass 256 MB get a null handle at once,
// never an allocation that the system kills the program for; the largest
// ones a whole-file measurement uses are below the bound.
TEST(AnalyserExports, CreateRefusesParametersPastTheMemoryBound) {
  BlockFeed feed;
  struct Case {
    int log2BlockCount, log2BlockSize, channels;
    bool accepted;
  };
  for (const Case c : {Case{13, 9, 2, true}, Case{19, 9, 2, true}, Case{21, 9, 2, false}, Case{24, 9, 2, false},
                       Case{13, 16, 64, true}, Case{11, 16, 64, true}, Case{20, 12, 2, false}}) {
    TBeatAnalyserParams p = params(&feed, 44100, c.channels, 2, c.log2BlockCount);
    p.Log2BlockSize = c.log2BlockSize;
    const bool fits = pulsmet::TBeatAnalyser::memoryNeeded(p) <= pulsmet::TBeatAnalyser::kMemoryBound;
    EXPECT_EQ(fits, c.accepted) << c.log2BlockCount << " " << c.log2BlockSize;
    PulsmetHandle analyser = BeatAnalyserObjectCreate(p);
    EXPECT_EQ(analyser != nullptr, c.accepted) << c.log2BlockCount << " " << c.log2BlockSize;
    BeatAnalyserObjectFree(analyser);
  }
  EXPECT_EQ(feed.calls, 0);
}

// The exports around the class: null handles are ignored, a record built by
// a caller is read at its offsets.
TEST(AnalyserExports, RunTheAnalyserAndIgnoreNullHandles) {
  BeatAnalyserObjectFree(nullptr);
  BeatAnalyserObjectGetNextSample(nullptr);
  double confidence = -1;
  EXPECT_EQ(BeatAnalyserObjectCalcBpm(nullptr, &confidence), 0);
  EXPECT_EQ(confidence, 0);

  drumloop::LoopSpec spec;
  spec.bpm = 97;
  spec.rate = 48000;
  spec.channels = 2;
  spec.seconds = 23;
  BlockFeed feed = pcmFeed(drumloop::render(spec), 2);
  PulsmetHandle analyser = BeatAnalyserObjectCreate(params(&feed, 48000, 2, 2, 11));
  ASSERT_NE(analyser, nullptr);
  for (int i = 0; i < 2048; ++i) BeatAnalyserObjectGetNextSample(analyser);
  EXPECT_EQ(feed.calls, 2048);
  EXPECT_NEAR(BeatAnalyserObjectCalcBpm(analyser, &confidence), 97, kPrecision);
  EXPECT_GT(confidence, 0.5);
  BeatAnalyserObjectFree(analyser);
}

}  // namespace

// Beats placed at a given tempo keep it where the onsets say nothing of their
// own (onsets of noise): the tracker may lean on each onset, but not run a
// step per beat fast or slow. Tempos whose beat is a whole number of onset
// steps, and those a quarter, a half and three quarters past one.
TEST(BeatTracker, BeatsPlacedAtATempoKeepIt) {
  constexpr double kRate = 11025;
  constexpr int kStep = 128;
  const double perMinute = 60.0 * kRate / kStep;
  std::vector<double> onsets(static_cast<size_t>(90 * kRate / kStep));
  uint32_t state = 12345;
  for (double& v : onsets) {
    state = state * 1664525u + 1013904223u;
    v = 0.5 + static_cast<double>(state >> 8) / (1u << 24);
  }
  for (double steps : {36.0, 36.25, 36.5, 36.75, 47.0, 47.25, 47.5, 47.75, 28.6, 58.9}) {
    const double bpm = perMinute / steps;
    const std::optional<double> read = pulsmet::trackedTempo(onsets, kRate, kStep, bpm);
    ASSERT_TRUE(read.has_value()) << bpm;
    EXPECT_NEAR(*read, bpm, 0.005 * bpm) << steps << " steps a beat";
  }
}
