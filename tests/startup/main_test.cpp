// Start-up and the orderly end through the Exit button, with real widgets
// offscreen, a real catalogue file and scripted prompts.
#include <csignal>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QTabWidget>

#include "mainwindow/fitlabel.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/frmSplash.h"
#include "startup/mdlDatabase.h"
#include "mainwindow/startupmain.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "startupfixtures.h"
#include "support/testenv.h"

using namespace tvd;

namespace {
class FakeDisplay : public DisplayBackend {
 public:
  ScreenInfo info{1024, 768, 32};
  int changes = 0;
  int result = kDispChanged;
  ScreenInfo screen() override { return info; }
  int changeMode(int w, int h, int) override {
    ++changes;
    if (result == kDispChanged) info = ScreenInfo{w, h, 32};
    return result;
  }
};
}  // namespace

class MainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    resetPublicVariables();
    clearEndRequest();
    setEndProcessHandler([this](int code) { endCode = code; });
    setDisplayBackend(&screen);
  }
  void TearDown() override { tvdtest::endStartUp(); }
  static QStringList backups() { return QDir(Paths::defaultBackupFolder()).entryList(QDir::Files); }
  FakeDisplay screen;
  int endCode = -99;
};

TEST_F(MainTest, FirstStartMakesTheCatalogueAndShowsTheMainWindow) {
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Welcome, and thanks for installing Tarvo Vesk Didu Version!");
  Main();
  ASSERT_FALSE(endRequested());
  EXPECT_TRUE(QFile::exists(Paths::defaultDatabase()));
  EXPECT_TRUE(QDir(Paths::musicDir()).exists());
  EXPECT_TRUE(prompts.texts().first().contains(Paths::musicDir() + " has been created"));
  EXPECT_EQ(setting("System", "IsRunning"), "1");
  EXPECT_EQ(setting("System", "TEMP_Path"), Paths::tempDir());
  EXPECT_TRUE(QDir(setting("System", "TEMP_Path")).exists());
  EXPECT_EQ(setting("Database", "MDB_Name"), Paths::defaultDatabase());
  waitForBackgroundMDBBackup();  // made after the window shows
  EXPECT_EQ(backups().size(), 1);
  EXPECT_FALSE(frmSplash::isLoaded());

  frmMain* m = frmMain::loaded();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->isVisible());
  EXPECT_EQ(m->heightTwips(), 11520);
  EXPECT_EQ(m->lblPrgVersion->text(), "Tarvo Vesk Didu Version");
  EXPECT_FALSE(m->lblUserName->isVisible());
  EXPECT_EQ(m->tabDB->currentIndex(), 0);
  EXPECT_FALSE(m->tabDB->isTabVisible(2));
  EXPECT_FALSE(m->tabDB->isTabVisible(3));
  // The fifteen commands, export and normalisation, the five tempo and
  // tagging tools, and in DJ mode (the default) the seven waitlist commands.
  EXPECT_EQ(m->lstMenu[0]->count(), 29);
  EXPECT_EQ(m->lstMenu[0]->currentRow(), 0);
  EXPECT_EQ(m->sldBpm[0]->maximum(), 800);
  EXPECT_EQ(m->sldBpm[1]->minimum(), -800);
  EXPECT_EQ(m->sldBpm[0]->property("TickCount").toInt(), 65);
  EXPECT_EQ(m->ledCurrentTime[1]->text(), "00:00.00");
  EXPECT_EQ(m->lblTitle[0]->text(), "Waiting for media to be loaded ...");
  EXPECT_EQ(m->lblPlayerStatus[0]->text(), "");
  EXPECT_EQ(m->sldVolume[0]->value(), 24576);
  const PublicVariables& p = pv();
  EXPECT_EQ(p.Player[0].BufferSize, 8192);
  EXPECT_EQ(p.Player[1].FadeOutDuration, 5000);
  EXPECT_EQ(p.Player[1].LeadInTime, 300);
  EXPECT_EQ(p.Player[0].Stopped, kTrue);
  EXPECT_EQ(p.lngCuePointScanTime, 15000);
  EXPECT_EQ(p.TitleView.blnArtistAsc, kTrue);
  EXPECT_EQ(p.intNewScreenWidth, 0);
  EXPECT_EQ(screen.changes, 0);
}

// A file-size limit is met as a refused write (said as a full disk), never
// as the signal that would end the program mid-write.
TEST_F(MainTest, AFileSizeLimitDoesNotEndTheProgram) {
  std::signal(SIGXFSZ, SIG_DFL);
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Welcome, and thanks for installing Tarvo Vesk Didu Version!");
  Main();
  ASSERT_FALSE(endRequested());
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  waitForBackgroundMDBBackup();
}

// Where no lock can be made at all (here a folder stands in its place),
// the flag is all there is and its question is asked.
void blockTheLock() { QDir().mkpath(instanceLock().path()); }

TEST_F(MainTest, SecondStartAnsweredNoWritesNothing) {
  saveSetting("System", "IsRunning", "1");
  blockTheLock();
  const QByteArray before = [] {
    QFile f(settingsFile(kAppTarvoVesk));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Tarvo Vesk is already running or is recovering from an error!\r\rIf you are sure", vbNo);
  Main();
  EXPECT_TRUE(endRequested());
  EXPECT_EQ(prompts.seen().first().style, vbYesNo | vbCritical | vbDefaultButton2);
  QFile f(settingsFile(kAppTarvoVesk));
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), before);
  EXPECT_FALSE(QFile::exists(Paths::defaultDatabase()));
  EXPECT_EQ(frmMain::loaded(), nullptr);
}

TEST_F(MainTest, SecondStartAnsweredYesStartsNormally) {
  saveSetting("System", "IsRunning", "1");
  blockTheLock();
  QDir().mkpath(Paths::musicDir());
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("If you are sure that Tarvo Vesk is NOT running", vbYes);
  Main();
  EXPECT_FALSE(endRequested());
  EXPECT_TRUE(frmMain::loaded() && frmMain::loaded()->isVisible());
}

TEST_F(MainTest, MissingDatabaseEndsWithCode16) {
  const QString path = tvdtest::scratchDir("main") + "/gone.db";
  saveSetting("Database", "MDB_Name", path);
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The file: \r\r" + path + "\rcannot be located!\r\rThere is no good backup copy of it in ", vbNo);
  Main();
  EXPECT_EQ(prompts.seen().size(), 1);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(endRequested());
  EXPECT_EQ(endCode, 16);
  EXPECT_EQ(setting("System", "IsRunning"), "0");
  EXPECT_TRUE(backups().isEmpty());
  EXPECT_FALSE(frmSplash::isLoaded());
}

TEST_F(MainTest, NonCatalogueDatabaseEndsWithCode16) {
  const QString path = tvdtest::scratchDir("main") + "/other.db";
  {
    Database db;
    db.open(path, Database::Mode::Create);
    db.execScript("CREATE TABLE Foo (x)");
  }
  saveSetting("Database", "MDB_Name", path);
  tvdtest::ScriptedPrompts prompts;
  prompts.expect(path + " is not a Tarvo Vesk Didu Version database!");
  Main();
  EXPECT_EQ(endCode, 16);
  EXPECT_EQ(setting("System", "IsRunning"), "0");
  EXPECT_EQ(setting("Database", "MDB_Name"), path);
}

TEST_F(MainTest, RemovedSoundCardsFallBackToTheFirstDevice) {
  saveSetting("System", "SoundCard01", "-1");
  saveSetting("System", "SoundCard02", "3");
  QDir().mkpath(Paths::musicDir());
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Soundcard #1 has been removed since the last time this program was run!\rPlease check the system "
                 "configuration screen to properly set each soundcard.");
  prompts.expect("Soundcard #2 has been removed");
  Main();
  EXPECT_EQ(pv().Player[0].SoundCard, 0);
  EXPECT_EQ(pv().Player[1].SoundCard, 0);
  EXPECT_EQ(setting("System", "SoundCard02"), "3");  // the stored setting stays
}

TEST_F(MainTest, SettingsShapeTheWindowAndBadNumbersOnlyLog) {
  QDir().mkpath(Paths::musicDir());
  saveSetting("System", "UserName", "bar north");
  saveSetting("System", "SubStringSearch", "1");
  saveSetting("System", "BpmSliderMinMax", "40000");  // too large for the slider: logged, no question
  saveSetting("System", "BufferSize", "abc");
  tvdtest::ScriptedPrompts prompts;
  Main();
  frmMain& m = *frmMain::loaded();
  EXPECT_TRUE(m.lblUserName->isVisible());
  EXPECT_EQ(m.lblUserName->text(), "User:  BAR NORTH");
  EXPECT_TRUE(m.chkSubString->isChecked());
  EXPECT_FALSE(m.chkShowByDP->isChecked());
  EXPECT_EQ(pv().intBpmRange, 0);
  EXPECT_EQ(pv().Player[0].BufferSize, 0);
  QFile log(Paths::errorLog());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Error:        6\r\n"));
}

TEST_F(MainTest, WideScreenIsSwitchedAndRestoredAtExit) {
  screen.info = ScreenInfo{1280, 1024, 32};
  QDir().mkpath(Paths::musicDir());
  tvdtest::ScriptedPrompts prompts;
  Main();
  EXPECT_EQ(screen.changes, 1);
  EXPECT_EQ(pv().intOrigScreenWidth, 1280);
  EXPECT_EQ(pv().intNewScreenWidth, 1024);
  frmMain::loaded()->cmdOpts_Click(0);
  EXPECT_EQ(screen.changes, 2);
  EXPECT_EQ(screen.info.width, 1280);
}

// A No to the error question ends the program at once: no later step runs,
// no second question comes, and the display switched at start is restored.
TEST_F(MainTest, NoToTheErrorQuestionEndsAtOnceAndRestoresTheDisplay) {
  screen.info = ScreenInfo{1280, 1024, 32};
  const QString blocker = tvdtest::scratchDir("main") + "/not-a-folder";
  QFile f(blocker);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  saveSetting("Database", "BackupFolder", blocker + "/backups");  // the backup copy fails
  // An older catalogue: the copy is made before the upgrade, within the start.
  Paths::ensureDir(Paths::dataDir());
  createEmptyCatalogue(Paths::defaultDatabase());
  {
    Database db;
    db.open(Paths::defaultDatabase());
    db.exec("UPDATE Admin SET ImportSeq = NULL");
  }
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Do you want to attempt to continue?", vbNo);
  Main();
  EXPECT_EQ(prompts.seen().size(), 1);
  EXPECT_TRUE(endRequested());
  EXPECT_EQ(setting("System", "IsRunning"), "0");
  EXPECT_EQ(setting("System", "TEMP_Path"), "") << "no later step ran";
  EXPECT_FALSE(frmMain::loaded() && frmMain::loaded()->isVisible());
  EXPECT_EQ(screen.changes, 2);
  EXPECT_EQ(screen.info.width, 1280);
}

// A catalogue that cannot be written is found when it is opened: one message
// naming the file and the cause, the orderly end, and the file as it was.
TEST_F(MainTest, ReadOnlyCatalogueFileOrFolderGetsOneMessageAndStaysAsItWas) {
  screen.info = ScreenInfo{1280, 1024, 32};
  struct Case {
    const char* name;
    bool folderReadOnly;
    const char* cause;
  };
  for (const Case& c : {Case{"file", false, "the file is read-only"}, Case{"folder", true, "is read-only"}}) {
    SCOPED_TRACE(c.name);
    tvdtest::resetHome();
    resetPublicVariables();
    clearEndRequest();
    endCode = -99;
    screen = FakeDisplay{};
    screen.info = ScreenInfo{1280, 1024, 32};
    const QString dir = tvdtest::scratchDir(QString("ro-") + c.name);
    const QString path = dir + "/TaVesk.db";
    createEmptyCatalogue(path);
    saveSetting("Database", "MDB_Name", path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
    const QByteArray before = [&] {
      QFile db(path);
      db.open(QIODevice::ReadOnly);
      return db.readAll();
    }();
    if (c.folderReadOnly) {
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    }
    {
      tvdtest::ScriptedPrompts prompts;
      prompts.expect("The catalogue " + path + " cannot be written: ");
      Main();
      ASSERT_EQ(prompts.seen().size(), 1);
      EXPECT_TRUE(prompts.seen().first().text.contains(c.cause)) << qPrintable(prompts.seen().first().text);
      EXPECT_EQ(prompts.seen().first().style, vbCritical);
    }
    {
      // The refusal is in the log too, in the same words.
      QFile log(Paths::errorLog());
      ASSERT_TRUE(log.open(QIODevice::ReadOnly));
      const QString logged = QString::fromUtf8(log.readAll());
      EXPECT_TRUE(logged.contains("The catalogue " + path + " cannot be written: ")) << qPrintable(logged);
      EXPECT_TRUE(logged.contains(c.cause)) << qPrintable(logged);
    }
    EXPECT_EQ(endCode, 16);
    EXPECT_EQ(setting("System", "IsRunning"), "0");
    EXPECT_FALSE(cnDatabase().isOpen());
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(screen.changes, 2) << "the display is given back";
    // Exit's compaction never replaces a catalogue it cannot write.
    compactDatabaseFile(path);
    QFile db(path);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), before);
    const QFile::Permissions now = QFile::permissions(c.folderReadOnly ? dir : path);
    EXPECT_FALSE(now & QFile::WriteOwner);
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size() == 1);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

// Under the offscreen platform the display cannot list its modes: that is
// no matching mode, and the first start asks nothing about the display.
TEST_F(MainTest, OffscreenFirstStartAsksNothingAboutTheDisplay) {
  setDisplayBackend(nullptr);
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Welcome, and thanks for installing Tarvo Vesk Didu Version!");
  Main();
  EXPECT_EQ(prompts.seen().size(), 1);
  EXPECT_FALSE(endRequested());
  EXPECT_TRUE(QFile::exists(Paths::defaultDatabase()));
}

// A live first instance: refused at once, without the question that is
// meant for a flag left by a run that is gone.
TEST_F(MainTest, LiveInstanceIsRefusedWithoutTheQuestion) {
  screen.info = ScreenInfo{1280, 1024, 32};
  saveSetting("System", "IsRunning", "1");
  Paths::ensureDir(Paths::dataDir());
  InstanceLock first(instanceLock().path());
  ASSERT_TRUE(first.tryLock());
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Tarvo Vesk is already running or is recovering from an error!");
  Main();
  ASSERT_EQ(prompts.seen().size(), 1);
  EXPECT_EQ(prompts.seen().first().text, "Tarvo Vesk is already running or is recovering from an error!");
  EXPECT_EQ(prompts.seen().first().style, vbCritical);
  EXPECT_TRUE(endRequested());
  EXPECT_FALSE(QFile::exists(Paths::defaultDatabase()));
  EXPECT_EQ(setting("System", "IsRunning"), "1");
  EXPECT_EQ(screen.changes, 2);
  first.unlock();
}

TEST_F(MainTest, UnsupportedDisplaySwitchIsReportedAndStartGoesOn) {
  screen.info = ScreenInfo{1920, 1080, 32};
  screen.result = kDispBadMode;
  QDir().mkpath(Paths::musicDir());
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The graphics mode is not supported");
  Main();
  EXPECT_EQ(prompts.seen().first().caption, "Tarvo Vesk Didu");
  EXPECT_EQ(pv().intNewScreenWidth, 1920);
  EXPECT_FALSE(endRequested());
}

TEST_F(MainTest, ExitCompactsClosesAndEndsWithCode16) {
  tvdtest::ScriptedPrompts prompts;
  prompts.allow("Welcome");
  Main();
  cnDatabase().exec("INSERT INTO Genre (GenreName) VALUES ('Dance')");
  const QString temp = setting("System", "TEMP_Path");
  QFile junk(temp + "left-over.tmp");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.close();
  junk.setPermissions(QFile::ReadOwner);

  pv().Player[0].Playing = kTrue;
  prompts.expect("You must stop all players before exiting Tarvo Vesk Didu!");
  frmMain::loaded()->cmdOpts_Click(0);
  EXPECT_FALSE(endRequested());
  pv().Player[0].Playing = kFalse;

  pv().blnBusy = true;  // the verification runs: Exit does nothing
  frmMain::loaded()->cmdOpts_Click(0);
  EXPECT_FALSE(endRequested());
  pv().blnBusy = false;

  frmMain::loaded()->cmdOpts_Click(0);
  EXPECT_TRUE(endRequested());
  EXPECT_EQ(endCode, 16);
  EXPECT_EQ(frmMain::loaded(), nullptr);
  EXPECT_FALSE(cnDatabase().isOpen());
  EXPECT_EQ(setting("System", "IsRunning"), "0");
  EXPECT_FALSE(QFile::exists(temp + "left-over.tmp"));
  Database db;
  db.open(Paths::defaultDatabase());
  EXPECT_EQ(db.scalar("SELECT GenreName FROM Genre").toString(), "Dance");
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
}

TEST_F(MainTest, ExitNeverPurgesAFolderThatIsNotTheProgramsOwn) {
  QDir().mkpath(Paths::musicDir());
  tvdtest::ScriptedPrompts prompts;
  Main();
  const QString foreign = tvdtest::scratchDir("foreign");
  QFile keep(foreign + "/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  saveSetting("System", "TEMP_PATH", foreign + "/");
  frmMain::loaded()->cmdOpts_Click(0);
  EXPECT_EQ(endCode, 16);
  EXPECT_TRUE(QFile::exists(foreign + "/keep.txt"));
}

TEST_F(MainTest, NewConversionRunsTheUtilitiesOnceAndStoresNo) {
  QDir().mkpath(Paths::musicDir());
  saveSetting("System", "NewConversion", "YES");
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("A database conversion or software update has just been completed.  The VERIFY TITLES");
  Main();
  EXPECT_EQ(setting("System", "NewConversion"), "NO");
  saveSetting("System", "NewConversion", "yes");  // only the exact text counts
}

// The second start after the options dialog stored its default name: the top
// row shows the whole long name, in its place and not cut.
TEST_F(MainTest, TheLongDefaultUserNameIsShownWholeInTheTopRow) {
  QDir().mkpath(Paths::musicDir());
  saveSetting("System", "UserName", "Tarvo Audio Software Company");
  tvdtest::ScriptedPrompts prompts;
  Main();
  frmMain& m = *frmMain::loaded();
  auto* label = qobject_cast<FitLabel*>(m.lblUserName);
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), "User:  TARVO AUDIO SOFTWARE COMPANY");
  const QFont shown = label->shownFont();
  EXPECT_LE(QFontMetrics(shown).horizontalAdvance(label->text()), label->contentsRect().width());
  EXPECT_GE(QFontMetrics(shown).height(), FitLabel::kSmallestPixelSize);
  // Nothing of the top row stands on it.
  for (QWidget* w : std::initializer_list<QWidget*>{m.lblPrgVersion, m.cmdOpts[5], m.cmdTaskBar})
    EXPECT_FALSE(w->isVisible() && w->geometry().intersects(label->geometry())) << w->objectName().toStdString();
  // A short name keeps the label's own font.
  label->setText("User:  BAR NORTH");
  EXPECT_EQ(label->shownFont(), label->font());
}

// A settings file that cannot be read (random bytes, a file cut in half) is
// said once; the start goes on with the defaults and the old file is kept
// beside the new one, byte for byte.
TEST_F(MainTest, AnUnreadableSettingsFileIsSaidOnceAndKeptBeside) {
  const QByteArray noise = tvdtest::noiseBytes(3000);
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"random bytes", noise}, {"cut in half", QByteArray()}};
  {
    // A real settings file, cut in half.
    tvdtest::resetHome();
    saveSetting("System", "BufferSize", "4096");
    saveSetting("System", "UserName", "Night Shift");
    saveSetting("AutoPlay", "CuePointScanTime", "20");
    saveSetting("System", "SoundCardVolume01", "20000");
    QFile f(settingsFile(kAppTarvoVesk));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    cases[1].bytes = whole.left(whole.size() / 2);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tvdtest::endStartUp();
    tvdtest::resetHome();
    resetPublicVariables();
    clearEndRequest();
    setEndProcessHandler([this](int code) { endCode = code; });
    setDisplayBackend(&screen);
    QDir().mkpath(Paths::musicDir());
    Paths::ensureDir(Paths::configDir());
    const QString file = settingsFile(kAppTarvoVesk);
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("The settings file " + file + " could not be read: ");
    Main();
    ASSERT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
    const QString told = prompts.seen().first().text;
    EXPECT_TRUE(told.endsWith("Tarvo Vesk Didu starts with its default settings.")) << told.toStdString();
    ASSERT_TRUE(frmMain::loaded() && frmMain::loaded()->isVisible());
    EXPECT_EQ(pv().Player[0].BufferSize, 8192);
    EXPECT_EQ(pv().lngCuePointScanTime, 15000);
    EXPECT_EQ(setting("System", "IsRunning"), "1");
    EXPECT_EQ(settingsFileProblem(kAppTarvoVesk), QString());
    const QStringList aside = QDir(Paths::configDir()).entryList({"TarvoVesk.ini.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(told.contains("It is kept beside the new one as " + Paths::configDir() + "/" + aside.first()));
    QFile kept(Paths::configDir() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.bytes);
    QFile log(Paths::errorLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("could not be read"));
  }
}

// A start inside opening hours (after a power cut, say) looks at the AutoStart
// week at once: with nothing to play it says so on the window at once, and
// that it tries again by itself, instead of waiting for someone to come.
TEST_F(MainTest, AStartInsideOpeningHoursTriesAutoPlayAtOnce) {
  saveSetting("AutoStart", "UseAutoStart", "1");
  for (const char* d : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
    saveSetting("AutoStart", QString(d) + "Open", "1");
    saveSetting("AutoStart", QString(d) + "Start", "12:00 AM");  // equal times: open all day
    saveSetting("AutoStart", QString(d) + "End", "12:00 AM");
  }
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Welcome, and thanks for installing Tarvo Vesk Didu Version!");
  Main();
  ASSERT_FALSE(endRequested());
  frmMain* m = frmMain::loaded();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(prompts.seen().size(), 1);  // no box waits for a click
  EXPECT_TRUE(m->lblNotice->text().contains("AutoPlay cannot start.")) << qPrintable(m->lblNotice->text());
  EXPECT_TRUE(m->lblNotice->text().contains("AutoStart tries again by itself")) << qPrintable(m->lblNotice->text());
}

// A settings file cut inside its catalogue line names a catalogue that does
// not exist. It is said once as a damaged settings file and kept beside; the
// start goes on the catalogue at the usual place, titles and all, and nothing
// offers an empty catalogue.
TEST_F(MainTest, ASettingsFileCutInsideItsCatalogueLineStartsOnTheUsualCatalogue) {
  QDir().mkpath(Paths::musicDir());
  const QString usual = Paths::defaultDatabase();
  Paths::ensureDir(Paths::dataDir());
  createEmptyCatalogue(usual);
  {
    Database db;
    db.open(usual);
    db.exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('Abba', 'Waterloo', '/music/a.mp3')");
  }
  QDir().mkpath(Paths::defaultBackupFolder());
  ASSERT_TRUE(QFile::copy(usual, Paths::defaultBackupFolder() + "/TaVesk_2026_0309_1100AM.db"));
  saveSetting("System", "UserName", "Night Shift");
  saveSetting("Database", "MDB_Name", usual);
  const QString file = settingsFile(kAppTarvoVesk);
  QByteArray whole;
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    whole = f.readAll();
  }
  ASSERT_TRUE(whole.endsWith('\n')) << "every line written ends with a line end";
  // Cut four characters before the end of the catalogue's name.
  const qsizetype cutAt = whole.indexOf(QFile::encodeName(usual)) + QFile::encodeName(usual).size() - 4;
  ASSERT_GT(cutAt, 0);
  const QByteArray cut = whole.left(cutAt);
  const QString named = usual.left(usual.size() - 4);
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(cut);
  }
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The settings file " + file + " could not be read: it ends inside a line, and the catalogue it names, " +
                 named + ", does not exist.");
  Main();
  ASSERT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
  EXPECT_TRUE(prompts.texts().first().endsWith("Tarvo Vesk Didu starts with its default settings."));
  ASSERT_TRUE(frmMain::loaded() && frmMain::loaded()->isVisible());
  EXPECT_EQ(endCode, -99);
  EXPECT_EQ(cnDatabase().path(), usual);
  EXPECT_EQ(cnDatabase().scalar("SELECT COUNT(*) FROM Titles").toInt(), 1);
  EXPECT_EQ(setting("Database", "MDB_Name"), usual);
  EXPECT_FALSE(QFileInfo::exists(named));
  const QStringList aside = QDir(Paths::configDir()).entryList({"TarvoVesk.ini.unreadable-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(Paths::configDir() + "/" + aside.first());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), cut);
}

// A settings file that names a catalogue that is gone, with no copies of
// its own, while good copies of the usual catalogue exist: those are offered,
// never an empty catalogue alone. A settings file whole to its last line
// keeps its settings.
TEST_F(MainTest, AMissingCatalogueWithoutCopiesOfItsOwnIsOfferedTheUsualCopies) {
  QDir().mkpath(Paths::musicDir());
  const QString usual = Paths::defaultDatabase();
  Paths::ensureDir(Paths::dataDir());
  createEmptyCatalogue(usual);
  {
    Database db;
    db.open(usual);
    db.exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('Abba', 'Waterloo', '/music/a.mp3')");
  }
  QDir().mkpath(Paths::defaultBackupFolder());
  const QString copy = Paths::defaultBackupFolder() + "/TaVesk_2026_0309_1100AM.db";
  ASSERT_TRUE(QFile::copy(usual, copy));
  const QString gone = Paths::dataDir() + "/Bar.db";
  saveSetting("Database", "MDB_Name", gone);
  saveSetting("System", "UserName", "Night Shift");
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The file: \r\r" + gone + "\rcannot be located!", vbYes);
  prompts.expect("The backup copy made ");
  prompts.allow("Welcome");
  Main();
  ASSERT_GE(prompts.seen().size(), 2) << prompts.texts().join('|').toStdString();
  const QString offer = prompts.texts().first();
  EXPECT_TRUE(offer.contains("The newest good backup copy of the catalogue " + usual + " is " + copy)) << qPrintable(offer);
  EXPECT_FALSE(offer.contains("There is no good backup copy")) << qPrintable(offer);
  ASSERT_TRUE(frmMain::loaded() && frmMain::loaded()->isVisible());
  EXPECT_EQ(cnDatabase().path(), gone);
  EXPECT_EQ(cnDatabase().scalar("SELECT COUNT(*) FROM Titles").toInt(), 1);
  EXPECT_EQ(setting("System", "UserName"), "Night Shift");
  EXPECT_TRUE(QDir(Paths::configDir()).entryList({"TarvoVesk.ini.unreadable-*"}, QDir::Files).isEmpty());
}
