// The start-up procedure Main. It loads the main window, sets up its decks,
// tabs and labels and binds its grids, so it lives with that window; the
// settings, catalogue, error trap and splash it uses stand on the floor below.
#include "mainwindow/startupmain.h"
#include "startup/dayparts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <csignal>
#include <limits>

#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/mdlVerify.h"
#include "decks/frmEQPro.h"
#include "decks/mdlAutoPlay.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/displayguard.h"
#include "platform/lockfile.h"
#include "platform/noticelog.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/starttrace.h"
#include "platform/textcodec.h"
#include "startup/frmSplash.h"
#include "startup/leftovers.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "startup/mdlPassword.h"
#include "startup/mdlPublic.h"
#include "startup/mdlWinAPI.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
constexpr const char* kProc = "Sub Main()";

// Thrown when the program is to end during the start-up (a No in the error
// trap's question): no later step runs.
struct StartupEnded {};

// One step of the start-up: a failure goes to the error trap (the provider's
// "already done" passes silently) and start-up goes on with the next step,
// unless the trap's answer ended the program.
template <class F>
void startupStep(F&& body) {
  step(kModule, kProc, std::forward<F>(body), {err::kProviderAlreadyDone});
  if (endRequested()) throw StartupEnded{};
}

// Ends the start-up with the code: the display switched at its start is
// restored first.
[[noreturn]] void endStartup(int code) {
  restoreDisplayAfterSwitch();
  endProcess(code);
  throw StartupEnded{};
}

void runMain();

// A whole number for a 16-bit field; too large a number is the overflow error.
int16_t toInt16(double value) {
  const int64_t v = roundHalfEven(value);
  if (v > std::numeric_limits<int16_t>::max() || v < std::numeric_limits<int16_t>::min())
    throw AppError(err::kOverflow, "Overflow");
  return static_cast<int16_t>(v);
}

int32_t toInt32(double value) {
  const int64_t v = roundHalfEven(value);
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    throw AppError(err::kOverflow, "Overflow");
  return static_cast<int32_t>(v);
}

// One line in the error log: the last run ended without clearing its flag.
void logStaleRunningFlag() {
  try {
    Paths::ensureDir(Paths::stateDir());
    QFile log(Paths::errorLog());
    if (log.open(QIODevice::Append))
      log.write(("*** " + appClock().now().toString("yyyy-MM-dd HH:mm:ss") +
                 " The last run ended without closing; its running flag was cleared ***\r\n")
                    .toUtf8());
  } catch (...) {
  }
}

void setSplashStatus(const QString& text) {
  frmSplash::get().lblStatus->setText(text);
}

}  // namespace

void Main() {
  // A write past a file-size limit (ulimit -f) then fails as a full disk does,
  // with its message, instead of killing the program mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  installErrorTrap();
  try {
    runMain();
  } catch (const StartupEnded&) {
    // The program ends; nothing of the start-up runs any more.
  }
}

namespace {

void runMain() {
  PublicVariables& p = pv();

  // 1. Display mode.
  startupStep([&] {
    // A mode an earlier run left switched is the desktop's to have back first.
    restoreLeftoverDisplayMode();
    p.intOrigScreenWidth = fncGetScreenWidth();
    p.intOrigScreenHeight = fncGetScreenHeight();
    if (p.intOrigScreenWidth != 1024) {
      guardDisplayMode(p.intOrigScreenWidth, p.intOrigScreenHeight);
      fncChangeDisplayMode(1024, 768, 32);
      p.intNewScreenWidth = fncGetScreenWidth();
      if (p.intNewScreenWidth == p.intOrigScreenWidth) releaseDisplayGuard();  // nothing was switched
    }
  });

  // 2. Language.
  startupStep([&] { p.strLanguage = setting("System", "Language", "English"); });

  // 3. Second start. The lock is taken first: held, another instance lives
  // and the start is refused at once; taken, no other instance runs, so a
  // "running" flag left by a crash is stale: it is cleared with a line in
  // the log and nothing is asked.
  startupStep([&] {
    const InstanceLock::Result lock = instanceLock().acquire();
    if (lock == InstanceLock::Result::HeldByOther) {
      MsgBox("Tarvo Vesk is already running or is recovering from an error!", vbCritical, kCaption);
      endStartup(0);
    }
    const bool flagged = setting("System", "IsRunning", "0") == "1";
    if (lock == InstanceLock::Result::Locked) {
      if (flagged) logStaleRunningFlag();
      return;
    }
    if (isDiskFullErrno(instanceLock().failureErrno())) {
      MsgBox("The disk is full: " + instanceLock().path() +
                 " cannot be made.\rFree some space on the disk and start Tarvo Vesk Didu again.",
             vbCritical, kCaption);
      endStartup(0);
    }
    // No lock can be taken here (a folder nobody may write): the flag is all
    // there is, and its question is asked.
    if (flagged) {
      const int answer = MsgBox(
          "Tarvo Vesk is already running or is recovering from an error!\r\rIf you are sure that Tarvo Vesk is NOT "
          "running, click YES, otherwise click NO to quit.",
          vbYesNo | vbCritical | vbDefaultButton2, kCaption);
      if (answer == vbNo) endStartup(0);
    }
  });

  // A settings file that cannot be read is set aside and said once: the run
  // goes on with the defaults, and the old file stays for a person to look at.
  startupStep([&] {
    QStringList told;
    for (const char* app : {kAppTarvoVesk, kAppTarvoPro}) {
      QString problem = settingsFileProblem(app);
      if (problem.isEmpty() && QString(app) == kAppTarvoVesk) problem = catalogueSettingProblem();
      if (problem.isEmpty()) continue;
      const QString file = settingsFile(app);
      const QString aside = setSettingsFileAside(app);
      logNotice("The settings file " + file + " could not be read (" + problem + "); " +
                (aside.isEmpty() ? QStringLiteral("it could not be moved aside") : "it is kept as " + aside) +
                " and the defaults are used");
      told << "The settings file " + file + " could not be read: " + problem + ".\r" +
                  (aside.isEmpty() ? QStringLiteral("It could not be moved aside.")
                                   : "It is kept beside the new one as " + aside + ".");
    }
    if (told.isEmpty()) return;
    p.strLanguage = setting("System", "Language", "English");
    MsgBox(told.join("\r\r") + "\r\rTarvo Vesk Didu starts with its default settings.", vbExclamation, kCaption);
  });
  // Master passwords put into the settings file in clear become hashes.
  startupStep([&] { secureMasterPasswords(); });

  // 4. Own process.
  startupStep([&] {
    p.lngProcessHandle = currentProcessId();
    saveSetting("System", "IsRunning", "1");
  });

  // What a killed run left (temporary catalogue copies, tag rewrite copies)
  // goes, but only while the lock says no other run of ours owns it.
  startupStep([&] {
    if (instanceLock().isLocked())
      removeOwnLeftovers(databaseSettingPath(), setting("Database", "BackupFolder", Paths::defaultBackupFolder()));
  });

  // 5. Cue point scan time.
  startupStep([&] { p.lngCuePointScanTime = toInt32(lenientNumber(setting("AutoPlay", "CuePointScanTime", "15")) * 1000); });

  // 6. Splash window and tempo slider range.
  startupStep([&] {
    setSplashStatus("Loading ...");
    frmSplash::get().show();
    QCoreApplication::processEvents();
  });
  startMark("splash shown");
  startupStep([&] {
    p.intBpmRange = toInt16(lenientNumber(setting("System", "BpmSliderMinMax", "800")));
    p.intBpmRangeNeg = static_cast<int16_t>(-p.intBpmRange);
  });

  // 7. The mixer window, loaded hidden, puts every mixer's stored levels back.
  startupStep([&] { frmEQPro::get(); });

  // 8. Decks.
  for (int16_t i = 0; i < 2; ++i) {
    udtPlayer& deck = p.Player[i];
    startupStep([&] { deck.SelectedCueSlot = 1; });
    startupStep([&] { deck.SoundCard = toInt16(lenientNumber(setting("System", i == 0 ? "SoundCard01" : "SoundCard02", "0"))); });
    startupStep([&] {
      // A stored card below 0 is as gone as one past the last device.
      if (deck.SoundCard > audioDeviceCount() - 1 || deck.SoundCard < 0) {
        MsgBox("Soundcard #" + QString::number(i + 1) +
                   " has been removed since the last time this program was run!\rPlease check the system "
                   "configuration screen to properly set each soundcard.",
               vbCritical, kCaption);
        deck.SoundCard = 0;
      }
    });
    startupStep([&] {
      frmMain::get();  // the first touch loads the main window, hidden
      configureDeckPlayer(i, deck.SoundCard, deck.BufferSize, deck.BufferCount);
    });
    startupStep([&] {
      deck.BufferSize = toInt16(lenientNumber(setting("System", "BufferSize", "8192")));
      deck.BufferCount = toInt16(lenientNumber(setting("System", "BufferCount", "40")));
      deck.APBufferSize = toInt16(lenientNumber(setting("System", "APBufferSize", "8192")));
      deck.APBufferCount = toInt16(lenientNumber(setting("System", "APBufferCount", "40")));
      deck.FadeOutDuration = toInt32(lenientNumber(setting("System", "FadeOutDuration", "5")) * 1000);
      deck.LeadInTime = toInt32(lenientNumber(setting("System", "LeadInTime", "3")) * 100);
      deck.Stopped = kTrue;
    });
    startupStep([&] { configureDeckPlayer(i, deck.SoundCard, deck.BufferSize, deck.BufferCount); });
    startupStep([&] {
      frmMain& m = frmMain::get();
      m.lvlLeft[i]->setToolTip(deckPlayerDeviceName(i));
      m.lvlRight[i]->setToolTip(deckPlayerDeviceName(i));
    });
    startupStep([&] {
      QSlider* s = frmMain::get().sldBpm[i];
      s->setMaximum(p.intBpmRange);
      s->setMinimum(p.intBpmRangeNeg);
      const int64_t ticks = roundHalfEven(p.intBpmRange / 100.0 * 8 + 1);
      s->setTickPosition(QSlider::TicksBothSides);
      s->setTickInterval(ticks > 1 ? static_cast<int>((2 * p.intBpmRange) / (ticks - 1)) : 0);
      s->setProperty("TickCount", QVariant::fromValue<qlonglong>(ticks));
    });
    startupStep([&] { subResetPlayerWindow(i); });
  }

  // 9. Title tabs.
  startupStep([&] {
    frmMain& m = frmMain::get();
    m.tabDB->setCurrentIndex(0);
    m.tabDB->setTabVisible(2, false);
    m.tabDB->setTabVisible(3, false);
  });

  // 10. User label.
  startupStep([&] {
    const QString user = setting("System", "UserName", "Tarvo Audio Software");
    if (user != "Tarvo Audio Software") {
      frmMain& m = frmMain::get();
      {
        // The label fits the name into its place when drawn; its tip shows it whole.
        const QString caption = "User:  " + user.toUpper();
        m.lblUserName->setText(caption);
        m.lblUserName->setToolTip(caption);
      }
      m.lblUserName->setVisible(true);
    }
  });

  // 11. Genre tab and clock.
  startupStep([&] {
    frmMain& m = frmMain::get();
    m.tabGenre->setCurrentIndex(0);
    m.ledClock->setText(appClock().now().toString("hh:mm AP"));
  });

  startMark("main window loaded");

  // 12./13. Database.
  bool opened = false;
  startupStep([&] {
    setSplashStatus("Opening system database ...");
    opened = OpenDatabase(databaseSettingPath());
  });
  startMark("catalogue opened");
  if (!opened) {
    step(kModule, kProc, [&] { saveSetting("System", "IsRunning", "0"); });
    instanceLock().unlock();
    endStartup(16);
  }

  // 14.-16. Backup copy, upgrade, splash gone. Only an upgrade that changes
  // something waits for the copy; otherwise the copy is made after the
  // window shows. A damaged catalogue is told here, before anything else.
  bool copyFirst = false;
  // The first view's keys are read while the check reads the titles; an
  // upgrade or a catalogue put in place makes them stale, and they go.
  startupStep([&] { readAheadAllTitles(); });
  startupStep([&] { copyFirst = upgradeWouldChange(); });
  if (copyFirst || catalogueDamageNoted()) TitleRowsView::dropReadAhead();
  if (handleCatalogueDamage()) startupStep([&] { copyFirst = upgradeWouldChange(); });
  if (copyFirst) {
    startupStep([&] { subCreateMDBBackup(); });
    startupStep([&] { subUpgradeDatabase(); });
  }
  startMark("catalogue checked");
  startupStep([&] { frmSplash::unload(); });

  // 17.-20.
  startupStep([&] { frmMain::get().lblPrgVersion->setText(kCaption); });
  // The current day part follows the clock before the first view is shown.
  startupStep([&] { frmMain::get().followDayParts(DayPartSchedule::fromSettings()); });
  startupStep([&] { subShowAllTitlesAndGenres(); });
  startMark("first view read");
  startupStep([&] { subGetEntertainerOptsStatus(); });

  // 21. Centring on screens wider than 1024 pixels.
  startupStep([&] {
    frmMain& m = frmMain::get();
    const ScreenInfo screen = display().screen();
    if (pixelsToTwips(screen.width) > 15360) {
      m.setWindowState(Qt::WindowNoState);
      m.move(screen.width / 2 - m.width() / 2, screen.height / 2 - m.height() / 2);
    }
  });

  // 22. Colours and view switches.
  startupStep([&] { subApplyScreenColors(true); });
  startupStep([&] {
    frmMain& m = frmMain::get();
    m.chkSubString->setChecked(lenientNumber(setting("System", "SubStringSearch", "0")) == 1);
    m.chkShowByDP->setChecked(lenientNumber(setting("System", "ShowDPTitlesOnly", "0")) == 1);
  });

  // 23. Decks cleared, window shown.
  startupStep([&] { subUnloadSong(0); });
  startupStep([&] { subUnloadSong(1); });
  startupStep([&] { subArrangeDeckControls(); });
  startupStep([&] { subSetGenreTabCaption(); });
  startupStep([&] {
    frmMain::get().show();
    QCoreApplication::processEvents();
  });
  startMark("main window shown");
  startupStep([&] { frmMain::get().setHeightTwips(11000); });
  startupStep([&] { frmMain::get().cmdTaskBar_Click(); });
  startupStep([&] { QCoreApplication::processEvents(); });
  startupStep([&] { frmMain::get().lstMenu[0]->setCurrentRow(0); });
  // Nothing on the window reads it: stored once the window shows, since a
  // settings write waits for the disk.
  startupStep([&] { saveSetting("System", "TEMP_Path", fncGetTempPath()); });
  if (!copyFirst && !catalogueDamageNoted()) startupStep([&] { startBackgroundMDBBackup(&frmMain::get()); });

  // 24. Music folder.
  startupStep([&] {
    const QString music = Paths::musicDir();
    if (!QDir(music).exists()) {
      if (!QDir().mkpath(music)) throw AppError(err::kPathNotFound, "Path not found: " + music);
      MsgBox("Welcome, and thanks for installing Tarvo Vesk Didu Version!\r\r" + music +
                 " has been created for you to store your audio files.\r\rIt is suggested that you create directories "
                 "for each type of music\rthat you will be playing (i.e., " +
                 music + "/Dance, " + music +
                 "/Rock, etc.).\r(You can also leave your audio files where they are now)\r\rTo get started quickly, "
                 "first create a Genre then click on 'Import New Titles'.",
             vbInformation, kCaption);
    }
  });

  // 25./26.
  startupStep([&] {
    if (frmMain::get().grdTitles->isVisible()) subSetFocus();
  });
  p.TitleView.blnArtistAsc = kTrue;
  p.TitleView.blnBpmAsc = kTrue;
  p.TitleView.blnSongAsc = kTrue;

  // 27. Conversion utilities after a database conversion.
  startupStep([&] {
    if (setting("System", "NewConversion", "NO") == "YES") {
      MsgBox("A database conversion or software update has just been completed.  The VERIFY TITLES and (if "
             "necessary) the SET AUTOPLAY CUEPOINTS utility will now be run.\r\rThese options MUST BE ALLOWED TO "
             "COMPLETE in order to ensure that the program functions correctly!",
             vbExclamation, kCaption);
      subStartCuePointUtility(QString(), true);
      subVerifyFiles(false, true);
      saveSetting("System", "NewConversion", "NO");
    }
  });

  // The AutoStart week: inside opening hours AutoPlay switches on now.
  startupStep([&] { subStartAutoStartSchedule(); });
}

}  // namespace
