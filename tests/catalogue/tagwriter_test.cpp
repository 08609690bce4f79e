// The tag writer on real files: the ID3v1 cue text, artist and song always,
// the program's own ID3v2 tag only while a verification or the cue point
// utility runs; read back by TagLib and by mid3v2.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "catalogue/mdlTagWriter.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/tagformats.h"
#include "catalogue/mdlVerify.h"
#include "catalogue/titledata.h"
#include "catalogue/titlerowsview.h"
#include "ingestfixture.h"
#include "mainwindow/frmMain.h"
#include "platform/db.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

QString fromTagLib(const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); }

struct TagLibView {
  QString v1Artist, v1Title, v1Comment;
  bool hasV2 = false;
  QStringList itemValues, itemDescriptions;
};

TagLibView readWithTagLib(const QString& path) {
  TagLibView out;
  TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
  if (f.hasID3v1Tag()) {
    out.v1Artist = fromTagLib(f.ID3v1Tag()->artist());
    out.v1Title = fromTagLib(f.ID3v1Tag()->title());
    out.v1Comment = fromTagLib(f.ID3v1Tag()->comment());
  }
  out.hasV2 = f.hasID3v2Tag();
  if (out.hasV2)
    for (TagLib::ID3v2::Frame* frame : f.ID3v2Tag()->frameList("TXXX")) {
      auto* u = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
      const TagLib::StringList fields = u->fieldList();
      out.itemDescriptions << fromTagLib(u->description());
      out.itemValues << (fields.size() > 1 ? fromTagLib(fields[1]) : QString());
    }
  return out;
}

class TagWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ingest::freshCatalogue();
    dir = tvdtest::scratchDir("tagwriter");
  }
  void TearDown() override {
    pv().blnBusy = false;
    cnDatabase().close();
  }

  // One catalogued title on its file, shown in the grid and made current.
  int64_t title(const QString& path, const QString& extraSet = QString()) {
    cnDatabase().exec("INSERT INTO Titles (Artist, Song, Bpm, FileName, CueStart, CueEnd, Dp01, Dp03, TimesPlayed, "
                      "VolumeLevel) VALUES ('Main Artist', 'Main Song', 96.5, ?, 15000, 245000, 1, 1, 4, 80)",
                      {path});
    const int64_t id = cnDatabase().lastInsertId();
    if (!extraSet.isEmpty())
      cnDatabase().exec("UPDATE Titles SET " + extraSet + " WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
    subShowAllTitles();
    pv().rsTitles->setAbsolutePosition(pv().rsTitles->rowOfId(id));
    return id;
  }

  QString dir;
};

}  // namespace

// Outside a verification another program's tag gets no items of ours; the
// frames it already has for the artist and the song follow the catalogue,
// and no frame is added.
TEST_F(TagWriterTest, OutsideAVerificationAForeignTagChangesOnlyItsShownFrames) {
  const QString p = ingest::mp3At(dir + "/a.mp3");
  ingest::writeV2Frames(p, "Tagged Artist", "Tagged Song");
  ingest::writeV1(p, "old", "old", "Album", "965", "a comment by another program");
  title(p);

  tvdtest::ScriptedPrompts prompts;
  subUpdateID3Tag();

  const TagLibView t = readWithTagLib(p);
  EXPECT_EQ(t.v1Comment, "0~0@0#15000!245000^YNYNN");
  EXPECT_EQ(t.v1Artist, "Main Artist");
  EXPECT_EQ(t.v1Title, "Main Song");
  EXPECT_TRUE(t.itemValues.isEmpty());
  TagEditor e;
  e.readTags(p);
  EXPECT_EQ(e.frameText("TPE1"), "Main Artist");
  EXPECT_EQ(e.frameText("TIT2"), "Main Song");
  EXPECT_FALSE(e.hasFrame("TBPM"));
  EXPECT_EQ(e.album(), "Album");  // fields the writer does not set stay
  EXPECT_EQ(e.year(), "965");
}

TEST_F(TagWriterTest, DuringAVerificationTheOwnTagAfterACatalogueEdit) {
  const QString p = ingest::mp3At(dir + "/b.mp3");
  // The file's comment holds DJ cue points; the catalogue's are not consulted.
  ingest::writeV1(p, "x", "y", "", "", "0~2500@3500#1!2^NNNNN");
  const int64_t id = title(p, "CuePoint1 = 11, CuePoint2 = 22, CuePoint3 = 33");
  // A catalogue edit, by ID.
  pv().rsTitlesWork->updateFields(id, {{"Artist", QString::fromUtf8("Sigur Rós")}, {"Song", "Hoppípolla"}});
  EXPECT_TRUE(pv().rsTitlesWork->fieldOf(id, "Genre").isNull());

  tvdtest::ScriptedPrompts prompts;
  pv().blnBusy = true;
  subUpdateID3Tag();
  pv().blnBusy = false;

  const TagLibView t = readWithTagLib(p);
  EXPECT_EQ(t.v1Comment, "0~2500@3500#15000!245000^YNYNN");
  EXPECT_EQ(t.v1Artist, QString::fromUtf8("Sigur Rós"));
  ASSERT_EQ(t.itemValues.size(), 19);
  EXPECT_EQ(t.itemDescriptions, QStringList(OwnTag::descriptions().begin(), OwnTag::descriptions().end()));
  const QStringList expected = {"Tarvo Audio Software Company",
                                "Tarvo Vesk Didu Version",
                                QString::fromUtf8("Sigur Rós"),
                                QString::fromUtf8("Hoppípolla"),
                                "***",
                                "96.5",
                                "***",
                                "15000",
                                "245000",
                                "15000",  // the comment's DJ cue point 1 is 0: CueStart instead
                                "2500",
                                "3500",
                                "YNYNN",
                                "",  // never played
                                "4",
                                "80",
                                p,
                                "",
                                ""};
  EXPECT_EQ(t.itemValues, expected);
  // Null version and genre are now stored as the tag has them.
  EXPECT_EQ(pv().rsTitlesWork->fieldOf(id, "Version").toString(), "");
  EXPECT_FALSE(pv().rsTitlesWork->fieldOf(id, "Version").isNull());
  EXPECT_EQ(pv().rsTitlesWork->fieldOf(id, "Genre").toString(), "***");
  // The file passes the own-tag test and other tools read the same items.
  TagEditor e;
  e.readTags(p);
  EXPECT_TRUE(OwnTag::hasMarker(e));
  const QString listing = ingest::toolOutput("mid3v2", {"--list", p});
  EXPECT_TRUE(listing.contains(QString::fromUtf8("TXXX=Name of Artist=Sigur Rós"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains("TXXX=DJ Cue Point #2=2500"));
  EXPECT_TRUE(listing.contains("TXXX=Software Developer=Tarvo Audio Software Company"));
  // Unchanged data leaves the file as it is.
  const QByteArray before = [&] {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  pv().blnBusy = true;
  subUpdateID3Tag();
  pv().blnBusy = false;
  QFile f(p);
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(TagWriterTest, MissingFileIsPassedOverSilently) {
  const QString p = dir + "/gone.mp3";
  title(p);
  tvdtest::ScriptedPrompts prompts;  // no prompt at all
  subUpdateID3Tag();
  EXPECT_FALSE(QFile::exists(p));
}

// A file without the own tag keeps its AutoPlay end mark and day parts in
// the 30-byte comment: DJ cue points that do not fit are left out whole, the
// catalogue and (during a verification) the own tag keep them.
TEST_F(TagWriterTest, TheCommentKeepsTheEndMarkWhenTheTextIsTooLong) {
  const QString p = ingest::mp3At(dir + "/long.mp3");
  ingest::writeV1(p, "x", "y", "", "", "123456~234567@345678#0!0^YYYYY");
  const int64_t id = title(p, "CueStart = 1234567, CueEnd = 2345678, CuePoint1 = 123456, CuePoint2 = 234567, "
                              "CuePoint3 = 345678");
  tvdtest::ScriptedPrompts prompts;
  subUpdateID3Tag();
  EXPECT_EQ(readWithTagLib(p).v1Comment, "123456~@#1234567!2345678^YNYNN");
  // Another catalogue importing the file finds the marks and the day parts.
  TagEditor e;
  e.readTags(p);
  const TitleData d = titleDataFromTags(e, "long.mp3");
  EXPECT_EQ(d.CueStart, 1234567);
  EXPECT_EQ(d.CueEnd, 2345678);
  EXPECT_EQ(d.Dp, (DayParts{true, false, true, false, false}));

  // The verification keeps the catalogue's DJ cue points for the places left
  // out, and the own tag holds all three.
  subVerifyFiles(false, true);
  EXPECT_EQ(pv().rsTitlesWork->fieldOf(id, "CuePoint2").toInt(), 234567);
  EXPECT_EQ(pv().rsTitlesWork->fieldOf(id, "CuePoint3").toInt(), 345678);
  const TagLibView t = readWithTagLib(p);
  ASSERT_EQ(t.itemValues.size(), 19);
  EXPECT_EQ(t.itemValues.mid(9, 3), (QStringList{"123456", "234567", "345678"}));
  EXPECT_EQ(t.v1Comment, "123456~@#1234567!2345678^YNYNN");
}

// The cue point run works on its own thread and uses no deck: what a deck
// holds never reaches a tag written meanwhile; the row's marks do.
TEST_F(TagWriterTest, WhileTheCuePointRunWorksTheTagTakesTheRowsMarks) {
  const QString p = ingest::mp3At(dir + "/c.mp3");
  title(p);
  pv().Player[0].StartPos = 1234;
  pv().Player[0].MixOutPos = 200000;
  pv().blnCuePointUtilityOn = true;
  tvdtest::ScriptedPrompts prompts;
  subUpdateID3Tag();
  pv().blnCuePointUtilityOn = false;
  const TagLibView t = readWithTagLib(p);
  EXPECT_TRUE(t.v1Comment.contains("#15000!245000^")) << t.v1Comment.toStdString();
  ASSERT_EQ(t.itemValues.size(), 19);
  EXPECT_EQ(t.itemValues[7], "15000");
  EXPECT_EQ(t.itemValues[8], "245000");
}
