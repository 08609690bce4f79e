// The disc writer on libburn "stdio:" drives: images written into files and
// read back with xorriso, ISO files, the session import and cancelling.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "platform/burn/discwriter.h"
#include "platform/paths.h"
#include "support/testenv.h"
#include "writerfixture.h"

using tvd::burner::DiscWriter;
using tvd::burner::LibburnBackend;
using namespace writertest;

namespace {

// The list holds one path, so the target file is device 0 of the writer. The caller still has to
// select it before writing or importing.
std::unique_ptr<DiscWriter> writerOnFile(const QString& path) {
  auto w = std::make_unique<DiscWriter>(std::make_unique<LibburnBackend>(QStringList{path}, false));
  return w;
}

// A small source tree: a folder with a sub-folder, a link and a FIFO.
QString makeSourceTree(const QString& root) {
  // This one call makes Album and Disc 2 together, and it has to come first because makeFile opens
  // files but creates no folders.
  QDir().mkpath(root + "/Album/Disc 2");
  makeFile(root + "/Album/01 Intro.mp3", QByteArray(5000, 'a'));
  makeFile(root + "/Album/Disc 2/02 Song.mp3", QByteArray(70000, 'b'));
  // The link and the FIFO below are bait: tests that add Album expect neither in the image, so
  // their trees hold two files from it.
  QFile::link(root + "/Album/01 Intro.mp3", root + "/Album/link.mp3");
  ::mkfifo(QFile::encodeName(root + "/Album/pipe").constData(), 0600);
  makeFile(root + "/notes.txt", "liner notes\n");
  return root;
}

// Works on the image in memory only: no device is selected and nothing is written. The lambdas log
// the signals, so the test checks return values, counts and events against each other.
TEST(DiscWriterImage, KeysEventsAndViews) {
  const QString dir = tvdtest::scratchDir("img-keys");
  makeSourceTree(dir);
  DiscWriter w(std::make_unique<ScriptedBackend>());
  QStringList added, removed, renamed;
  QObject::connect(&w, &DiscWriter::ItemAdded, [&](const QString& p, const QString& k, const QString&, bool d) {
    added << (d ? "D " : "F ") + p + " " + k;
  });
  QObject::connect(&w, &DiscWriter::ItemRemoved, [&](const QString& k, const QString&, bool) { removed << k; });
  QObject::connect(&w, &DiscWriter::ItemRenamed,
                   [&](const QString& o, const QString& n, bool) { renamed << o + " -> " + n; });
  int cleared = 0;
  QObject::connect(&w, &DiscWriter::ImageCleared, [&] { ++cleared; });

  w.ClearImage();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(w.VolumeIdentifier(), "New Disc");
  // A source ending in "*.*" still takes the whole folder, Disc 2 included. The stdio tests pass
  // the same folder without the pattern.
  ASSERT_TRUE(w.AddFolder("\\Album", dir + "/Album/*.*"));
  ASSERT_TRUE(w.AddFile("\\notes.txt", dir + "/notes.txt"));
  ASSERT_TRUE(w.AddFile("DBUpdate.txt", dir + "/notes.txt"));  // no leading "\": the root
  // The link and the FIFO are left out.
  EXPECT_EQ(added, (QStringList{"D \\ \\Album", "F \\Album \\Album\\01 Intro.mp3", "D \\Album \\Album\\Disc 2",
                                "F \\Album\\Disc 2 \\Album\\Disc 2\\02 Song.mp3", "F \\ \\notes.txt",
                                "F \\ \\DBUpdate.txt"}));
  // The four files are 01 Intro.mp3, 02 Song.mp3, notes.txt and DBUpdate.txt. The two folders are
  // Album and Disc 2, so the root is not counted.
  EXPECT_EQ(w.ImageFileCount(), 4);
  EXPECT_EQ(w.ImageDirectoryCount(), 2);
  // Naming the FIFO directly is refused with false, while inside a folder it is passed over and
  // AddFolder still succeeds.
  EXPECT_FALSE(w.AddFile("\\pipe", dir + "/Album/pipe"));

  QStringList listed;
  QObject::connect(&w, &DiscWriter::DirectoryEntry,
                   [&](const QString&, const QString& k, const QString&, const QString&, bool d, const QDateTime&,
                       qint64 bytes) { listed << QString("%1 %2 %3").arg(d ? "D" : "F", k).arg(bytes); });
  w.ListDirectory("\\Album");
  // Only direct children are listed, so 02 Song.mp3 is missing. Folders come first with size 0,
  // unlike the ItemAdded order above, where a folder's files precede its sub-folders.
  EXPECT_EQ(listed, (QStringList{"D \\Album\\Disc 2 0", "F \\Album\\01 Intro.mp3 5000"}));

  // The new name is given bare, without a path, while ItemRenamed carries both full keys. A change
  // of case alone counts as a rename and does not clash with the item itself.
  EXPECT_TRUE(w.RenameFile("\\notes.txt", "Notes.txt"));
  EXPECT_FALSE(w.RenameFile("\\Album", "x"));          // a folder is no file
  // Files and folders share one set of names per folder, so the file DBUpdate.txt in the root
  // blocks a folder of that name.
  EXPECT_FALSE(w.RenameDirectory("\\Album", "DBUpdate.txt"));  // taken
  EXPECT_TRUE(w.RenameDirectory("\\Album", "Best Of"));
  EXPECT_EQ(renamed, (QStringList{"\\notes.txt -> \\Notes.txt", "\\Album -> \\Best Of"}));
  // The key of Disc 2 has followed its parent's rename, so it is now found under "Best Of".
  EXPECT_TRUE(w.RemoveItem("\\Best Of\\Disc 2"));
  EXPECT_FALSE(w.RemoveItem("\\Best Of\\Disc 2"));
  // The root itself cannot be removed; emptying the image is the job of ClearImage.
  EXPECT_FALSE(w.RemoveItem("\\"));
  // Removing a folder gives one event for the folder and none for 02 Song.mp3 inside it. The two
  // refused calls add nothing.
  EXPECT_EQ(removed, (QStringList{"\\Best Of\\Disc 2"}));
  // 02 Song.mp3 went with its folder: 4 - 1 = 3.
  EXPECT_EQ(w.ImageFileCount(), 3);

  const int64_t blocks = w.ImageSizeBlocks();
  // An ISO 9660 image starts with a system area of 16 blocks, so one with content must be larger
  // than that.
  EXPECT_GT(blocks, 16);
  EXPECT_EQ(DiscWriter::BlocksToBytes(blocks, 1), blocks * 2048);
  w.ClearImage();
  EXPECT_EQ(w.ImageFileCount(), 0);
  EXPECT_EQ(cleared, 2);
}

// Takes the whole path from adding files to a finished write, then lets xorriso judge the result,
// so the writer is not checked by its own reading code.
TEST(DiscWriterStdio, WritesImageThatXorrisoLists) {
  const QString dir = tvdtest::scratchDir("stdio-write");
  makeSourceTree(dir + "/src");
  const QString target = dir + "/disc.iso";
  auto w = writerOnFile(target);
  ASSERT_EQ(w->DeviceCount(), 1);
  EXPECT_EQ(w->DeviceId(0), "stdio:" + target);
  ASSERT_TRUE(w->SelectDevice(0));
  EXPECT_TRUE(w->MediaReady());
  w->ClearImage();
  ASSERT_TRUE(w->AddFolder("\\Album", dir + "/src/Album"));
  ASSERT_TRUE(w->AddFile("\\notes.txt", dir + "/src/notes.txt"));
  w->setVolumeIdentifier("Backup 0107200501");
  w->setFinalizeDisc(true);
  // The watcher must be connected before WriteImage starts, or it could miss early events such as
  // PreparingToWrite, which is expected first.
  EndWatcher end(*w);
  ASSERT_TRUE(w->WriteImage());
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(end.ends, QStringList{"OperationComplete"});
  EXPECT_EQ(end.events.value(0), "PreparingToWrite");
  EXPECT_EQ(isoVolumeId(target), "Backup 0107200501");
  EXPECT_EQ(isoTree(target), (QStringList{"/", "/Album", "/Album/01 Intro.mp3", "/Album/Disc 2",
                                          "/Album/Disc 2/02 Song.mp3", "/notes.txt"}));
}

// Saves an image to an ISO file, burns that file to a second target and compares the bytes. The
// saver selects no device, since saving to a file needs no recorder.
TEST(DiscWriterStdio, IsoFileWrittenToSecondTargetIsIdentical) {
  const QString dir = tvdtest::scratchDir("iso-copy");
  makeSourceTree(dir + "/src");
  DiscWriter saver(std::make_unique<ScriptedBackend>());
  saver.ClearImage();
  ASSERT_TRUE(saver.AddFolder("\\", dir + "/src"));
  saver.setVolumeIdentifier("ISO Test");
  const QString iso = dir + "/Test.iso";
  ASSERT_TRUE(saver.SaveImageAsIso(iso));
  // No file with the ".part" suffix may remain beside the ISO after a successful save.
  EXPECT_FALSE(QFileInfo::exists(iso + ".part"));
  EXPECT_EQ(isoVolumeId(iso), "ISO Test");
  // The size is asked for twice after the save: it must match the file exactly, and measuring
  // again must not change it.
  const int64_t measured = saver.ImageSizeBlocks() * 2048;
  EXPECT_EQ(QFileInfo(iso).size(), measured);
  EXPECT_EQ(saver.ImageSizeBlocks() * 2048, measured);

  const QString second = dir + "/copy.iso";
  auto w = writerOnFile(second);
  ASSERT_TRUE(w->SelectDevice(0));
  EndWatcher end(*w);
  ASSERT_TRUE(w->WriteIsoFile(iso));
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(end.ends, QStringList{"OperationComplete"});
  QFile a(iso), b(second);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  const QByteArray original = a.readAll();
  const QByteArray copy = b.readAll();
  // The target may be longer than the source but not shorter, so the comparison below covers only
  // the length of the original.
  ASSERT_GE(copy.size(), original.size());
  // Compared as a plain bool, so a mismatch does not print the whole image into the test log.
  EXPECT_TRUE(copy.left(original.size()) == original);
  // Anything after the image is padding only.
  EXPECT_EQ(copy.mid(original.size()).count('\0'), copy.size() - original.size());

  // The recorder's own file is never its source.
  EXPECT_FALSE(w->WriteIsoFile(second));
  // The unchanged size shows that the refused call did not truncate the target.
  EXPECT_EQ(QFileInfo(second).size(), copy.size());
  // Not an image file: refused before anything starts.
  EXPECT_FALSE(w->WriteIsoFile(dir + "/missing.iso"));
  // An existing folder is refused just like a missing file.
  EXPECT_FALSE(w->WriteIsoFile(dir + "/src"));
  // A save into a folder that cannot be written fails and leaves nothing.
  EXPECT_FALSE(saver.SaveImageAsIso(dir + "/no/such/folder/x.iso"));
}

// Writes a session, then imports it into a new image that already holds two files, one of them
// with a name that clashes.
TEST(DiscWriterStdio, ImportsLastSessionOfWrittenImage) {
  const QString dir = tvdtest::scratchDir("import");
  makeSourceTree(dir + "/src");
  const QString target = dir + "/disc.iso";
  {
    // The block destroys the first writer, and with it its backend, before a second one opens the
    // same target.
    auto w = writerOnFile(target);
    ASSERT_TRUE(w->SelectDevice(0));
    w->ClearImage();
    ASSERT_TRUE(w->AddFolder("\\Album", dir + "/src/Album"));
    ASSERT_TRUE(w->AddFile("\\notes.txt", dir + "/src/notes.txt"));
    w->setVolumeIdentifier("Old Session");
    EndWatcher end(*w);
    ASSERT_TRUE(w->WriteImage());
    ASSERT_TRUE(end.wait());
    ASSERT_EQ(end.ends, QStringList{"OperationComplete"});
  }
  auto w = writerOnFile(target);
  ASSERT_TRUE(w->SelectDevice(0));
  w->ClearImage();
  makeFile(dir + "/new notes.txt", "newer notes\n");
  makeFile(dir + "/extra.txt", "extra\n");
  // Both files are added before the import. Only then does notes.txt from the session meet an
  // existing item and raise the question.
  ASSERT_TRUE(w->AddFile("\\notes.txt", dir + "/new notes.txt"));
  ASSERT_TRUE(w->AddFile("\\extra.txt", dir + "/extra.txt"));
  QStringList asked;
  QObject::connect(w.get(), &DiscWriter::ReplaceImportedFile,
                   [&](const QString& existing, const QString& newer, const QString&, bool& replace) {
                     asked << existing + " <- " + newer;
                     // The signal passes the answer by reference: the slot sets it, and the writer
                     // reads it once the signal returns.
                     replace = true;
                   });
  ASSERT_TRUE(w->ImportLastSession(true));
  // The import brings the volume name with it, since this writer never set one itself.
  EXPECT_EQ(w->VolumeIdentifier(), "Old Session");
  // The question comes once, for notes.txt only; extra.txt has no counterpart in the session.
  EXPECT_EQ(asked, QStringList{"\\notes.txt <- " + dir + "/new notes.txt"});
  QStringList listed;
  QObject::connect(w.get(), &DiscWriter::DirectoryEntry,
                   [&](const QString&, const QString& k, const QString&, const QString&, bool, const QDateTime&,
                       qint64 bytes) { listed << QString("%1 %2").arg(k).arg(bytes); });
  w->ListDirectory("\\");
  EXPECT_EQ(listed, (QStringList{"\\Album 0", "\\extra.txt 6", "\\notes.txt 12"}));
  // Two files in Album from the session plus notes.txt and extra.txt make 4; the clashing name
  // counts once.
  EXPECT_EQ(w->ImageFileCount(), 4);

  // The imported image can be saved again with the old files read from the "disc".
  const QString resaved = dir + "/resaved.iso";
  ASSERT_TRUE(w->SaveImageAsIso(resaved));
  EXPECT_EQ(isoTree(resaved), (QStringList{"/", "/Album", "/Album/01 Intro.mp3", "/Album/Disc 2",
                                           "/Album/Disc 2/02 Song.mp3", "/extra.txt", "/notes.txt"}));

  // A medium without a session cannot be imported.
  auto blank = writerOnFile(dir + "/blank.iso");
  // The file does not exist yet, and selecting it still succeeds; it is the import that fails.
  ASSERT_TRUE(blank->SelectDevice(0));
  EXPECT_FALSE(blank->ImportLastSession(true));
}

TEST(DiscWriterStdio, CancelEndsOnceAndLeavesNoCacheFile) {
  const QString dir = tvdtest::scratchDir("cancel");
  // The size keeps the operation busy long enough for the cancel to arrive while it is running.
  ASSERT_TRUE(makeSparseFile(dir + "/big.wav", 300LL * 1000 * 1000));
  auto w = writerOnFile(dir + "/disc.iso");
  ASSERT_TRUE(w->SelectDevice(0));
  w->ClearImage();
  ASSERT_TRUE(w->AddFile("\\big.wav", dir + "/big.wav"));
  w->setCacheImage(true);
  EndWatcher end(*w);
  ASSERT_TRUE(w->WriteImage());
  EXPECT_FALSE(w->WriteImage());  // one operation at a time
  // Cancelled before the test runs the event loop, so the request comes at the earliest stage of
  // the operation.
  w->CancelWrite();
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(end.ends, QStringList{"WriteCancelled"});
  EXPECT_FALSE(w->busy());
  // The cancelled write must also clear its cache file from the temp folder, whose name starts
  // with "cache-".
  EXPECT_TRUE(QDir(tvd::Paths::tempDir()).entryList({"cache-*"}, QDir::Files).isEmpty());
}

TEST(DiscWriterStdio, CancelDuringDiscWriteEndsOnce) {
  const QString dir = tvdtest::scratchDir("cancel-write");
  ASSERT_TRUE(makeSparseFile(dir + "/big.wav", 600LL * 1000 * 1000));
  auto w = writerOnFile(dir + "/disc.iso");
  ASSERT_TRUE(w->SelectDevice(0));
  w->ClearImage();
  ASSERT_TRUE(w->AddFile("\\big.wav", dir + "/big.wav"));
  EndWatcher end(*w);
  // The cancel is sent from inside the progress signal and repeated on each further one, so
  // repeated requests must still lead to a single end event.
  QObject::connect(w.get(), &DiscWriter::TrackProgress, [&](int, qint64, int) { w->CancelWrite(); });
  ASSERT_TRUE(w->WriteImage());
  ASSERT_TRUE(end.wait());
  // An assert rather than an expect, because the next check reads ends[0].
  ASSERT_EQ(end.ends.size(), 1);
  // A write that finished before the cancel reached the drive ends complete.
  EXPECT_TRUE(end.ends[0] == "WriteCancelled" || end.ends[0] == "OperationComplete") << end.ends[0].toStdString();
}

TEST(DiscWriterScripted, CloseAndEraseEndOnce) {
  auto backend = std::make_unique<ScriptedBackend>();
  // The writer takes ownership of the backend. The raw pointer stays valid as long as w lives and
  // lets the test script outcomes and read the calls.
  ScriptedBackend* b = backend.get();
  DiscWriter w(std::move(backend));
  ASSERT_TRUE(w.SelectDevice(0));
  EndWatcher end(w);
  ASSERT_TRUE(w.CloseSession(true));
  // Refused by the writer itself: the call list at the end has no "erase quick".
  EXPECT_FALSE(w.EraseDisc(true));  // busy
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(end.ends, QStringList{"OperationComplete"});
  // wait() stops as soon as ends is not empty, so the old entry must go before the next operation.
  end.ends.clear();
  // The 3 and 1036 come back as the two arguments of DeviceError, and the text through
  // ExtendedErrorText.
  b->nextOutcome = {tvd::burner::BurnOutcome::Failed, 3, 1036, "erase failed"};
  ASSERT_TRUE(w.EraseDisc(false));
  ASSERT_TRUE(end.wait());
  EXPECT_EQ(end.ends, QStringList{"DeviceError 3 1036"});
  EXPECT_EQ(w.ExtendedErrorText(), "erase failed");
  EXPECT_EQ(b->calls, (QStringList{"select 0", "close disc", "erase full"}));
}

}  // namespace

namespace {

TEST(DiscWriterJoliet, SixtyFourCharacterNamesSurviveLongerOnesAreShortened) {
  const QString dir = tvdtest::scratchDir("joliet");
  // 60 letters plus ".mp3" make exactly 64 characters, the longest name expected to survive in
  // Joliet; the next one has 66 + 4 = 70.
  const QString name64 = QString(60, 'a') + ".mp3";
  const QString name70 = QString(66, 'b') + ".mp3";
  makeFile(dir + "/one", "1");
  DiscWriter w(std::make_unique<ScriptedBackend>());
  w.ClearImage();
  ASSERT_TRUE(w.AddFile("\\" + name64, dir + "/one"));
  ASSERT_TRUE(w.AddFile("\\" + name70, dir + "/one"));
  ASSERT_TRUE(w.SaveImageAsIso(dir + "/j.iso"));
  const QStringList joliet = jolietTree(dir + "/j.iso");
  EXPECT_TRUE(joliet.contains("/" + name64)) << joliet.join(",").toStdString();
  // Only the absence of the full name is checked, not the shortened form it gets.
  EXPECT_FALSE(joliet.contains("/" + name70));
  // Rock Ridge keeps both names whole for Linux readers.
  EXPECT_EQ(isoTree(dir + "/j.iso"), (QStringList{"/", "/" + name64, "/" + name70}));
}

}  // namespace
