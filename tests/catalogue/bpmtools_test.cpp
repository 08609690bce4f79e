// Doubling and halving a title's tempo: the catalogue value and the ID3v1
// year field read back from the file.
#include <QFile>

#include "catalogue/mdlBpmTools.h"
#include "platform/tags/tageditor.h"
#include "support/scriptedprompts.h"
#include "windowsfixture.h"

using namespace tvd;

namespace {

class BpmTools : public tvdtest::CatalogueWindowTest {};

QString yearOf(const QString& path) {
  TagEditor e;
  e.readV1Tag(path);
  return e.year();
}

TEST_F(BpmTools, DoublingAndHalvingStoreTheTempoAndTheYearText) {
  struct Case {
    double before;
    bool twice;
    double after;
    const char* year;
  } const cases[] = {
      {45.5, true, 91, "910"},
      {125.5, false, 62.75, "628"},  // two decimals kept; the year rounds the half to even
      {95.46, false, 47.75, "478"},  // 95.46 is rounded to 95.5 before halving
      {120.25, true, 240.5, "2405"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const int64_t id = addTitle("Artist", QString("Song %1").arg(++n), c.before);
    const QString path = field(id, "FileName").toString();
    ingest::writeV1(path, "Artist", "Song", "Album", "1999", "1~2@3#4!5^");
    showAndSelect(id);
    tvdtest::ScriptedPrompts prompts;  // nothing is asked
    c.twice ? subBpmTimes2() : subBpmDividedBy2();
    EXPECT_DOUBLE_EQ(field(id, "Bpm").toDouble(), c.after);
    EXPECT_EQ(yearOf(path), c.year);
    TagEditor e;
    e.readV1Tag(path);
    EXPECT_EQ(e.album(), "Album");  // the other fields stay
    EXPECT_EQ(e.comment(), "1~2@3#4!5^");
    // The grid shows the new value at the same place.
    EXPECT_EQ(titles().TextMatrix(titles().Row(), kColID).toLongLong(), id);
  }
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
}

// A tempo of 0 means "not measured": both tools say so and change neither
// the catalogue nor the tag's year field.
TEST_F(BpmTools, ATitleWithoutTempoSaysSoAndStoresNothing) {
  for (const bool twice : {true, false}) {
    SCOPED_TRACE(twice);
    const int64_t id = addTitle("Artist", twice ? "Twice" : "Half", 0);
    const QString path = field(id, "FileName").toString();
    ingest::writeV1(path, "Artist", "Song", "Album", "1999", "");
    showAndSelect(id);
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("No tempo found for this title");
    twice ? subBpmTimes2() : subBpmDividedBy2();
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(prompts.seen().value(0).style, vbInformation);
    EXPECT_DOUBLE_EQ(field(id, "Bpm").toDouble(), 0);
    EXPECT_EQ(yearOf(path), "1999");
  }
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
}

TEST_F(BpmTools, ATempoTooLongForTheYearFieldLeavesItAndIsLogged) {
  const int64_t id = addTitle("Fast", "Song", 1280);
  const QString path = field(id, "FileName").toString();
  ingest::writeV1(path, "Fast", "Song", "", "1280", "");
  showAndSelect(id);
  subBpmTimes2();
  EXPECT_DOUBLE_EQ(field(id, "Bpm").toDouble(), 2560);
  EXPECT_EQ(yearOf(path), "1280");  // not cut to "2560" (which would read as 256)
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].procedure, "subBpmTimes2");
  EXPECT_EQ(errors[0].number, err::kOverflow);  // the error trap only logs error 6
}

TEST_F(BpmTools, NothingOnAnEmptyGridAndAMissingFileKeepsTheCatalogueValue) {
  subShowAllTitles();
  {
    tvdtest::ScriptedPrompts prompts;
    subBpmTimes2();
    subBpmDividedBy2();
  }
  const int64_t id = addTitle("Gone", "Song", 100, QString(), false);
  showAndSelect(id);
  subBpmDividedBy2();
  EXPECT_DOUBLE_EQ(field(id, "Bpm").toDouble(), 50);
  EXPECT_FALSE(QFile::exists(field(id, "FileName").toString()));
  EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
