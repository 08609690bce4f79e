// Doubling and halving a title's tempo: the catalogue value and the ID3v1
// year field read back from the file.
#include <QFile>

#include "catalogue/mdlBpmTools.h"
#include "catalogue/mdlTagWriter.h"
#include "catalogue/tagformats.h"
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
    // Each says once why it changed nothing; nothing else is shown.
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("There is no title in the list: Bpm * 2 has nothing to change.");
    prompts.expect("There is no title in the list: Bpm / 2 has nothing to change.");
    subBpmTimes2();
    subBpmDividedBy2();
    EXPECT_EQ(prompts.seen().size(), 2);
  }
  const int64_t id = addTitle("Gone", "Song", 100, QString(), false);
  showAndSelect(id);
  subBpmDividedBy2();
  EXPECT_DOUBLE_EQ(field(id, "Bpm").toDouble(), 50);
  EXPECT_FALSE(QFile::exists(field(id, "FileName").toString()));
  EXPECT_TRUE(errors.isEmpty());
}

// A file carrying the program's own tag gets the new tempo in its tempo item
// (not in a TBPM frame) at once; a file the writer will not touch is left as
// it was and named once, after the change.
TEST_F(BpmTools, TheNewTempoReachesTheOwnTagAndARefusingFileIsNamedOnce) {
  const int64_t id = addTitle("Own", "Song", 64.25);
  const QString path = field(id, "FileName").toString();
  OwnTagRow row;
  row.Artist = "Own";
  row.Song = "Song";
  row.Bpm = 0;
  row.CueStart = 1500;
  row.CueEnd = 90000;
  ingest::writeOwnTag(path, row, "7~8@9#1500!90000^YYYYY");
  showAndSelect(id);
  {
    tvdtest::ScriptedPrompts prompts;  // nothing is asked
    subBpmTimes2();
  }
  TagEditor e;
  e.readTags(path);
  ASSERT_TRUE(OwnTag::read(e).has_value());
  EXPECT_DOUBLE_EQ(OwnTag::read(e)->Bpm, 128.5);
  EXPECT_EQ(e.userTextItem(6).value, "128.5");
  EXPECT_EQ(e.userTextItem(3).value, "Own");
  EXPECT_EQ(e.frameText("TBPM"), "");
  EXPECT_EQ(e.year(), "1285");
  EXPECT_EQ(e.comment(), "7~8@9#1500!90000^YYYYY");

  // The ID3v2 header of this one claims more bytes than the file holds.
  const int64_t lying = addTitle("Lying", "Song", 100);
  const QString lyingPath = field(lying, "FileName").toString();
  QFile f(lyingPath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray audio = f.readAll();
  f.close();
  const QByteArray bytes = QByteArray("ID3\x03\x00\x00\x00\x10\x09\xd1", 10) + QByteArray(200, '\0') + audio;
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
  f.close();
  showAndSelect(lying);
  errors.clear();
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("The new tempo is in the catalogue, but it could not be written into the tag of 1 file(s); the "
                   "error log says why:\r\r" + lyingPath);
    subBpmDividedBy2();
  }
  EXPECT_DOUBLE_EQ(field(lying, "Bpm").toDouble(), 50);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].procedure, "subBpmDividedBy2");
  EXPECT_EQ(errors[0].number, err::kOverflow);  // logged, never asked
}

// The catalogue side of a cell edit: every field the tags carry, written by
// the title's ID; the own tag's other items stay as the file had them.
TEST_F(BpmTools, ATitlesChangedFieldsReachItsFileByItsId) {
  const int64_t id = addTitle("Before", "Song", 100);
  const QString path = field(id, "FileName").toString();
  OwnTagRow row;
  row.Artist = "Before";
  row.Song = "Song";
  row.Bpm = 100;
  row.TimesPlayed = 7;
  ingest::writeOwnTag(path, row, "1~2@3#0!0^YYYYY");
  db().exec("UPDATE Titles SET Artist = 'After', Version = 'Dub', Bpm = 123.4, CueStart = 500, CueEnd = 6000, "
            "Dp02 = 0 WHERE ID = ?",
            {QVariant::fromValue<qlonglong>(id)});
  tvdtest::ScriptedPrompts prompts;
  QString why;
  EXPECT_TRUE(writeTitleToFile(id, kTagAllFields, &why)) << why.toStdString();
  TagEditor e;
  e.readTags(path);
  const auto own = OwnTag::read(e);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->Artist, "After");
  EXPECT_EQ(own->Version, "Dub");
  EXPECT_DOUBLE_EQ(own->Bpm, 123.4);
  EXPECT_EQ(own->CueStart, 500);
  EXPECT_EQ(own->CueEnd, 6000);
  EXPECT_EQ(e.userTextItem(13).value, "YNYYY");
  EXPECT_EQ(e.userTextItem(15).value, "7");  // not one of the edited fields
  EXPECT_EQ(e.artist(), "After");
  EXPECT_EQ(e.year(), "1234");
  EXPECT_EQ(e.comment(), "1~2@3#500!6000^YNYYY");
  EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
