// Tempo accuracy against the tempo a composer wrote into the project: the
// demo projects of lmms, rendered and encoded by make-composed.sh. Only the
// "demos" set may tune the tempo decision; the package's other projects
// ("others") are kept apart for an independent check by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tempocheck.h"

namespace {

using namespace tempocheck;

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
    const Reading r = readTempo(path, t.written);
    hits += r.hit;
    std::printf("  %-42s written %6.1f -> %7.2f (%.2f)%s\n", t.name.c_str(), r.want, r.bpm, r.confidence,
                r.hit ? "" : "  miss");
    EXPECT_TRUE(r.bpm == 0 || (r.bpm >= kLow && r.bpm <= kHigh)) << t.name << " " << r.bpm;
  }
  std::printf("  %d of %zu within 4 %%\n", hits, present.size());
  EXPECT_GE(hits * 10, static_cast<int>(present.size()) * 9);
}

}  // namespace
