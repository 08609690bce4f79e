// Tempo accuracy against the tempo a composer wrote into the project: the
// demo projects of lmms, rendered and encoded by make-composed.sh, and three
// forms of each render that a listener hears as the same music (re-encoded
// at 128 kbit/s, 6 dB quieter, its first 1.5 s cut). Only the "demos" set
// may tune the tempo decision; the package's other projects ("others") are
// kept apart for an independent check by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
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

const std::string kDir = std::string(TVD_COMPOSED_DIR) + "/demos";
constexpr int kDemos = 20;
// The goal is 18 of the 20: each form may miss two of the demos rendered.
// The beat tracker reads 19 in every form (it misses Skiessi-Onion, at 2:3
// of the written tempo).
constexpr int kMissesAllowed = 2;
// Below this many proper renders the set says too little about the goal.
constexpr size_t kFewestRendered = 15;

std::vector<std::vector<std::string>> rows(const std::string& file) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    out.push_back(fields);
  }
  return out;
}

// The demos lmms rendered properly; the others are named, with the reason
// the fixture left each out.
std::vector<Title> renderedDemos(std::string* leftOut) {
  std::vector<Title> out;
  for (const auto& row : rows(kDir + "/tempos.tsv")) {
    Title t;
    if (row.size() < 2) continue;
    t.name = row[0];
    t.written = std::atof(row[1].c_str());
    if (t.written > 0 && exists(kDir + "/" + t.name + ".mp3")) out.push_back(t);
  }
  for (const auto& row : rows(kDir + "/failed.tsv"))
    if (!row.empty()) *leftOut += "\n  left out: " + row[0] + (row.size() > 1 ? " (its render was " + row[1] + ")" : "");
  return out;
}

bool tooFew(const std::vector<Title>& present, const std::string& leftOut) {
  if (present.size() >= kFewestRendered) {
    if (!leftOut.empty()) std::printf("%s\n", leftOut.c_str());
    return false;
  }
  return true;
}

#define SKIP_WITHOUT_RENDERS(present, leftOut)                                                                   \
  if (tooFew(present, leftOut))                                                                                \
  GTEST_SKIP() << "only " << (present).size() << " of the " << kDemos << " demo projects rendered properly in " \
               << kDir << (leftOut)                                                                            \
               << "\n  install lmms (apt-get install lmms; not part of scripts/install-deps) and run the"      \
                  " beatanalysis_composed_fixture test, which renders them once (about 10 minutes)"

// The renders as lmms made them: 18 of the 20 within 4 %, none read as
// without a beat. Two renders of one project differ a little; the test reads
// whichever render the fixture kept.
TEST(ComposedTempo, EighteenOfTheTwentyDemosWithinFourPercent) {
  std::string leftOut;
  const std::vector<Title> present = renderedDemos(&leftOut);
  SKIP_WITHOUT_RENDERS(present, leftOut);

  int hits = 0;
  for (const Title& t : present) {
    const Reading r = readTempo(kDir + "/" + t.name + ".mp3", t.written);
    hits += r.hit;
    std::printf("  %-42s written %6.1f -> %7.2f (%.2f)%s\n", t.name.c_str(), r.want, r.bpm, r.confidence,
                r.hit ? "" : "  miss");
    EXPECT_TRUE(r.bpm == 0 || (r.bpm >= kLow && r.bpm <= kHigh)) << t.name << " " << r.bpm;
    EXPECT_NE(r.bpm, 0) << t.name << " has a steady beat";
  }
  std::printf("  %d of %zu within 4 %%\n", hits, present.size());
  EXPECT_GE(hits, static_cast<int>(present.size()) - kMissesAllowed);
}

// The same music a little changed: every form holds 18 of the 20, at least
// 17 hold in all four, and no form of a demo reads as without a beat.
TEST(ComposedTempo, TheTempoHoldsWhenTheMusicChangesALittle) {
  std::string leftOut;
  const std::vector<Title> present = renderedDemos(&leftOut);
  SKIP_WITHOUT_RENDERS(present, leftOut);

  const std::array<const char*, 4> forms = {"render", "128k", "quiet", "cut"};
  std::array<int, 4> hits{};
  int inAll = 0, complete = 0;
  std::printf("  %-42s %7s %7s %7s %7s %7s\n", "", "written", forms[0], forms[1], forms[2], forms[3]);
  for (const Title& t : present) {
    std::array<std::string, 4> paths = {kDir + "/" + t.name + ".mp3", kDir + "/forms/" + t.name + ".128k.mp3",
                                        kDir + "/forms/" + t.name + ".quiet.mp3",
                                        kDir + "/forms/" + t.name + ".cut.mp3"};
    bool all = true, made = true;
    for (const std::string& p : paths) made = made && exists(p);
    if (!made) {
      std::printf("  %-42s left out: the fixture made not all its forms\n", t.name.c_str());
      continue;
    }
    ++complete;
    std::string line;
    char cell[32];
    double want = 0;
    for (size_t f = 0; f < forms.size(); ++f) {
      const Reading r = readTempo(paths[f], t.written);
      want = r.want;
      hits[f] += r.hit;
      all = all && r.hit;
      std::snprintf(cell, sizeof cell, " %6.1f%s", r.bpm, r.hit ? " " : "*");
      line += cell;
      EXPECT_NE(r.bpm, 0) << t.name << " (" << forms[f] << ") has a steady beat";
    }
    inAll += all;
    std::printf("  %-42s %7.1f%s\n", t.name.c_str(), want, line.c_str());
  }
  ASSERT_GE(complete, static_cast<int>(kFewestRendered)) << "too few demos with all their forms in " << kDir;
  std::printf("  within 4 %% (* a miss), of %d:", complete);
  for (size_t f = 0; f < forms.size(); ++f) std::printf(" %s %d,", forms[f], hits[f]);
  std::printf(" in all four %d\n", inAll);
  for (size_t f = 0; f < forms.size(); ++f) EXPECT_GE(hits[f], complete - kMissesAllowed) << forms[f];
  EXPECT_GE(inAll, complete - kMissesAllowed - 1) << "in all four forms";
}

}  // namespace
