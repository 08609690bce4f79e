// The CD writer window on file drives, driven as a person drives it: the
// Write Disc button, the File and CD-Recorder menu items, the label editor
// opened by the menu and committed by keys. What reaches the drive file is
// read back with xorriso.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/burn/burnheaders.h"
#include "platform/burn/dataimage.h"
#include "platform/catalogueconnection.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"
#include "writer/frmCDWriter.h"
#include "writer/frmNewAddList.h"
#include "writerfixture.h"

using namespace writertest;
using tvd::burner::DiscWriter;
using tvdtest::ScriptedPrompts;

namespace {

QAction* menuAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Extracts the whole image into a folder with xorriso.
bool extractImage(const QString& iso, const QString& into) {
  QDir(into).removeRecursively();
  QProcess p;
  p.start("xorriso", {"-osirrox", "on", "-indev", iso, "-extract", "/", into});
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

// A source file spoilt after it was put in the image: how, and a name for it.
struct Spoilt {
  const char* name;
  std::function<void(const QString&)> spoil;
};

void removeFile(const QString& p) { QFile::remove(p); }

void turnIntoFolder(const QString& p) {
  QFile::remove(p);
  QDir().mkpath(p);
}

class WriterRoadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    dbPath = tvdtest::scratchDir("roads-db") + "/TaVesk.db";
    tvd::createEmptyCatalogue(dbPath);
    tvd::saveSetting("Database", "MDB_Name", dbPath);
    tvd::catalogueConnection().open(dbPath);
    drive = tvdtest::scratchDir("roads-drive") + "/disc.iso";
    src = tvdtest::scratchDir("roads-src");
    useFileDrive();
    frmCDWriter::blnBackupDatabaseOnly = true;
  }
  void TearDown() override {
    tvd::catalogueConnection().close();
    DiscWriter::setBackendFactory({});
  }
  void useFileDrive() {
    const QString target = drive;
    DiscWriter::setBackendFactory([target] {
      return std::unique_ptr<tvd::burner::BurnBackend>(
          std::make_unique<tvd::burner::LibburnBackend>(QStringList{target}, false));
    });
  }
  void drop(frmCDWriter& w, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    w.subAddDroppedItems(&data);
  }
  // Clicks Write Disc and waits for the end of the write.
  QStringList writeThroughButton(frmCDWriter& w) {
    EndWatcher end(*w.CDWriterXP1);
    QTest::mouseClick(w.cmdWriteDisc, Qt::LeftButton);
    if (w.blnControlsEnabled && end.ends.isEmpty() && !w.CDWriterXP1->busy()) return {};
    end.wait();
    return end.ends;
  }
  QString dbPath, drive, src;
};

// A file that went away, turned into a folder or changed its size after it
// was put in the image: the write does not start, names the file and leaves
// the drive as it was; the ISO save does the same and leaves no file.
TEST_F(WriterRoadsTest, UnreadableSourceFailsTheWriteAndNamesTheFile) {
  const QList<Spoilt> cases = {
      {"vanished", removeFile},
      {"now a folder", turnIntoFolder},
      {"shortened", [](const QString& p) { QFile(p).resize(1000); }},
  };
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(makeFile(drive, QByteArray(40000, 'D')));  // what the drive held before
    const QString file = src + "/" + c.name + ".mp3";
    QDir(file).removeRecursively();
    ASSERT_TRUE(makeFile(file, QByteArray(300000, 'm')));
    frmCDWriter w;
    drop(w, {file});
    c.spoil(file);
    ScriptedPrompts prompts;
    prompts.expect("Disc Write could not be started.\nError reading file: " + file, tvd::vbOK);
    QStringList ends = writeThroughButton(w);
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(readAll(drive), QByteArray(40000, 'D'));
    EXPECT_FALSE(w.blnDiscWritten);
    EXPECT_TRUE(w.blnControlsEnabled);

    const QString iso = src + "/saved.iso";
    const auto saved = frmCDWriter::isoFileChooser;
    frmCDWriter::isoFileChooser = [&](QWidget*, bool, const QString&) { return iso; };
    prompts.expect("Error creating ISO File.\nError reading file: " + file);
    menuAction(w.mnuFile, "&Save Image as ISO File...")->trigger();
    frmCDWriter::isoFileChooser = saved;
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_FALSE(QFile::exists(iso));
    EXPECT_FALSE(QFile::exists(iso + ".part"));
  }
}

// Past the check, a file that cannot be read while the image is made, or
// that changed its size since it was added, stops the image instead of
// turning into zeros or a cut file, and the failure names it. The file read
// before it does not make a half image appear either.
TEST_F(WriterRoadsTest, ImageStreamStopsAtAFileItCannotRead) {
  const QList<Spoilt> cases = {
      {"vanished", removeFile},
      {"shortened", [](const QString& p) { QFile(p).resize(1500000); }},
      {"grown",
       [](const QString& p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::Append));
         f.write("more");
       }},
      {"now a folder", turnIntoFolder},
      // Opened without waiting for a writer that never comes.
      {"now a FIFO",
       [](const QString& p) {
         QFile::remove(p);
         ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
       }},
  };
  const QString kept = src + "/kept.mp3";
  ASSERT_TRUE(makeFile(kept, QByteArray(3 * 1024 * 1024 + 5, 'k')));
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = src + "/" + c.name + ".mp3";
    QDir(file).removeRecursively();
    QFile::remove(file);
    ASSERT_TRUE(makeFile(file, QByteArray(2500000, 'g')));
    tvd::burner::DataImage image;
    ASSERT_TRUE(image.addFile("\\kept.mp3", kept, nullptr, nullptr));
    ASSERT_TRUE(image.addFile("\\spoilt.mp3", file, nullptr, nullptr));
    c.spoil(file);
    QString error;
    burn_source* source = image.createSource({}, &error);
    ASSERT_TRUE(source);
    const QString out = src + "/stream.iso";
    EXPECT_FALSE(tvd::burner::writeSourceToFile(source, out, {}, {}, &error));
    burn_source_free(source);
    EXPECT_EQ(error, "Error reading file: " + file);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(out + ".part"));
    QFile::remove(file);
    QDir(file).removeRecursively();
  }
}

// Files are read in large blocks: every size around the sector and the
// block boundaries, an empty file, a hard link and nested folders come back
// from the saved image byte for byte, with their dates and permissions.
TEST_F(WriterRoadsTest, SavedImageHoldsEveryFileByteForByte) {
  const QString tree = src + "/tree";
  QDir(tree).removeRecursively();
  struct Entry {
    const char* path;
    qint64 bytes;
    QFileDevice::Permissions permissions;
  };
  const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const QList<Entry> entries = {
      {"empty.mp3", 0, rw},
      {"one byte.mp3", 1, rw | QFileDevice::ReadGroup},
      {"sector less one.mp3", 2047, rw},
      {"sector.mp3", 2048, rw | QFileDevice::ReadOther},
      {"sector and one.mp3", 2049, rw},
      {"Folder/block less one.mp3", 1024 * 1024 - 1, rw},
      {"Folder/block.mp3", 1024 * 1024, rw},
      {"Folder/block and one.mp3", 1024 * 1024 + 1, rw},
      {"Folder/Deeper/odd.mp3", 3 * 1024 * 1024 + 777, rw | QFileDevice::ReadGroup | QFileDevice::ReadOther},
  };
  uint32_t seed = 12345;
  qint64 mtime = 1100000000;
  for (const Entry& e : entries) {
    const QString path = tree + "/" + e.path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes(static_cast<int>(e.bytes), Qt::Uninitialized);
    for (char& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<char>(seed >> 24);
    }
    ASSERT_TRUE(makeFile(path, bytes));
    QFile f(path);
    ASSERT_TRUE(f.setPermissions(e.permissions));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(mtime += 86400), QFileDevice::FileModificationTime));
  }
  ASSERT_EQ(::link(QFile::encodeName(tree + "/sector.mp3").constData(),
                   QFile::encodeName(tree + "/Folder/link to sector.mp3").constData()),
            0);

  DiscWriter w(std::make_unique<ScriptedBackend>());
  w.ClearImage();
  ASSERT_TRUE(w.AddFolder("\\", tree));
  const QString iso = src + "/bytes.iso";
  ASSERT_TRUE(w.SaveImageAsIso(iso));
  EXPECT_EQ(QFileInfo(iso).size(), w.ImageSizeBlocks() * 2048);
  const QString out = tvdtest::scratchDir("roads-bytes");
  ASSERT_TRUE(extractImage(iso, out));
  QStringList paths;
  for (const Entry& e : entries) paths << e.path;
  paths << "Folder/link to sector.mp3";
  for (const QString& p : paths) {
    SCOPED_TRACE(qPrintable(p));
    const QFileInfo original(tree + "/" + p), copy(out + "/" + p);
    ASSERT_TRUE(copy.exists());
    EXPECT_TRUE(readAll(copy.filePath()) == readAll(original.filePath()));
    EXPECT_EQ(copy.size(), original.size());
    EXPECT_EQ(copy.lastModified(), original.lastModified());
    EXPECT_EQ(copy.permissions(), original.permissions());
  }
}

// A disk that fills up while the ISO file is written: the save says so with
// the file's name and leaves neither the file nor a part of it.
TEST_F(WriterRoadsTest, IsoSaveOnAFullDiskSaysSoAndLeavesNothing) {
  const QString file = src + "/big.mp3";
  ASSERT_TRUE(makeFile(file, QByteArray(6 * 1024 * 1024, 'b')));
  frmCDWriter w;
  drop(w, {file});
  const QString iso = src + "/full.iso";
  const auto saved = frmCDWriter::isoFileChooser;
  frmCDWriter::isoFileChooser = [&](QWidget*, bool, const QString&) { return iso; };
  ScriptedPrompts prompts;
  prompts.expect("Error creating ISO File.\nThe disk is full: " + iso);
  {
    // A file-size limit fails the write as a full disk does.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 2 * 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    menuAction(w.mnuFile, "&Save Image as ISO File...")->trigger();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
  }
  frmCDWriter::isoFileChooser = saved;
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_FALSE(QFile::exists(iso));
  EXPECT_FALSE(QFile::exists(iso + ".part"));
  EXPECT_TRUE(w.blnControlsEnabled);
}

// The drive's last session is imported and written back to the same file
// drive with one file more: every imported file keeps its bytes.
TEST_F(WriterRoadsTest, SameDriveImportKeepsTheImportedFiles) {
  QStringList firstFiles;
  for (int i = 0; i < 4; ++i) {
    const QString f = QString("%1/first %2.mp3").arg(src).arg(i);
    ASSERT_TRUE(makeFile(f, QByteArray(70000 + i * 3001, char('a' + i))));
    firstFiles << f;
  }
  {
    frmCDWriter w;
    w.CDWriterXP1->ClearImage();
    drop(w, firstFiles);
    w.txtVolIdentifier->setText("First");
    ScriptedPrompts prompts;
    prompts.expect("Writing complete! The disc holds no backup.");
    EXPECT_EQ(writeThroughButton(w), QStringList{"OperationComplete"});
  }
  const QString later = src + "/later.mp3";
  ASSERT_TRUE(makeFile(later, QByteArray(90000, 'z')));
  {
    frmCDWriter w;
    ScriptedPrompts prompts;
    menuAction(w.mnuCDRecorder, "Import Previous Session")->trigger();
    EXPECT_EQ(w.txtVolIdentifier->text(), "First");
    EXPECT_EQ(w.CDWriterXP1->ImageFileCount(), 5);  // the four and the database
    drop(w, {later});
    prompts.expect("Database backup complete!");
    EXPECT_EQ(writeThroughButton(w), QStringList{"OperationComplete"});
    EXPECT_EQ(prompts.remaining(), 0);
  }
  const QString out = tvdtest::scratchDir("roads-extract");
  ASSERT_TRUE(extractImage(drive, out));
  for (const QString& f : firstFiles) EXPECT_EQ(readAll(out + "/" + QFileInfo(f).fileName()), readAll(f)) << qPrintable(f);
  EXPECT_EQ(readAll(out + "/later.mp3"), readAll(later));
  EXPECT_EQ(readAll(out + "/TaVesk.db").left(16), QByteArray("SQLite format 3\0", 16));

  // The backup file renamed from the File menu is still the backup.
  frmCDWriter w;
  w.lvwImageFiles->setCurrentItem(w.lvwImageFiles->topLevelItem(0));
  menuAction(w.mnuFile, "Rename File")->trigger();
  auto* editor = w.lvwImageFiles->viewport()->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  editor->selectAll();
  QTest::keyClicks(editor, "Catalogue.db");
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_TRUE(w.CDWriterXP1->image().exists("\\Catalogue.db"));
  ScriptedPrompts prompts;
  prompts.expect("Database backup complete!");
  EXPECT_EQ(writeThroughButton(w), QStringList{"OperationComplete"});
  EXPECT_EQ(prompts.remaining(), 0);
}

// "Database backup complete!" only for a real write of the image the backup
// filled.
TEST_F(WriterRoadsTest, BackupMessageOnlyForARealBackup) {
  struct Case {
    const char* name;
    bool testWrite;
    bool clearImage;
    QString message;
    bool written;
  };
  const QList<Case> cases = {
      {"backup", false, false, "Database backup complete!", true},
      {"test write", true, false, "Test write complete! Nothing was written to the disc, and no backup was made.", false},
      {"other image", false, true, "Writing complete! The disc holds no backup.", false},
  };
  const QString other = src + "/other.mp3";
  ASSERT_TRUE(makeFile(other, QByteArray(5000, 'o')));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(drive);
    frmCDWriter w;
    if (c.clearImage) {
      menuAction(w.mnuFile, "Clear All Items")->trigger();
      drop(w, {other});
    }
    w.chkTestWrite->setChecked(c.testWrite);
    ScriptedPrompts prompts;
    prompts.expect(c.message);
    EXPECT_EQ(writeThroughButton(w), QStringList{"OperationComplete"});
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(w.blnDiscWritten, c.written);
  }
}

// File -> Rename File and Rename Directory open the label editor; the name
// typed and committed with Enter reaches the image and the ISO file, after
// the naming rules.
TEST_F(WriterRoadsTest, RenameThroughTheMenuReachesTheImage) {
  QDir().mkpath(src + "/Set");
  ASSERT_TRUE(makeFile(src + "/Set/old name.mp3", QByteArray(4000, 'x')));
  frmCDWriter w;
  w.CDWriterXP1->ClearImage();
  drop(w, {src + "/Set"});
  QTreeWidgetItem* set = w.nodeByKey("\\Set");
  ASSERT_TRUE(set);
  w.tvwDirectories->setCurrentItem(set);
  w.subRefreshImageView();
  ASSERT_EQ(w.lvwImageFiles->topLevelItemCount(), 1);
  QTreeWidgetItem* row = w.lvwImageFiles->topLevelItem(0);
  w.lvwImageFiles->setCurrentItem(row);

  auto renameWith = [&](QTreeWidget* view, const char* menuText, const QString& typed) {
    menuAction(w.mnuFile, menuText)->trigger();
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    if (!editor) return false;
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
  };

  ScriptedPrompts prompts;
  // Joliet on: 65 characters refused, the old name stays in the list and the image.
  prompts.expect("Item Name violates Joliet naming rules (64 Char Max).");
  ASSERT_TRUE(renameWith(w.lvwImageFiles, "Rename File", QString(65, 'j')));
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_TRUE(w.CDWriterXP1->image().exists("\\Set\\old name.mp3"));
  ASSERT_EQ(w.lvwImageFiles->topLevelItemCount(), 1);
  EXPECT_EQ(w.lvwImageFiles->topLevelItem(0)->text(0), "old name.mp3");

  w.lvwImageFiles->setCurrentItem(w.lvwImageFiles->topLevelItem(0));
  ASSERT_TRUE(renameWith(w.lvwImageFiles, "Rename File", "new name.mp3"));
  EXPECT_TRUE(w.CDWriterXP1->image().exists("\\Set\\new name.mp3"));
  EXPECT_FALSE(w.CDWriterXP1->image().exists("\\Set\\old name.mp3"));
  EXPECT_EQ(w.lvwImageFiles->topLevelItem(0)->text(0), "new name.mp3");

  // Joliet off, level 2: 32 characters refused, then a folder name taken.
  w.chkUseJoliet->setChecked(false);
  w.tvwDirectories->setCurrentItem(w.nodeByKey("\\Set"));
  prompts.expect("Item Name violates ISO9660 Level 2 naming rules (31 Char Max).");
  ASSERT_TRUE(renameWith(w.tvwDirectories, "Rename Directory", QString(32, 'd')));
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_TRUE(w.CDWriterXP1->image().exists("\\Set"));
  EXPECT_EQ(w.nodeByKey("\\Set")->text(0), "Set");
  ASSERT_TRUE(renameWith(w.tvwDirectories, "Rename Directory", "Party"));
  EXPECT_TRUE(w.CDWriterXP1->image().exists("\\Party\\new name.mp3"));
  ASSERT_TRUE(w.nodeByKey("\\Party"));
  EXPECT_EQ(w.nodeByKey("\\Party")->text(0), "Party");

  // The ISO file holds the new names.
  w.chkUseJoliet->setChecked(true);
  const QString iso = src + "/renamed.iso";
  const auto saved = frmCDWriter::isoFileChooser;
  frmCDWriter::isoFileChooser = [&](QWidget*, bool, const QString&) { return iso; };
  prompts.expect("ISO File Created successfully!");
  menuAction(w.mnuFile, "&Save Image as ISO File...")->trigger();
  frmCDWriter::isoFileChooser = saved;
  EXPECT_EQ(jolietTree(iso), (QStringList{"/", "/Party", "/Party/new name.mp3"}));
  EXPECT_EQ(prompts.remaining(), 0);
}

}  // namespace

namespace {

// Both backups open the writer ready and wait: nothing reaches the drive
// until Write Disc is pressed, here with Enter on the focused button.
TEST_F(WriterRoadsTest, BackupRoadsWriteNothingUntilWriteDisc) {
  const QByteArray before(40000, 'D');  // the medium's earlier backup
  ASSERT_TRUE(makeFile(drive, before));
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };

  // The database backup: the window shows, the drive keeps its bytes.
  {
    frmCDWriter w;
    w.show();
    settle();
    EXPECT_FALSE(w.CDWriterXP1->busy());
    EXPECT_EQ(readAll(drive), before);
    EXPECT_EQ(w.focusWidget(), w.cmdWriteDisc);
    EXPECT_TRUE(w.cmdWriteDisc->isDefault());
    EXPECT_TRUE(w.panelText(0).endsWith("Press Write Disc to write to stdio:" + drive)) << qPrintable(w.panelText(0));
    ScriptedPrompts prompts;
    prompts.expect("Database backup complete!");
    EndWatcher end(*w.CDWriterXP1);
    QTest::keyClick(&w, Qt::Key_Return);
    ASSERT_TRUE(end.wait());
    EXPECT_EQ(end.ends, QStringList{"OperationComplete"});
    EXPECT_EQ(isoTree(drive), (QStringList{"/", "/TaVesk.db"}));
  }

  // The audio backup, one window per disc, closed without a press.
  ASSERT_TRUE(makeFile(drive, before));
  const QString song = src + "/A/a1.mp3";
  QDir().mkpath(src + "/A");
  ASSERT_TRUE(makeFile(song, QByteArray(5000, 's')));
  tvd::catalogueConnection().exec(
      "INSERT INTO Titles (Artist, Song, FileName, InsertedDate) VALUES ('a', 's', ?, '2005-01-07 10:00:00')", {song});
  int shown = 0;
  const auto savedShow = frmNewAddList::showWriter;
  const auto savedOpen = frmNewAddList::openListing;
  frmNewAddList::openListing = [](const QString&) {};
  frmNewAddList::showWriter = [&](frmCDWriter& w) {
    ++shown;
    w.show();
    settle();
    EXPECT_FALSE(w.CDWriterXP1->busy());
    EXPECT_EQ(w.focusWidget(), w.cmdWriteDisc);
    w.close();
  };
  {
    ScriptedPrompts prompts;
    prompts.expect("View new add listing?", tvd::vbNo)
        .expect("1 discs will be required.")
        .expect("Insert disc #1, or click CANCEL to quit", tvd::vbCancel);
    frmNewAddList dlg;
    ASSERT_TRUE(dlg.Form_Load());
    dlg.btnStart_Click();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  frmNewAddList::showWriter = savedShow;
  frmNewAddList::openListing = savedOpen;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(readAll(drive), before);
}

// An image larger than the medium's free space is refused with both sizes,
// before the recorder is touched; so is an ISO file larger than it.
TEST_F(WriterRoadsTest, ImageLargerThanTheMediumIsRefused) {
  ScriptedBackend* backend = nullptr;
  DiscWriter::setBackendFactory([&backend] {
    auto b = std::make_unique<ScriptedBackend>();
    b->state.mediaReady = true;
    b->state.freeBlocks = 100;  // 204,800 bytes
    b->writeStarts = true;
    backend = b.get();
    return std::unique_ptr<tvd::burner::BurnBackend>(std::move(b));
  });
  const QString big = src + "/big.mp3";
  ASSERT_TRUE(makeSparseFile(big, 600 * 1000 * 1000));
  frmCDWriter w;
  ASSERT_TRUE(backend);
  w.CDWriterXP1->ClearImage();
  drop(w, {big});
  const int64_t blocks = w.CDWriterXP1->ImageSizeBlocks();
  ASSERT_GT(blocks, 292968);
  const QLocale c(QLocale::English, QLocale::UnitedStates);
  const QString sizes = QString("the image needs %1 MB (%2 blocks), the disc has 0.20 MB (100 blocks) free. "
                                "Nothing was written.")
                            .arg(c.toString(blocks * 2048 / 1e6, 'f', 2), c.toString(qint64(blocks)));
  ScriptedPrompts prompts;
  prompts.expect("Disc Write could not be started.\nThe image does not fit on the disc: " + sizes);
  EXPECT_TRUE(writeThroughButton(w).isEmpty());
  EXPECT_FALSE(backend->calls.contains("write"));
  EXPECT_TRUE(w.blnControlsEnabled);
  EXPECT_FALSE(w.blnDiscWritten);

  // Exactly the free space fits.
  const QString iso = src + "/image.iso";
  ASSERT_TRUE(makeSparseFile(iso, 100 * 2048));
  const auto saved = frmCDWriter::isoFileChooser;
  frmCDWriter::isoFileChooser = [&](QWidget*, bool, const QString&) { return iso; };
  EndWatcher isoEnd(*w.CDWriterXP1);
  EXPECT_TRUE(w.CDWriterXP1->WriteIsoFile(iso));
  EXPECT_TRUE(isoEnd.wait());
  EXPECT_EQ(backend->calls.filter("write").size(), 1);
  // One byte more does not.
  ASSERT_TRUE(makeSparseFile(iso, 100 * 2048 + 1));
  prompts.expect(
      "Error Writing ISO File.\nThe image does not fit on the disc: the image needs 0.21 MB (101 blocks), the disc "
      "has 0.20 MB (100 blocks) free. Nothing was written.");
  menuAction(w.mnuFile, "&Write Disc from ISO File...")->trigger();
  frmCDWriter::isoFileChooser = saved;
  EXPECT_EQ(backend->calls.filter("write").size(), 1);
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_TRUE(w.blnControlsEnabled);
}

// A dropped file whose name a file of the imported session has: the user is
// asked, and only OK replaces it; the disc written then holds that choice.
TEST_F(WriterRoadsTest, ReplacingAnImportedFileIsAsked) {
  const QString first = src + "/first/song.mp3", second = src + "/second/song.mp3";
  QDir().mkpath(src + "/first");
  QDir().mkpath(src + "/second");
  ASSERT_TRUE(makeFile(first, QByteArray(70000, 'a')));
  ASSERT_TRUE(makeFile(second, QByteArray(50000, 'b')));
  struct Case {
    const char* name;
    int answer;
    QString kept;
  };
  for (const Case& c : {Case{"OK", tvd::vbOK, second}, Case{"Cancel", tvd::vbCancel, first}}) {
    SCOPED_TRACE(c.name);
    QFile::remove(drive);
    {
      frmCDWriter w;
      w.CDWriterXP1->ClearImage();
      drop(w, {first});
      ScriptedPrompts prompts;
      prompts.expect("Writing complete! The disc holds no backup.");
      ASSERT_EQ(writeThroughButton(w), QStringList{"OperationComplete"});
    }
    frmCDWriter w;
    w.CDWriterXP1->ClearImage();
    ScriptedPrompts prompts;
    menuAction(w.mnuCDRecorder, "Import Previous Session")->trigger();
    ASSERT_TRUE(w.CDWriterXP1->image().isImportedFile("\\song.mp3"));
    prompts.expect("Imported file from the last session on this disc: \n\\song.mp3\nWould you like to replace it with: \n" +
                       second + " ?",
                   c.answer);
    drop(w, {second});
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(w.CDWriterXP1->image().isImportedFile("\\song.mp3"), c.answer == tvd::vbCancel);
    prompts.expect("Writing complete! The disc holds no backup.");
    ASSERT_EQ(writeThroughButton(w), QStringList{"OperationComplete"});
    const QString out = tvdtest::scratchDir(QString("replace-%1").arg(c.name));
    ASSERT_TRUE(extractImage(drive, out));
    EXPECT_EQ(readAll(out + "/song.mp3"), readAll(c.kept));
  }
}

// The drives that stand in for discs, written into the settings file by
// hand: a quoted list and one drive per key both give every drive.
TEST_F(WriterRoadsTest, FileDrivesFromTheSettingsFile) {
  const QString a = src + "/a.iso", b = src + "/b.iso", c = src + "/c.iso";
  QFile ini(tvd::settingsFile(tvd::kAppTarvoVesk));
  ASSERT_TRUE(ini.open(QIODevice::Append));
  ini.write(("\r\n[CDWriter]\r\nScanDrives=0\r\nStdioDrives=\"" + a + ";" + b + "\"\r\nStdioDrive1=" + c +
             "\r\nStdioDrive2=" + a + "\r\n")
                .toUtf8());
  ini.close();
  EXPECT_EQ(DiscWriter::stdioDriveFiles(), (QStringList{a, b, c}));
  DiscWriter::setBackendFactory({});
  frmCDWriter w;
  ASSERT_EQ(w.cboDevices->count(), 3);
  EXPECT_EQ(w.cboDevices->itemText(1), "stdio:" + b + ": File Image");
}

// The volume name is cut to the 32 bytes the disc holds, never inside a character.
TEST_F(WriterRoadsTest, VolumeNameIsCutBetweenCharacters) {
  using tvd::burner::DataImage;
  EXPECT_EQ(DataImage::utf8Prefix("New Disc", 32), QByteArray("New Disc"));
  EXPECT_EQ(DataImage::utf8Prefix(QString(40, 'x'), 32), QByteArray(32, 'x'));
  // 31 ASCII letters and an ä (2 bytes): the ä does not fit.
  EXPECT_EQ(DataImage::utf8Prefix(QString(31, 'x') + QString::fromUtf8("ä"), 32), QByteArray(31, 'x'));
  const QString name = QString::fromUtf8("Ääniä ja öitä — kesä 2026 ♪♪");
  const QByteArray cut = DataImage::utf8Prefix(name, 32);
  EXPECT_LE(cut.size(), 32);
  EXPECT_TRUE(name.startsWith(QString::fromUtf8(cut)));
  EXPECT_EQ(QString::fromUtf8(cut).toUtf8(), cut);  // whole characters only

  // 31 letters and an ä: the whole text fits the box, not the disc.
  frmCDWriter w;
  w.txtVolIdentifier->setText("Summer Party Backup 2026 Disc 0" + QString::fromUtf8("ä"));
  const QString iso = src + "/named.iso";
  const auto saved = frmCDWriter::isoFileChooser;
  frmCDWriter::isoFileChooser = [&](QWidget*, bool, const QString&) { return iso; };
  ScriptedPrompts prompts;
  prompts.expect("ISO File Created successfully!");
  menuAction(w.mnuFile, "&Save Image as ISO File...")->trigger();
  frmCDWriter::isoFileChooser = saved;
  const QString read = isoVolumeId(iso);
  EXPECT_EQ(read, "Summer Party Backup 2026 Disc 0");
}

}  // namespace
