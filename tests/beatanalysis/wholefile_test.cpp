// Whole-file measurements on MP3 and WAVE drum loops of known tempo, and on
// files that hold nothing measurable.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drumloop.h"
#include "pulsmet.h"
#include "support/testenv.h"

namespace {

// A steady loop reads its tempo to a twentieth of a beat per minute.
constexpr double kPrecision = 0.05;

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

TEST(WholeFile, MeasuresDrumLoopsWithinATwentiethOfABeatPerMinute) {
  const std::vector<LoopCase>& cases = DrumLoops::all();
  int hits = 0;
  for (const LoopCase& c : cases) {
    double progress = -1, confidence = -1;
    // MP3 goes through the export the program binds; WAVE through the one
    // that reads PCM itself.
    const double bpm = c.mp3 ? BeatGetBpmFromFileXAudio(c.path.c_str(), 90, 190, &progress, &confidence)
                             : BeatGetBpmFromFile(c.path.c_str(), 90, 190, &progress, &confidence);
    const bool hit = std::fabs(bpm - c.bpm) <= kPrecision;
    hits += hit;
    // A fast loop may be counted at its half beat, as precisely.
    EXPECT_TRUE(hit || (c.bpm / 2 >= 90 && std::fabs(bpm - c.bpm / 2) <= kPrecision / 2)) << c.path << ": " << bpm;
    std::printf("  %7.2f BPM %5d Hz %-6s %s -> %8.3f confidence %.3f%s\n", c.bpm, c.rate,
                c.channels == 1 ? "mono" : "stereo", c.mp3 ? "MP3 " : "WAVE", bpm, confidence, hit ? "" : "  miss");
    EXPECT_EQ(progress, 1.0) << c.path;
    EXPECT_GT(confidence, 0.0) << c.path;
    EXPECT_LE(confidence, 1.0) << c.path;
  }
  std::printf("  %d of %zu within %.2f BPM\n", hits, cases.size(), kPrecision);
  EXPECT_GE(hits * 6, static_cast<int>(cases.size()) * 5);
}

// What a listener hears as the same music reads the same tempo: the loop
// played 6 dB and 20 dB softer, or with its first 1.5 s cut, as WAVE, so
// that nothing but the change itself differs.
TEST(WholeFile, TheSameLoopSofterOrCutReadsTheSameTempo) {
  for (double bpm : {97.0, 126.0, 148.0, 174.0}) {
    drumloop::LoopSpec spec;
    spec.bpm = bpm;
    spec.seconds = 30;
    spec.seed = static_cast<uint32_t>(bpm * 3);
    const std::vector<int16_t> loop = drumloop::render(spec);
    const size_t cut = static_cast<size_t>(1.5 * spec.rate) * spec.channels;
    struct Form {
      const char* name;
      std::vector<int16_t> pcm;
    };
    std::vector<Form> forms = {{"as made", loop}, {"6 dB softer", loop}, {"20 dB softer", loop},
                               {"first 1.5 s cut", std::vector<int16_t>(loop.begin() + cut, loop.end())}};
    for (int16_t& v : forms[1].pcm) v = static_cast<int16_t>(std::lround(v * 0.5));
    for (int16_t& v : forms[2].pcm) v = static_cast<int16_t>(std::lround(v * 0.1));
    double first = 0;
    for (const Form& form : forms) {
      const std::string path = DrumLoops::dir() + "/forms-" + std::to_string(static_cast<int>(bpm)) + "-" +
                               std::to_string(&form - forms.data()) + ".wav";
      ASSERT_TRUE(drumloop::writeWave(path, form.pcm, spec.rate, spec.channels));
      const double read = BeatGetBpmFromFile(path.c_str(), 90, 190, nullptr, nullptr);
      EXPECT_NEAR(read, bpm, kPrecision) << bpm << " " << form.name;
      if (&form == forms.data()) first = read;
      EXPECT_NEAR(read, first, kPrecision) << bpm << " " << form.name;
    }
  }
}

// Where both a tempo and its double lie in the range, the beat's quarter-note
// pulse and its eighth notes both fall inside what the range searches: slow
// loops must not read at twice their tempo, whether the kick falls on beats
// 1 and 3 or on every beat. The tracker counts a loop of 180 BPM and more at
// its half beat (so do bpm-tools and aubio); a range that holds only the
// loop's own octave reads its tempo.
// A drum loop MP3 named after its tempo and kick, in the loops' folder.
std::string writeKickLoop(const char* name, double bpm, bool everyBeat, int seconds, uint32_t seed) {
  drumloop::LoopSpec spec;
  spec.bpm = bpm;
  spec.seconds = seconds;
  spec.seed = seed;
  spec.kickEveryBeat = everyBeat;
  const std::string path = DrumLoops::dir() + "/" + name + std::to_string(static_cast<int>(bpm * 10)) +
                           (everyBeat ? "-four" : "-two") + ".mp3";
  return drumloop::writeMp3(path, drumloop::render(spec), spec.rate, spec.channels) ? path : std::string();
}

TEST(WholeFile, BothOctavesInRange) {
  for (bool everyBeat : {false, true}) {
    for (double bpm : {90.0, 92.0, 92.5, 93.0, 95.0, 180.0, 184.0, 185.5, 190.0}) {
      const std::string path =
          writeKickLoop("octave", bpm, everyBeat, 25, static_cast<uint32_t>(bpm * 2) + (everyBeat ? 7 : 0));
      ASSERT_FALSE(path.empty());
      const std::string what = std::to_string(bpm) + (everyBeat ? " kick on every beat" : " kick on 1 and 3");
      double confidence = -1;
      const double read = BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, nullptr, &confidence);
      if (bpm < 100) {
        EXPECT_NEAR(read, bpm, kPrecision) << what;
      } else {
        EXPECT_TRUE(std::fabs(read - bpm) <= kPrecision || std::fabs(read - bpm / 2) <= kPrecision / 2)
            << what << ": " << read;
      }
      EXPECT_GT(confidence, 0) << what;
      // A range that holds only one of the two octaves finds the tempo too.
      const double low = bpm < 100 ? 60 : 100, high = bpm < 100 ? 120 : 200;
      EXPECT_NEAR(BeatGetBpmFromFileXAudio(path.c_str(), low, high, nullptr, &confidence), bpm, kPrecision) << what;
    }
  }
}

// The beat is counted in one octave below 146 BPM; a title above it is the
// same beat an octave away and must come back at its own tempo, not at the
// reading two thirds of it that lies inside the octave.
TEST(WholeFile, TemposAboveTheCountingOctaveKeepTheirBeat) {
  for (bool everyBeat : {false, true}) {
    for (double bpm : {147.0, 151.5, 155.5, 160.0, 163.5, 167.0}) {
      const std::string path =
          writeKickLoop("above", bpm, everyBeat, 30, static_cast<uint32_t>(bpm * 4) + (everyBeat ? 11 : 0));
      ASSERT_FALSE(path.empty());
      EXPECT_NEAR(BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, nullptr, nullptr), bpm, kPrecision)
          << bpm << (everyBeat ? " kick on every beat" : " kick on 1 and 3");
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
  EXPECT_NEAR(viaWave, 133, kPrecision);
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
    EXPECT_NEAR(BeatGetBpmFromFile(path.c_str(), 90, 190, &progress, &confidence), 117.5, kPrecision) << bits;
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

// Sounds with no beat at all, 30 s of 44.1 kHz mono.
std::vector<int16_t> soundWithoutBeat(const std::string& kind) {
  constexpr int kRate = 44100;
  std::vector<int16_t> pcm(30 * kRate, 0);
  std::mt19937 random(11);
  std::normal_distribution<double> gauss(0, 1);
  if (kind.rfind("tone", 0) == 0) {
    const double hz = std::stod(kind.substr(4));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / kRate));
  } else if (kind == "noise") {
    double low = 0;
    for (int16_t& v : pcm) {
      low = 0.9 * low + 0.1 * gauss(random);
      v = static_cast<int16_t>(std::clamp(20000 * low + 2000 * gauss(random), -32767.0, 32767.0));
    }
  } else if (kind == "speech") {
    // Syllables of shaped noise, 80-350 ms, with pauses of 40-250 ms and now
    // and then a longer one.
    std::uniform_real_distribution<double> uniform(0, 1);
    size_t at = 0;
    while (at < pcm.size()) {
      const auto length = static_cast<size_t>(kRate * (0.08 + 0.27 * uniform(random)));
      const double level = 4000 + 12000 * uniform(random);
      double low = 0;
      for (size_t i = 0; i < length && at < pcm.size(); ++i, ++at) {
        low = 0.6 * low + 0.4 * gauss(random);
        pcm[at] = static_cast<int16_t>(std::clamp(level * std::pow(std::sin(M_PI * i / length), 0.7) * low, -32767.0, 32767.0));
      }
      at += static_cast<size_t>(kRate * (uniform(random) < 0.8 ? 0.04 + 0.21 * uniform(random) : 0.3 + 0.6 * uniform(random)));
    }
  }  // "silence" stays 0
  return pcm;
}

// A steady tone, noise, silence or speech-like bursts hold no beat: both
// exports measure nothing, as MP3 and as WAVE, rather than a tempo the
// catalogue would store.
TEST(WholeFile, SoundWithoutABeatMeasuresNothing) {
  for (const std::string kind : {"tone100", "tone440", "tone1000", "noise", "silence", "speech"}) {
    const std::vector<int16_t> pcm = soundWithoutBeat(kind);
    const std::string mp3 = DrumLoops::dir() + "/nobeat-" + kind + ".mp3";
    const std::string wave = DrumLoops::dir() + "/nobeat-" + kind + ".wav";
    ASSERT_TRUE(drumloop::writeMp3(mp3, pcm, 44100, 1, 192));
    ASSERT_TRUE(drumloop::writeWave(wave, pcm, 44100, 1));
    for (const std::string& path : {mp3, wave}) {
      double confidence = -1;
      EXPECT_EQ(BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, nullptr, &confidence), 0) << path;
      EXPECT_EQ(confidence, 0) << path;
      EXPECT_EQ(BeatGetBpmFromFile(path.c_str(), 90, 190, nullptr, nullptr), 0) << path;
    }
  }
}

// Music with a steady beat and long silences (a silent start, a break, a
// render that dropped a part) is no speech: the silences are no pauses
// between bursts, and the beat is read.
TEST(WholeFile, ABeatBetweenLongSilencesIsRead) {
  for (double bpm : {100.0, 132.0}) {
    drumloop::LoopSpec spec;
    spec.bpm = bpm;
    spec.seconds = 50;
    spec.seed = static_cast<uint32_t>(bpm);
    std::vector<int16_t> pcm = drumloop::render(spec);
    const auto at = [&](double seconds) { return pcm.begin() + static_cast<int64_t>(seconds * spec.rate) * spec.channels; };
    std::fill(at(0), at(26), int16_t{0});
    std::fill(at(34), at(40), int16_t{0});
    const std::string path = DrumLoops::dir() + "/silences-" + std::to_string(static_cast<int>(bpm)) + ".wav";
    ASSERT_TRUE(drumloop::writeWave(path, pcm, spec.rate, spec.channels));
    // Read on 18 s of music in two parts: a tenth of a beat per minute.
    EXPECT_NEAR(BeatGetBpmFromFile(path.c_str(), 90, 190, nullptr, nullptr), bpm, 2 * kPrecision) << bpm;
  }
}

// A measurement's stretch is the first power of two of frames, which for a
// title a little shorter than one is not much more than half of it: the beat
// is read on the whole title all the same, here one whose first half is a
// quiet intro. A WAVE file's data ends where its data chunk says, not at a
// chunk that follows it.
TEST(WholeFile, ATitleJustShortOfAPowerOfTwoIsReadWhole) {
  drumloop::LoopSpec spec;
  spec.bpm = 117;
  spec.channels = 1;
  spec.seconds = 23.5;  // 2^20 frames are 23.8 s: the stretch is 2^19, 11.9 s
  spec.seed = 21;
  std::vector<int16_t> pcm = drumloop::render(spec);
  std::fill(pcm.begin(), pcm.begin() + 12 * spec.rate, int16_t{0});
  const std::string wave = DrumLoops::dir() + "/late-beat.wav";
  const std::string mp3 = DrumLoops::dir() + "/late-beat.mp3";
  ASSERT_TRUE(drumloop::writeWave(wave, pcm, spec.rate, spec.channels));
  ASSERT_TRUE(drumloop::writeMp3(mp3, pcm, spec.rate, spec.channels, 192));

  std::ifstream in(wave, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<unsigned char> list = {'L', 'I', 'S', 'T', 0x00, 0x00, 0x10, 0x00};  // 1 MB follows
  bytes.insert(bytes.end(), list.begin(), list.end());
  std::mt19937 noise(5);
  for (int i = 0; i < (1 << 20); ++i) bytes.push_back(static_cast<unsigned char>(noise()));
  const std::string chunked = writeFile("late-beat-list.wav", bytes);

  for (const std::string& path : {wave, mp3, chunked}) {
    double progress = -1;
    EXPECT_NEAR(BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, &progress, nullptr), 117, 2 * kPrecision) << path;
    EXPECT_EQ(progress, 1.0) << path;
  }
  EXPECT_NEAR(BeatGetBpmFromFile(chunked.c_str(), 90, 190, nullptr, nullptr), 117, 2 * kPrecision);
}

// The program measures every title through the decoder's export; a plain
// PCM WAVE title is read as PCM there, so it gets the same tempo as through
// the WAVE export (and a silent one is not decoded as MPEG frames for
// seconds: bench/beatanalysis times it).
TEST(WholeFile, DecoderExportReadsPlainPcmWaveAsPcm) {
  drumloop::LoopSpec spec;
  spec.bpm = 141;
  spec.seconds = 25;
  spec.seed = 9;
  const std::string path = DrumLoops::dir() + "/pcm-to-decoder.wav";
  ASSERT_TRUE(drumloop::writeWave(path, drumloop::render(spec), spec.rate, spec.channels));
  double p1 = 0, c1 = 0, p2 = 0, c2 = 0;
  const double viaDecoder = BeatGetBpmFromFileXAudio(path.c_str(), 90, 190, &p1, &c1);
  EXPECT_NEAR(viaDecoder, 141, kPrecision);
  EXPECT_EQ(viaDecoder, BeatGetBpmFromFile(path.c_str(), 90, 190, &p2, &c2));
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(p1, 1.0);

  const std::string silent = DrumLoops::dir() + "/silent-minute.wav";
  ASSERT_TRUE(drumloop::writeWave(silent, std::vector<int16_t>(2 * 60 * 44100, 0), 44100, 2));
  double confidence = -1;
  EXPECT_EQ(BeatGetBpmFromFileXAudio(silent.c_str(), 90, 190, nullptr, &confidence), 0);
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
  EXPECT_NEAR(BeatGetBpmFromFile(path.c_str(), 90, 190, &progress, &confidence), 104, kPrecision);
  EXPECT_EQ(progress, 1.0);
}

// A FIFO without a writer, devices and a folder are not files to measure:
// both exports give what a missing file gives, at once, without reading
// (a FIFO opened for reading without O_NONBLOCK would never return).
TEST(WholeFile, SpecialFilesMeasureNothingAtOnce) {
  const std::string fifo = DrumLoops::dir() + "/fifo.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"),
                                  std::string("/dev/urandom"), DrumLoops::dir()}) {
    for (auto fn : {&BeatGetBpmFromFile, &BeatGetBpmFromFileXAudio}) {
      double progress = -7, confidence = -1;
      const long long readBefore = tvdtest::bytesReadSoFar();
      EXPECT_EQ(fn(path.c_str(), 90, 190, &progress, &confidence), 0) << path;
      if (readBefore >= 0) {
        EXPECT_EQ(tvdtest::bytesReadSoFar() - readBefore, 0) << path << ": bytes read";
      }
      EXPECT_EQ(confidence, 0) << path;
      EXPECT_EQ(progress, -7) << path;
    }
  }
  ::unlink(fifo.c_str());
}

long maxResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Sets the frame count of the Xing or Info frame that LAME writes first.
bool setXingFrames(std::vector<unsigned char>& mp3, uint32_t frames) {
  for (size_t i = 0; i + 12 < std::min<size_t>(mp3.size(), 400); ++i) {
    if (std::memcmp(&mp3[i], "Xing", 4) != 0 && std::memcmp(&mp3[i], "Info", 4) != 0) continue;
    if (!(mp3[i + 7] & 1)) return false;  // no frame count in this one
    for (int b = 0; b < 4; ++b) mp3[i + 8 + b] = static_cast<unsigned char>(frames >> (24 - 8 * b));
    return true;
  }
  return false;
}

// Lengths in a header are not trusted beyond the file: a claim of 2^31
// frames or bytes is cut to what the file holds, so the measurement is fast,
// small, and reads only the file's own audio.
TEST(WholeFile, HeaderLengthsAreCutToTheFile) {
  const long before = maxResidentKb();
  struct Lie {
    const char* name;
    std::vector<unsigned char> bytes;
    double bpm;  // what the file's audio holds; 0: too short to measure
  };
  drumloop::LoopSpec spec;
  spec.bpm = 126;
  spec.seconds = 25;
  spec.seed = 12;
  const std::vector<unsigned char> wave = waveOf(spec, 16);
  std::vector<unsigned char> hugeWave = wave, streamedZero = wave, streamedOnes = wave;
  put32(hugeWave, 40, 0x80000000u);
  put32(streamedZero, 40, 0);
  put32(streamedOnes, 40, 0xFFFFFFFFu);
  std::vector<unsigned char> tinyWave(wave.begin(), wave.begin() + 1044);
  put32(tinyWave, 40, 0x7FFFFFF0u);

  std::vector<unsigned char> shortMp3 = mp3Of(0.6);
  ASSERT_TRUE(setXingFrames(shortMp3, 0x80000000u));
  drumloop::LoopSpec longer = spec;
  longer.channels = 1;
  const std::string path = DrumLoops::dir() + "/xing.mp3";
  ASSERT_TRUE(drumloop::writeMp3(path, drumloop::render(longer), longer.rate, longer.channels));
  std::vector<unsigned char> lyingMp3 = readFile(path);
  ASSERT_TRUE(setXingFrames(lyingMp3, 0x80000000u));

  const Lie lies[] = {
      {"huge-data-size.wav", hugeWave, 126},  {"streamed-size-0.wav", streamedZero, 126},
      {"streamed-size-ffffffff.wav", streamedOnes, 126}, {"tiny-huge-data.wav", tinyWave, 0},
      {"short-xing-2g.mp3", shortMp3, 0},     {"xing-2g.mp3", lyingMp3, 126},
  };
  for (const Lie& lie : lies) {
    const std::string file = writeFile(lie.name, lie.bytes);
    double progress = -1, confidence = -1;
    const auto start = std::chrono::steady_clock::now();
    const double bpm = BeatGetBpmFromFile(file.c_str(), 90, 190, &progress, &confidence);
    // A guard against measuring the claimed length (hours of audio): a file
    // here measures in about 0.3 s, 3 s under the sanitizers; 30 s is ten
    // times that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << lie.name;
    if (lie.bpm > 0) {
      EXPECT_NEAR(bpm, lie.bpm, kPrecision) << lie.name;
      EXPECT_EQ(progress, 1.0) << lie.name;
    } else {
      EXPECT_EQ(bpm, 0) << lie.name;
      EXPECT_EQ(confidence, 0) << lie.name;
    }
  }
  // The guard is against the claimed 2 GB. Under AddressSanitizer freed
  // blocks wait in its quarantine (256 MB by default) and every block has a
  // shadow, so the peak there says more about the sanitizer than the reader.
#ifdef __SANITIZE_ADDRESS__
  constexpr long kPeakKb = 400 * 1024;
#else
  constexpr long kPeakKb = 100 * 1024;
#endif
  EXPECT_LT(maxResidentKb() - before, kPeakKb) << "kilobytes more at the peak";
}

// Whatever the file and the rate, a result lies in the range asked for or is
// 0: a rate too low to show the range gives 0, never a wrong tempo, and
// rates of 16 kHz and up read right.
TEST(WholeFile, ResultsLieInTheRangeAtEveryRate) {
  for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    drumloop::LoopSpec spec;
    spec.bpm = 120;
    spec.rate = rate;
    spec.channels = 2;
    spec.seconds = 25;
    spec.seed = static_cast<uint32_t>(rate);
    const std::vector<int16_t> pcm = drumloop::render(spec);
    const std::string base = DrumLoops::dir() + "/rate" + std::to_string(rate);
    ASSERT_TRUE(drumloop::writeWave(base + ".wav", pcm, rate, 2));
    ASSERT_TRUE(drumloop::writeMp3(base + ".mp3", pcm, rate, 2, 64));
    for (const std::string& path : {base + ".wav", base + ".mp3"}) {
      double confidence = -1;
      const double bpm = BeatGetBpmFromFile(path.c_str(), 90, 190, nullptr, &confidence);
      std::printf("  %5d Hz %s -> %.3f\n", rate, path.substr(path.size() - 3).c_str(), bpm);
      EXPECT_TRUE(bpm == 0 || (bpm >= 90 && bpm <= 190)) << path << " " << bpm;
      if (rate >= 16000) {
        EXPECT_NEAR(bpm, 120, kPrecision) << path;
      }
    }
  }
}

// Damaged copies of good files (bytes overwritten, cut short, header fields
// changed), measured over three ranges: each result is 0 or in its range.
TEST(WholeFile, DamagedFilesGiveNoTempoOutsideTheRange) {
  drumloop::LoopSpec spec;
  spec.bpm = 137;
  spec.seconds = 12;
  spec.seed = 5;
  const std::vector<unsigned char> wave = waveOf(spec, 16);
  const std::vector<unsigned char> mp3 = mp3Of(12);
  std::mt19937 rng(2024);
  struct Range {
    double low, high;
  };
  const Range ranges[] = {{90, 190}, {60, 120}, {100, 200}};
  int measured = 0, total = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<unsigned char> bytes = i % 2 ? mp3 : wave;
    switch (i % 5) {
      case 0:  // bytes overwritten here and there
        for (int k = 0; k < 1 + static_cast<int>(rng() % 200); ++k)
          bytes[rng() % bytes.size()] = static_cast<unsigned char>(rng());
        break;
      case 1:  // cut short
        bytes.resize(rng() % bytes.size());
        break;
      case 2:  // the header overwritten
        for (size_t k = 0; k < std::min<size_t>(64, bytes.size()); ++k)
          if (rng() % 4 == 0) bytes[k] = static_cast<unsigned char>(rng());
        break;
      case 3:  // one header field set to an extreme
        put32(bytes, 4 * (rng() % 11), rng() % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng()));
        break;
      default:  // a run of zeros or noise in the middle
        for (size_t k = bytes.size() / 3; k < bytes.size() / 2; ++k)
          bytes[k] = i % 3 ? 0 : static_cast<unsigned char>(rng());
        break;
    }
    const std::string path = writeFile("damaged" + std::to_string(i) + (i % 2 ? ".mp3" : ".wav"), bytes);
    const Range r = ranges[i % 3];
    for (auto fn : {&BeatGetBpmFromFile, &BeatGetBpmFromFileXAudio}) {
      double confidence = -1;
      const double bpm = fn(path.c_str(), r.low, r.high, nullptr, &confidence);
      ++total;
      measured += bpm > 0;
      EXPECT_TRUE(bpm == 0 || (bpm >= r.low && bpm <= r.high)) << path << " " << bpm;
      EXPECT_TRUE(confidence >= 0 && confidence <= 1) << path;
    }
  }
  std::printf("  %d of %d damaged measurements gave a tempo\n", measured, total);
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
