// Whole-file measurements on MP3 and WAVE drum loops of known tempo, and on
// files that hold nothing measurable.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "drumloop.h"
#include "pulsmet.h"
#include "support/testenv.h"

namespace {

struct LoopCase {
  double bpm;
  int rate;
  int channels;
  bool mp3;
  std::string path;
};

// The loops of this test binary's run, made once, several at a time.
class DrumLoops {
 public:
  static const std::vector<LoopCase>& all() {
    static DrumLoops loops;
    return loops.cases_;
  }
  // The folder of this run's generated files, made at first use.
  static const std::string& dir() {
    static const std::string folder = tvdtest::scratchDir("drumloops").toStdString();
    return folder;
  }

 private:
  DrumLoops() {
    const std::string& folder = dir();
    // Tempos across the program's default range of 90 to 190 BPM; from 180
    // on, half the tempo lies in the range as well (see BothOctavesInRange).
    const int count = 30;
    for (int i = 0; i < count; ++i) {
      LoopCase c;
      c.bpm = 90.0 + 100.0 * i / (count - 1);
      c.rate = i % 2 ? 48000 : 44100;
      c.channels = (i / 2) % 2 ? 1 : 2;
      c.mp3 = i % 3 != 2;
      char name[64];
      std::snprintf(name, sizeof name, "/loop%02d.%s", i, c.mp3 ? "mp3" : "wav");
      c.path = folder + name;
      cases_.push_back(c);
    }
    std::vector<std::thread> workers;
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([this, t, threads] {
        for (size_t i = t; i < cases_.size(); i += threads) make(cases_[i], static_cast<uint32_t>(1000 + i));
      });
    for (auto& w : workers) w.join();
  }

  static void make(const LoopCase& c, uint32_t seed) {
    drumloop::LoopSpec spec;
    spec.bpm = c.bpm;
    spec.rate = c.rate;
    spec.channels = c.channels;
    spec.seconds = 25;
    spec.seed = seed;
    const std::vector<int16_t> pcm = drumloop::render(spec);
    const bool ok = c.mp3 ? drumloop::writeMp3(c.path, pcm, c.rate, c.channels)
                          : drumloop::writeWave(c.path, pcm, c.rate, c.channels);
    if (!ok) std::fprintf(stderr, "could not write %s\n", c.path.c_str());
  }

  std::vector<LoopCase> cases_;
};

TEST(WholeFile, MeasuresDrumLoopsWithinHalfABeatPerMinute) {
  const std::vector<LoopCase>& cases = DrumLoops::all();
  int hits = 0;
  for (const LoopCase& c : cases) {
    double progress = -1, confidence = -1;
    // MP3 goes through the export the program binds; WAVE through the one
    // that reads PCM itself.
    const double bpm = c.mp3 ? BeatGetBpmFromFileXAudio(c.path.c_str(), 90, 190, &progress, &confidence)
                             : BeatGetBpmFromFile(c.path.c_str(), 90, 190, &progress, &confidence);
    const bool hit = std::fabs(bpm - c.bpm) <= 0.5;
    hits += hit;
    std::printf("  %7.2f BPM %5d Hz %-6s %s -> %8.3f confidence %.3f%s\n", c.bpm, c.rate,
                c.channels == 1 ? "mono" : "stereo", c.mp3 ? "MP3 " : "WAVE", bpm, confidence, hit ? "" : "  miss");
    EXPECT_EQ(progress, 1.0) << c.path;
    EXPECT_GT(confidence, 0.0) << c.path;
    EXPECT_LE(confidence, 1.0) << c.path;
  }
  std::printf("  %d of %zu within 0.5 BPM\n", hits, cases.size());
  EXPECT_GE(hits * 10, static_cast<int>(cases.size()) * 9);
}

// Where both a tempo and its double lie in the range, the beat's quarter-note
// pulse and its eighth notes both fall inside what the range searches: fast
// loops must not read at half their tempo, nor slow ones at twice theirs,
// whether the kick falls on beats 1 and 3 or on every beat.
TEST(WholeFile, BothOctavesInRange) {
  const std::string dir = DrumLoops::dir();
  for (bool everyBeat : {false, true}) {
    for (double bpm : {90.0, 92.0, 92.5, 93.0, 95.0, 180.0, 184.0, 185.5, 190.0}) {
      drumloop::LoopSpec spec;
      spec.bpm = bpm;
      spec.seconds = 25;
      spec.seed = static_cast<uint32_t>(bpm * 2) + (everyBeat ? 7 : 0);
      spec.kickEveryBeat = everyBeat;
      const std::string path = dir + "/octave" + std::to_string(static_cast<int>(bpm * 10)) +
                               (everyBeat ? "-four" : "-two") + ".mp3";
      ASSERT_TRUE(drumloop::writeMp3(path, drumloop::render(spec), spec.rate, spec.channels));
      const std::string what = std::to_string(bpm) + (everyBeat ? " kick on every beat" : " kick on 1 and 3");
      double confidence = -1;
      EXPECT_NEAR(BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, nullptr, &confidence), bpm, 0.5) << what;
      EXPECT_GT(confidence, 0) << what;
      // A range that holds only one of the two octaves finds the tempo too.
      const double low = bpm < 100 ? 60 : 100, high = bpm < 100 ? 120 : 200;
      EXPECT_NEAR(BeatGetBpmFromFileXAudio(path.c_str(), low, high, nullptr, &confidence), bpm, 0.5) << what;
    }
  }
}

TEST(WholeFile, WaveExportHandsOtherFilesToTheDecoder) {
  drumloop::LoopSpec spec;
  spec.bpm = 133;
  spec.seconds = 25;
  const std::string path = DrumLoops::dir() + "/handed-over.mp3";
  ASSERT_TRUE(drumloop::writeMp3(path, drumloop::render(spec), spec.rate, spec.channels));
  double p1 = 0, c1 = 0, p2 = 0, c2 = 0;
  const double viaWave = BeatGetBpmFromFile(path.c_str(), 90, 190, &p1, &c1);
  EXPECT_NEAR(viaWave, 133, 0.5);
  EXPECT_EQ(viaWave, BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, &p2, &c2));
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(p1, 1.0);
}

std::string writeFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  const std::string path = DrumLoops::dir() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> waveOf(const drumloop::LoopSpec& spec, int bits) {
  const std::string path = DrumLoops::dir() + "/tmp.wav";
  drumloop::writeWave(path, drumloop::render(spec), spec.rate, spec.channels, bits);
  return readFile(path);
}

void put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) return;
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) return;
  for (int i = 0; i < 2; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// 8-, 24- and 32-bit PCM read as PCM, each sample by its own width.
TEST(WholeFile, ReadsEveryPcmWidth) {
  drumloop::LoopSpec spec;
  spec.bpm = 117.5;
  spec.rate = 44100;
  spec.channels = 2;
  spec.seconds = 25;
  spec.seed = 77;
  for (int bits : {8, 16, 24, 32}) {
    const std::string path = writeFile("width" + std::to_string(bits) + ".wav", waveOf(spec, bits));
    double progress = -1, confidence = -1;
    EXPECT_NEAR(BeatGetBpmFromFile(path.c_str(), 90, 190, &progress, &confidence), 117.5, 0.5) << bits;
    EXPECT_GT(confidence, 0) << bits;
    EXPECT_EQ(progress, 1.0) << bits;
  }
}

// A WAVE file that is not plain PCM goes to the decoder, which cannot read
// it: nothing measured, and its samples are never taken for PCM.
TEST(WholeFile, NonPcmWaveGoesToTheDecoder) {
  drumloop::LoopSpec spec;
  spec.seconds = 25;
  std::vector<unsigned char> floatWave = waveOf(spec, 32);
  put16(floatWave, 20, 3);  // floating point
  const std::string path = writeFile("float.wav", floatWave);
  double confidence = -1;
  EXPECT_EQ(BeatGetBpmFromFile(path.c_str(), 90, 190, nullptr, &confidence), 0);
  EXPECT_EQ(confidence, 0);
}

std::vector<unsigned char> mp3Of(double seconds) {
  drumloop::LoopSpec spec;
  spec.seconds = seconds;
  spec.channels = 1;
  const std::string path = DrumLoops::dir() + "/tmp.mp3";
  drumloop::writeMp3(path, drumloop::render(spec), spec.rate, spec.channels);
  return readFile(path);
}

TEST(WholeFile, BrokenEmptyAndTruncatedFilesMeasureNothing) {
  drumloop::LoopSpec spec;
  spec.seconds = 25;
  const std::vector<unsigned char> wave = waveOf(spec, 16);
  const std::vector<unsigned char> mp3 = mp3Of(25);

  std::mt19937 rng(3);
  std::vector<unsigned char> noise(100000);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  std::vector<unsigned char> text;
  for (int i = 0; i < 200; ++i) text.insert(text.end(), {'n', 'o', ' ', 'a', 'u', 'd', 'i', 'o', '\n'});

  std::vector<unsigned char> noChannels = wave;
  put16(noChannels, 22, 0);
  std::vector<unsigned char> fourBits = wave;
  put16(fourBits, 34, 4);
  std::vector<unsigned char> hugeData = wave;
  put32(hugeData, 40, 0x80000000u);  // negative as a signed size
  std::vector<unsigned char> zeroRate = wave;
  put32(zeroRate, 24, 0);

  struct Broken {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const Broken cases[] = {
      {"empty.mp3", {}},
      {"empty.wav", {}},
      {"text.mp3", text},
      {"noise.mp3", noise},
      {"header-only.mp3", std::vector<unsigned char>(mp3.begin(), mp3.begin() + 1000)},
      {"header-only.wav", std::vector<unsigned char>(wave.begin(), wave.begin() + 44)},
      {"cut-in-header.wav", std::vector<unsigned char>(wave.begin(), wave.begin() + 30)},
      {"little-data.wav", std::vector<unsigned char>(wave.begin(), wave.begin() + 44 + 20000)},
      {"no-channels.wav", noChannels},
      {"four-bits.wav", fourBits},
      {"huge-data-size.wav", hugeData},
      {"zero-rate.wav", zeroRate},
      {"one-second.mp3", mp3Of(1.0)},
      {"half-second.mp3", mp3Of(0.5)},
  };
  for (const Broken& b : cases) {
    const std::string path = writeFile(b.name, b.bytes);
    double confidence = -1;
    EXPECT_EQ(BeatGetBpmFromFile(path.c_str(), 90, 190, nullptr, &confidence), 0) << b.name;
    EXPECT_EQ(confidence, 0) << b.name;
    confidence = -1;
    EXPECT_EQ(BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, nullptr, &confidence), 0) << b.name;
    EXPECT_EQ(confidence, 0) << b.name;
  }

  const std::string missing = DrumLoops::dir() + "/no such file.mp3";
  for (auto fn : {&BeatGetBpmFromFile, &BeatGetBpmFromFileXAudio}) {
    double progress = -7, confidence = -1;
    EXPECT_EQ(fn(missing.c_str(), 90, 190, &progress, &confidence), 0);
    EXPECT_EQ(confidence, 0);
    EXPECT_EQ(progress, -7);  // nothing analysed, nothing reported
    confidence = -1;
    EXPECT_EQ(fn(nullptr, 90, 190, nullptr, &confidence), 0);
    EXPECT_EQ(confidence, 0);
    EXPECT_EQ(fn(missing.c_str(), 90, 190, nullptr, nullptr), 0);
  }
}

// A file that ends before the length its header announces: the missing part
// is silence, the part that is there is measured.
TEST(WholeFile, FileEndingEarlyIsMeasuredOnWhatItHolds) {
  drumloop::LoopSpec spec;
  spec.bpm = 104;
  spec.seconds = 25;
  spec.channels = 1;
  std::vector<unsigned char> wave = waveOf(spec, 16);
  wave.resize(wave.size() * 9 / 10);
  const std::string path = writeFile("ends-early.wav", wave);
  double progress = -1, confidence = -1;
  EXPECT_NEAR(BeatGetBpmFromFile(path.c_str(), 90, 190, &progress, &confidence), 104, 0.5);
  EXPECT_EQ(progress, 1.0);
}

TEST(WholeFile, DecoderIsAvailable) { EXPECT_EQ(IsXAudioAvailable(), 1); }

// Exactly the ten names leave the library.
TEST(Exports, LibraryExportsExactlyTheTenFunctions) {
  const QString library = QCoreApplication::applicationDirPath() + "/libpulsmet.so";
  ASSERT_TRUE(QFile::exists(library)) << library.toStdString();
  QString out;
  ASSERT_EQ(tvdtest::runTool("nm", {"-D", "--defined-only", "--format=posix", library}, &out), 0);
  QStringList names;
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) names << line.section(' ', 0, 0);
  names.sort();
  QStringList expected{"BeatAnalyserObjectCalcBpm",       "BeatAnalyserObjectCreate", "BeatAnalyserObjectFree",
                       "BeatAnalyserObjectGetNextSample", "BeatGetBpmFromFile",       "BeatGetBpmFromFileXAudio",
                       "FFTObjectCreate",                 "FFTObjectFFT",             "FFTObjectFree",
                       "IsXAudioAvailable"};
  expected.sort();
  EXPECT_EQ(names, expected) << out.toStdString();
}

}  // namespace
