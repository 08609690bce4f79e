// A value edited through the window reaches every place of the file that
// holds it: a catalogue rebuilt from the file alone (an empty catalogue, the
// same file imported) shows the edited value, and the standard frames other
// players show (read from the ID3v2 tag alone) agree with the program's own
// items. Files tagged by eyeD3 and mid3v2 first, then verified, as a user's
// files are.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <algorithm>

#include "catalogue/mdlBpmTools.h"
#include "catalogue/mdlTagWriter.h"
#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlVerify.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "deckfixture.h"
#include "catalogue/ingestfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/tags/id3frames.h"
#include "platform/tags/tageditor.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

using namespace decktest;
using namespace tvd;

namespace {

enum class Tagger { EyeD3, Mid3v2 };

class FileTruthTest : public DeckTest, public ::testing::WithParamInterface<Tagger> {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    frmMain& m = main();
    m.setHeightTwips(11520);
    m.show();
    m.activateWindow();
    QApplication::setActiveWindow(&m);
    QCoreApplication::processEvents();
  }

  // A title whose file another program tagged with artist, song and tempo,
  // catalogued and verified: the program's own tag stands beside those frames.
  int32_t taggedTitle(const QString& folder = "truth", bool verified = true) {
    QDir().mkpath(tvdtest::homeRoot() + "/Music/" + folder);
    file = titleFile(folder + "/truth.mp3");
    const QStringList args = GetParam() == Tagger::EyeD3
                                 ? QStringList{"--quiet", "-a", "Abba", "-t", "Stairs", "--bpm", "178", file}
                                 : QStringList{"-a", "Abba", "-t", "Stairs", "--TBPM", "178", file};
    EXPECT_EQ(tvdtest::runTool(GetParam() == Tagger::EyeD3 ? "eyeD3" : "mid3v2", args), 0);
    TitleSpec spec;
    spec.song = "Stairs";
    spec.bpm = 178;
    const int32_t id = addTitle(file, spec);
    showTitles();
    if (verified) {
      subVerifyFiles(false, true);
      showTitles();
    }
    TagEditor t;
    t.readTags(file);
    EXPECT_EQ(OwnTag::hasMarker(t), verified);
    EXPECT_EQ(t.frameText("TIT2"), "Stairs");
    return id;
  }

  // Enter on the cell at its place, the new text typed, Enter.
  static void editCell(int col, const QString& typed) {
    DataGrid* g = main().grdTitles;
    const QRect r = g->visualRect(g->model()->index(0, col));
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    ASSERT_EQ(g->Col(), col);
    QTest::keyClick(g, Qt::Key_Return);
    ASSERT_TRUE(g->editing());
    g->cellEditor()->clear();
    QTest::keyClicks(g->cellEditor(), typed);
    QTest::keyClick(g->cellEditor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_FALSE(g->editing());
  }

  // Cue slot `slot` of deck 0 selected, the title played to a place, held,
  // and the place stored with Cue; returns the place.
  int32_t heldCueSlot(int slot) {
    frmMain& m = main();
    m.cmdCuePoint_MouseDown(0, slot, 1);
    m.cmdPlay_Click(0);
    run(3000);
    m.cmdPlay_Click(0);
    const int32_t mark = deck(0).MarkPos;
    m.cmdCue_Click(0);
    run(100);
    return mark;
  }

  // The frames other players show agree with the program's own items.
  void expectFramesAgree() {
    TagEditor t;
    t.readTags(file);
    ASSERT_TRUE(OwnTag::hasMarker(t));
    EXPECT_EQ(t.frameText("TPE1"), t.userTextItem(3).value);
    EXPECT_EQ(t.frameText("TIT2"), t.userTextItem(4).value);
    EXPECT_EQ(t.frameText("TBPM"), QString::number(roundHalfEven(lenientNumber(t.userTextItem(6).value))));
  }

  // A new, empty catalogue and the file imported into it: the value of one
  // column as the file alone gives it.
  QVariant reimported(const QString& name) {
    cnDatabase().close();
    const QString other = tvdtest::homeRoot() + "/rebuilt.db";
    QFile::remove(other);
    createEmptyCatalogue(other);
    cnDatabase().open(other);
    ImportChoices w;
    w.SearchSubFolders = false;
    prompts->expect("1 new titles were added.");  // the note on new titles stands in the same box
    ImportAudioTitles(QFileInfo(file).absolutePath(), w);
    const QVariant v = ingest::column(file, name);
    // Back to the catalogue the window works on.
    cnDatabase().close();
    cnDatabase().open(Paths::defaultDatabase());
    showTitles();
    return v;
  }

  QString file;
};

}  // namespace

TEST_P(FileTruthTest, GridCellEditsComeBackFromTheFileAlone) {
  struct Case {
    int col;
    const char* typed;
    const char* column;
    QVariant expected;
  };
  const Case cases[] = {
      {kColSong, "Stairs Up 12", "Song", QString("Stairs Up 12")},
      {kColArtist, "Blondie", "Artist", QString("Blondie")},
      {kColBpm, "89", "Bpm", 89.0},
      {kColVersion, "Club Mix", "Version", QString("Club Mix")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    cnDatabase().exec("DELETE FROM Titles");
    const int32_t id = taggedTitle(c.column);
    editCell(c.col, c.typed);
    EXPECT_EQ(column(id, c.column), c.expected);
    expectFramesAgree();
    EXPECT_EQ(reimported(c.column), c.expected);
  }
}

// A file that carries only the other program's tag (never verified): the
// edit reaches its frames and ID3v1 fields, and an import reads it back.
TEST_P(FileTruthTest, EditsOfAFileWithoutOurTagComeBackFromItsOwnFrames) {
  struct Case {
    int col;
    const char* typed;
    const char* column;
    QVariant expected;
    const char* frame;
  };
  const Case cases[] = {
      {kColSong, "Stairs Up 12", "Song", QString("Stairs Up 12"), "TIT2"},
      {kColArtist, "Blondie", "Artist", QString("Blondie"), "TPE1"},
      {kColBpm, "89", "Bpm", 89.0, "TBPM"},
      {kColVersion, "Club Mix", "Version", QString("Club Mix"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    cnDatabase().exec("DELETE FROM Titles");
    const int32_t id = taggedTitle(QString("plain-") + c.column, false);
    editCell(c.col, c.typed);
    EXPECT_EQ(column(id, c.column), c.expected);
    TagEditor t;
    t.readTags(file);
    EXPECT_FALSE(OwnTag::hasMarker(t));
    if (c.frame) {
      EXPECT_EQ(t.frameText(c.frame), c.typed);
    }
    EXPECT_EQ(reimported(c.column), c.expected);
  }
}

TEST_P(FileTruthTest, DayPartBoxComesBackFromTheFileAlone) {
  const int32_t id = taggedTitle();
  ASSERT_EQ(column(id, "Dp05").toInt(), 1);
  const int dp4 = column(id, "Dp04").toInt();
  DataGrid* g = main().grdTitles;
  const QRect r = g->visualRect(g->model()->index(0, kColDp01 + 4));
  ASSERT_TRUE(r.isValid());
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  QCoreApplication::processEvents();
  EXPECT_EQ(column(id, "Dp05").toInt(), 0);
  TagEditor t;
  t.readTags(file);
  EXPECT_EQ(t.userTextItem(13).value, CueDataText::parse(t.comment()).Letters.value_or(QString()));
  expectFramesAgree();
  EXPECT_EQ(reimported("Dp05").toInt(), 0);
  EXPECT_EQ(ingest::column(file, "Dp04").toInt(), dp4);
}

TEST_P(FileTruthTest, CueSlotComesBackFromTheFileAlone) {
  const int32_t id = taggedTitle();
  subLoadSong(0, file, false, id);
  ASSERT_TRUE(deck(0).Loaded);
  const int32_t mark = heldCueSlot(1);
  ASSERT_GT(mark, 2000);
  EXPECT_EQ(column(id, "CuePoint1").toInt(), mark);
  TagEditor t;
  t.readTags(file);
  EXPECT_EQ(t.userTextItem(10).value, QString::number(mark));
  EXPECT_EQ(CueDataText::parse(t.comment()).CuePoint1.value_or(-1), mark);
  expectFramesAgree();
  subUnloadSong(0);
  EXPECT_EQ(reimported("CuePoint1").toInt(), mark);
}

TEST_P(FileTruthTest, TempoToolComesBackFromTheFileAlone) {
  const int32_t id = taggedTitle();
  main().grdTitles->setRow(1);
  subBpmDividedBy2();
  EXPECT_DOUBLE_EQ(column(id, "Bpm").toDouble(), 89.0);
  TagEditor t;
  t.readTags(file);
  EXPECT_EQ(t.frameText("TBPM"), "89");
  EXPECT_EQ(t.year(), "890");
  expectFramesAgree();
  EXPECT_DOUBLE_EQ(reimported("Bpm").toDouble(), 89.0);
}

INSTANTIATE_TEST_SUITE_P(Taggers, FileTruthTest, ::testing::Values(Tagger::EyeD3, Tagger::Mid3v2),
                         [](const ::testing::TestParamInfo<Tagger>& i) {
                           return std::string(i.param == Tagger::EyeD3 ? "eyeD3" : "mid3v2");
                         });

// A file another program tagged, without the program's own tag: an edit
// changes the frames it already has, adds none, and keeps its other frames.
TEST_F(DeckTest, EditOfAForeignTagChangesOnlyItsShownFrames) {
  const QString f = titleFile("foreign.mp3");
  ASSERT_EQ(tvdtest::runTool("mid3v2", {"-a", "Abba", "-t", "Stairs", "-A", "Their Album", "--TXXX", "Mood:calm", f}), 0);
  TitleSpec spec;
  spec.song = "Stairs";
  const int32_t id = addTitle(f, spec);
  cnDatabase().exec("UPDATE Titles SET Song = 'Stairs Up', Bpm = 128 WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
  ASSERT_TRUE(writeTitleToFile(id));
  TagEditor t;
  t.readTags(f);
  EXPECT_EQ(t.frameText("TIT2"), "Stairs Up");
  EXPECT_EQ(t.frameText("TPE1"), "Abba");
  EXPECT_EQ(t.frameText("TALB"), "Their Album");
  EXPECT_FALSE(t.hasFrame("TBPM"));  // none before, none added
  ASSERT_EQ(t.userTextItemCount(), 1);
  EXPECT_EQ(t.userTextItem(1), (UserTextItem{"Mood", "calm"}));
}

namespace {

// Every frame of the file's tag that is not one of our items, as it stands
// in the tag's bytes (the standard frames the edits change aside), and the
// descriptions of our items in order, counted in the same bytes: mutagen
// hides frames whose value is empty.
struct TagBytes {
  QList<QByteArray> theirs;
  QStringList ours;
};

TagBytes tagBytesOf(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray head = f.read(10);
  TagBytes out;
  if (head.size() < 10 || !head.startsWith("ID3")) return out;
  const int size = (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f);
  const QByteArray tag = head + f.read(size);
  const auto frames = tagio::rawFrames(tag);
  EXPECT_TRUE(frames.has_value());
  const auto& descriptions = OwnTag::descriptions();
  for (const tagio::RawFrame& fr : frames.value_or(QList<tagio::RawFrame>())) {
    if (fr.id == "TPE1" || fr.id == "TIT2" || fr.id == "TBPM") continue;
    if (const auto item = tagio::txxxItem(fr, tag[3]);
        item && std::find(descriptions.begin(), descriptions.end(), item->description) != descriptions.end()) {
      out.ours << item->description;
      continue;
    }
    out.theirs << fr.bytes;
  }
  return out;
}

}  // namespace

// The whole road through the window on a file another program tagged with
// ReplayGain and MusicBrainz TXXX frames, a COMM and an APIC: an import with
// a highlighted genre, the verification, an Artist cell, a day-part box, a
// cue slot, the tempo tool and the cue point run's tag; then a new, empty
// catalogue built from the same folder gives every field back, and every
// frame of theirs is still in the file beside our 19 items. The same after
// mid3v2 has saved the file once (it drops our empty items).
TEST_P(FileTruthTest, RoundTripKeepsTheirFramesAndEveryField) {
  const QString folder = tvdtest::homeRoot() + "/Music/roundtrip";
  QDir().mkpath(folder);
  file = titleFile("roundtrip/rt.mp3");
  const QString png = folder + "/cover.png";
  {
    QFile p(png);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"));
  }
  const QString gain = "REPLAYGAIN_TRACK_GAIN:-6.20 dB", album = "MusicBrainz Album Id:0b3ee6f2-1a2b";
  const QStringList args =
      GetParam() == Tagger::EyeD3
          ? QStringList{"--quiet", "-a", "Abba", "-t", "Stairs", "--bpm", "178", "--add-comment", "Theirs:Desc",
                        "--add-image", png + ":FRONT_COVER", "--user-text-frame", gain, "--user-text-frame", album,
                        file}
          : QStringList{"-a", "Abba", "-t", "Stairs", "--TBPM", "178", "-c", "Desc:Theirs:eng", "-p",
                        png + ":Cover:3:image/png", "--TXXX", gain, "--TXXX", album, file};
  ASSERT_EQ(tvdtest::runTool(GetParam() == Tagger::EyeD3 ? "eyeD3" : "mid3v2", args), 0);
  QFile::remove(png);
  QList<QByteArray> theirs = tagBytesOf(file).theirs;
  ASSERT_EQ(theirs.size(), 4);  // COMM, APIC and two TXXX
  const QStringList all(OwnTag::descriptions().begin(), OwnTag::descriptions().end());

  // Imported with a genre, verified.
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('House', 0)");
  auto import = [&] {
    ImportChoices w;
    w.SearchSubFolders = false;
    w.ImportWithGenre = true;
    w.Genre = "House";
    prompts->expect("1 new titles were added.");
    ImportAudioTitles(folder, w);
  };
  import();
  showTitles();
  const int32_t id = ingest::column(file, "ID").toInt();
  ASSERT_GT(id, 0);
  subVerifyFiles(false, true);
  showTitles();
  EXPECT_EQ(tagBytesOf(file).ours, all);

  // Edits through the window: an Artist cell, a day-part box, a cue slot, the tempo tool.
  editCell(kColArtist, "Blondie");
  DataGrid* g = main().grdTitles;
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(g->model()->index(0, kColDp01 + 1)).center());
  QCoreApplication::processEvents();
  subLoadSong(0, file, false, id);
  ASSERT_TRUE(deck(0).Loaded);
  const int32_t mark = heldCueSlot(2);
  subUnloadSong(0);
  EXPECT_EQ(column(id, "CuePoint2").toInt(), mark);
  g->setRow(1);
  subBpmDividedBy2();
  // The cue point run writes the whole tag of the title it measured.
  pv().blnCuePointUtilityOn = true;
  updateID3TagOf(id);
  pv().blnCuePointUtilityOn = false;

  const QStringList columns = {"Artist", "Song", "Version", "Bpm", "CueStart", "CueEnd", "CuePoint1", "CuePoint2",
                               "CuePoint3", "Dp01", "Dp02", "Dp03", "Dp04", "Dp05", "Genre"};
  auto fields = [&](const QString& path) {
    QVariantList out;
    for (const QString& c : columns) {
      const QVariant v = ingest::column(path, c);
      // "***" in the version item comes back as a single blank.
      out << (c == "Version" ? QVariant(v.toString().trimmed()) : c == "Bpm" ? QVariant(v.toDouble()) : QVariant(v.toString()));
    }
    return out;
  };
  // EXIT, a new empty catalogue, the same folder imported: every field back.
  auto rebuilt = [&] {
    const QVariantList first = fields(file);
    cnDatabase().close();
    const QString other = tvdtest::homeRoot() + "/rebuilt.db";
    QFile::remove(other);
    createEmptyCatalogue(other);
    cnDatabase().open(other);
    cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('House', 0)");
    import();
    EXPECT_EQ(fields(file), first);
    cnDatabase().close();
    cnDatabase().open(Paths::defaultDatabase());
    showTitles();
  };
  const QVariantList edited = fields(file);
  EXPECT_EQ(edited[0].toString(), "Blondie");
  EXPECT_EQ(edited[3].toDouble(), 89.0);
  EXPECT_EQ(edited[14].toString(), "House");
  rebuilt();
  EXPECT_EQ(tagBytesOf(file).theirs, theirs);
  EXPECT_EQ(tagBytesOf(file).ours, all);

  // mid3v2 saves the file once: our empty items go; our tag is still ours,
  // the next verification writes all 19 again beside theirs.
  ASSERT_EQ(tvdtest::runTool("mid3v2", {"-A", "Saved Once", file}), 0);
  EXPECT_LT(tagBytesOf(file).ours.size(), 19);
  theirs = tagBytesOf(file).theirs;
  showTitles();
  subVerifyFiles(false, true);
  EXPECT_EQ(tagBytesOf(file).ours, all);
  EXPECT_EQ(tagBytesOf(file).theirs, theirs);
  EXPECT_EQ(fields(file), edited);
  rebuilt();
}
