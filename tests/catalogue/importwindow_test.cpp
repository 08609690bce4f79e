// The Import New Titles road through the import window, with scripted
// answers, real MP3 files and a real catalogue; the last session's removal;
// the volume checks of the window.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QCoreApplication>
#include <QFileSystemModel>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <unistd.h>

#include "catalogue/frmImportAudio.h"
#include "catalogue/mdlImportAudio.h"
#include "catalogue/volumes.h"
#include "platform/db.h"
#include "ripper/tracklist.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "support/scriptedprompts.h"
#include "windowsfixture.h"

using namespace tvd;

namespace {

const QString kNoGenreQuestion = QStringLiteral(
    "No Genres are currently on file.\rGenres make it easier to classify your music collection.\r\rWould you like "
    "to create a genre now?");
const QString kNoGenreScan = QStringLiteral("You have not chosen to assign the new titles to a Genre.  Continue?");
const QString kUtilities = QStringLiteral("The <SET AUTOPLAY CUEPOINT> and <VERIFY TITLES> utilities");
const QString kFadeNote = QStringLiteral("Newly added songs will fade out");

class ImportWindow : public tvdtest::CatalogueWindowTest {
 protected:
  void SetUp() override {
    CatalogueWindowTest::SetUp();
    db().exec("UPDATE Admin SET ImportSeq = 7");
    folder = tvdtest::scratchDir("new-music");
    saveSetting("System", "Import_Folder", folder);
    subShowAllTitles();
    subOpenGenreBindGrid();
  }
  static int64_t importSeq() { return db().scalar("SELECT ImportSeq FROM Admin").toLongLong(); }
  static int64_t count(const QString& sql) { return db().scalar(sql).toLongLong(); }

  // Runs the road; `inWindow` acts in the open window, then Exit is pressed.
  void road(const std::function<void(frmImportAudio&)>& inWindow) {
    bool opened = false;
    // The road lets events run before the window opens: wait for it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      frmImportAudio* w = frmImportAudio::loaded();
      if (opened || !w || !w->isVisible()) return;
      opened = true;
      poll.stop();
      EXPECT_TRUE(w->isModal());
      EXPECT_EQ(w->windowTitle(), " Select Directory For Importing New Audio Files");
      inWindow(*w);
      w->cmdImport_Click(1);
    });
    poll.start(0);
    subImportNewTitles();
    EXPECT_TRUE(opened);
    EXPECT_EQ(frmImportAudio::loaded(), nullptr);
  }
  // Scan answers without a genre.
  static void expectPlainScan(tvdtest::ScriptedPrompts& p, const QString& dir, int added) {
    p.expect(kNoGenreScan, vbYes);
    p.expect("Scan for new titles in " + dir + " ?", vbYes);
    p.expect(QString::number(added) + " new titles were added.");
  }

  QString folder;
};

TEST_F(ImportWindow, WithoutGenresTheRoadOffersOneAndImportsWithoutGenre) {
  ingest::mp3At(folder + "/Artist One - Song One.mp3");
  ingest::mp3At(folder + "/Artist Two - Song Two.mp3");
  ingest::mp3At(folder + "/sub/Artist Three - Song Three.mp3");
  tvdtest::ScriptedPrompts prompts;
  prompts.expect(kNoGenreQuestion, vbNo);
  expectPlainScan(prompts, folder, 2);
  prompts.expect(kUtilities);
  road([&](frmImportAudio& w) {
    EXPECT_FALSE(w.chkImportWithGenre->isVisible());
    EXPECT_EQ(w.DirPath(), folder);
    EXPECT_EQ(w.Files->count(), 2);  // the folder's MP3 files
    EXPECT_FALSE(w.chkSearchSubFolders->isChecked());
    w.cmdImport_Click(0);
    EXPECT_EQ(w.lstNewAdds->count(), 2);
    EXPECT_EQ(w.ledFilesAdded->text(), "0000002");
  });
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(prompts.seen()[0].style, vbYesNo | vbQuestion);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Titles WHERE ImportSeq = 7"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM GenreLink"), 0);
  EXPECT_EQ(importSeq(), 8);
  EXPECT_EQ(setting("System", "Import_Folder"), folder);
  EXPECT_EQ(setting("System", "ImportWithGenre"), "0");
  // The verification ran on the new titles and left all titles shown.
  EXPECT_EQ(shownIds().size(), 2);
  EXPECT_FALSE(pv().blnBusy);
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
}

TEST_F(ImportWindow, TheHighlightedGenreIsPreselectedAndLinkedUnderItsName) {
  addGenre("Pop");
  addGenre("Rock");
  subOpenGenreBindGrid();
  frmMain::get().grdGenre->setRow(2);  // Rock
  saveSetting("System", "ImportWithGenre", "1");
  ingest::mp3At(folder + "/A - B.mp3");
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Scan for new titles in " + folder + " ?", vbYes);
  prompts.expect("Add genre [ ROCK ]  to newly imported titles?", vbYes);
  prompts.expect("1 new titles were added.");
  prompts.expect(kUtilities);
  road([&](frmImportAudio& w) {
    EXPECT_TRUE(w.chkImportWithGenre->isVisible());
    EXPECT_TRUE(w.chkImportWithGenre->isChecked());
    EXPECT_EQ(w.grdGenre->Row(), 2);
    EXPECT_EQ(w.grdGenre->TextMatrix(2, 0), "Rock");
    EXPECT_EQ(w.importGenre(), "Rock");
    w.cmdImport_Click(0);
  });
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM GenreLink WHERE GenreName = 'Rock'"), 1);
  EXPECT_EQ(setting("System", "ImportWithGenre"), "1");
  EXPECT_EQ(importSeq(), 8);
}

TEST_F(ImportWindow, TheWholeSessionCountsAndScansShareOneSessionNumber) {
  addGenre("Pop");
  subOpenGenreBindGrid();
  ingest::mp3At(folder + "/A - One.mp3");
  ingest::mp3At(folder + "/A - Two.mp3");
  tvdtest::ScriptedPrompts prompts;
  expectPlainScan(prompts, folder, 2);
  expectPlainScan(prompts, folder, 0);  // the same folder again: nothing new
  prompts.expect(kUtilities);
  road([&](frmImportAudio& w) {
    w.chkImportWithGenre->setChecked(false);
    w.cmdImport_Click(0);
    w.cmdImport_Click(0);
    EXPECT_EQ(w.sessionTitlesAdded(), 2);
  });
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Titles WHERE ImportSeq = 7"), 2);
  EXPECT_EQ(importSeq(), 8);  // raised once, although the last scan added nothing
}

TEST_F(ImportWindow, NothingAddedOrNoScanRunsNoUtilityAndKeepsTheCounter) {
  addGenre("Pop");
  subOpenGenreBindGrid();
  {
    tvdtest::ScriptedPrompts prompts;
    expectPlainScan(prompts, folder, 0);
    road([&](frmImportAudio& w) {
      w.chkImportWithGenre->setChecked(false);
      w.cmdImport_Click(0);
    });
    EXPECT_EQ(prompts.remaining(), 0);
  }
  {
    // No to the scan question and No to the genre question store nothing.
    saveSetting("System", "Import_Folder", folder);
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(kNoGenreScan, vbYes);
    prompts.expect("Scan for new titles in", vbNo);
    prompts.expect("Scan for new titles in", vbYes);
    prompts.expect("Add genre [ POP ]", vbNo);
    road([&](frmImportAudio& w) {
      w.chkImportWithGenre->setChecked(false);
      w.cmdImport_Click(0);
      w.chkImportWithGenre->setChecked(true);
      saveSetting("System", "Import_Folder", "/elsewhere");
      w.cmdImport_Click(0);
      EXPECT_EQ(setting("System", "Import_Folder"), "/elsewhere");
    });
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_EQ(importSeq(), 7);
}

TEST_F(ImportWindow, ExitAndScanWaitWhileAScanRuns) {
  for (int i = 0; i < 3; ++i) ingest::mp3At(folder + QString("/sub%1/A - %1.mp3").arg(i));
  tvdtest::ScriptedPrompts prompts;
  prompts.expect(kNoGenreQuestion, vbNo);
  expectPlainScan(prompts, folder, 3);
  prompts.expect(kUtilities);
  bool sawRunning = false;
  road([&](frmImportAudio& w) {
    w.chkSearchSubFolders->setChecked(true);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!pv().blnImportRunning || sawRunning) return;
      sawRunning = true;
      EXPECT_FALSE(w.cmdImport[0]->isEnabled());
      w.cmdImport_Click(1);
      w.cmdImport_Click(0);  // asks nothing
      w.close();
      EXPECT_TRUE(w.isVisible());
    });
    poll.start(0);
    w.cmdImport_Click(0);
    EXPECT_TRUE(w.cmdImport[0]->isEnabled());
  });
  EXPECT_TRUE(sawRunning);
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Titles"), 3);
}

TEST_F(ImportWindow, APlayingDeckRefusesTheRoad) {
  pv().Player[0].Playing = kTrue;
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("You must stop all players beforing importing new titles!");
  subImportNewTitles();
  EXPECT_EQ(prompts.seen()[0].style, vbInformation);
  pv().Player[0].Playing = kFalse;
}

TEST_F(ImportWindow, RemovableAndMissingVolumesAreRefused) {
  const QString stick = tvdtest::scratchDir("stick");
  addGenre("Pop");
  subOpenGenreBindGrid();
  frmImportAudio w(&frmMain::get());
  w.isRemovable = [&](const Volume& v) { return v.mountPoint == stick; };
  const QString startDrive = w.DrivePath();
  EXPECT_EQ(w.DirPath(), folder);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Tarvo Vesk Didu Version does not support removeable drives!");
    w.setDrive(stick);
    EXPECT_EQ(prompts.seen()[0].style, vbCritical);
  }
  EXPECT_EQ(w.DirPath(), folder);  // back at the stored folder
  EXPECT_EQ(w.DrivePath(), startDrive);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Drive not ready!");
    w.setDrive(tvdtest::homeRoot() + "/no-such-volume");
  }
  EXPECT_EQ(w.DirPath(), folder);  // the folder list stays
  EXPECT_EQ(w.DrivePath(), startDrive);
  EXPECT_EQ(w.Drive->currentData().toString(), startDrive);

  // A stored folder that is gone opens the window on its volume's root.
  saveSetting("System", "Import_Folder", folder + "/gone");
  frmImportAudio again(&frmMain::get());
  EXPECT_EQ(again.DirPath(), again.DrivePath());
  EXPECT_EQ(again.DrivePath(), volumeOf(folder).mountPoint);
}

// The picture of the import window in the documentation, made when asked for
// (TVD_IMPORT_SCREENSHOT names the file).
TEST_F(ImportWindow, ScreenshotForTheDocumentation) {
  const QString shot = QString::fromLocal8Bit(qgetenv("TVD_IMPORT_SCREENSHOT"));
  if (shot.isEmpty()) GTEST_SKIP() << "no screenshot asked for";
  for (const char* g : {"Dance", "Disco", "Pop", "Rock"}) addGenre(g);
  subOpenGenreBindGrid();
  frmMain::get().grdGenre->setRow(2);
  const QString disco = folder + "/Disco Classics";
  for (const char* name : {"Chic - Le Freak.mp3", "Donna Summer - I Feel Love.mp3", "Sister Sledge - We Are Family.mp3",
                           "The Trammps - Disco Inferno.mp3"})
    ingest::mp3At(disco + "/" + name);
  saveSetting("System", "Import_Folder", disco);
  frmImportAudio w(&frmMain::get());
  w.show();
  w.chkSearchSubFolders->setChecked(true);
  w.chkImportWithGenre->setChecked(true);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.allow("new titles were added.");
    prompts.allow(kFadeNote);
    ImportAudioTitles(disco, w);
  }
  w.setDir(disco);
  // The folder tree reads its folders in the background.
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(w.grab().save(shot));
}

TEST(ImportVolumes, RemovableAndOpticalVolumesAreKnownBySysfsAndFileSystem) {
  const QString sys = tvdtest::scratchDir("fake-sys");
  QDir().mkpath(sys + "/devices/pci0/usb1/block/sdb/sdb1");
  QDir().mkpath(sys + "/devices/pci0/ata1/block/sda/sda1");
  QDir().mkpath(sys + "/class/block");
  ingest::writeAllText(sys + "/devices/pci0/usb1/block/sdb/removable", "1\n");
  ingest::writeAllText(sys + "/devices/pci0/ata1/block/sda/removable", "0\n");
  ASSERT_EQ(::symlink("../../devices/pci0/usb1/block/sdb/sdb1", QFile::encodeName(sys + "/class/block/sdb1")), 0);
  ASSERT_EQ(::symlink("../../devices/pci0/ata1/block/sda/sda1", QFile::encodeName(sys + "/class/block/sda1")), 0);
  struct Case {
    const char* device;
    const char* fs;
    bool removable;
  } const cases[] = {
      {"/dev/sdb1", "vfat", true},  {"/dev/sda1", "ext4", false}, {"/dev/sr0", "iso9660", true},
      {"/dev/sr1", "", true},       {"/dev/loop0", "udf", true},  {"tmpfs", "tmpfs", false},
      {"server:/music", "nfs", false},
  };
  for (const Case& c : cases) {
    Volume v;
    v.device = c.device;
    v.fsType = c.fs;
    EXPECT_EQ(isRemovableVolume(v, sys), c.removable) << c.device;
  }
  // The home folder's volume is always offered.
  bool home = false;
  for (const Volume& v : userVolumes()) home = home || v.mountPoint == volumeOf(QDir::homePath()).mountPoint;
  EXPECT_TRUE(home);
}

TEST_F(ImportWindow, TrashFoldersAndLinksOutOfTheFolderAreNotImported) {
  ingest::mp3At(folder + "/keep/A - Keep.mp3");
  ingest::mp3At(folder + "/.Trash-1000/files/B - Trash.mp3");
  ingest::mp3At(folder + "/home/.local/share/Trash/files/C - Trash.mp3");
  const QString outside = ingest::mp3At(tvdtest::scratchDir("outside") + "/D - Outside.mp3");
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + "/keep/D - Link.mp3")), 0);
  ASSERT_EQ(::symlink("A - Keep.mp3", QFile::encodeName(folder + "/keep/E - Inside.mp3")), 0);
  ImportChoices c;
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("2 new titles were added.");
  ImportAudioTitles(folder, c);
  EXPECT_EQ(c.NewAdds, (QStringList{"A - Keep.mp3", "E - Inside.mp3"}));
}

TEST_F(ImportWindow, DeleteLastSessionTakesItsTitlesAndLinksOnce) {
  auto title = [&](const char* artist, int seq) {
    db().exec("INSERT INTO Titles (Artist, Song, FileName, ImportSeq) VALUES (?, 'x', ?, ?)",
              {QString(artist), QString("/m/") + artist, seq});
    return db().lastInsertId();
  };
  const int64_t old = title("Old", 6);
  const int64_t last1 = title("Last1", 7);
  const int64_t last2 = title("Last2", 7);
  db().exec("UPDATE Admin SET ImportSeq = 8");
  addGenre("Pop");
  link("Pop", old);
  link("Pop", last1);
  link("Pop", last2);
  subShowAllTitles();
  const QString question = "This will delete titles from the last \"Import New Titles\" session.  Continue?";
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(question, vbNo);
    subDeleteLastImportSession();
    prompts.expect(question, vbYes);
    // One summary says how many went.
    prompts.expect("2 titles of the last \"Import New Titles\" session were removed from the catalogue; the audio "
                   "files were not touched.");
    subDeleteLastImportSession();
    prompts.expect(question, vbYes);
    prompts.expect("No titles of the last \"Import New Titles\" session are in the catalogue: nothing was removed.");
    subDeleteLastImportSession();  // nothing more: the counter was not lowered
  }
  EXPECT_TRUE(titleExists(old));
  EXPECT_FALSE(titleExists(last1));
  EXPECT_FALSE(titleExists(last2));
  EXPECT_EQ(count("SELECT COUNT(*) FROM GenreLink"), 1);
  EXPECT_EQ(importSeq(), 8);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{old}));

  db().exec("DELETE FROM Titles");
  subShowAllTitles();
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("There are no titles currently on file to delete!");
  subDeleteLastImportSession();
}

}  // namespace

// ---- the window as a person uses it

namespace {

// Lets the folder tree read folders in the background until `ready` holds.
// The default bound is a guard against a tree that never fills: it reads
// these few folders in well under a second.
bool waitFor(const std::function<bool()>& ready, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!ready() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return ready();
}

// An MP3 of `seconds` seconds of tone, made by the lame encoder (with its frame-count header).
QString longMp3(const QString& path, int seconds) {
  const QString wav = path + ".wav";
  QDir().mkpath(QFileInfo(path).absolutePath());
  ingest::toolOutput("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", QString::number(seconds),
                             "sine", "440"});
  ingest::toolOutput("lame", {"--quiet", "-b", "128", wav, path});
  QFile::remove(wav);
  return path;
}

}  // namespace

TEST_F(ImportWindow, AClickInTheFolderTreeChoosesThatFolder) {
  // More folders than the tree shows, so that a scroll under the mouse would pick another row.
  for (int i = 0; i < 40; ++i) QDir().mkpath(folder + QString("/f%1").arg(i, 2, 10, QChar('0')));
  ingest::mp3At(folder + "/f27/A - In Twenty Seven.mp3");
  road([&](frmImportAudio& w) {
    EXPECT_EQ(w.DirPath(), folder);  // opens at the folder of the last scan
    auto* model = static_cast<QFileSystemModel*>(w.Dir->model());
    // The user opens the folder: its sub-folders are read in the background.
    w.Dir->expand(model->index(folder));
    ASSERT_TRUE(waitFor([&] { return model->rowCount(model->index(folder)) == 40; }));
    for (const char* name : {"f27", "f03", "f39"}) {
      SCOPED_TRACE(name);
      const QString path = folder + "/" + name;
      // The tree lays its rows out (and sorts them) as the folders arrive:
      // wait until the row has its place, then click there.
      QRect r;
      ASSERT_TRUE(waitFor([&] {
        const QModelIndex index = model->index(path);
        w.Dir->scrollTo(index);
        r = w.Dir->visualRect(index);
        return r.isValid() && w.Dir->viewport()->rect().contains(r.center());
      }));
      QTest::mouseClick(w.Dir->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
      QCoreApplication::processEvents();
      EXPECT_EQ(w.DirPath(), path);
      EXPECT_EQ(model->filePath(w.Dir->currentIndex()), path);
    }
    w.Dir->setCurrentIndex(model->index(folder + "/f27"));
    QCoreApplication::processEvents();
    ASSERT_EQ(w.Files->count(), 1);
    EXPECT_EQ(w.Files->item(0)->text(), "A - In Twenty Seven.mp3");
  });
}

TEST_F(ImportWindow, TheTreeOpensAtTheMusicFolderBeforeTheFirstScan) {
  // No folder stored yet: a first start's settings.
  QFile::remove(settingsFile(kAppTarvoVesk));
  ASSERT_FALSE(HasSetting(kAppTarvoVesk, "System", "Import_Folder"));
  QDir().mkpath(Paths::musicDir());
  road([&](frmImportAudio& w) { EXPECT_EQ(w.DirPath(), Paths::musicDir()); });
}

TEST_F(ImportWindow, DecksThatDoNotPlayKeepTheirTitles) {
  udtPlayer& deck = pv().Player[1];
  deck.Loaded = kTrue;
  deck.FilePath = "/music/next.mp3";
  deck.Artist = "Next";
  road([](frmImportAudio&) {});
  EXPECT_EQ(deck.Loaded, kTrue);
  EXPECT_EQ(deck.FilePath, "/music/next.mp3");
  EXPECT_EQ(deck.Artist, "Next");
  deck = udtPlayer();
}

TEST_F(ImportWindow, DamagedFilesAreListedOnceAtTheEndOfEachScan) {
  ingest::mp3At(folder + "/A - Good.mp3");
  ingest::writeAllText(folder + "/B - Empty.mp3", QByteArray());
  ingest::writeAllText(folder + "/C - Text.mp3", QByteArray("this is no audio at all\n").repeated(200));
  ImportChoices c;
  for (int scan = 0; scan < 2; ++scan) {
    SCOPED_TRACE(scan);
    tvdtest::ScriptedPrompts prompts;  // no other box: one per damaged file would fail here
    prompts.expect(QString("%1 new titles were added.").arg(scan == 0 ? 1 : 0));
    ImportAudioTitles(folder, c);
    EXPECT_EQ(prompts.remaining(), 0);
    ASSERT_EQ(prompts.seen().size(), 1);
    EXPECT_TRUE(prompts.texts().first().contains("2 files could not be imported"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Titles"), 1);
  ASSERT_TRUE(QFile::exists(importLogPath()));
  QFile f(importLogPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains(folder + "/B - Empty.mp3\tthe file is empty"));
  EXPECT_TRUE(text.contains(folder + "/C - Text.mp3\tthe file holds no MPEG audio that can be played"));
}

TEST_F(ImportWindow, ATruncatedMp3IsCataloguedWithTheLengthItHolds) {
  const QString whole = longMp3(folder + "/A - Whole.mp3", 40);
  const QString cut = folder + "/B - Cut.mp3";
  QFile::copy(whole, cut);
  {
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 8));  // about 5 s of the 40
  }
  ImportChoices c;
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("2 new titles were added.");
  ImportAudioTitles(folder, c);
  const qlonglong wholeMs = ingest::column(whole, "PlayLength").toLongLong();
  const qlonglong cutMs = ingest::column(cut, "PlayLength").toLongLong();
  EXPECT_NEAR(wholeMs, 40000, 200);
  EXPECT_NEAR(cutMs, 5000, 400);
}

// Deleted titles' files are not offered for import again: the tree does
// not show the music folder's "Deleted Files".
TEST_F(ImportWindow, TheDeletedFilesFolderIsNotOffered) {
  const QString musicDir = Paths::musicDir();
  QDir().mkpath(musicDir + "/Kept");
  ingest::mp3At(musicDir + "/Deleted Files/gone.mp3");
  // The window opens at the music folder.
  saveSetting("System", "Import_Folder", musicDir);
  road([&](frmImportAudio& w) {
    ASSERT_EQ(w.DirPath(), musicDir);
    auto* model = static_cast<QFileSystemModel*>(w.Dir->model());
    w.Dir->expand(model->index(musicDir));
    ASSERT_TRUE(waitFor([&] { return model->rowCount(model->index(musicDir)) == 2; }));
    auto hidden = [&](const QString& path) {
      const QModelIndex i = model->index(path);
      return w.Dir->isRowHidden(i.row(), i.parent());
    };
    ASSERT_TRUE(waitFor([&] { return hidden(musicDir + "/Deleted Files"); }));
    EXPECT_FALSE(hidden(musicDir + "/Kept"));
  });
}

// On a fresh home whose music folder holds "Deleted Files" (as after the
// first deletion) and is the stored import folder, the music folder still
// opens by its expander and shows its other sub-folders; only "Deleted
// Files" is hidden. The same again after the window is opened anew.
TEST_F(ImportWindow, TheMusicFolderOpensBesideItsHiddenDeletedFiles) {
  // The fixture's home is fresh: nothing but this test's folders.
  const QString musicDir = Paths::musicDir();
  QDir().mkpath(musicDir + "/Kept");
  QDir().mkpath(musicDir + "/Other");
  ingest::mp3At(musicDir + "/Kept/A - Kept.mp3");
  ingest::mp3At(musicDir + "/Deleted Files/gone.mp3");
  saveSetting("System", "Import_Folder", musicDir);
  // The folders the window's tree has read, from the moment it is made.
  QStringList loaded;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    frmImportAudio* w = frmImportAudio::loaded();
    if (!w || w->property("watched").toBool()) return;
    w->setProperty("watched", true);
    QObject::connect(static_cast<QFileSystemModel*>(w->Dir->model()), &QFileSystemModel::directoryLoaded,
                     [&](const QString& path) { loaded << QDir::cleanPath(path); });
  });
  watch.start(0);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    loaded.clear();
    road([&](frmImportAudio& w) {
      ASSERT_EQ(w.DirPath(), musicDir);
      auto* model = static_cast<QFileSystemModel*>(w.Dir->model());
      // The tree reads the folder holding the music folder; then the user
      // clicks the music folder's expander.
      const QString above = QFileInfo(musicDir).absolutePath();
      ASSERT_TRUE(waitFor([&] { return loaded.contains(above); }));
      QRect r;
      ASSERT_TRUE(waitFor([&] {
        r = w.Dir->visualRect(model->index(musicDir));
        return r.isValid() && w.Dir->viewport()->rect().contains(r.center());
      }));
      const QPoint expander(r.left() - w.Dir->indentation() / 2, r.center().y());
      QTest::mouseClick(w.Dir->viewport(), Qt::LeftButton, Qt::NoModifier, expander);
      EXPECT_TRUE(w.Dir->isExpanded(model->index(musicDir))) << "the music folder shows as a leaf";
      // Its sub-folders arrive; "Deleted Files" is among them, hidden.
      auto row = [&](const QString& name) { return model->index(musicDir + "/" + name); };
      ASSERT_TRUE(waitFor([&] {
        return row("Kept").isValid() && row("Other").isValid() && w.Dir->isRowHidden(row("Deleted Files").row(),
                                                                                      row("Deleted Files").parent()) &&
               w.Dir->visualRect(row("Kept")).isValid();
      }));
      EXPECT_FALSE(w.Dir->isRowHidden(row("Kept").row(), row("Kept").parent()));
      EXPECT_FALSE(w.Dir->isRowHidden(row("Other").row(), row("Other").parent()));
      EXPECT_FALSE(w.Dir->visualRect(row("Deleted Files")).isValid());
      // A click on a sub-folder chooses it, once the tree has given it its place.
      QRect kept;
      ASSERT_TRUE(waitFor([&] {
        w.Dir->scrollTo(row("Kept"));
        kept = w.Dir->visualRect(row("Kept"));
        return kept.isValid() && w.Dir->viewport()->rect().contains(kept.center());
      }));
      QTest::mouseClick(w.Dir->viewport(), Qt::LeftButton, Qt::NoModifier, kept.center());
      QCoreApplication::processEvents();
      EXPECT_EQ(w.DirPath(), musicDir + "/Kept") << qPrintable(w.DirPath());
      ASSERT_EQ(w.Files->count(), 1);
      EXPECT_EQ(w.Files->item(0)->text(), "A - Kept.mp3");
      // The folder chosen last is where the next opening starts.
      saveSetting("System", "Import_Folder", musicDir);
    });
  }
}

// Files the CD ripper names for long track texts (a 255-byte name in a
// folder) and for an artist that begins with a dot are imported through the
// window like any other: the import takes any path the file system takes,
// and the ripped name is not a hidden file.
TEST_F(ImportWindow, RippedTitlesWithLongOrDottedNamesAreImported) {
  ripper::TrackRow longRow;
  longRow.track = "01";
  longRow.artist = QString(120, QChar(0x00e9));  // two bytes each in UTF-8
  longRow.title = "Title " + QString(200, 't');
  longRow.directory = folder + "/Ripped Disc/";
  ripper::TrackRow dotRow = longRow;
  dotRow.track = "02";
  dotRow.artist = ".38 Special";
  dotRow.title = "Hold On Loosely";
  const QString longFile = ripper::outputFileName(longRow, false, false);
  const QString dotFile = ripper::outputFileName(dotRow, false, false);
  ASSERT_EQ(QFile::encodeName(QFileInfo(longFile).fileName()).size(), 255);
  ASSERT_GT(QFile::encodeName(longFile).size(), 256);
  EXPECT_EQ(QFileInfo(dotFile).fileName(), "38 Special - Hold On Loosely.mp3");
  ingest::mp3At(longFile);
  ingest::mp3At(dotFile);
  tvdtest::ScriptedPrompts prompts;
  prompts.expect(kNoGenreQuestion, vbNo);
  expectPlainScan(prompts, folder, 2);
  prompts.expect(kUtilities);
  road([&](frmImportAudio& w) {
    QTest::mouseClick(w.chkSearchSubFolders, Qt::LeftButton);
    ASSERT_TRUE(w.chkSearchSubFolders->isChecked());
    w.chkImportWithGenre->setChecked(false);
    QTest::mouseClick(w.cmdImport[0], Qt::LeftButton);
  });
  EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
  for (const QString& texts : prompts.texts()) EXPECT_FALSE(texts.contains("could not be imported"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Titles"), 2);
  Statement s = db().prepare("SELECT FileName FROM Titles ORDER BY FileName");
  QStringList files;
  while (s.next()) files << s.text(0);
  EXPECT_EQ(files, (QStringList{dotFile, longFile}));
}
