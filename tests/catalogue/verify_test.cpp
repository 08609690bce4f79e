// The file verification over a real catalogue and real files: missing files
// removed only where their folder is still there, moved folders and other
// volumes kept, changed tags refreshed, the questions, the log and cancel.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <cstdlib>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/mdlVerify.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "ingestfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;
using ingest::column;
using ingest::countOf;
using ingest::mp3At;

namespace {

const QString kFirstQuestion = QStringLiteral("This utility will delete any titles from the database");
const QString kTagQuestion = QStringLiteral("Update ID3v2 Tag During Verify Process?");

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int txxxCount(const QString& path) {
  TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
  return f.hasID3v2Tag() ? static_cast<int>(f.ID3v2Tag()->frameList("TXXX").size()) : 0;
}

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ingest::freshCatalogue();
    root = tvdtest::scratchDir("verify-root");
    // The main window is loaded: the walk shows in its titles grid.
    frmMain::get();
  }
  void TearDown() override {
    pv().blnBusy = false;
    cnDatabase().close();
  }

  // Catalogues the files under root through the import, with a genre.
  void importAll(int expected) {
    cnDatabase().exec("INSERT INTO Genre (GenreName) VALUES ('Funk')");
    ImportChoices w;
    w.ImportWithGenre = true;
    w.Genre = "Funk";
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(QString::number(expected) + " new titles were added.");
    ImportAudioTitles(root, w);
  }

  int64_t idOf(const QString& path) { return column(path, "ID").toLongLong(); }

  QString root;
};

}  // namespace

TEST_F(VerifyTest, DeletedMovedChangedAndOtherVolume) {
  const QString keep = mp3At(root + "/keep/Keep - Song.mp3");
  ingest::writeV1(keep, "Keep", "Song", "", "", "100~200@300#400!500^YYYYY");
  const QString gone = mp3At(root + "/keep/Gone - Song.mp3");
  const QString moved = mp3At(root + "/moved/Moved - Song.mp3");
  const QString changed = mp3At(root + "/changed/Changed - Song.mp3");
  importAll(4);
  const int64_t goneId = idOf(gone);
  ASSERT_GT(goneId, 0);
  EXPECT_EQ(column(keep, "CuePoint1").toInt(), 0);  // the import never reads DJ cue points

  // A title on a volume that is not mounted: its folder is here, its volume is not.
  const QString elsewhere = root + "/keep/Elsewhere - Song.mp3";
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, DriveLetter) VALUES ('Elsewhere', 'Song', ?, ?)",
                    {elsewhere, "/media/not-mounted-volume"});

  QFile::remove(gone);
  ASSERT_TRUE(QDir().rename(root + "/moved", root + "/moved-away"));
  ingest::writeV1(changed, "Changed", "Song", "", "", "7~8@9#0!0^NNNNN");
  QFile::setPermissions(keep, QFile::ReadOwner | QFile::ReadGroup);

  subShowAllTitles();
  ASSERT_EQ(pv().rsTitles->recordCount(), 5);
  frmMain::get().tabDB->setCurrentIndex(1);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(kFirstQuestion, vbYes);
    prompts.expect(kTagQuestion, vbYes);
    // One summary ends the run: checked, removed, kept and where they are listed.
    prompts.expect("Verify Titles is done.\r2 titles were checked; 1 title whose file is gone was removed from the "
                   "catalogue.\r2 titles could not be checked: the folder or the volume of their files is missing, so "
                   "they were kept.\rThey are listed in " + uncheckedFilesListPath() + ".");
    subVerifyFiles(false, false);
    ASSERT_EQ(prompts.seen().size(), 3u);
    const PromptRequest& q = prompts.seen()[0];
    EXPECT_EQ(q.caption, "Verify Files / Save ID3 v2 Data");
    EXPECT_EQ(q.style, vbYesNo | vbQuestion | vbDefaultButton2);
    EXPECT_TRUE(q.text.contains("that are not found on your hard drive.\r\rIn addition"));
    EXPECT_TRUE(q.text.endsWith("approximately 0 minutes to complete.\r\rDo you want to continue?"));
    EXPECT_EQ(prompts.seen()[1].caption, kCaption);
    EXPECT_EQ(prompts.seen()[1].style, vbYesNo | vbQuestion);
  }

  // Only the title whose folder is still there is gone, with its genre links.
  EXPECT_TRUE(column(gone, "ID").isNull());
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM GenreLink WHERE TitleID = ?", {QVariant::fromValue<qlonglong>(goneId)}), 0);
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM GenreLink"), 3);
  EXPECT_FALSE(column(moved, "ID").isNull());
  EXPECT_FALSE(column(elsewhere, "ID").isNull());
  EXPECT_EQ(fileBytes(deletedFilesLogPath()), (gone + "\r\n").toUtf8());
  const QString unchecked = QString::fromUtf8(fileBytes(uncheckedFilesListPath()));
  EXPECT_TRUE(unchecked.contains(moved + "\r\n"));
  EXPECT_TRUE(unchecked.contains(elsewhere + "\r\n"));

  // Present files: DJ cue points from their comment, writable, own tag written.
  EXPECT_EQ(column(keep, "CuePoint1").toInt(), 100);
  EXPECT_EQ(column(keep, "CuePoint3").toInt(), 300);
  EXPECT_EQ(column(changed, "CuePoint1").toInt(), 7);
  EXPECT_EQ(column(changed, "CuePoint2").toInt(), 8);
  EXPECT_EQ(column(changed, "CuePoint3").toInt(), 9);
  EXPECT_TRUE(QFileInfo(keep).permissions() & QFile::WriteOwner);
  EXPECT_EQ(txxxCount(keep), 19);
  TagEditor e;
  e.readTags(changed);
  EXPECT_TRUE(OwnTag::hasMarker(e));
  EXPECT_EQ(e.comment(), "7~8@9#0!0^YYYYY");  // imported with every day part approved
  EXPECT_EQ(e.userTextItem(3).value, "Changed");

  // The run is over: flags back, window gone, all titles shown.
  EXPECT_FALSE(pv().blnBusy);
  EXPECT_TRUE(frmMain::get().tabGenre->isEnabled());
  EXPECT_EQ(frmMain::get().tabDB->currentIndex(), 0);
  EXPECT_FALSE(frmMSG::isLoaded());
  EXPECT_EQ(pv().rsTitles->recordCount(), 4);
  EXPECT_EQ(frmMain::get().grdTitles->Row(), 1);
}

TEST_F(VerifyTest, EscapeStopsTheWalkAfterTheCurrentTitle) {
  // Five titles in artist order; the first and the fourth have lost their file.
  QStringList paths;
  for (const char* name : {"A - 1.mp3", "B - 2.mp3", "C - 3.mp3", "D - 4.mp3", "E - 5.mp3"})
    paths << mp3At(root + "/" + name);
  for (const QString& p : paths) ingest::writeV1(p, "x", "y", "", "", "5~5@5#0!0^");
  importAll(5);
  QFile::remove(paths[0]);
  QFile::remove(paths[3]);
  subShowAllTitles();

  // Esc while the third title is current (the grid follows the walk).
  DataGrid* grid = frmMain::get().grdTitles;
  auto conn = QObject::connect(grid, &DataGrid::AfterRowColChange, [](int, int, int newRow, int) {
    if (newRow == 3) pv().blnCancel = true;
  });
  tvdtest::ScriptedPrompts prompts;
  subVerifyFiles(false, true);
  QObject::disconnect(conn);

  EXPECT_TRUE(column(paths[0], "ID").isNull());    // found before the cancel: removed
  EXPECT_EQ(column(paths[1], "CuePoint1").toInt(), 5);
  EXPECT_EQ(column(paths[2], "CuePoint1").toInt(), 0);  // never reached
  EXPECT_FALSE(column(paths[3], "ID").isNull());   // missing, but never reached
  EXPECT_EQ(txxxCount(paths[1]), 19);
  EXPECT_EQ(txxxCount(paths[2]), 0);
  EXPECT_EQ(fileBytes(deletedFilesLogPath()), (paths[0] + "\r\n").toUtf8());
  EXPECT_FALSE(pv().blnBusy);
  EXPECT_EQ(pv().rsTitles->recordCount(), 4);
}

TEST_F(VerifyTest, NothingWhileADeckPlays) {
  mp3At(root + "/a.mp3");
  importAll(1);
  subShowAllTitles();
  pv().Player[1].Playing = kTrue;
  tvdtest::ScriptedPrompts prompts;
  subVerifyFiles(false, false);
  pv().Player[1].Playing = kFalse;
  EXPECT_FALSE(QFile::exists(deletedFilesLogPath()));
}

TEST_F(VerifyTest, EmptyListOrNoLeavesAnEmptyLogOfTheDay) {
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
  EXPECT_TRUE(deletedFilesLogPath().endsWith("/TarvoVesk_Deleted_Files_20260309.txt"));
  // A log of an earlier run the same day is replaced.
  ingest::writeAllText(deletedFilesLogPath(), "earlier run\r\n");
  {
    tvdtest::ScriptedPrompts prompts;  // no titles: no question, only the notice that the list is empty
    prompts.expect("There are no titles in the list to verify!");
    subShowAllTitles();
    frmMain::get().tabDB->setCurrentIndex(1);
    subVerifyFiles(false, false);
  }
  EXPECT_EQ(frmMain::get().tabDB->currentIndex(), 0);
  EXPECT_TRUE(QFile::exists(deletedFilesLogPath()));
  EXPECT_TRUE(fileBytes(deletedFilesLogPath()).isEmpty());

  // No to the first question: nothing changes, though a title's file is gone.
  const QString p = mp3At(root + "/a.mp3");
  importAll(1);
  QFile::remove(p);
  subShowAllTitles();
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(kFirstQuestion, vbNo);
    subVerifyFiles(false, false);
  }
  EXPECT_FALSE(column(p, "ID").isNull());
  EXPECT_TRUE(fileBytes(deletedFilesLogPath()).isEmpty());
  EXPECT_FALSE(pv().blnBusy);
}

TEST_F(VerifyTest, MinutesOfTheEstimate) {
  // Titles in a folder that is not there are never touched; the estimate counts them.
  struct Case {
    int titles;
    int minutes;
  } cases[] = {{25, 0}, {75, 2}, {100, 2}, {125, 2}, {1, 0}};
  for (const Case& c : cases) {
    cnDatabase().exec("DELETE FROM Titles");
    for (int i = 0; i < c.titles; ++i)
      cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('a', 'b', ?)",
                        {QString("/nowhere/%1.mp3").arg(i)});
    subShowAllTitles();
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(QString("This utility will require approximately %1 minutes to complete.").arg(c.minutes), vbNo);
    subVerifyFiles(false, false);
  }
}

TEST_F(VerifyTest, WithoutTagUpdateTheTagsStayAndAGenreViewVerifiesOnlyItsTitles) {
  const QString inGenre = mp3At(root + "/In - Genre.mp3");
  importAll(1);
  const QString outside = mp3At(root + "/other/Out - Side.mp3");
  ingest::writeV1(outside, "Out", "Side", "", "", "1~2@3#0!0^");
  {
    ImportChoices w;  // no genre for this one
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("1 new titles were added.");
    ImportAudioTitles(root + "/other", w);
  }
  const QByteArray before = fileBytes(inGenre);
  subShowAllTitlesAndGenres();
  subSelectTitlesByGenre("Funk");
  ASSERT_EQ(pv().rsTitles->recordCount(), 1);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(kFirstQuestion, vbYes);
    prompts.expect(kTagQuestion, vbNo);
    prompts.expect("Verify Titles is done.\r1 title was checked; 0 titles whose file is gone were removed");
    subVerifyFiles(false, false);
  }
  EXPECT_EQ(fileBytes(inGenre), before);
  EXPECT_EQ(column(outside, "CuePoint1").toInt(), 0);  // not in the genre: not verified
  EXPECT_EQ(pv().rsTitles->recordCount(), 2);          // afterwards all titles
  EXPECT_EQ(pv().TitleView.blnGenreView, kFalse);
}

TEST_F(VerifyTest, AFileThatCannotBeWrittenGoesThroughTheErrorTrap) {
  const QString locked = mp3At(root + "/A - Locked.mp3");
  const QString free = mp3At(root + "/B - Free.mp3");
  importAll(2);
  const QByteArray lockedBefore = fileBytes(locked);
  if (std::system(("chattr +i '" + locked + "' 2>/dev/null").toLocal8Bit().constData()) != 0)
    GTEST_SKIP() << "no immutable files here";
  struct Unlock {
    QString p;
    ~Unlock() { std::system(("chattr -i '" + p + "'").toLocal8Bit().constData()); }
  } unlock{locked};
  subShowAllTitles();
  tvdtest::ScriptedPrompts prompts;
  prompts.allow("subVerifyFiles", vbYes);
  prompts.allow("subUpdateID3Tag", vbYes);
  subVerifyFiles(false, true);
  EXPECT_GE(prompts.seen().size(), 1u);
  EXPECT_EQ(fileBytes(locked), lockedBefore);
  EXPECT_EQ(txxxCount(free), 19);  // the walk went on
  EXPECT_FALSE(column(locked, "ID").isNull());
}

// A file with a second hard link whose own tag must grow cannot go through a
// copy: it is left untouched, byte for byte, and listed with the reason. A
// copy that a killed rewrite left in a walked folder is removed.
TEST_F(VerifyTest, HardLinkedFileThatMustGrowIsListedNotTagged) {
  const QString linked = mp3At(root + "/Linked - Song.mp3");
  const QString plain = mp3At(root + "/Plain - Song.mp3");
  importAll(2);
  ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(root + "/second name.bin").constData()),
            0);
  const QByteArray before = fileBytes(linked);
  ingest::writeAllText(root + "/.Plain - Song.mp3.tvdtag-K1ll3d", "half a copy");

  subShowAllTitles();
  {
    tvdtest::ScriptedPrompts prompts;  // silent: no question, no error question
    subVerifyFiles(false, true);
    EXPECT_TRUE(prompts.seen().isEmpty());
  }
  EXPECT_EQ(fileBytes(linked), before);
  EXPECT_EQ(txxxCount(plain), 19);
  const QString listed = QString::fromUtf8(fileBytes(uncheckedFilesListPath()));
  EXPECT_TRUE(listed.contains(linked + "\tnot tagged: the file has another hard link")) << qPrintable(listed);
  EXPECT_FALSE(listed.contains(plain));
  EXPECT_FALSE(QFile::exists(root + "/.Plain - Song.mp3.tvdtag-K1ll3d"));
  EXPECT_FALSE(column(linked, "ID").isNull());
}
