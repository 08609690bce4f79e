// The catalogue at start and exit, through the real start-up and the real
// Exit button: a damaged catalogue is told once and a good backup offered,
// a full disk is said as such, the exit compacts only what is worth it, and
// a flag left by a crash asks nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <sys/stat.h>

#include "catalogue/titlerowsview.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/backupcopies.h"
#include "startup/frmSplash.h"
#include "startup/leftovers.h"
#include "startup/mdlDatabase.h"
#include "mainwindow/startupmain.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "startupfixtures.h"
#include "support/fixedscreen.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The default catalogue with `titles` rows; `thinned` of them deleted again
// from the end, which leaves their pages free.
void makeDefaultCatalogue(int titles, int thinned = 0) {
  Paths::ensureDir(Paths::dataDir());
  tvdtest::makeCatalogueOf(Paths::defaultDatabase(), titles, thinned);
}

int64_t titleCount() { return cnDatabase().scalar("SELECT COUNT(*) FROM Titles").toLongLong(); }

QStringList filesBeside(const QString& path) {
  return QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class CatalogueSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    resetPublicVariables();
    resetCatalogueDamage();
    clearEndRequest();
    setEndProcessHandler([this](int code) { endCode = code; });
    setDisplayBackend(&screen);
    QDir().mkpath(Paths::musicDir());
  }
  void TearDown() override { tvdtest::endStartUp(); }
  static QString backupFolder() { return Paths::defaultBackupFolder(); }
  static QStringList backups() { return QDir(backupFolder()).entryList(QDir::Files, QDir::Name); }
  // One start that leaves a good backup copy, and its exit.
  void startOnceAndExit() {
    tvdtest::ScriptedPrompts prompts;
    Main();
    ASSERT_FALSE(endRequested());
    waitForBackgroundMDBBackup();
    frmMain::loaded()->cmdOpts_Click(0);
    ASSERT_EQ(endCode, 16);
    clearEndRequest();
    endCode = -99;
    resetPublicVariables();
  }
  // Takes down one start and makes the next one possible in the same test.
  void startAgain() {
    tvdtest::endStartUp();
    resetPublicVariables();
    resetCatalogueDamage();
    clearEndRequest();
    endCode = -99;
    setEndProcessHandler([this](int code) { endCode = code; });
    setDisplayBackend(&screen);
  }
  bool windowShows() const { return frmMain::loaded() && frmMain::loaded()->isVisible(); }
  // A catalogue file that cannot be used, found at the start after a start
  // that left a good copy: the copy is offered in words once and put in place.
  void offersTheNewestCopy(void (*spoil)(const QString&), const QString& told, const QString& keptTag, int style);
  tvdtest::Screen1024 screen;
  int endCode = -99;
};

void CatalogueSafetyTest::offersTheNewestCopy(void (*spoil)(const QString&), const QString& told,
                                             const QString& keptTag, int style) {
  makeDefaultCatalogue(50);
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(14, 30)));
  startOnceAndExit();
  ASSERT_EQ(backups(), QStringList{"TaVesk_2026_0309_0230PM.db"});
  const QString db = Paths::defaultDatabase();
  spoil(db);
  QByteArray found;
  if (QFile f(db); f.open(QIODevice::ReadOnly)) found = f.readAll();
  clock.advance(3600'000);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(told, vbYes);
    prompts.expect("The backup copy made 2026-03-09 02:30 PM is in place.");
    Main();
    ASSERT_EQ(prompts.seen().size(), 2) << prompts.texts().join('|').toStdString();
    const QString question = prompts.seen().first().text;
    EXPECT_TRUE(question.startsWith(told)) << question.toStdString();
    EXPECT_TRUE(question.contains("The newest good backup copy is " + backupFolder() + "/TaVesk_2026_0309_0230PM.db"))
        << question.toStdString();
    EXPECT_EQ(prompts.seen().first().style & 7, style);
  }
  EXPECT_FALSE(endRequested());
  ASSERT_TRUE(windowShows());
  EXPECT_EQ(titleCount(), 50);
  // What was found is kept beside under a new name, byte for byte.
  const QStringList kept = filesBeside(db).filter("." + keptTag + "-");
  if (keptTag.isEmpty()) return;
  ASSERT_EQ(kept.size(), 1) << filesBeside(db).join(',').toStdString();
  QFile k(QFileInfo(db).absolutePath() + "/" + kept.first());
  ASSERT_TRUE(k.open(QIODevice::ReadOnly));
  EXPECT_EQ(k.readAll(), found);
}

// A venue machine after a crash: the lock is free, so the flag is stale; it
// is cleared with one line in the log and the start asks nothing.
TEST_F(CatalogueSafetyTest, AFlagLeftByACrashStartsWithoutTheQuestion) {
  saveSetting("System", "IsRunning", "1");
  tvdtest::ScriptedPrompts prompts;
  Main();
  EXPECT_TRUE(prompts.seen().isEmpty()) << prompts.texts().join('|').toStdString();
  EXPECT_FALSE(endRequested());
  ASSERT_TRUE(frmMain::loaded() && frmMain::loaded()->isVisible());
  EXPECT_EQ(setting("System", "IsRunning"), "1");
  QFile log(Paths::errorLog());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains("running flag was cleared"));
  // Held by this run: a second start is refused at once.
  InstanceLock second(instanceLock().path());
  EXPECT_EQ(second.acquire(), InstanceLock::Result::HeldByOther);
}

// An older catalogue: the copy is made before the upgrade changes it, within
// the start; a current one gets its copy after the window shows.
TEST_F(CatalogueSafetyTest, TheCopyComesBeforeAnUpgradeThatChangesSomething) {
  makeDefaultCatalogue(20);
  {
    Database db;
    db.open(Paths::defaultDatabase());
    db.execScript("UPDATE Admin SET ImportSeq = NULL; UPDATE Titles SET CuePoint2 = NULL WHERE ID = 3;");
  }
  {
    tvdtest::ScriptedPrompts prompts;
    Main();
  }
  ASSERT_EQ(backups().size(), 1) << "made within the start";
  Database copy;
  copy.open(backupFolder() + "/" + backups().first(), Database::Mode::ReadOnly);
  EXPECT_TRUE(copy.scalar("SELECT ImportSeq FROM Admin").isNull()) << "the copy is of the catalogue before the upgrade";
  EXPECT_EQ(cnDatabase().scalar("SELECT ImportSeq FROM Admin").toInt(), 1);
  EXPECT_FALSE(upgradeWouldChange());
}

// Backup copies pile up no more: the newest ten (a setting) are kept.
TEST_F(CatalogueSafetyTest, EveryStartKeepsTheNewestCopiesOfTheSetting) {
  makeDefaultCatalogue(20);
  saveSetting("Database", "BackupCopies", "3");
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(11, 58)));
  for (int i = 0; i < 5; ++i) {
    startOnceAndExit();
    clock.advance(60'000);
  }
  EXPECT_EQ(backups(), QStringList({"TaVesk_2026_0309_1200PM.db", "TaVesk_2026_0309_1201PM.db",
                                    "TaVesk_2026_0309_1202PM.db"}));
}

// One bad page of titles: said once, the newest good copy named and, on Yes,
// put in place; the damaged file is kept beside it.
TEST_F(CatalogueSafetyTest, ADamagedCatalogueIsToldOnceAndTheNewestGoodCopyPutInPlace) {
  makeDefaultCatalogue(800);
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(14, 30)));
  startOnceAndExit();
  ASSERT_EQ(backups(), QStringList{"TaVesk_2026_0309_0230PM.db"});
  const QString db = Paths::defaultDatabase();
  tvdtest::damageLeafOf(db, "Titles");
  clock.advance(3600'000);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("The catalogue " + db + " is damaged: ", vbYes);
    prompts.expect("The backup copy made 2026-03-09 02:30 PM is in place.");
    Main();
    ASSERT_EQ(prompts.seen().size(), 2) << prompts.texts().join('|').toStdString();
    const QString told = prompts.seen().first().text;
    EXPECT_TRUE(told.contains("The newest good backup copy is " + backupFolder() + "/TaVesk_2026_0309_0230PM.db"))
        << told.toStdString();
    EXPECT_TRUE(told.contains("Put it in place of the damaged catalogue?"));
    EXPECT_EQ(prompts.seen().first().style & vbYesNo, vbYesNo);
    // Said in words; the database's own text goes to the log only.
    EXPECT_TRUE(told.startsWith("The catalogue " + db + " is damaged: part of it cannot be read.")) << told.toStdString();
    EXPECT_FALSE(told.contains("malformed") || told.contains("btree") || told.contains("error code")) << told.toStdString();
    QFile log(Paths::errorLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("The catalogue " + db + " is damaged: "));
  }
  EXPECT_FALSE(endRequested());
  ASSERT_TRUE(frmMain::loaded() && frmMain::loaded()->isVisible());
  EXPECT_EQ(titleCount(), 800);
  EXPECT_EQ(pv().rsTitles ? pv().rsTitles->recordCount() : -1, 800);
  EXPECT_EQ(catalogueFileProblem(db), QString());
  const QStringList beside = filesBeside(db);
  EXPECT_EQ(beside.filter(".damaged-").size(), 1) << beside.join(',').toStdString();
  // No copy of the damaged file was made, and the good one is still there.
  waitForBackgroundMDBBackup();
  EXPECT_EQ(backups(), QStringList{"TaVesk_2026_0309_0230PM.db"});
}

// Answered No, the program goes on with the damaged catalogue, asks nothing
// more about it, never copies it over a backup and never compacts it.
TEST_F(CatalogueSafetyTest, ADamagedCatalogueKeptByTheUserIsNeitherCopiedNorCompacted) {
  makeDefaultCatalogue(800, 700);
  saveSetting("Database", "CompactFreePercent", "0");
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(14, 30)));
  startOnceAndExit();
  const QString db = Paths::defaultDatabase();
  tvdtest::damageLeafOf(db, "Titles");
  const ino_t inode = inodeOf(db);
  clock.advance(3600'000);
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The catalogue " + db + " is damaged: ", vbNo);
  Main();
  waitForBackgroundMDBBackup();
  QCoreApplication::processEvents();
  EXPECT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
  EXPECT_EQ(backups(), QStringList{"TaVesk_2026_0309_0230PM.db"});
  frmMain::loaded()->cmdOpts_Click(0);
  EXPECT_EQ(endCode, 16);
  EXPECT_EQ(prompts.seen().size(), 1);
  EXPECT_EQ(inodeOf(db), inode) << "a damaged catalogue is never rewritten";
  EXPECT_TRUE(filesBeside(db).filter(".damaged-").isEmpty());
}

// A bad page that the start does not read (an index): the copy made after
// the window shows finds it, and the offer comes then.
TEST_F(CatalogueSafetyTest, DamageFoundByTheCopyAfterTheWindowShowsIsOfferedThen) {
  makeDefaultCatalogue(800);
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(9, 0)));
  startOnceAndExit();
  const QString db = Paths::defaultDatabase();
  tvdtest::damageLeafOf(db, "TitlesBpm");
  clock.advance(3600'000);
  tvdtest::ScriptedPrompts prompts;
  Main();
  ASSERT_TRUE(frmMain::loaded() && frmMain::loaded()->isVisible());
  ASSERT_TRUE(prompts.seen().isEmpty()) << prompts.texts().join('|').toStdString();
  prompts.expect("The catalogue " + db + " is damaged: ", vbYes);
  prompts.expect("is in place.");
  waitForBackgroundMDBBackup();
  EXPECT_EQ(prompts.seen().size(), 2);
  EXPECT_EQ(catalogueFileProblem(db), QString());
  EXPECT_EQ(pv().rsTitles ? pv().rsTitles->recordCount() : -1, 800);
  EXPECT_EQ(backups(), QStringList{"TaVesk_2026_0309_0900AM.db"});
}

TEST_F(CatalogueSafetyTest, ADamagedCatalogueWithoutAGoodCopySaysSo) {
  makeDefaultCatalogue(800);
  const QString db = Paths::defaultDatabase();
  tvdtest::damageLeafOf(db, "Titles");
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The catalogue " + db + " is damaged: ");
  Main();
  ASSERT_EQ(prompts.seen().size(), 1);
  EXPECT_TRUE(prompts.seen().first().text.contains("There is no good backup copy of it in " + backupFolder()));
  EXPECT_TRUE(backups().isEmpty());
}

// A catalogue whose title IDs span far is checked in parts read beside each
// other: a bad page among its first titles or among its last is told, once,
// before the window shows, as in a catalogue read in one pass.
TEST_F(CatalogueSafetyTest, ADamagedTitlesTableOfAWideCatalogueIsToldBeforeTheWindowShows) {
  for (const bool lastKeys : {false, true}) {
    SCOPED_TRACE(lastKeys ? "a page of the last titles" : "a page of the first titles");
    startAgain();
    makeDefaultCatalogue(800);
    const QString db = Paths::defaultDatabase();
    {
      Database d;
      d.open(db);
      d.execScript("UPDATE Titles SET ID = -ID * 400; UPDATE Titles SET ID = -ID;");
      ASSERT_EQ(d.scalar("SELECT MAX(ID) - MIN(ID) FROM Titles").toLongLong(), 799 * 400);
    }
    tvdtest::damageLeafOf(db, "Titles", lastKeys);
    bool shownAtTheQuestion = true;
    tvdtest::ScriptedPrompts prompts;
    prompts.expectDoing("The catalogue " + db + " is damaged: ", vbOK, [&] { shownAtTheQuestion = windowShows(); });
    Main();
    ASSERT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
    EXPECT_FALSE(shownAtTheQuestion);
    EXPECT_TRUE(prompts.seen().first().text.contains("There is no good backup copy of it in " + backupFolder()));
    EXPECT_TRUE(backups().isEmpty());
  }
}

// The exit compacts only when the free pages pass the share of the setting;
// the copy made before a compaction is made only then.
TEST_F(CatalogueSafetyTest, TheExitCompactsOnlyWhenFreePagesPassTheShare) {
  struct Case {
    const char* name;
    int titles, thinned;
    const char* share;
    bool compacted;
  } cases[] = {
      {"few free pages", 1000, 100, nullptr, false},
      {"most pages free", 1000, 800, nullptr, true},
      {"a share of 90", 1000, 800, "90", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    makeDefaultCatalogue(c.titles, c.thinned);
    if (c.share) saveSetting("Database", "CompactFreePercent", c.share);
    const QString db = Paths::defaultDatabase();
    // The exit's copy goes beside the program's data; the catalogue lives
    // elsewhere here, so the copy can be seen.
    const QString elsewhere = tvdtest::scratchDir("catalogue") + "/TaVesk.db";
    ASSERT_TRUE(QFile::rename(db, elsewhere));
    saveSetting("Database", "MDB_Name", elsewhere);
    tvdtest::ScriptedPrompts prompts;
    Main();
    waitForBackgroundMDBBackup();
    const ino_t inode = inodeOf(elsewhere);
    const qint64 size = QFileInfo(elsewhere).size();
    frmMain::loaded()->cmdOpts_Click(0);
    EXPECT_EQ(endCode, 16);
    EXPECT_EQ(inodeOf(elsewhere) != inode, c.compacted);
    EXPECT_EQ(QFileInfo(elsewhere).size() < size, c.compacted);
    EXPECT_EQ(QFile::exists(Paths::join(Paths::dataDir(), "TaVesk.db")), c.compacted) << "the copy before compacting";
    Database check;
    check.open(elsewhere, Database::Mode::ReadOnly);
    EXPECT_EQ(check.scalar("SELECT COUNT(*) FROM Titles").toInt(), c.titles - c.thinned);
    EXPECT_EQ(check.scalar("PRAGMA integrity_check").toString(), "ok");
  }
}

// A full disk is said as such, at start and at exit, in a real process on a
// small full tmpfs (or, where none can be mounted, under a file-size limit).
TEST_F(CatalogueSafetyTest, AFullDiskIsSaidAtStartAndAtExit) {
  struct Case {
    const char* scenario;
    const char* message;
    int endCode;
  } cases[] = {
      {"start", "PROMPT The disk is full: the catalogue ", 16},
      {"exit", "PROMPT The disk is full: the catalogue ", 16},
      // The whole disk, settings too: said once, by the compaction when it
      // was due, else by the running flag's write, which still clears it.
      {"exitallthin", "PROMPT The disk is full: the catalogue ", 16},
      {"exitall", "PROMPT The disk is full: the settings file ", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    QString out;
    QString used;
    for (const char* method : {"tmpfs", "rlimit"}) {
      used = method;
      tvdtest::resetHome();
      QProcess child;
      child.start(QStringLiteral(TVD_DBSAFETY_RUNNER), {"fulldisk", c.scenario, method});
      ASSERT_TRUE(child.waitForFinished(120000));
      out = QString::fromLocal8Bit(child.readAllStandardOutput());
      if (!out.contains("NOMOUNT")) break;
      std::printf("no tmpfs can be mounted here: the disk is filled by a file-size limit\n");
    }
    const QStringList prompts = out.split('\n').filter("PROMPT ");
    ASSERT_EQ(prompts.size(), 1) << out.toStdString();
    EXPECT_TRUE(prompts.first().startsWith(c.message)) << out.toStdString();
    EXPECT_FALSE(out.contains("already running"));
    EXPECT_FALSE(out.contains("another application"));
    EXPECT_TRUE(out.contains(QString("END %1").arg(c.endCode))) << out.toStdString();
    // The catalogue holds all it held.
    EXPECT_TRUE(out.contains("CATALOGUE ok 500")) << out.toStdString();
    EXPECT_FALSE(out.contains("TaVeskTemp")) << out.toStdString();
    // An exit on a full disk is still an orderly end for the next start. (A
    // file-size limit refuses even a write in place.)
    if (QString(c.scenario).startsWith("exit") && used == "tmpfs")
      EXPECT_TRUE(out.contains("RUNNING IsRunning=0")) << out.toStdString();
  }
}

// A count of copies below one, or no number at all, keeps the default ten
// instead of removing every copy but one; a large count is kept as it is.
TEST_F(CatalogueSafetyTest, BackupCopiesBelowOneOrNoNumberKeepTheDefault) {
  makeDefaultCatalogue(20);
  const struct {
    const char* setting;
    int kept;
  } cases[] = {{"-3", 10}, {"0", 10}, {"many", 10}, {"0.4", 10}, {"25", 13}};
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(12, 0)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    QDir(backupFolder()).removeRecursively();
    QDir().mkpath(backupFolder());
    // Twelve good copies of the last morning.
    for (int h = 1; h <= 12; ++h)
      ASSERT_TRUE(QFile::copy(Paths::defaultDatabase(),
                              backupFolder() + QString("/TaVesk_2026_0309_%1%2AM.db").arg(h < 10 ? "0" : "").arg(h * 100)));
    saveSetting("Database", "BackupCopies", c.setting);
    startOnceAndExit();
    clock.advance(60'000);
    EXPECT_EQ(backups().size(), c.kept) << backups().join(' ').toStdString();
  }
}

// What a killed run left goes at the next start, by the names only the
// program makes: a compaction's temporary catalogue and its journal, a
// backup copy's partial file, and tag rewrite copies in the folders the
// record names. Other names, and folders the record does not name, stay.
TEST_F(CatalogueSafetyTest, AStartClearsTheLeftoversOfAKilledRun) {
  makeDefaultCatalogue(20);
  const QString data = QFileInfo(Paths::defaultDatabase()).absolutePath();
  const QString music = Paths::musicDir() + "/Rock";
  const QString other = Paths::musicDir() + "/Other";
  QDir().mkpath(music);
  QDir().mkpath(other);
  QDir().mkpath(backupFolder());
  const QStringList gone = {data + "/TaVeskTemp.db", data + "/TaVeskTemp.db-journal",
                            backupFolder() + "/TaVesk_2026_0309_1100AM.db.partial",
                            backupFolder() + "/TaVesk_2026_0309_1100AM.db.partial-journal",
                            music + "/.tvtag.Ab12Cd", music + "/.tvtag.zz99ZZ"};
  const QStringList kept = {data + "/TaVeskTemp.db.mine", music + "/.tvtag.toolongname", music + "/song.mp3",
                            other + "/.tvtag.Qw34Er", backupFolder() + "/notes.partial"};
  for (const QString& f : gone + kept) {
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << f.toStdString();
    out.write("leftover");
  }
  // The killed run had written tags in the music folder only.
  Paths::ensureDir(Paths::stateDir());
  {
    QFile record(tagCopyRecordPath());
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(QFile::encodeName(music) + "\n");
  }
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(12, 0)));
  startOnceAndExit();
  waitForLeftoverSweep();
  for (const QString& f : gone) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
  for (const QString& f : kept) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
  EXPECT_FALSE(QFileInfo::exists(tagCopyRecordPath() + ".sweeping"));
}

// What a crash on a full disk leaves: a catalogue of 0 bytes. Its good copy
// is offered (or a new, empty catalogue), and the empty file is kept.
TEST_F(CatalogueSafetyTest, AZeroByteCatalogueIsOfferedTheNewestGoodCopy) {
  offersTheNewestCopy([](const QString& db) { ASSERT_TRUE(QFile::resize(db, 0)); },
                      "The catalogue " + Paths::defaultDatabase() + " is empty (0 bytes)", "empty", vbYesNoCancel);
}

TEST_F(CatalogueSafetyTest, AForeignDatabaseIsOfferedTheNewestGoodCopyAndKept) {
  offersTheNewestCopy(
      [](const QString& db) {
        ASSERT_TRUE(QFile::remove(db));
        Database other;
        other.open(db, Database::Mode::Create);
        other.execScript("CREATE TABLE Recipes (name TEXT); INSERT INTO Recipes VALUES ('soup');");
      },
      Paths::defaultDatabase() + " is not a Tarvo Vesk Didu Version database!", "found", vbYesNo);
}

TEST_F(CatalogueSafetyTest, AMissingCatalogueIsOfferedTheNewestGoodCopy) {
  offersTheNewestCopy([](const QString& db) { ASSERT_TRUE(QFile::remove(db)); },
                      "The file: \r\r" + Paths::defaultDatabase() + "\rcannot be located!", QString(), vbYesNoCancel);
}

// Without a good copy: a new, empty catalogue in its place (the file found
// kept), or the end, as the person chooses.
TEST_F(CatalogueSafetyTest, WithoutACopyAnEmptyOrMissingCatalogueBecomesANewOneOrEnds) {
  const QString folder = tvdtest::scratchDir("elsewhere");
  const QString db = folder + "/Venue.db";
  struct Case {
    const char* name;
    bool zeroBytes;
    int answer;
  } cases[] = {{"missing, No", false, vbNo}, {"missing, Yes", false, vbYes}, {"0 bytes, No", true, vbNo},
               {"0 bytes, Yes", true, vbYes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAgain();
    QFile::remove(db);
    for (const QString& f : QDir(folder).entryList(QDir::Files)) QFile::remove(folder + "/" + f);
    // No copy of it either: a case before that started the program may have
    // made one after its window showed, or not yet, as the threads ran.
    for (const QString& f : QDir(backupFolder()).entryList({QStringLiteral("Venue_*")}, QDir::Files))
      QFile::remove(backupFolder() + "/" + f);
    if (c.zeroBytes) {
      QFile f(db);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    saveSetting("Database", "MDB_Name", db);
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("There is no good backup copy of it in " + backupFolder() +
                       ".\rStart a new, empty catalogue there? On No Tarvo Vesk Didu ends.",
                   c.answer);
    Main();
    ASSERT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
    EXPECT_TRUE(prompts.seen().first().text.startsWith(c.zeroBytes ? "The catalogue " + db + " is empty (0 bytes)"
                                                                    : "The file: \r\r" + db + "\rcannot be located!"));
    if (c.answer == vbNo) {
      EXPECT_EQ(endCode, 16);
      EXPECT_FALSE(windowShows());
      EXPECT_EQ(QFile::exists(db), c.zeroBytes);
      EXPECT_EQ(QFileInfo(db).size(), 0);
      continue;
    }
    EXPECT_FALSE(endRequested());
    ASSERT_TRUE(windowShows());
    EXPECT_EQ(titleCount(), 0);
    EXPECT_EQ(catalogueFileProblem(db), QString());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter(".empty-").size(), c.zeroBytes ? 1 : 0);
  }
}

// One catalogue, one writer: a program started from another home on the
// same catalogue is refused at once, naming the catalogue, and the lock goes
// with the first program.
TEST_F(CatalogueSafetyTest, TwoHomesNamingOneCatalogueRefuseTheSecondStart) {
  const QString shared = tvdtest::scratchDir("shared") + "/TaVesk.db";
  createEmptyCatalogue(shared);
  const QString homeA = tvdtest::scratchDir("homeA");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", homeA);
  env.insert("XDG_DATA_HOME", homeA + "/.local/share");
  env.insert("XDG_CONFIG_HOME", homeA + "/.config");
  env.insert("XDG_STATE_HOME", homeA + "/.local/state");
  env.insert("XDG_CACHE_HOME", homeA + "/.cache");
  env.insert("XDG_MUSIC_DIR", homeA + "/Music");
  env.insert("XDG_DOCUMENTS_DIR", homeA + "/Documents");
  {
    QDir().mkpath(homeA + "/.config/tarvovesk");
    QSettings a(homeA + "/.config/tarvovesk/TarvoVesk.ini", QSettings::IniFormat);
    a.setValue("Database/MDB_Name", shared);
  }
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(TVD_DBSAFETY_RUNNER), {"hold"});
  QByteArray out;
  while (!out.contains("READY\n") && !out.contains("END ") && first.waitForReadyRead(60000))
    out += first.readAllStandardOutput();
  ASSERT_TRUE(out.contains("READY\n")) << out.constData();

  saveSetting("Database", "MDB_Name", shared);
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Another Tarvo Vesk Didu is already running on the catalogue " + shared + ".");
    Main();
    EXPECT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
  }
  EXPECT_EQ(endCode, 16);
  EXPECT_FALSE(windowShows());
  EXPECT_EQ(setting("System", "IsRunning"), "0");

  first.closeWriteChannel();
  ASSERT_TRUE(first.waitForFinished(60000));
  startAgain();
  tvdtest::ScriptedPrompts prompts;
  Main();
  EXPECT_TRUE(prompts.seen().isEmpty()) << prompts.texts().join('|').toStdString();
  EXPECT_TRUE(windowShows());
}

namespace {
// The sqlite3 shell holding the catalogue in an exclusive transaction, as a
// person at a terminal does.
class ShellHolding {
 public:
  explicit ShellHolding(const QString& db) {
    shell_.start("sqlite3", {db});
    shell_.write("BEGIN EXCLUSIVE;\nSELECT 'held-' || count(*) FROM Titles;\n");
    QByteArray out;
    while (!out.contains("held-") && shell_.waitForReadyRead(60000)) out += shell_.readAllStandardOutput();
    held_ = out.contains("held-");
  }
  ~ShellHolding() { release(); }
  bool held() const { return held_; }
  void release() {
    if (shell_.state() == QProcess::NotRunning) return;
    shell_.write("COMMIT;\n.quit\n");
    shell_.closeWriteChannel();
    shell_.waitForFinished(60000);
  }

 private:
  QProcess shell_;
  bool held_ = false;
};
}  // namespace

// Another program holds the catalogue: said once per try, in words, with
// Retry and Exit; Retry opens it once the lock is gone, Exit ends.
TEST_F(CatalogueSafetyTest, ACatalogueAnotherProgramHoldsIsSaidAndRetryOpensIt) {
  if (QStandardPaths::findExecutable("sqlite3").isEmpty()) GTEST_SKIP() << "no sqlite3 shell";
  makeDefaultCatalogue(20);
  const QString db = Paths::defaultDatabase();
  const QString told = "Another program holds the catalogue " + db + " locked.";
  {
    ShellHolding shell(db);
    ASSERT_TRUE(shell.held());
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(told, vbCancel);  // Exit
    Main();
    ASSERT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
    EXPECT_EQ(prompts.seen().first().style & 7, vbRetryExit);
    EXPECT_EQ(endCode, 16);
    EXPECT_FALSE(windowShows());
  }
  startAgain();
  ShellHolding shell(db);
  ASSERT_TRUE(shell.held());
  tvdtest::ScriptedPrompts prompts;
  prompts.expect(told, vbRetry);  // still held: asked again
  prompts.expectDoing(told, vbRetry, [&] { shell.release(); });
  Main();
  ASSERT_EQ(prompts.seen().size(), 2) << prompts.texts().join('|').toStdString();
  EXPECT_FALSE(endRequested());
  ASSERT_TRUE(windowShows());
  EXPECT_EQ(titleCount(), 20);
  EXPECT_EQ(pv().rsTitles ? pv().rsTitles->recordCount() : -1, 20);
}
