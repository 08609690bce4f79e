// Tempo accuracy against the tempo a composer wrote into the project: the
// demo projects of lmms, rendered and encoded by make-composed.sh. Only the
// "demos" set may tune the tempo decision; the package's other projects
// ("others") are kept apart for an independent check by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "pulsmet.h"

namespace {

constexpr double kLow = 90;
constexpr double kHigh = 190;

struct Title {
  std::string name;
  double written = 0;
};

std::vector<Title> titles(const std::string& dir) {
  std::vector<Title> out;
  std::ifstream in(dir + "/tempos.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Title t;
    if (fields >> t.name >> t.written && t.written > 0) out.push_back(t);
  }
  return out;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The written tempo moved by octaves into the range the library is asked for.
double intoRange(double bpm) {
  while (bpm < kLow) bpm *= 2;
  while (bpm > kHigh) bpm /= 2;
  return bpm;
}

// The 20 demo projects: 18 within 4 %. Before the metre decision five were
// read at 2:3 or 4:5 of their tempo; two still are (Skiessi-C64 at 4:5, a
// rock title at 2:3 whose loudness barely repeats).
TEST(ComposedTempo, EighteenOfTheTwentyDemosWithinFourPercent) {
  const std::string dir = std::string(TVD_COMPOSED_DIR) + "/demos";
  std::vector<Title> present;
  for (const Title& t : titles(dir))
    if (exists(dir + "/" + t.name + ".mp3")) present.push_back(t);
  if (present.size() < 20)
    GTEST_SKIP() << "only " << present.size() << " of the 20 rendered demo projects in " << dir
                 << ": install lmms (apt-get install lmms; not part of scripts/install-deps) and run the"
                    " beatanalysis_composed_fixture test, which renders them once (about 10 minutes)";

  int hits = 0;
  for (const Title& t : present) {
    const std::string path = dir + "/" + t.name + ".mp3";
    double progress = 0, confidence = 0;
    const double bpm = BeatGetBpmFromFileXAudio(path.c_str(), kLow, kHigh, &progress, &confidence);
    const double want = intoRange(t.written);
    const bool hit = std::fabs(bpm - want) <= 0.04 * want;
    hits += hit;
    std::printf("  %-42s written %6.1f -> %7.2f (%.2f)%s\n", t.name.c_str(), want, bpm, confidence,
                hit ? "" : "  miss");
    EXPECT_TRUE(bpm == 0 || (bpm >= kLow && bpm <= kHigh)) << t.name << " " << bpm;
  }
  std::printf("  %d of %zu within 4 %%\n", hits, present.size());
  EXPECT_GE(hits * 10, static_cast<int>(present.size()) * 9);
}

}  // namespace
