// Backups to CD: the new-add listing, the disc split over a catalogue of
// sparse files, the database disc, and the dialogs on a scripted recorder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include "platform/apperror.h"
#include "platform/catalogueconnection.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"
#include "writer/frmCDWriter.h"
#include "writer/frmDiscInfo.h"
#include "writer/frmErase.h"
#include "writer/frmNewAddList.h"
#include "writer/writerjobs.h"
#include "writerfixture.h"

using namespace writertest;
using tvd::burner::DiscWriter;
using tvdtest::ScriptedPrompts;

namespace {

// Decimal megabytes, so sizes add up in round numbers: 400 * MB + 249 * MB is exactly the
// 649,000,000 bytes that still count as one disc.
constexpr qint64 MB = 1000 * 1000;

// Gives each test its own catalogue, music folder and scripted recorder. Code that builds a
// DiscWriter itself gets the recorder through the factory, so a dialog can be tested without being
// handed one. Errors reported to the trap gather in errors, where a test can assert that there
// were none.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    // The trap captures this, so it has to be taken out again in TearDown before the fixture goes
    // away.
    tvd::setErrorTrap([this](const QString&, const QString& procedure, int32_t, const QString& description) {
      errors << procedure + ": " + description;
    });
    dbPath = tvdtest::scratchDir("backup-db") + "/TaVesk.db";
    tvd::createEmptyCatalogue(dbPath);
    // The path goes into the settings as well as the shared connection, so code that starts from
    // either one meets the same catalogue.
    tvd::saveSetting("Database", "MDB_Name", dbPath);
    tvd::catalogueConnection().open(dbPath);
    music = tvdtest::scratchDir("backup-music");
    auto backend = [] {
      auto b = std::make_unique<ScriptedBackend>();
      // Media is ready by default. A test that needs an empty or missing drive installs its own
      // factory before it builds the window.
      b->state.mediaReady = true;
      return std::unique_ptr<tvd::burner::BurnBackend>(std::move(b));
    };
    DiscWriter::setBackendFactory(backend);
  }
  // The connection, the factory and the trap are shared by the whole process. They are reset here
  // so that nothing set by one test is still in force in the next.
  void TearDown() override {
    tvd::catalogueConnection().close();
    DiscWriter::setBackendFactory({});
    tvd::setErrorTrap({});
  }
  // A title whose file is a sparse file of `bytes`, added on `date`.
  void addTitle(const QString& relPath, qint64 bytes, const QString& date = "2005-01-07 10:00:00") {
    const QString path = music + "/" + relPath;
    QDir().mkpath(QFileInfo(path).path());
    // A negative size means that no file is made, yet the row is still inserted: a title the
    // catalogue knows but the disk lacks. A failed assertion here leaves only addTitle, before the
    // insert.
    if (bytes >= 0) {
      ASSERT_TRUE(makeSparseFile(path, bytes));
    }
    // Artist and Song are the same for each title. The tests tell titles apart by path and select
    // them by date.
    tvd::catalogueConnection().exec("INSERT INTO Titles (Artist, Song, FileName, InsertedDate) VALUES ('a', 's', ?, ?)",
                                    {path, date});
  }
  QStringList imageRoot(DiscWriter& w) {
    QStringList names;
    for (const auto& item : w.image().list("\\")) names << item.name;
    return names;
  }
  QString dbPath, music;
  QStringList errors;
};

TEST_F(BackupTest, ListingBytesAndDiscCount) {
  addTitle("A/one.mp3", 400 * MB);
  addTitle("A/two.mp3", 249 * MB);
  addTitle("A/missing.mp3", -1);                                 // not on disk: neither listed nor counted
  addTitle("A/old.mp3", 5 * MB, "2005-01-06 23:59:59");          // before the start date
  tvd::writer::BackupRun run;
  run.dtmStartDate = QDate(2005, 1, 7);
  run.rsTemp = tvd::writer::titlesAddedSince(run.dtmStartDate);
  // Three of the four rows: the query goes by date alone, so the missing file is still among them.
  // It drops out later, when writeListing looks at the disk.
  ASSERT_EQ(run.rsTemp.size(), 3);
  const QString path = tvd::writer::newAddListingPath(run.dtmStartDate);
  // The file name pads month and day (01072005), while the heading inside the listing does not
  // (1/7/2005).
  EXPECT_EQ(QFileInfo(path).fileName(), "NewAddListing_01072005.txt");
  QList<int> progress;
  ASSERT_TRUE(run.writeListing(path, nullptr, [&](int p) { progress << p; }));
  // Progress is a running row number, not a percentage, and the missing title takes a step too.
  EXPECT_EQ(progress, (QList<int>{1, 2, 3}));
  QFile f(path);
  // Opened without text mode, so the CR LF line ends reach the comparison unchanged.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray expected = "Tarvo Audio Pro Newly Added Titles Listing\r\n"
                              "New Add Date: 1/7/2005\r\n"
                              "\r\n"
                              "(Print This Report In Landscape Mode)\r\n"
                              "\r\n"
                              "The Following Titles Need To Be Copied To CD For Distribution:\r\n" +
                              QByteArray(62, '-') + "\r\n\r\n" + (music + "/A/one.mp3\r\n").toUtf8() +
                              (music + "/A/two.mp3\r\n").toUtf8();
  EXPECT_EQ(f.readAll(), expected);
  // Exactly 649,000,000 bytes: one disc. One byte more: two.
  EXPECT_EQ(run.dblDiscs, 1);
  // The file grows on disk while rsTemp stays as it was. The second listing gives 2 because
  // writeListing measures the files afresh on each call and works the count out anew instead of
  // adding to the old one.
  ASSERT_TRUE(makeSparseFile(music + "/A/two.mp3", 249 * MB + 1));
  ASSERT_TRUE(run.writeListing(path, nullptr));
  EXPECT_EQ(run.dblDiscs, 2);
}

// Runs the disc loop by hand, as a caller has to: startDiscs once, then for each disc fillDisc on
// a new writer followed by discWritten, until atEnd.
TEST_F(BackupTest, DiscsSplitByFolderAndSize) {
  addTitle("A/a1.mp3", 300 * MB);
  addTitle("A/a2.mp3", 300 * MB);
  addTitle("A/a3.mp3", 300 * MB);  // no longer fits on disc 1
  addTitle("B/b1.mp3", 10 * MB);   // another folder: a disc of its own
  // The update file goes on each disc next to the titles. Where it does not exist, as in the tests
  // below, the image holds titles only.
  tvd::Paths::ensureDir(QFileInfo(tvd::writer::dbUpdateFile()).path());
  ASSERT_TRUE(makeFile(tvd::writer::dbUpdateFile(), "update\n"));
  tvd::writer::BackupRun run;
  run.dtmStartDate = QDate(2005, 1, 7);
  run.rsTemp = tvd::writer::titlesAddedSince(run.dtmStartDate);
  ASSERT_TRUE(run.writeListing(tvd::writer::newAddListingPath(run.dtmStartDate), nullptr));
  // The count comes from the bytes alone: 910 MB at 649 MB a disc rounds up to 2. The loop below
  // fills 3, because a change of folder also starts a new disc.
  EXPECT_EQ(run.dblDiscs, 2);
  run.startDiscs();
  QList<QStringList> discs;
  int fullDiscs = 0;
  while (!run.atEnd()) {
    // A new writer for each disc starts with an empty image, so nothing is carried over from the
    // disc before.
    DiscWriter w(std::make_unique<ScriptedBackend>());
    run.fillDisc(w);
    discs << imageRoot(w);
    EXPECT_LE(DiscWriter::BlocksToBytes(w.ImageSizeBlocks(), 1), tvd::writer::kBackupDiscBytes);
    // A disc that ended inside a folder is full: its next title would not fit.
    if (!run.atEnd() && QFileInfo(run.rsTemp[run.position]).path() == QFileInfo(run.rsTemp[run.position - 1]).path()) {
      // Adds the waiting title on trial, to show that size ended the disc and not some other rule.
      // The writer is thrown away at the end of this pass, so the run itself is not disturbed.
      ASSERT_TRUE(w.AddFile("\\next", run.rsTemp[run.position]));
      EXPECT_GT(DiscWriter::BlocksToBytes(w.ImageSizeBlocks(), 1), tvd::writer::kBackupDiscBytes);
      ++fullDiscs;
    }
    run.discWritten();
  }
  EXPECT_EQ(discs, (QList<QStringList>{{"DBUpdate.txt", "a1.mp3", "a2.mp3"},
                                       {"DBUpdate.txt", "a3.mp3"},
                                       {"DBUpdate.txt", "b1.mp3"}}));
  // The number starts at 1 and goes up with each discWritten, so after three discs it stands one
  // past the last.
  EXPECT_EQ(run.intCurrentDisk, 4);
  // Shows that the trial above really ran. Only disc 1 stopped inside a folder; disc 2 ended at
  // the change from A to B and disc 3 at the last title.
  EXPECT_EQ(fullDiscs, 1);
}

TEST_F(BackupTest, TitleLargerThanADiscIsSkippedAndListed) {
  addTitle("A/huge.wav", 700 * MB);
  addTitle("A/small.mp3", 5 * MB);
  tvd::writer::BackupRun run;
  run.dtmStartDate = QDate(2005, 1, 7);
  run.rsTemp = tvd::writer::titlesAddedSince(run.dtmStartDate);
  const QString path = tvd::writer::newAddListingPath(run.dtmStartDate);
  ASSERT_TRUE(run.writeListing(path, nullptr));
  // The 700 MB title is left out of the count. Had it been included, 705 MB would have made 2
  // discs.
  EXPECT_EQ(run.dblDiscs, 1);
  run.startDiscs();
  DiscWriter w(std::make_unique<ScriptedBackend>());
  run.fillDisc(w);
  EXPECT_EQ(imageRoot(w), QStringList{"small.mp3"});
  EXPECT_EQ(run.skippedThisDisc, QStringList{music + "/A/huge.wav"});
  // The skipped title is passed over as well as left out. If the position stayed on it, a loop
  // waiting for atEnd would not finish.
  EXPECT_TRUE(run.atEnd());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The skipped titles form a section at the very end of the listing, so only the tail of the file
  // is compared.
  EXPECT_TRUE(f.readAll().endsWith(("\r\nThe Following Titles Are Larger Than One CD And Were Not Backed Up:\r\n" +
                                    music + "/A/huge.wav\r\n")
                                       .toUtf8()));
}

TEST_F(BackupTest, DiscNotWrittenIsOfferedAgain) {
  addTitle("A/a1.mp3", 300 * MB);
  addTitle("A/a2.mp3", 300 * MB);
  addTitle("A/a3.mp3", 300 * MB);
  tvd::writer::BackupRun run;
  // No listing is written here: filling discs needs only rsTemp and startDiscs.
  run.rsTemp = tvd::writer::titlesAddedSince(QDate(2005, 1, 1));
  run.startDiscs();
  {
    DiscWriter w(std::make_unique<ScriptedBackend>());
    run.fillDisc(w);
  }
  // Takes the place of discWritten when a disc failed. The position goes back from a3 to the first
  // title of this disc, and the disc number stays the same.
  run.discNotWritten();
  EXPECT_EQ(run.position, 0);
  EXPECT_EQ(run.intCurrentDisk, 1);
  // The second attempt needs a writer of its own, since the first one's image already holds these
  // titles.
  DiscWriter w(std::make_unique<ScriptedBackend>());
  run.fillDisc(w);
  EXPECT_EQ(imageRoot(w), (QStringList{"a1.mp3", "a2.mp3"}));
}

// Runs the same loop through the dialog. The three titles come to 900 MB, so 2 discs are
// announced, and the split by folder gives 2 as well.
TEST_F(BackupTest, NewAddListDialogRunsDiscLoop) {
  addTitle("A/a1.mp3", 300 * MB);
  addTitle("A/a2.mp3", 300 * MB);
  addTitle("B/b1.mp3", 300 * MB);
  int shown = 0;
  QStringList captions;
  // This hook and the next one stand in for the viewer and the modal window, which would otherwise
  // hold up the test.
  frmNewAddList::openListing = [](const QString&) {};
  frmNewAddList::showWriter = [&](frmCDWriter& w) {
    ++shown;
    captions << w.windowTitle();
    // The first disc is closed without writing, the others are written.
    w.blnDiscWritten = shown > 1;
  };
  ScriptedPrompts prompts;
  prompts.expect("View new add listing?", tvd::vbNo)
      .expect("2 discs will be required.")
      .expect("Insert disc #1, or click CANCEL to quit", tvd::vbOK)
      .expect("Insert disc #2, or click CANCEL to quit", tvd::vbOK);
  frmNewAddList dlg;
  ASSERT_TRUE(dlg.Form_Load());
  EXPECT_EQ(dlg.dtpStartDate->date(), QDate(2005, 1, 7));
  dlg.btnStart_Click();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(captions.value(0), " Tarvo CD Writer  (Disc 1 of 2)    (Backup Audio Files To CD)");
  EXPECT_EQ(captions.value(1), " Tarvo CD Writer  (Disc 1 of 2)    (Backup Audio Files To CD)");
  EXPECT_EQ(captions.value(2), " Tarvo CD Writer  (Disc 2 of 2)    (Backup Audio Files To CD)");
  // An error caught by the trap would not stop the dialog from returning, so it has to be looked
  // for here.
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  // The hook above refers to local variables of this test, so the usual one is put back before
  // they go out of scope.
  frmNewAddList::showWriter = [](frmCDWriter& w) { w.exec(); };
}

TEST_F(BackupTest, NoDiscsEndTheRunAndEmptyCatalogueCloses) {
  addTitle("A/gone.mp3", -1);
  int shown = 0;
  frmNewAddList::showWriter = [&](frmCDWriter&) { ++shown; };
  frmNewAddList::openListing = [](const QString&) {};
  {
    ScriptedPrompts prompts;
    // The only title has no file, so there is nothing to copy: the count is 0 and the run ends
    // before a writer window is shown.
    prompts.expect("View new add listing?", tvd::vbNo).expect("0 discs will be required.");
    frmNewAddList dlg;
    ASSERT_TRUE(dlg.Form_Load());
    dlg.btnStart_Click();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_EQ(shown, 0);
  {
    ScriptedPrompts prompts;
    prompts.expect("No Titles have been added since 1/8/2005.");
    frmNewAddList dlg;
    // One day after the only title was added, so the query finds nothing although the catalogue is
    // not empty.
    dlg.dtpStartDate->setDate(QDate(2005, 1, 8));
    dlg.btnStart_Click();
  }
  tvd::catalogueConnection().exec("DELETE FROM Titles");
  ScriptedPrompts prompts;
  prompts.expect("No titles are currently on file in this database!");
  frmNewAddList dlg;
  // With no titles at all the form refuses to load, which tells the caller not to show it.
  EXPECT_FALSE(dlg.Form_Load());
  frmNewAddList::showWriter = [](frmCDWriter& w) { w.exec(); };
}

TEST_F(BackupTest, DatabaseDiscHoldsOneSnapshotAtRoot) {
  addTitle("A/a1.mp3", 1 * MB);
  // Set before the window is built, because the constructor already chooses the title and fills
  // the image by it.
  frmCDWriter::blnBackupDatabaseOnly = true;
  frmCDWriter w;
  EXPECT_EQ(w.windowTitle(), " Tarvo CD Writer  (Disc 1 of 1)   (Backup Tarvo Vesk Didu Version System Database)");
  EXPECT_EQ(imageRoot(*w.CDWriterXP1), QStringList{"TaVesk.db"});
  EXPECT_EQ(w.CDWriterXP1->ImageFileCount(), 1);
  // The snapshot is a complete catalogue.
  const QString snapshot = w.CDWriterXP1->image().sourceOf("\\TaVesk.db");
  ASSERT_FALSE(snapshot.isEmpty());
  // Opened through a Database of its own, so the count comes from the snapshot and not from the
  // live catalogue behind the shared connection.
  tvd::Database copy;
  copy.open(snapshot);
  EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM Titles").toInt(), 1);
  EXPECT_EQ(w.txtVolIdentifier->text(), "New Disc");
}

// The writer window on a scripted recorder.
class WriterWindowTest : public BackupTest {};

TEST_F(WriterWindowTest, NoRecorderAndWriteRefusals) {
  DiscWriter::setBackendFactory([] {
    auto b = std::make_unique<ScriptedBackend>();
    b->driveList.clear();
    return std::unique_ptr<tvd::burner::BurnBackend>(std::move(b));
  });
  frmCDWriter::blnBackupDatabaseOnly = true;
  ScriptedPrompts prompts;
  // Queued before the window exists, since the message appears while it is being constructed.
  prompts.expect("There are no compatible CDR drives reported.\nSome older CDR drives are not currently supported.");
  frmCDWriter w;
  // -1 stands for no recorder. Writing and importing both stop at it with the same message.
  EXPECT_EQ(w.intDeviceIndex, -1);
  EXPECT_EQ(w.cboDevices->count(), 0);
  prompts.expect("A drive is not selected or does not exist.");
  w.cmdWriteDisc_Click();
  prompts.expect("A drive is not selected or does not exist.");
  w.mnuCDRecorderImportPreviousSession_Click();
  EXPECT_EQ(prompts.remaining(), 0);
}

TEST_F(WriterWindowTest, SpeedsMediaAndImageEditing) {
  // The window's writer owns the backend. This pointer is filled in while the window is built and
  // is good only as long as the window lives.
  ScriptedBackend* backend = nullptr;
  DiscWriter::setBackendFactory([&] {
    auto b = std::make_unique<ScriptedBackend>();
    b->maxSpeed = 10;
    b->state.mediaReady = false;
    backend = b.get();
    return std::unique_ptr<tvd::burner::BurnBackend>(std::move(b));
  });
  frmCDWriter::blnBackupDatabaseOnly = true;
  frmCDWriter w;
  ASSERT_TRUE(backend);
  EXPECT_EQ(w.intDeviceIndex, 0);
  QStringList speeds;
  for (int i = 0; i < w.cboWriteSpeed->count(); ++i) speeds << w.cboWriteSpeed->itemText(i);
  // The list starts at the drive's maximum and ends at 1x. The top entry is also the speed passed
  // to the recorder at once, as the next check shows.
  EXPECT_EQ(speeds, (QStringList{"10x", "6x", "2x", "1x"}));
  EXPECT_TRUE(backend->calls.contains("speed 10"));
  EXPECT_TRUE(w.chkUseBurnProof->isEnabled());
  EXPECT_FALSE(w.chkUseBurnProof->isChecked());

  ScriptedPrompts prompts;
  prompts.expect("Please Insert Writable Media before continuing!");
  w.cmdWriteDisc_Click();

  // Editing the volume identifier renames the root node at once.
  w.txtVolIdentifier->setText("Party Mix");
  EXPECT_EQ(w.tvwDirectories->topLevelItem(0)->text(0), "Party Mix");

  // A drop while a sub-folder is selected lands inside it; text drops change nothing.
  const QString src = tvdtest::scratchDir("drop");
  QDir().mkpath(src + "/Set");
  makeFile(src + "/Set/x.mp3", "x");
  makeFile(src + "/y.mp3", "y");
  QMimeData text;
  text.setText("not files");
  w.subAddDroppedItems(&text);
  // Still just the database file: the dropped text added nothing.
  EXPECT_EQ(w.CDWriterXP1->ImageFileCount(), 1);  // the database
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(src + "/Set")});
  w.subAddDroppedItems(&files);
  // Nodes are looked up by their path in the image, which is why a rename must update the key as
  // well as the label.
  QTreeWidgetItem* set = w.nodeByKey("\\Set");
  ASSERT_TRUE(set);
  w.tvwDirectories->setCurrentItem(set);
  files.setUrls({QUrl::fromLocalFile(src + "/y.mp3")});
  w.subAddDroppedItems(&files);
  EXPECT_TRUE(w.CDWriterXP1->image().exists("\\Set\\y.mp3"));
  EXPECT_EQ(w.lvwImageFiles->topLevelItemCount(), 2);
  // The database, x.mp3 and y.mp3 make three files. The root is not counted as a directory.
  EXPECT_EQ(w.panelText(1), "Files: 3");
  EXPECT_EQ(w.panelText(2), "Directories: 1");

  // Renaming: root refused, bad names refused, good name taken.
  w.tvwDirectories->setCurrentItem(w.tvwDirectories->topLevelItem(0));
  prompts.expect("Root directory can not be renamed.");
  w.mnuFileRenameDir_Click();
  prompts.expect("Item Name violates Joliet naming rules (64 Char Max).");
  // 65 characters, one over the limit. The node keeps its old text, so tree and image still agree.
  w.tvwDirectories_AfterLabelEdit(set, QString(65, 'n'));
  EXPECT_EQ(set->text(0), "Set");
  w.tvwDirectories_AfterLabelEdit(set, "Set Two");
  EXPECT_TRUE(w.CDWriterXP1->image().exists("\\Set Two\\x.mp3"));
  // The stored key follows the rename. With the old path left in it, later work on this node would
  // look for a folder the image no longer has.
  EXPECT_EQ(set->data(0, Qt::UserRole + 1).toString(), "\\Set Two");
  w.tvwDirectories->setCurrentItem(nullptr);
  w.lvwImageFiles->setCurrentItem(nullptr);
  prompts.expect("No Item Selected.");
  w.mnuFileRemoveFile_Click();
  EXPECT_EQ(prompts.remaining(), 0);
  // Clearing takes the database out of the image too, and leaves only the root node in the tree.
  w.mnuFileClear_Click();
  EXPECT_EQ(w.CDWriterXP1->ImageFileCount(), 0);
  EXPECT_EQ(w.tvwDirectories->topLevelItemCount(), 1);
}

TEST_F(WriterWindowTest, IgnoresEndsOfOperationsItDidNotStart) {
  frmCDWriter::blnBackupDatabaseOnly = true;
  frmCDWriter w;
  ScriptedPrompts prompts;  // no "Database backup complete!" may appear
  EndWatcher end(*w.CDWriterXP1);
  // Started on the writer directly, not by a command of the window. It ends with the same
  // OperationComplete as a write, so the window has to remember whether it started the operation
  // before it reports a backup.
  ASSERT_TRUE(w.CDWriterXP1->CloseSession(false));
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(end.ends, QStringList{"OperationComplete"});
  EXPECT_FALSE(w.blnDiscWritten);
  EXPECT_TRUE(w.blnControlsEnabled);
}

TEST_F(WriterWindowTest, DiscInfoShowsCodesAndCloses) {
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend* b = backend.get();
  DiscWriter writer(std::move(backend));
  ASSERT_TRUE(writer.SelectDevice(0));
  {
    ScriptedPrompts prompts;
    prompts.expect("No Media Loaded...Cannot Get Disc Info!");
    frmDiscInfo dlg;
    // The dialog lives on the stack, so Qt must not delete it when it closes.
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);
    dlg.ShowDiscInfo(&writer, nullptr);
    EXPECT_TRUE(dlg.unloaded);
  }
  // 1 shows as an open disc, 16 as CDI, 2 is the session count, the next 1 an incomplete last
  // session, and 1234 the free blocks.
  b->state = {true, 1, 16, 2, 1, 1234, true};
  frmDiscInfo dlg;
  dlg.setAttribute(Qt::WA_DeleteOnClose, false);
  dlg.ShowDiscInfo(&writer, nullptr);
  EXPECT_EQ(dlg.lblValueSessions->text(), "2");
  EXPECT_EQ(dlg.lblValueFreeSpaceBlocks->text(), "1234");
  EXPECT_EQ(dlg.lblValueDiscStatus->text(), "Disc Open");
  EXPECT_EQ(dlg.lblValueDiscType->text(), "CDI");
  EXPECT_EQ(dlg.lblValueLastSessionStatus->text(), "Incomplete Session");
  EXPECT_TRUE(dlg.cmdCloseDisc->isEnabled());
  EXPECT_TRUE(dlg.cmdCloseSession->isEnabled());

  // Closing: refused to unload meanwhile, then idle with the new state.
  EndWatcher end(writer);
  dlg.cmdCloseSession_Click();
  EXPECT_TRUE(dlg.blnClosing);
  EXPECT_FALSE(dlg.unloadDialog());
  // Changed while the close is still running, because the dialog reads the disc again at the end.
  // The last session goes from 1 to 3, which shows as closed and turns off the close button.
  b->state = {true, 1, 7, 2, 3, 1000, true};  // type 7 is unlisted: the label stays
  ScriptedPrompts prompts;
  prompts.expect("Session/Disc Closed Successful!");
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(dlg.lblStatus->text(), "Closing Successful!!");
  EXPECT_EQ(dlg.lblValueLastSessionStatus->text(), "Closed Session");
  EXPECT_EQ(dlg.lblValueDiscType->text(), "CDI");
  EXPECT_FALSE(dlg.cmdCloseDisc->isEnabled());
  EXPECT_TRUE(dlg.cmdOK->isEnabled());
  EXPECT_FALSE(dlg.blnClosing);

  // A close that does not start, then a device error while closing.
  b->closeStarts = false;
  prompts.expect("Error attempting to Close Disc!");
  dlg.cmdCloseDisc_Click();
  EXPECT_TRUE(dlg.cmdOK->isEnabled());
  b->closeStarts = true;
  b->nextOutcome = {tvd::burner::BurnOutcome::Failed, 3, 1042, "close failed"};
  // The watcher is used a second time, so the end of the first close is removed from its list.
  end.ends.clear();
  prompts.expect("Error closing Session/Disc #1042");
  dlg.cmdCloseSession_Click();
  ASSERT_TRUE(end.wait());
  // A device error while closing unloads this dialog, whereas the erase dialog stays open after
  // one.
  EXPECT_TRUE(dlg.unloaded);
  EXPECT_EQ(prompts.remaining(), 0);
}

// Goes through the checks in the order the dialog makes them: the drive, then the disc, then the
// start of the erase. Failing any of the three unloads the dialog.
TEST_F(WriterWindowTest, EraseDialogPaths) {
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend* b = backend.get();
  DiscWriter writer(std::move(backend));
  ASSERT_TRUE(writer.SelectDevice(0));
  ScriptedPrompts prompts;
  {
    b->rewritableDrive = false;
    prompts.expect("Selected drive does not support Re-Writable discs.");
    frmErase dlg;
    dlg.ShowErase(&writer, false);
    dlg.cmdErase_Click();
    EXPECT_TRUE(dlg.unloaded);
  }
  {
    b->rewritableDrive = true;
    b->state.rewritable = false;
    prompts.expect("Disc is not a Re-Writable disc.");
    frmErase dlg;
    dlg.ShowErase(&writer, false);
    dlg.cmdErase_Click();
    EXPECT_TRUE(dlg.unloaded);
  }
  b->state.rewritable = true;
  {
    b->eraseStarts = false;
    prompts.expect("Error Erasing Disc!!!");
    frmErase dlg;
    dlg.ShowErase(&writer, false);
    dlg.cmdErase_Click();
    EXPECT_TRUE(dlg.unloaded);
    b->eraseStarts = true;
  }
  {
    // A device error leaves the dialog open and idle.
    frmErase dlg;
    dlg.ShowErase(&writer, false);
    dlg.chkQuikErase->setChecked(false);
    b->nextOutcome = {tvd::burner::BurnOutcome::Failed, 3, 1036, "no"};
    EndWatcher end(writer);
    prompts.expect("The disc could not be erased (1036).");
    dlg.cmdErase_Click();
    // One step of the operation, enough to see the dialog busy before the end arrives.
    writer.pump();
    EXPECT_TRUE(dlg.blnErasing);
    EXPECT_FALSE(dlg.cmdErase->isEnabled());
    EXPECT_FALSE(dlg.unloadDialog());  // an erase cannot be cancelled
    ASSERT_TRUE(end.wait());
    EXPECT_FALSE(dlg.unloaded);
    EXPECT_FALSE(dlg.blnErasing);
    EXPECT_TRUE(dlg.cmdErase->isEnabled());
    // Then a good quick erase unloads it.
    b->nextOutcome = {};
    end.ends.clear();
    dlg.chkQuikErase->setChecked(true);
    prompts.expect("Erase Completed!!!");
    dlg.cmdErase_Click();
    ASSERT_TRUE(end.wait());
    EXPECT_EQ(dlg.lblStatus->text(), "Erase operation complete!!!");
    EXPECT_TRUE(dlg.unloaded);
  }
  EXPECT_EQ(prompts.remaining(), 0);
  // The first two refusals never reach the recorder. The first entry is the erase that would not
  // start, and it shows that quick is the default; then come the failed full erase and the good
  // quick one.
  EXPECT_EQ(b->calls.filter("erase"), (QStringList{"erase quick", "erase full", "erase quick"}));
}

}  // namespace

namespace {

TEST_F(WriterWindowTest, DatabaseBackupWrittenToFileDrive) {
  addTitle("A/a1.mp3", 1 * MB);
  const QString target = tvdtest::scratchDir("db-disc") + "/backup.iso";
  // The real libburn backend with a file as its drive, so the finished disc can be read back and
  // checked.
  DiscWriter::setBackendFactory([target] {
    return std::unique_ptr<tvd::burner::BurnBackend>(
        std::make_unique<tvd::burner::LibburnBackend>(QStringList{target}, false));
  });
  frmCDWriter::blnBackupDatabaseOnly = true;
  frmCDWriter w;
  EXPECT_EQ(w.cboDevices->itemText(0), "stdio:" + target + ": File Image");
  // A file drive has no speeds to offer and no burn proof, so the speed box shows Default and the
  // check box is disabled.
  EXPECT_EQ(w.cboWriteSpeed->itemText(0), "Default");
  EXPECT_FALSE(w.chkUseBurnProof->isEnabled());
  w.txtVolIdentifier->setText("DB Backup");
  ScriptedPrompts prompts;
  prompts.expect("Database backup complete!");
  EndWatcher end(*w.CDWriterXP1);
  w.cmdWriteDisc_Click();
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(end.ends, QStringList{"OperationComplete"});
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(w.panelText(0), "Writing Complete!");
  EXPECT_TRUE(w.blnDiscWritten);
  EXPECT_TRUE(w.blnControlsEnabled);
  EXPECT_EQ(isoTree(target), (QStringList{"/", "/TaVesk.db"}));
  EXPECT_EQ(isoVolumeId(target), "DB Backup");
}

}  // namespace

namespace {

using tvd::burner::BurnStatus;

// Builds one progress report for writeScript. Bytes are given per track, and the buffers are
// percentages: 1000 of 2000 blocks of 2048 bytes shows as 50.
BurnStatus writing(int track, qint64 trackBytes, qint64 written, int driveBuffer, int readBuffer) {
  BurnStatus s;
  s.phase = BurnStatus::Writing;
  s.track = track;
  s.trackBytes = trackBytes;
  s.bytesWritten = written;
  s.driveBuffer = driveBuffer;
  s.readBuffer = readBuffer;
  return s;
}

// Adds a recorder whose writes start and follow a script. The backend pointer is set each time a
// window is built, so a test must build the window before it sets the script.
class WriteRoadTest : public BackupTest {
 protected:
  void SetUp() override {
    // Runs first because it installs a factory of its own, which the one below then replaces.
    BackupTest::SetUp();
    DiscWriter::setBackendFactory([this] {
      auto b = std::make_unique<ScriptedBackend>();
      b->state.mediaReady = true;
      b->writeStarts = true;
      backend = b.get();
      return std::unique_ptr<tvd::burner::BurnBackend>(std::move(b));
    });
    frmCDWriter::blnBackupDatabaseOnly = true;
  }
  ScriptedBackend* backend = nullptr;
};

TEST_F(WriteRoadTest, ProgressDisplayAndCompletion) {
  frmCDWriter w;
  ASSERT_TRUE(backend);
  backend->writeScript = {writing(1, 2000 * 2048, 1000 * 2048, 7, 100)};
  // With automatic polling off the write moves only when pump is called, so the window can be
  // checked between steps.
  w.CDWriterXP1->setAutoPoll(false);
  w.chkTestWrite->setChecked(false);
  w.chkFinalizeDisc->setChecked(false);
  w.chkUseBurnProof->setChecked(true);
  QStringList panels;
  ScriptedPrompts prompts;
  prompts.expect("Database backup complete!");
  w.cmdWriteDisc_Click();
  EXPECT_TRUE(w.blnControlsEnabled);  // idle until the write reports back
  w.CDWriterXP1->pump();              // preparing, then half of track 1
  EXPECT_FALSE(w.blnControlsEnabled);
  EXPECT_TRUE(w.cmdCancel->isEnabled());
  EXPECT_FALSE(w.cmdWriteDisc->isEnabled());
  // The image is written as a single track here, so track and total progress agree.
  EXPECT_EQ(w.prgTrackProgress->value(), 50);
  EXPECT_EQ(w.prgTotalProgress->value(), 50);
  EXPECT_EQ(w.panelText(0), "Writing Track #01... ");
  EXPECT_EQ(w.lblDriveBuffer->text(), "Drive Buffer: 07 %");
  EXPECT_EQ(w.lblReadBuffer->text(), "Read Buffer:  100 %");
  w.CDWriterXP1->pump();  // the end
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(w.panelText(0), "Writing Complete!");
  EXPECT_EQ(w.prgTrackProgress->value(), 0);  // ready for the next write
  EXPECT_EQ(w.prgTotalProgress->value(), 0);
  EXPECT_TRUE(w.blnControlsEnabled);
  EXPECT_TRUE(w.blnDiscWritten);
  EXPECT_FALSE(backend->lastSettings.finalize);
  EXPECT_TRUE(backend->lastSettings.burnProof);
  EXPECT_TRUE(backend->calls.contains("eject"));  // a real write ejects
}

TEST_F(WriteRoadTest, TestWriteKeepsDiscAndCountsAsNotWritten) {
  frmCDWriter w;
  w.chkTestWrite->setChecked(true);
  ScriptedPrompts prompts;
  prompts.expect("Test write complete! Nothing was written to the disc, and no backup was made.");
  EndWatcher end(*w.CDWriterXP1);
  w.cmdWriteDisc_Click();
  ASSERT_TRUE(end.wait());
  EXPECT_TRUE(backend->lastSettings.testWrite);
  EXPECT_FALSE(backend->calls.contains("eject"));
  // A test write leaves the flag false, so a backup run would offer the same disc again instead of
  // moving on.
  EXPECT_FALSE(w.blnDiscWritten);
}

TEST_F(WriteRoadTest, CancelErrorsAndRefusedStarts) {
  frmCDWriter w;
  ScriptedPrompts prompts;  // a cancel shows no box
  w.CDWriterXP1->setAutoPoll(false);
  // Two reports, so the write is still under way after the first pump and there is something left
  // to cancel.
  backend->writeScript = {writing(1, 100, 10, 0, 0), writing(1, 100, 20, 0, 0)};
  w.cmdWriteDisc_Click();
  w.CDWriterXP1->pump();
  EXPECT_FALSE(w.close());  // no close while busy
  w.cmdCancel_Click();
  w.CDWriterXP1->pump();
  EXPECT_EQ(w.panelText(0), "Writing Cancelled......");
  EXPECT_TRUE(w.blnControlsEnabled);

  // Drops the reports left from the cancelled write, so that this one goes straight to its
  // failure.
  backend->writeScript.clear();
  backend->nextOutcome = {tvd::burner::BurnOutcome::Failed, 3, 1051, "Medium not writable"};
  prompts.expect("An unknown device error has occurred (1051).\r\nExtended Error Data - Medium not writable");
  w.cmdWriteDisc_Click();
  w.CDWriterXP1->pump();
  w.CDWriterXP1->pump();
  EXPECT_EQ(w.panelText(0), "A write error occurred..");
  EXPECT_TRUE(w.blnControlsEnabled);

  backend->writeStarts = false;
  prompts.expect("Disc Write could not be started.");
  // The refusal is reported inside the click itself, so no pump is needed.
  w.cmdWriteDisc_Click();
  EXPECT_TRUE(w.blnControlsEnabled);
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_FALSE(w.blnDiscWritten);
}

TEST_F(WriteRoadTest, IsoFilesThroughTheWindow) {
  frmCDWriter w;
  const QString dir = tvdtest::scratchDir("window-iso");
  QString chosen;
  QStringList titles;
  // The chooser is shared by all windows, and the replacement refers to local variables, so the
  // old one is kept and put back at the end.
  const auto savedChooser = frmCDWriter::isoFileChooser;
  frmCDWriter::isoFileChooser = [&](QWidget*, bool, const QString& title) {
    titles << title;
    return chosen;
  };
  ScriptedPrompts prompts;
  // A cancelled dialog does nothing.
  w.mnuFileSaveImageAsISO_Click();
  w.mnuFileWriteDiscFromISO_Click();
  EXPECT_TRUE(w.blnControlsEnabled);
  EXPECT_EQ(titles, (QStringList{"Save as ISO File", "Write ISO File"}));

  chosen = dir + "/Test.iso";
  w.txtVolIdentifier->setText("Saved Disc");
  prompts.expect("ISO File Created successfully!");
  w.mnuFileSaveImageAsISO_Click();
  // Saving is finished when the click returns, so the file can be read at once. Writing an ISO to
  // disc runs on, and needs the watcher below.
  EXPECT_EQ(isoTree(chosen), (QStringList{"/", "/TaVesk.db"}));
  EXPECT_EQ(isoVolumeId(chosen), "Saved Disc");
  EXPECT_TRUE(w.blnControlsEnabled);

  // The folder does not exist, so the file can be neither created now nor read by the write that
  // follows.
  chosen = dir + "/no folder/Test.iso";
  prompts.expect("Error creating ISO File.");
  w.mnuFileSaveImageAsISO_Click();
  EXPECT_TRUE(w.blnControlsEnabled);

  prompts.expect("Error Writing ISO File.");
  w.mnuFileWriteDiscFromISO_Click();
  EXPECT_TRUE(w.blnControlsEnabled);

  chosen = dir + "/Test.iso";
  prompts.expect("Writing complete! The disc holds no backup.");
  EndWatcher end(*w.CDWriterXP1);
  w.mnuFileWriteDiscFromISO_Click();
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(prompts.remaining(), 0);

  // The recorder cannot import: the two-line failure.
  prompts.expect("Previous Session could not be imported\nOnly ISO/Joliet tracks (Mode1) can be imported.");
  w.mnuCDRecorderImportPreviousSession_Click();
  // The drive is asked again at each click, so taking the disc out between two clicks is enough to
  // change the answer.
  backend->state.mediaReady = false;
  prompts.expect("Please Insert a disc before continuing!");
  w.mnuCDRecorderImportPreviousSession_Click();
  EXPECT_EQ(prompts.remaining(), 0);
  frmCDWriter::isoFileChooser = savedChooser;
}

}  // namespace
