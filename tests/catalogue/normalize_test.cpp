// Normalisation through the real mp3gain on real MP3 files: the gain is
// changed, the program's own tag survives, and only files the normaliser
// processed are marked; a missing normaliser; the catalogue-wide resets.
#include <gtest/gtest.h>

#include <QDir>
#include <QItemSelectionModel>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>

#include "catalogue/mdlNormalize.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "ingestfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;
using tvdtest::ScriptedPrompts;

namespace {

const char* kAskAll = "This utility will normalize the audio on all titles that have not yet been processed.  Continue?";
const char* kAskSelected = "Normalize selected audio file(s)?";
const char* kMark = "Mark these titles as Normalized?";
const char* kMissing = "Cannot find mp3gain, or it is not installed!";
const char* kNone = "No titles were found to normalize!";

// Peak amplitude of the decoded file (0..1), by sox.
double peak(const QString& path) {
  QString out;
  tvdtest::runTool("sox", {path, "-n", "stat"}, &out);
  const QRegularExpressionMatch m = QRegularExpression("Maximum amplitude:\\s+([0-9.]+)").match(out);
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Every test gets an empty catalogue, a scratch folder and a visible main window. Trapped errors
// are collected in errors, so a test can assert that a command ran without any.
class NormalizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ingest::freshCatalogue();
    // The handler captures this, so TearDown has to remove it before the fixture object is
    // destroyed.
    setErrorTrap([this](const QString&, const QString& proc, int32_t, const QString& d) { errors << proc + ": " + d; });
    dir = tvdtest::scratchDir("normalize");
    frmMain::get().show();
  }
  void TearDown() override {
    frmMain::unload();
    cnDatabase().close();
    setErrorTrap(nullptr);
    // The environment belongs to the whole process. Without this, later tests could not find sox
    // or mid3v2 by name.
    if (!savedPath.isNull()) ::setenv("PATH", savedPath.constData(), 1);
  }

  // Inserts the row without looking at the file, so tests can catalogue paths where nothing
  // exists. Returns the new row's ID.
  int64_t title(const QString& path, const QString& artist) {
    cnDatabase().exec("INSERT INTO Titles (Artist, Song, Bpm, FileName, CueStart, CueEnd, Dp02) "
                      "VALUES (?, 'Song', 120, ?, 1000, 2000, 1)",
                      {artist, path});
    return cnDatabase().lastInsertId();
  }
  static bool normalized(int64_t id) {
    // A NULL mark converts to 0 and so reads as not normalized.
    return cnDatabase().scalar("SELECT Normalized FROM Titles WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)}).toInt() != 0;
  }
  // The normaliser cannot be found on the PATH.
  void hideNormalizer() {
    savedPath = qgetenv("PATH");
    ::setenv("PATH", tvdtest::scratchDir("emptybin").toLocal8Bit().constData(), 1);
  }

  QString dir;
  QStringList errors;
  QByteArray savedPath;
};

TEST_F(NormalizeTest, AllTitlesChangesTheGainKeepsOurTagAndMarksOnlyWhatWorked) {
  const QString good = ingest::mp3At(dir + "/good.mp3");
  OwnTagRow row;
  row.Artist = "Tagged Artist";
  row.Song = "Tagged Song";
  row.Version = "Club";
  row.Genre = "Dance";
  row.Bpm = 123.4;
  row.CueStart = 1500;
  row.CueEnd = 2500;
  row.Dp = {true, false, true, false, true};
  // The comment carries the same cue range and Dp flags as the row, so the two sources that
  // writeOwnTag combines agree.
  ingest::writeOwnTag(good, row, CueDataText::fullForm(0, 0, 0, 1500, 2500, row.Dp));
  TagEditor before;
  before.readTags(good);
  const QList<UserTextItem> itemsBefore = before.userTextItems();
  // Makes sure the tag was really written; otherwise the comparison after the run could pass on
  // two empty lists.
  ASSERT_EQ(itemsBefore.size(), OwnTag::kItemCount);
  const QString commentBefore = before.comment();
  const double peakBefore = peak(good);

  const QString broken = dir + "/broken.mp3";
  // An MPEG frame header starts with a 0xFF byte. A file of nothing but 'x' holds none, so there
  // is no audio for mp3gain to work on.
  ingest::writeAllText(broken, QByteArray(4096, 'x'));
  const int64_t idGood = title(good, "Good");
  const int64_t idBroken = title(broken, "Broken");
  const int64_t idMissing = title(dir + "/gone.mp3", "Missing");

  ScriptedPrompts prompts;
  // Three titles are catalogued but the notice counts two: the title without a file is left out
  // before the run, and of the good and the broken file one fails. The question about marking
  // still follows, because one file succeeded.
  prompts.expect(kAskAll, vbYes).expect("1 of 2 audio file(s) could not be normalized.", vbOK).expect(kMark, vbYes);
  subNormalizeAllTitles();
  EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();

  EXPECT_TRUE(normalized(idGood));
  EXPECT_FALSE(normalized(idBroken));
  EXPECT_FALSE(normalized(idMissing));
  const double peakAfter = peak(good);
  // The lower bound also rules out the -1 that peak returns when it finds no value.
  EXPECT_GT(peakBefore, 0.3);
  // mp3gain works in steps of 1.5 dB. One step down leaves about 0.84 of the peak and two leave
  // about 0.71, so a factor of 0.8 asks for at least two steps.
  EXPECT_LT(peakAfter, peakBefore * 0.8) << "the gain was not lowered";

  TagEditor after;
  after.readTags(good);
  EXPECT_EQ(after.userTextItems(), itemsBefore);
  EXPECT_TRUE(OwnTag::hasMarker(after));
  EXPECT_EQ(after.comment(), commentBefore);
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);  // all titles shown afterwards
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

  // The next run finds the normalised title done and retries the others.
  ScriptedPrompts again;
  // The good title is now marked and skipped, and the missing file is left out again, so only the
  // broken one remains: 1 of 1. Nothing succeeded, so no question about marking is scripted.
  again.expect(kAskAll, vbYes).expect("1 of 1 audio file(s) could not be normalized.", vbOK);
  subNormalizeAllTitles();
  EXPECT_EQ(again.remaining(), 0) << again.texts().join("|").toStdString();
}

TEST_F(NormalizeTest, TagsWrittenByOtherProgramsSurvive) {
  const QString path = ingest::mp3At(dir + "/outside.mp3");
  // The tag is written and listed by mid3v2 rather than by TagEditor, so the comparison does not
  // rest on the program's own reading of tags.
  ingest::toolOutput("mid3v2", {"--artist=Outside Artist", "--song=Outside Song", "--album=Outside Album",
                                "--TXXX=Mood:calm", "--comment=Eng:remark", path});
  const QString before = ingest::toolOutput("mid3v2", {"-l", path});
  ASSERT_TRUE(before.contains("Outside Artist"));
  const int64_t id = title(path, "Outside");
  ScriptedPrompts prompts;
  prompts.expect(kAskAll, vbYes).expect(kMark, vbYes);
  subNormalizeAllTitles();
  EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
  EXPECT_TRUE(normalized(id));
  // Every ID3v2 frame is as it was; mp3gain keeps its data in an APE tag of its own.
  EXPECT_EQ(ingest::toolOutput("mid3v2", {"-l", path}), before);
}

TEST_F(NormalizeTest, OnlyMissingFilesAskNothingAndMarkNothing) {
  const int64_t id = title(dir + "/gone.mp3", "Missing");
  ScriptedPrompts prompts;
  // A title whose file is absent is not counted as a failure. With no file left to process, the
  // run ends with this notice and never reaches the question about marking.
  prompts.expect(kAskAll, vbYes).expect(kNone, vbOK);
  subNormalizeAllTitles();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_FALSE(normalized(id));
}

TEST_F(NormalizeTest, EverythingDoneAlready) {
  const int64_t id = title(ingest::mp3At(dir + "/a.mp3"), "A");
  // The file exists and only the mark keeps it out of the run, which is why the notice differs
  // from kNone.
  cnDatabase().exec("UPDATE Titles SET Normalized = 1");
  ScriptedPrompts prompts;
  prompts.expect(kAskAll, vbYes).expect("All titles have already been normalized!", vbOK);
  subNormalizeAllTitles();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_TRUE(normalized(id));
}

TEST_F(NormalizeTest, AMissingNormalizerIsReportedAndNothingIsMarked) {
  const int64_t id = title(ingest::mp3At(dir + "/a.mp3"), "A");
  // Called after mp3At, which may need sox from the PATH to make its master file.
  hideNormalizer();
  {
    ScriptedPrompts prompts;
    prompts.expect(kAskAll, vbYes).expect(kMissing, vbOK);
    subNormalizeAllTitles();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  // The second command works on the grid's selection, so the grid is filled and given a current
  // row first.
  subShowAllTitles();
  frmMain::get().grdTitles->setRow(1);
  {
    ScriptedPrompts prompts;
    prompts.expect(kAskSelected, vbYes).expect(kMissing, vbOK);
    subNormalizeMultiTitles();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_FALSE(normalized(id));
}

TEST_F(NormalizeTest, SelectedTitlesAreNormalizedAndTheGridGoesToTheFirst) {
  const int64_t a = title(ingest::mp3At(dir + "/a.mp3"), "A");
  const int64_t b = title(ingest::mp3At(dir + "/b.mp3"), "B");
  const int64_t c = title(dir + "/c-missing.mp3", "C");
  const int64_t d = title(ingest::mp3At(dir + "/d.mp3"), "D");
  subShowAllTitles();
  DataGrid* g = frmMain::get().grdTitles;
  g->setRow(2);  // B, then C (missing file) and D added to the selection
  // Grid rows count from 1 and model rows from 0, so grid row 3 is model row 2.
  for (int r : {3, 4})
    g->selectionModel()->select(g->model()->index(r - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Makes row 4 current while the three rows stay selected, as the next check confirms. The
  // current row is then no longer the first selected one, so ending on row 2 shows that the
  // command moved it.
  g->setRow(4, true);
  ASSERT_EQ(g->SelectedRows(), 3);
  ScriptedPrompts prompts;
  // No failure notice is scripted: the missing file of C is passed over silently, and B and D both
  // succeed.
  prompts.expect(kAskSelected, vbYes).expect(kMark, vbYes);
  subNormalizeMultiTitles();
  EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
  EXPECT_FALSE(normalized(a));
  EXPECT_TRUE(normalized(b));
  EXPECT_FALSE(normalized(c));  // its file was not there: not marked
  EXPECT_TRUE(normalized(d));
  EXPECT_EQ(g->Row(), 2);
}

TEST_F(NormalizeTest, SelectedFilesAllMissing) {
  const int64_t c = title(dir + "/c-missing.mp3", "C");
  subShowAllTitles();
  frmMain::get().grdTitles->setRow(1);
  ScriptedPrompts prompts;
  // As with all titles, a selection without a single existing file ends in the notice and marks
  // nothing.
  prompts.expect(kAskSelected, vbYes).expect(kNone, vbOK);
  subNormalizeMultiTitles();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_FALSE(normalized(c));
}

TEST_F(NormalizeTest, RefusedWhileADeckPlaysOrAnsweredNo) {
  const int64_t id = title(ingest::mp3At(dir + "/a.mp3"), "A");
  subShowAllTitles();
  frmMain::get().grdTitles->setRow(1);
  {
    ScriptedPrompts prompts;
    // The flag lives in shared state, so it is put back by hand before the next block runs.
    pv().Player[1].Playing = kTrue;
    subNormalizeAllTitles();
    subNormalizeMultiTitles();
    pv().Player[1].Playing = kFalse;
    // Both commands return before asking anything, so the script has seen no prompt at all.
    EXPECT_TRUE(prompts.seen().isEmpty());
  }
  {
    ScriptedPrompts prompts;
    prompts.expect(kAskAll, vbNo).expect(kAskSelected, vbNo);
    subNormalizeAllTitles();
    subNormalizeMultiTitles();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  {
    // Normalised, then No to marking.
    ScriptedPrompts prompts;
    // Being asked about marking shows that the file was processed. After No, the title stays
    // unmarked although its gain has changed.
    prompts.expect(kAskAll, vbYes).expect(kMark, vbNo);
    subNormalizeAllTitles();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_FALSE(normalized(id));
}

// Runs Normalizer directly, with no window or catalogue. One bad file must not cost the good files
// in its batch their success.
TEST(NormalizerBatches, AFailedBatchIsSortedOutFileByFile) {
  tvdtest::resetHome();
  const QString dir = tvdtest::scratchDir("batches");
  QVector<NormalizeItem> items;
  for (int i = 0; i < 5; ++i) items.append({i + 1, ingest::mp3At(dir + QString("/%1.mp3").arg(i))});
  ingest::writeAllText(dir + "/bad.mp3", QByteArray(1000, 'z'));
  // Inserted at index 2, the bad file gives the order 1, 2, 99, 3, 4, 5. With batches of four, it
  // falls in the first one together with 1, 2 and 3.
  items.insert(2, NormalizeItem{99, dir + "/bad.mp3"});
  QVector<int> progress;
  Normalizer n({}, {}, [&](int done, int) { progress << done; });
  const NormalizeOutcome o = n.run(items, 4);
  EXPECT_EQ(o.succeeded, (QVector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(o.failed, (QVector<int64_t>{99}));
  // Progress counts files finished: 0 at the start, 4 after the first batch and 6 after the
  // second, which holds only two. Sorting out the failed batch adds no reports of its own.
  EXPECT_EQ(progress, (QVector<int>{0, 4, 6}));
  EXPECT_FALSE(o.programMissing);
  // In mp3gain, -r applies the track gain and -k lowers it where the audio would clip.
  EXPECT_EQ(Normalizer::arguments({"/x/a.mp3"}), (QStringList{"-r", "-k", "/x/a.mp3"}));
}

TEST(NormalizerBatches, CancelStopsBetweenBatches) {
  tvdtest::resetHome();
  const QString dir = tvdtest::scratchDir("cancel");
  QVector<NormalizeItem> items;
  for (int i = 0; i < 3; ++i) items.append({i + 1, ingest::mp3At(dir + QString("/%1.mp3").arg(i))});
  int batches = 0;
  // The report with done at 0 comes before any work and is not counted. With one file per batch,
  // the first finished file raises batches to 1 and the cancel check then returns true, so files 2
  // and 3 are never reported as succeeded.
  Normalizer n({}, [&] { return batches >= 1; }, [&](int done, int) { if (done > 0) ++batches; });
  const NormalizeOutcome o = n.run(items, 1);
  EXPECT_TRUE(o.cancelled);
  EXPECT_EQ(o.succeeded, (QVector<int64_t>{1}));
}

// Gives the resets a suite name of their own on the same fixture.
class ResetTest : public NormalizeTest {};

TEST_F(ResetTest, CatalogueWideResets) {
  // These paths need no files, because the resets are checked through the rows alone.
  title("/m/a.mp3", "A");
  title("/m/b.mp3", "B");
  auto count = [](const char* where) { return cnDatabase().scalar(QString("SELECT COUNT(*) FROM Titles WHERE ") + where).toInt(); };
  struct Case {
    void (*proc)();
    const char* question;
    const char* notice;  // nullptr: no notice follows
    const char* where;   // rows that hold afterwards on Yes
  };
  const Case cases[] = {
      {subMarkAllNormalized, "This will mark all titles in the database as having the volume NORMALIZED.  Continue?",
       "All titles have been marked as Normalized!", "Normalized = 1"},
      {subMarkAllNotNormalized, "This will mark all titles in the database as NOT having the volume NORMALIZED.  Continue?",
       "All titles have been marked as NOT Normalized!", "Normalized = 0"},
      {subResetAllCuePoints, "This will reset all AutoPlay CuePoints to ZERO.  Continue?",
       "All AutoPlay CuePoints have been reset to ZERO!", "CueStart = 0 AND CueEnd = 0"},
  };
  for (const Case& c : cases) {
    // Seeded again for every case, since the one before changed the rows. One title is marked and
    // one is not, so either marking command has a row to change. ID = 1 relies on the first insert
    // into a fresh catalogue getting that ID.
    cnDatabase().exec("UPDATE Titles SET Normalized = CASE WHEN ID = 1 THEN 1 ELSE 0 END, CueStart = 5, CueEnd = 6");
    {
      ScriptedPrompts prompts;
      prompts.expect(c.question, vbNo);
      c.proc();
      EXPECT_EQ(prompts.remaining(), 0);
      // After No, both seeded cue ranges and the single mark must still be there.
      EXPECT_EQ(count("CueStart = 5 AND CueEnd = 6"), 2);
      EXPECT_EQ(count("Normalized = 1"), 1);
    }
    ScriptedPrompts prompts;
    prompts.expect(c.question, vbYes);
    if (c.notice) prompts.expect(c.notice, vbOK);
    c.proc();
    EXPECT_EQ(prompts.remaining(), 0) << c.question;
    // The condition has to hold for both titles, not just for the one that needed changing.
    EXPECT_EQ(count(c.where), 2) << c.question;
  }
}

}  // namespace
