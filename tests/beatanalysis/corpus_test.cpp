// Tempo accuracy on recorded music the project did not make: excerpts of
// Debian's free music packages, made by make-corpus.sh, against the tempo
// that the peer tools agree on (corpus-references.tsv).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tempocheck.h"

namespace {

using namespace tempocheck;

struct Excerpt {
  std::string name;
  double reference = 0;
};

std::vector<Excerpt> references() {
  std::vector<Excerpt> out;
  const char* data = std::getenv("TVD_TEST_DATA");
  std::ifstream in(std::string(data ? data : ".") + "/corpus-references.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Excerpt e;
    double b, s, a;
    if (fields >> e.name >> b >> s >> a >> e.reference && e.reference > 0) out.push_back(e);
  }
  return out;
}

// Titles that came after the tempo decision was settled and never tuned it.
bool heldOut(const std::string& name) { return name.rfind("drascula-", 0) == 0 || name.rfind("singularity-", 0) == 0; }

// The library reads 56 of these 63 within 4 %: 33 of the 38 titles the
// earlier analyser was tuned on and 23 of the 25 held out (bpm-tools in its
// own range reads 55). Of the misses, two are titles where bpm-tools was
// outvoted by the other two peers and the library reads what bpm-tools
// reads, two are warzone2100 titles in a lilting metre read a fifth above
// the peers' beat, and the rest have a beat that the peers do not agree on
// either. The test holds the library at five in six overall (a title's
// reading may move with the decoder's build) and four in five of the
// held-out titles.
TEST(RecordedMusic, FiveInSixWithinFourPercentOfThePeers) {
  const std::vector<Excerpt> table = references();
  ASSERT_GE(table.size(), 30u) << "corpus-references.tsv is missing or short";
  std::vector<Excerpt> present;
  for (const Excerpt& e : table)
    if (exists(std::string(TVD_BEAT_CORPUS_DIR) + "/" + e.name + ".mp3")) present.push_back(e);
  if (present.size() < 30)
    GTEST_SKIP() << "only " << present.size() << " of " << table.size() << " corpus excerpts in "
                 << TVD_BEAT_CORPUS_DIR
                 << ": install warzone2100-music, asc-music, hyperrogue-music, planetblupi-music-ogg,"
                    " drascula-music, singularity-music and ffmpeg (scripts/install-deps) and run the"
                    " beatanalysis_corpus_fixture test";

  int hits = 0, heldHits = 0, held = 0;
  for (const Excerpt& e : present) {
    const std::string path = std::string(TVD_BEAT_CORPUS_DIR) + "/" + e.name + ".mp3";
    // The peers search their own ranges: the reference moves by octaves into the library's.
    const Reading r = readTempo(path, e.reference);
    hits += r.hit;
    if (heldOut(e.name)) {
      ++held;
      heldHits += r.hit;
    }
    std::printf("  %-40s reference %7.2f -> %7.2f (%.2f)%s\n", e.name.c_str(), r.want, r.bpm, r.confidence,
                r.hit ? "" : "  miss");
    EXPECT_TRUE(r.bpm == 0 || (r.bpm >= kLow && r.bpm <= kHigh)) << e.name << " " << r.bpm;
  }
  std::printf("  %d of %zu within 4 %%: %d of %zu tuned on, %d of %d held out\n", hits, present.size(),
              hits - heldHits, present.size() - held, heldHits, held);
  EXPECT_GE(hits * 6, static_cast<int>(present.size()) * 5);
  if (held >= 10) {
    EXPECT_GE(heldHits * 5, held * 4) << "held-out titles";
  }
}

}  // namespace
