// The options dialog against a real settings file, real widgets offscreen,
// a device list of the sound layer and a real catalogue for its utilities.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QTimeEdit>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include "catalogue/genrerowsview.h"

#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/audio/audioengine.h"
#include "platform/db.h"
#include "platform/settings.h"
#include "mainwindow/frmSysOpts.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

namespace {
// Gives each test an empty private home, fresh public variables and two named sound devices.
// Errors that reach the trap are collected and fail the test in TearDown, so a test that expects a
// failure has to see it as a prompt instead.
class SysOptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied before the dialog exists, so a test finds no settings but those it saves itself.
    tvdtest::resetHome();
    resetPublicVariables();
    setErrorTrap([this](const QString&, const QString& proc, int32_t, const QString& d) { errors << proc + ": " + d; });
    useDevices({"Card A", "Card B"});
  }
  void TearDown() override {
    // The windows go first, and their deferred deletes are run, while the catalogue connection and
    // the sound engine they may still use are there.
    frmSysOpts::unload();
    frmMain::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cnDatabase().close();
    audio::AudioEngine::setShared(nullptr);
    // The trap captured this fixture, so it has to be taken out before the fixture is destroyed.
    setErrorTrap(nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  }
  // Replaces the shared engine by one with the given device names. A name's place in the list is
  // its device number: "Card B" in the default list is device 1. Tests that need another list call
  // this before they open the dialog.
  static void useDevices(const QStringList& names) {
    audio::AudioEngineConfig c;
    c.backend = audio::AudioEngineConfig::Backend::Alsa;
    c.alsaDevices = names;
    audio::AudioEngine::setShared(std::make_shared<audio::AudioEngine>(c));
  }
  static frmSysOpts& open() { return frmSysOpts::get(); }
  // Leaves through the menu as a user would. The dialog is deleted by a posted event, and no event
  // loop runs in the test body, so the event is sent by hand; a later open() then builds a new
  // dialog from the stored settings.
  static void closeWithExit() {
    frmSysOpts::get().mnuExit_Click(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Opens an empty catalogue on the shared connection, the one the dialog's utilities work on.
  // Tests that run a utility call it before anything else.
  void openCatalogue() {
    const QString path = tvdtest::scratchDir("opts") + "/cat.db";
    createEmptyCatalogue(path);
    cnDatabase().open(path);
  }
  QStringList errors;
};
}  // namespace

TEST_F(SysOptsTest, AnEmptyStoreShowsTheDefaults) {
  frmSysOpts& d = open();
  // The flag follows the dialog's life: set once it is open, and back to false after the exit.
  EXPECT_TRUE(pv().blnSysOptsOpen);
  EXPECT_EQ(d.tabSysOpts->currentIndex(), 0);
  EXPECT_TRUE(d.tabSysOpts->isTabVisible(1));  // the day parts have their tab
  EXPECT_FALSE(d.tabSysOpts->isTabVisible(3));
  EXPECT_FALSE(d.tabSysOpts->isTabVisible(5));
  EXPECT_TRUE(d.tabSysOpts->isTabVisible(4));
  EXPECT_FALSE(d.mnuOptions[1]->isVisible());
  EXPECT_FALSE(d.mnuOptions[3]->isVisible());
  EXPECT_TRUE(d.windowTitle().startsWith(" Tarvo Vesk System Options   [ Program Version:  "));
  // The label shows the volume as a share of 32767: the default of 24576 gives 75%.
  EXPECT_EQ(d.lblSCVol[0]->text(), "75%");
  EXPECT_EQ(d.lblSCVol[1]->text(), "75%");
  EXPECT_EQ(d.cboSoundCard[0]->currentIndex(), 0);
  EXPECT_EQ(d.cboSoundCard[0]->itemText(0), "00 - Card A");
  EXPECT_EQ(d.spnBufferSize->value(), 8192);
  EXPECT_EQ(d.spnBufferCount->value(), 40);
  EXPECT_EQ(d.spnFadeOutDuration->value(), 5);
  EXPECT_EQ(d.spnLeadInTime->value(), 3);
  EXPECT_EQ(d.spnCuePointScanTime->value(), 15);
  EXPECT_EQ(d.spnBpmRange->value(), 8);
  EXPECT_EQ(d.txtUserName->text(), "Tarvo Audio Software Company");
  EXPECT_TRUE(d.chkEnableDJMode->isChecked());
  EXPECT_TRUE(d.chkClearAPWaitlist->isChecked());
  EXPECT_TRUE(d.chkAPFromSC1->isChecked());
  EXPECT_FALSE(d.chkAPAuto->isChecked());
  // The day boxes inside the frame keep their ticks while AutoStart is off; just the frame is
  // disabled.
  EXPECT_FALSE(d.fraAutoStart->isEnabled());
  EXPECT_TRUE(d.chkDayAP[0]->isChecked());
  EXPECT_EQ(d.dtpDayStart[0]->time(), QTime(6, 0));
  EXPECT_EQ(d.dtpDayEnd[6]->time(), QTime(2, 0));
  EXPECT_EQ(d.dtpDPStart[1]->time(), QTime(14, 0));
  EXPECT_TRUE(d.dtpDPStart[1]->isEnabled());
}

// Two untidy or unusual values are stored before the dialog opens, the rest is left to the
// defaults. Closing without a change must then write the whole set, so the table checks defaults
// and clean-up in one go.
TEST_F(SysOptsTest, ClosingWritesEveryKeyInNormalForm) {
  // The number is taken out of the text: leading zeros and the trailing word are dropped, 9216 is
  // shown, and "9216" is written back on closing.
  saveSetting("System", "BufferSize", "0009216 bytes");
  saveSetting("System", "BpmSliderMinMax", "1200");
  open();
  EXPECT_EQ(frmSysOpts::get().spnBufferSize->value(), 9216);
  // The store holds the tempo range times 100, the box shows whole steps: 1200 is shown as 12 and
  // goes back as 1200.
  EXPECT_EQ(frmSysOpts::get().spnBpmRange->value(), 12);
  closeWithExit();
  EXPECT_FALSE(pv().blnSysOptsOpen);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } expected[] = {
      {"AutoPlay", "ShowPlayDates", "0"},     {"AutoPlay", "CuePointScanTime", "15"},
      {"System", "EnableDJMode", "1"},        {"System", "ShowFileName", "0"},
      {"AutoPlay", "ClearListOnExit", "1"},   {"AutoPlay", "UseSoundCardOneOnly", "1"},
      {"System", "UserName", "Tarvo Audio Software Company"},
      {"System", "BufferPreLoad", "0"},       {"System", "UseSupervisorMode", "0"},
      {"System", "BufferSize", "9216"},       {"System", "BufferCount", "40"},
      {"System", "APBufferSize", "8192"},     {"System", "APBufferCount", "40"},
      {"System", "DMC_CommPort", "1"},        {"System", "SoundCard01", "0"},
      {"System", "SoundCard02", "0"},         {"System", "SoundCardVolume01", "24576"},
      {"System", "SoundCardVolume02", "24576"}, {"System", "FadeOutDuration", "5"},
      {"System", "LeadInTime", "3"},          {"System", "BpmSliderMinMax", "1200"},
      {"AutoStart", "UseAutoStart", "0"},     {"AutoStart", "MonOpen", "1"},
      {"AutoStart", "SunOpen", "1"},          {"AutoStart", "MonStart", "06:00 AM"},
      {"AutoStart", "SunEnd", "02:00 AM"},
  };
  for (const auto& e : expected)
    EXPECT_EQ(setting(e.section, e.key, "<missing>"), e.value) << e.section << "/" << e.key;
  // The day parts are kept as their tab shows them; the colours only by their buttons.
  EXPECT_EQ(setting("DayPart", "UseDayPart01", "<missing>"), "1");
  // Keys count the day parts from 1 and the widgets from 0, so DayPartStart05 belongs to
  // dtpDPStart[4].
  EXPECT_EQ(setting("DayPart", "DayPartStart05", "<missing>"), "11:00 PM");
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "ScreenColors", "Background"));
  // The scan time is stored as 15 but kept in the public variable times 1000.
  EXPECT_EQ(pv().lngCuePointScanTime, 15000);
}

TEST_F(SysOptsTest, EscSavesLikeExitAndAppliesToTheDecksAndMainWindow) {
  // The main window has to exist before the dialog closes, because closing passes the new values
  // on to its sliders and label.
  frmMain& m = frmMain::get();
  frmSysOpts& d = open();
  d.spnFadeOutDuration->setValue(7);
  d.spnLeadInTime->setValue(4);
  d.spnBpmRange->setValue(6);
  d.sldVolume[0]->setValue(16384);
  d.txtUserName->setText("night shift");
  // sendEvent() delivers the key before it returns, so the dialog has already saved and closed
  // when the deferred delete is sent on the next line.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&d, &esc);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frmSysOpts::loaded(), nullptr);
  EXPECT_EQ(setting("System", "FadeOutDuration"), "7");
  EXPECT_EQ(setting("System", "BpmSliderMinMax"), "600");
  // Each setting has its own factor on the way to the decks: a fade-out of 7 becomes 7000, a
  // lead-in of 4 becomes 400, and a tempo range of 6 becomes -600 to 600.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pv().Player[i].FadeOutDuration, 7000);
    EXPECT_EQ(pv().Player[i].LeadInTime, 400);
    EXPECT_EQ(m.sldBpm[i]->Max(), 600);
    EXPECT_EQ(m.sldBpm[i]->Min(), -600);
    // Eight ticks for each step of the range and one more for the end: 6 * 8 + 1 = 49.
    EXPECT_EQ(m.sldBpm[i]->TickCount(), 49);
  }
  EXPECT_EQ(pv().intBpmRange, 600);
  EXPECT_EQ(pv().intBpmRangeNeg, -600);
  EXPECT_EQ(m.sldVolume[0]->value(), 16384);
  EXPECT_EQ(m.lblUserName->text(), "User:  NIGHT SHIFT");
  EXPECT_FALSE(m.lblUserName->isHidden());

  // A cleared name goes back to the default and hides the label.
  open().txtUserName->clear();
  closeWithExit();
  EXPECT_EQ(setting("System", "UserName"), "Tarvo Audio Software Company");
  EXPECT_TRUE(m.lblUserName->isHidden());
}

// Checks the tick count at other ranges, again eight for each step plus one: 4 gives 33, 8 gives
// 65 and 16 gives 129. Each pass opens and closes the dialog anew, since the sliders get the range
// when it closes.
TEST_F(SysOptsTest, TempoRangeEndsGiveTheirTickCounts) {
  frmMain& m = frmMain::get();
  const struct {
    int range;
    int ticks;
  } cases[] = {{4, 33}, {8, 65}, {16, 129}};
  for (const auto& c : cases) {
    open().spnBpmRange->setValue(c.range);
    closeWithExit();
    EXPECT_EQ(m.sldBpm[0]->TickCount(), c.ticks) << c.range;
    EXPECT_EQ(m.sldBpm[1]->Max(), c.range * 100);
  }
}

TEST_F(SysOptsTest, DeviceListLeavesOutModemsStopsAtNoWaveAndStoresTheDeviceNumber) {
  // Device 1 is skipped for its "modem", and "No Wave Mapper" ends the list before devices 3 and
  // 4. Two entries remain: device 0 at index 0 and device 2 at index 1.
  useDevices({"Card A", "USB modem 56k", "Card C", "No Wave Mapper", "Card E"});
  saveSetting("System", "SoundCard01", "2");
  saveSetting("System", "SoundCard02", "4");  // after the list's end: first entry
  frmSysOpts& d = open();
  ASSERT_EQ(d.cboSoundCard[0]->count(), 2);
  EXPECT_EQ(d.cboSoundCard[0]->itemText(0), "00 - Card A");
  EXPECT_EQ(d.cboSoundCard[0]->itemText(1), "02 - Card C");
  // Stored device 2 has to be found by its number; taken as an index, 2 would lie past the end of
  // this list of two.
  EXPECT_EQ(d.cboSoundCard[0]->currentIndex(), 1);
  EXPECT_EQ(d.cboSoundCard[1]->currentIndex(), 0);
  closeWithExit();
  // The device's own number is kept, not its place in the shortened list.
  EXPECT_EQ(setting("System", "SoundCard01"), "2");
  // Device 4 was not in the list, so the second box fell back to its first entry, and closing
  // replaces the stored 4 by that entry's device number 0.
  EXPECT_EQ(setting("System", "SoundCard02"), "0");
  EXPECT_EQ(pv().Player[0].SoundCard, 2);
  EXPECT_EQ(pv().Player[1].SoundCard, 0);
}

TEST_F(SysOptsTest, OneMixerGivesTheSecondVolumeTheFirstOnesValue) {
  // With a single device both volumes belong to the same mixer, so the stored 100 for the second
  // one is passed over and both sliders stand at 32767.
  useDevices({"Only Card"});
  saveSetting("System", "SoundCardVolume01", "32767");
  saveSetting("System", "SoundCardVolume02", "100");
  frmSysOpts& d = open();
  EXPECT_EQ(d.sldVolume[1]->value(), 32767);
  EXPECT_EQ(d.lblSCVol[1]->text(), "100%");
}

TEST_F(SysOptsTest, DumpAnsweredNoAtEitherQuestionDeletesNothing) {
  openCatalogue();
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('A', 'S', '/m/a.mp3')");
  // The first pass says No to the first question, the second says Yes to it and No to the next.
  // The script is made inside the loop, so its destructor checks each pass for prompts that never
  // came.
  for (int firstYes : {0, 1}) {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("This will delete all Titles & Genres!", firstYes ? vbYes : vbNo);
    if (firstYes) prompts.expect("Are you completely sure", vbNo);
    open().cmdDumpDB_Click();
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(cnDatabase().scalar("SELECT COUNT(*) FROM Titles").toInt(), 1);
  }
}

TEST_F(SysOptsTest, DumpAnsweredYesTwiceEmptiesTheCatalogueButKeepsAdmin) {
  openCatalogue();
  // The main window is made before the dump so that its title grid and genre view can be seen to
  // follow the emptied tables.
  frmMain::get();
  Database& db = cnDatabase();
  db.exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('A', 'S', '/m/a.mp3')");
  db.exec("INSERT INTO Genre (GenreName) VALUES ('Rock')");
  db.exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Rock', 1)");
  // Any value other than a new catalogue's would do: the 7 shows that the Admin row is still the
  // same one afterwards.
  db.exec("UPDATE Admin SET ImportSeq = 7");
  pv().TitleView.blnGenreView = kTrue;
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("This will delete all Titles & Genres!", vbYes).expect("Are you completely sure", vbYes);
  open().cmdDumpDB_Click();
  for (const char* t : {"Titles", "Genre", "GenreLink", "Entertainer", "EntertainerLink", "HistoryList"})
    EXPECT_EQ(db.scalar(QString("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0) << t;
  EXPECT_EQ(db.scalar("SELECT ImportSeq FROM Admin").toInt(), 7);
  EXPECT_EQ(pv().TitleView.blnGenreView, kFalse);
  // The grid counts one row besides the titles, so 1 means that no title is left.
  EXPECT_EQ(frmMain::get().grdTitles->Rows(), 1);
}

TEST_F(SysOptsTest, AFailingDumpIsReportedAndRolledBack) {
  openCatalogue();
  Database& db = cnDatabase();
  db.exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('A', 'S', '/m/a.mp3')");
  // The deletes before this one succeed, among them the one on Titles. The title that is still
  // there at the end shows that they all ran in one transaction and were undone together.
  db.exec("DROP TABLE HistoryList");  // the last delete fails
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("This will delete all Titles & Genres!", vbYes)
      .expect("Are you completely sure", vbYes)
      .expect("could not be emptied");
  open().cmdDumpDB_Click();
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles").toInt(), 1);
}

TEST_F(SysOptsTest, OptionsMenuRunsItsUtilityUnlessADeckPlays) {
  openCatalogue();
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, CueStart, CueEnd) VALUES ('A', 'S', '/m/a.mp3', 5, 9)");
  frmSysOpts& d = open();
  // One playing deck is enough to block the menu, here the second; the first stays idle.
  pv().Player[1].Playing = kTrue;
  {
    // Each item chosen from the menu says once why it does not run, and
    // asks nothing; the hidden items stay silent.
    tvdtest::ScriptedPrompts prompts;
    // Item 6 stands twice in the list, so the explanation has to come again on a second try and
    // not just the first time.
    for (int i : {0, 2, 4, 5, 6, 7, 6}) {
      QString item = d.mnuOptions[static_cast<size_t>(i)]->text();
      // The menu text marks its shortcut key with an ampersand, which the message leaves out.
      item.remove('&');
      prompts.expect("\"" + item + "\" cannot run while a deck plays: the utilities of this menu change titles "
                     "that a deck may be playing.\r\rStop both decks (and AutoPlay) first, then choose it again.");
    }
    for (int i : {0, 2, 4, 5, 6, 7, 6}) d.mnuOptions[static_cast<size_t>(i)]->trigger();
    d.mnuOptions_Click(1);
    d.mnuOptions_Click(3);
    EXPECT_EQ(prompts.seen().size(), 7);
  }
  // 5 + 9 = 14: no blocked item touched the cue points. Once the deck has stopped, item 6 brings
  // the same sum to 0.
  EXPECT_EQ(cnDatabase().scalar("SELECT CueStart + CueEnd FROM Titles").toInt(), 14);
  pv().Player[1].Playing = kFalse;
  tvdtest::ScriptedPrompts prompts;
  prompts.allow("", vbYes);  // the utility's own confirmation and its report
  d.mnuOptions_Click(6);     // "Reset All AutoPlay CuePoints To Zero"
  EXPECT_GE(prompts.seen().size(), 1);
  EXPECT_EQ(cnDatabase().scalar("SELECT CueStart + CueEnd FROM Titles").toInt(), 0);
}

TEST_F(SysOptsTest, SqlCommandReopensTheViewsHoweverTheWindowCloses) {
  openCatalogue();
  // The main window opens before the rows are inserted, so its views can show them only if they
  // are opened again after the SQL window has closed.
  frmMain& m = frmMain::get();
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('A', 'S', '/m/a.mp3')");
  cnDatabase().exec("INSERT INTO Genre (GenreName) VALUES ('Rock')");
  // The SQL window is closed unused as soon as it shows.
  QTimer closer;
  // cmdSQL_Click() does not return while its modal window is up, so the closing has to come from a
  // timer that fires inside the window's own event loop. It polls because the moment the window
  // appears is not known.
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&closer] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->objectName() == "frmSQL") {
      // Stopped before the close, so no further tick finds a window that is already going away.
      closer.stop();
      w->close();
    }
  });
  closer.start();
  open().cmdSQL_Click();
  // One title plus the row the grid counts besides its titles.
  EXPECT_EQ(m.grdTitles->Rows(), 2);
  EXPECT_EQ(pv().rsGenre->recordCount(), 1);
}

TEST_F(SysOptsTest, TheOptionsButtonOpensTheDialogModally) {
  frmMain& m = frmMain::get();
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&closer] {
    // loaded() is asked instead of get(), which would create the dialog itself and hide that the
    // button failed to open it. The visibility check holds the exit back until the dialog is on
    // screen.
    if (frmSysOpts* d = frmSysOpts::loaded(); d && d->isVisible()) {
      closer.stop();
      d->mnuExit_Click(0);
    }
  });
  // The timer has to run before the button is clicked, since the click returns only after the
  // dialog has closed.
  closer.start();
  m.cmdOpts_Click(3);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frmSysOpts::loaded(), nullptr);
  EXPECT_EQ(setting("System", "BufferSize"), "8192");  // closing saved
}

// The time boxes take typed digits: a click selects the part under the mouse,
// and the digits replace it.
TEST_F(SysOptsTest, TimeBoxesTakeTypedDigitsAfterAClick) {
  // The same dialog serves all cases, and it is shown because the clicks need text fields that are
  // visible and laid out.
  frmSysOpts& d = open();
  d.show();
  struct Case {
    QTimeEdit* box;
    int tab;
    const char* before;  // the text left of the click: the part clicked
    const char* typed;
    QTime expected;
  } cases[] = {
      {d.dtpDPStart[4], 1, "", "08", QTime(20, 0)},       // 11:00 PM, hour typed: 08:00 PM
      {d.dtpDPStart[3], 1, "08:", "48", QTime(20, 48)},   // 08:00 PM, minutes typed
      {d.dtpDayStart[0], 2, "", "9", QTime(9, 0)},         // 06:00 AM, one digit is the hour
      {d.dtpDayEnd[6], 2, "0", "11", QTime(11, 0)},        // 02:00 AM, clicked inside the hour
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    // A box on a page that is not in front is not visible, so its tab has to come forward before
    // the click.
    d.tabSysOpts->setCurrentIndex(c.tab);
    // AutoStart's times are open once its box is ticked.
    if (c.tab == 2 && !d.chkAPAuto->isChecked()) d.chkAPAuto->click();
    ASSERT_TRUE(c.box->isEnabled());
    auto* text = c.box->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->isVisible());
    // The click lands two pixels past the given text: after "08:" that is inside the minutes,
    // after "0" in the middle of the hour, and after nothing at its start.
    const int x = text->fontMetrics().horizontalAdvance(QString::fromLatin1(c.before)) + 2;
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, QPoint(x, text->height() / 2));
    QTest::keyClicks(c.box, c.typed);
    // Leaving the box ends the typing, so a single "9" is taken as a whole hour. AM or PM stays as
    // it was: "08" typed over the hour of 11:00 PM gives 20:00.
    QTest::keyClick(c.box, Qt::Key_Tab);
    EXPECT_EQ(c.box->time(), c.expected);
  }
  // The typed times reach the settings.
  closeWithExit();
  EXPECT_EQ(setting("AutoStart", "MonStart"), "09:00 AM");
  EXPECT_EQ(setting("AutoStart", "SunEnd"), "11:00 AM");
}
