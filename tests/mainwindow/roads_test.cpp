// The main window's roads as a person takes them: mouse clicks at a cell's
// place and keys on the focused control, through Qt's own event delivery.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "deckfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/deckwidgets.h"
#include "mainwindow/frmMenu.h"
#include "platform/tags/tageditor.h"
#include "catalogue/mdlDeleteTitle.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "mainwindow/frmMainLayout.h"
#include "platform/apperror.h"
#include "platform/settings.h"
#include "startup/dayparts.h"
#include "startup/frmLogin.h"
#include "startup/mdlPassword.h"
#include "mainwindow/frmSysOpts.h"
#include "startup/mdlDatabase.h"
#include "support/testenv.h"
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <QLabel>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <algorithm>

using namespace decktest;
using namespace tvd;

namespace {

class RoadsTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    frmMain& m = main();
    m.setHeightTwips(11520);
    m.show();
    m.activateWindow();
    QApplication::setActiveWindow(&m);
    frmMenu::setPopup([this](QMenu* menu) { opened << menu; });
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    frmMenu::setPopup({});
    frmMenu::unload();
    DeckTest::TearDown();
  }

  // A left click in the middle of a titles-grid cell.
  static void clickCell(int row, int col) {
    DataGrid* g = main().grdTitles;
    const QRect r = g->visualRect(g->model()->index(row - 1, col));
    ASSERT_TRUE(r.isValid()) << "cell " << row << "," << col << " is not on screen";
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
  static QString v1Title(const QString& file) {
    TagEditor t;
    t.readTags(file);
    return t.title();
  }

  QList<QMenu*> opened;
};

TEST_F(RoadsTest, EnterEditsACellInPlaceAndItsKeysStayInTheEditor) {
  const QString file = titleFile("road.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  frmMain& m = main();
  DataGrid* g = m.grdTitles;
  // A title on deck 0 that the hotkeys would unload, seek or bend.
  subLoadSong(0, file, false, id);
  ASSERT_TRUE(deck(0).Loaded);
  const int tempo = m.sldBpm[0]->Value();

  clickCell(1, kColSong);
  EXPECT_EQ(g->Col(), kColSong);
  QTest::keyClick(g, Qt::Key_Return);
  ASSERT_TRUE(g->editing());
  QLineEdit* box = g->cellEditor();
  EXPECT_EQ(QApplication::focusWidget(), box);
  EXPECT_EQ(box->text(), "Waterloo");
  // Keys the hotkeys would take: unload deck 0, tempo up, bend down.
  QTest::keyClick(box, Qt::Key_F2);
  QTest::keyClick(box, Qt::Key_3, Qt::AltModifier);
  QTest::keyClick(box, Qt::Key_F9);
  QTest::keyClick(box, Qt::Key_1);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, "Dancing Queen 2");
  QTest::keyClick(box, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_FALSE(g->editing());
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_EQ(m.sldBpm[0]->Value(), tempo);
  EXPECT_FALSE(deck(0).KeyBendMinus);
  // Catalogue, grid and the file's tag at once; the grid has the keys again.
  EXPECT_EQ(column(id, "Song").toString(), "Dancing Queen 2");
  EXPECT_EQ(g->TextMatrix(1, kColSong), "Dancing Queen 2");
  EXPECT_EQ(v1Title(file), "Dancing Queen 2");
  EXPECT_EQ(QApplication::focusWidget(), g);

  // Esc cancels.
  QTest::keyClick(g, Qt::Key_Return);
  ASSERT_TRUE(g->editing());
  QTest::keyClicks(g->cellEditor(), "Nobody");
  QTest::keyClick(g->cellEditor(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(column(id, "Song").toString(), "Dancing Queen 2");
  EXPECT_EQ(QApplication::focusWidget(), g);
  // The editor's Esc was its own; Esc in the grid still asks a running utility to stop.
  EXPECT_FALSE(pv().blnCancel);
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_TRUE(pv().blnCancel);
  pv().blnCancel = false;
}

TEST_F(RoadsTest, EveryNamedColumnEditsAndFileNameAndIdStayReadOnly) {
  const QString file = titleFile("cols.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  DataGrid* g = main().grdTitles;
  g->setRow(1);
  struct Case {
    int col;
    const char* typed;
    const char* field;
    QVariant stored;
  };
  const Case cases[] = {
      {kColArtist, "Blondie", "Artist", QString("Blondie")},
      {kColBpm, "121.5", "Bpm", 121.5},
      {kColVersion, "Extended", "Version", QString("Extended")},
      {kColStartPlayDate, "2027-03-01", "StartPlayDate", QString("2027-03-01 00:00:00")},
      {kColEndPlayDate, "2027-12-31", "EndPlayDate", QString("2027-12-31 00:00:00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    g->setCol(c.col);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Return);
    ASSERT_TRUE(g->editing());
    g->cellEditor()->clear();
    QTest::keyClicks(g->cellEditor(), c.typed);
    QTest::keyClick(g->cellEditor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(column(id, c.field), c.stored);
  }
  // A day-part cell changes with Enter, as with a click.
  const bool dp3 = column(id, "Dp03").toInt() != 0;
  g->setCol(kColDp01 + 2);
  QTest::keyClick(g, Qt::Key_Return);
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(column(id, "Dp03").toInt() != 0, !dp3);
  // FileName and ID open no editor.
  for (int col : {int(kColFileName), int(kColID)}) {
    g->setCol(col);
    QTest::keyClick(g, Qt::Key_Return);
    EXPECT_FALSE(g->editing()) << col;
  }
  EXPECT_EQ(column(id, "FileName").toString(), file);
}

TEST_F(RoadsTest, EditCurrentTitleOpensTheArtistCell) {
  const QString file = titleFile("menu.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  DataGrid* g = main().grdTitles;
  clickCell(1, kColBpm);
  // The right click opens the titles menu at the row; its item opens the Artist cell.
  const QRect r = g->visualRect(g->model()->index(0, kColSong));
  QTest::mousePress(g->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
  QTest::mouseRelease(g->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
  ASSERT_EQ(opened.size(), 1);
  frmMenu::get().mnuTitleOpts[24]->trigger();
  QCoreApplication::processEvents();
  ASSERT_TRUE(g->editing());
  EXPECT_EQ(g->Col(), kColArtist);
  QTest::keyClick(g->cellEditor(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(g->cellEditor(), "Cher");
  QTest::keyClick(g->cellEditor(), Qt::Key_Return);
  EXPECT_EQ(column(id, "Artist").toString(), "Cher");
}

TEST_F(RoadsTest, ANewViewEndsAnOpenEditWithoutStoringIt) {
  const int32_t a = addTitle(titleFile("a.mp3"));
  TitleSpec s;
  s.artist = "Zappa";
  const int32_t z = addTitle(titleFile("z.mp3"), s);
  showTitles();
  DataGrid* g = main().grdTitles;
  g->setRow(1);
  g->setCol(kColArtist);
  QTest::keyClick(g, Qt::Key_Return);
  ASSERT_TRUE(g->editing());
  QTest::keyClicks(g->cellEditor(), "Typed");
  subSelectTitlesByArtist("Zappa");
  QCoreApplication::processEvents();
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(column(a, "Artist").toString(), "Abba");
  EXPECT_EQ(column(z, "Artist").toString(), "Zappa");
}


// ---- the window's own controls

TEST_F(RoadsTest, TheTaskBarButtonStaysInSightAndBringsTheBarBack) {
  frmMain& m = main();
  QPushButton* b = m.cmdTaskBar;
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    QCoreApplication::processEvents();
    const bool barShown = press == 1;
    EXPECT_EQ(m.heightTwips(), barShown ? 11520 : 11520 - 550);
    // The button lies wholly inside what the window still shows, where a click reaches it.
    EXPECT_TRUE(m.rect().contains(b->geometry())) << b->geometry().y() << " in " << m.height();
    EXPECT_EQ(m.childAt(b->geometry().center()), b);
  }
}

TEST_F(RoadsTest, CaptionsOfTheTopRowAndTheCountLabelFit) {
  frmMain& m = main();
  m.lblUserName->setText("User:  NIGHT SHIFT");
  m.lblUserName->show();
  // Nothing of the top row overlaps the AutoPlay button or the task-bar button's place.
  for (QWidget* w : std::initializer_list<QWidget*>{m.lblProductName, m.lblPrgVersion, m.lblUserName}) {
    EXPECT_FALSE(w->geometry().intersects(m.cmdOpts[5]->geometry())) << w->objectName().toStdString();
    EXPECT_LE(w->geometry().right(), 640);
  }
  // The filter caption with its day-part words fits its label.
  m.lblDBTitle->setText("Master Title Database ( Current Filter Found 123456 Titles )  (Showing Titles Where DP = 3 Only)");
  EXPECT_LE(m.lblDBTitle->fontMetrics().horizontalAdvance(m.lblDBTitle->text()), m.lblDBTitle->width());
  // AutoPlay's selection note fits in its two lines.
  const QString note = "Selecting From 12345 Titles Not Played Since:  12/17/2026 6:00:00 AM";
  const QRect need = m.lblPullDateInfo->fontMetrics().boundingRect(m.lblPullDateInfo->rect(), Qt::TextWordWrap, note);
  EXPECT_LE(need.height(), m.lblPullDateInfo->height());
}

TEST_F(RoadsTest, ARightClickOnAWaitlistRowOpensTheMenuForThatRow) {
  TitleSpec s;
  QList<int32_t> ids;
  for (const char* a : {"Abba", "Blondie", "Cher"}) {
    s.artist = a;
    ids << addTitle(titleFile(QString(a) + ".mp3"), s);
  }
  showTitles();
  frmMain& m = main();
  for (int r = 1; r <= 3; ++r) {
    m.grdTitles->setRow(r);
    subAddTitleToWaitlist(r);
  }
  m.tabDB->setCurrentIndex(1);
  QCoreApplication::processEvents();
  DataGrid* g = m.grdWaitList;
  g->setRow(1);
  const QRect r = g->visualRect(g->model()->index(1, 1));
  QTest::mousePress(g->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
  QTest::mouseRelease(g->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], frmMenu::get().mnuWL);
  EXPECT_EQ(g->Row(), 2);
  // Row 2 of three: every move item is on.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(frmMenu::get().mnuWLOpts[i]->isEnabled()) << i;
  // Move To Top acts on the clicked row.
  frmMenu::get().mnuWLOpts[2]->trigger();
  EXPECT_EQ(tvd::waitlist().TextMatrix(1, 0), "Blondie");

  // "Load To Player 2" in the command list takes the highlighted row, as LOAD does.
  g->setRow(3);
  subFillMenuList();
  QListWidget* list = m.lstMenu[0];
  const QList<QListWidgetItem*> items = list->findItems("Load To Player 2", Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  list->setCurrentItem(items[0]);
  list->scrollToItem(items[0]);
  QCoreApplication::processEvents();
  const QPoint at = list->visualItemRect(items[0]).center();
  ASSERT_TRUE(list->viewport()->rect().contains(at));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QCoreApplication::processEvents();
  EXPECT_EQ(deck(1).TitleID, ids[2]);  // Cher, the third row
  EXPECT_EQ(tvd::waitlist().Rows(), 3);
}

TEST_F(RoadsTest, DeletionIsRefusedOnlyForATitleADeckStillHolds) {
  const QString file = titleFile("held.mp3");
  const int32_t id = addTitle(file);
  const QString outside = titleFile("outside.mp3");
  showTitles();
  selectTitle(id);
  subLoadSong(0, file, false, id);
  prompts->expect("Cannot delete a song while it is loaded for playback!");
  subDeleteCurrentTitle();
  // The deck then holds a file from disk: the title may go.
  subUnloadSong(0);
  subLoadSong(0, outside, true, 0);
  ASSERT_TRUE(deck(0).Loaded);
  selectTitle(id);
  prompts->expect("Confirm Deletion of:", vbYes);
  prompts->expect("Are you sure?", vbYes);
  subDeleteCurrentTitle();
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_FALSE(column(id, "ID").isValid());
}

// ---- day parts on a virtual clock

TEST(DayPartSchedule, TheCurrentDayPartFollowsTheStartTimes) {
  DayPartSchedule s;
  s.start = {QTime(11, 0), QTime(14, 0), QTime(17, 0), QTime(20, 0), QTime(23, 0)};
  struct Case {
    QTime at;
    std::array<bool, 5> use;
    int current;
  } cases[] = {
      {QTime(12, 0), {true, true, true, true, true}, 1},
      {QTime(14, 0), {true, true, true, true, true}, 2},
      {QTime(23, 30), {true, true, true, true, true}, 5},
      {QTime(3, 0), {true, true, true, true, true}, 5},    // the evening's last part runs past midnight
      {QTime(15, 0), {true, false, true, true, true}, 1},  // a part not in use is never current
      {QTime(3, 0), {true, true, true, true, false}, 4},
      {QTime(12, 0), {false, false, false, false, false}, 0},
  };
  for (const Case& c : cases) {
    s.use = c.use;
    EXPECT_EQ(s.currentAt(c.at), c.current) << c.at.toString().toStdString();
  }
  s.use = {true, false, true, true, true};
  const QDateTime noon(QDate(2026, 5, 4), QTime(12, 0));
  EXPECT_EQ(s.nextChangeAfter(noon), QDateTime(QDate(2026, 5, 4), QTime(17, 0)));
  EXPECT_EQ(s.nextChangeAfter(QDateTime(QDate(2026, 5, 4), QTime(23, 30))), QDateTime(QDate(2026, 5, 5), QTime(11, 0)));
}

// A load that ends before its title is in (No to the day-part question, a
// file gone from the disk) has emptied the deck: its area shows no trace of
// the title it held, and Play starts nothing.
TEST_F(RoadsTest, ALoadThatEndsEarlyLeavesADeckThatLooksEmpty) {
  TitleSpec held;
  held.artist = "Morning";
  held.song = "Coffee";
  held.version = "Radio Edit";
  held.timesPlayed = 3;
  held.lastPlayed = "2026-01-01 10:00:00";
  const int32_t heldId = addTitle(titleFile("held.mp3"), held);
  TitleSpec night;
  night.artist = "Night";
  night.song = "Owl";
  night.dp05 = false;
  const int32_t refused = addTitle(titleFile("refused.mp3"), night);
  TitleSpec gone;
  gone.artist = "Gone";
  gone.song = "Away";
  const QString goneFile = tvdtest::scratchDir("gone") + "/away.mp3";
  ASSERT_TRUE(QFile::copy(titleFile("held.mp3"), goneFile));
  const int32_t missing = addTitle(goneFile, gone);
  ASSERT_TRUE(QFile::remove(goneFile));
  showTitles();
  frmMain& m = main();
  auto clickTitle = [&](int32_t id) {
    const int row = m.grdTitles->FindRow(QString::number(id), 1, kColID, false, true);
    ASSERT_GE(row, 1);
    clickCell(row, kColSong);
    ASSERT_EQ(pv().rsTitles->currentId(), id);
  };
  struct Case {
    const char* what;
    int32_t id;
    const char* prompt;
    int answer;
  } cases[] = {
      {"No to the day-part question", refused, "This song is not approved for the current daypart!", vbNo},
      {"a file no longer on the disk", missing, "The selected audio file cannot be found on disk!", vbOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The title on deck 1 with everything its area shows, the tempo moved.
    clickTitle(heldId);
    QTest::mouseClick(m.cmdLoad[1], Qt::LeftButton);
    ASSERT_TRUE(deck(1).Loaded);
    QTest::keyClick(m.grdTitles, Qt::Key_8, Qt::AltModifier);
    run(300);
    ASSERT_FALSE(m.lblArtist[1]->text().isEmpty());
    ASSERT_FALSE(m.lblVersion[1]->text().isEmpty());
    ASSERT_FALSE(m.lblPlayerStatus[1]->text().isEmpty());
    ASSERT_TRUE(m.lblTimesPlayed[1]->isVisible());
    ASSERT_NE(m.ledRemainTime[1]->Caption(), "00:00.00");
    ASSERT_NE(m.sldBpm[1]->Value(), 0);

    clickTitle(c.id);
    prompts->expect(c.prompt, c.answer);
    QTest::mouseClick(m.cmdLoad[1], Qt::LeftButton);
    EXPECT_EQ(prompts->remaining(), 0);
    EXPECT_FALSE(deck(1).Loaded);
    run(300);
    EXPECT_EQ(m.lblArtist[1]->text(), "");
    EXPECT_EQ(m.lblTitle[1]->text(), "Waiting for media to be loaded ...");
    EXPECT_EQ(m.lblVersion[1]->text(), "");
    EXPECT_EQ(m.lblPlayerStatus[1]->text(), "");
    EXPECT_FALSE(m.lblLastPlayed[1]->isVisible());
    EXPECT_FALSE(m.lblTimesPlayed[1]->isVisible());
    EXPECT_FALSE(m.lblBitRate[1]->isVisible());
    EXPECT_EQ(m.ledCurrentTime[1]->Caption(), "00:00.00");
    EXPECT_EQ(m.ledRemainTime[1]->Caption(), "00:00.00");
    EXPECT_EQ(m.ledBpm[1]->Caption(), "000.00");
    EXPECT_EQ(m.sldBpm[1]->Value(), 0);
    EXPECT_EQ(m.sldPos[1]->Value(), 0);
    // Play on the empty deck: nothing starts, nothing comes back.
    engine->setCapture(0, true);
    QTest::mouseClick(m.cmdPlay[1], Qt::LeftButton);
    run(500);
    const auto lr = engine->takeCapture(0);
    engine->setCapture(0, false);
    EXPECT_FALSE(lr.empty());
    EXPECT_TRUE(std::all_of(lr.begin(), lr.end(), [](float v) { return v == 0.0f; }));
    EXPECT_FALSE(deck(1).Playing);
    EXPECT_EQ(m.lblArtist[1]->text(), "");
    EXPECT_EQ(m.ledRemainTime[1]->Caption(), "00:00.00");
  }
}

TEST_F(RoadsTest, TheDayPartFilterFollowsTheClock) {
  TitleSpec s;
  s.artist = "Lunch";
  s.dp05 = false;
  const int32_t lunch = addTitle(titleFile("lunch.mp3"), s);
  tvd::cnDatabase().exec("UPDATE Titles SET Dp01 = 1, Dp02 = 0 WHERE ID = ?", {lunch});
  s.artist = "Tea";
  const int32_t tea = addTitle(titleFile("tea.mp3"), s);
  tvd::cnDatabase().exec("UPDATE Titles SET Dp01 = 0, Dp02 = 1 WHERE ID = ?", {tea});
  frmMain& m = main();
  clock->setWall(QDateTime(QDate(2026, 5, 4), QTime(13, 59, 58)));
  DayPartSchedule sched;
  sched.start = {QTime(11, 0), QTime(14, 0), QTime(17, 0), QTime(20, 0), QTime(23, 0)};
  m.followDayParts(sched);
  EXPECT_EQ(pv().intCurrentDayPart, 1);
  QTest::mouseClick(m.chkShowByDP, Qt::LeftButton, Qt::NoModifier, QPoint(6, m.chkShowByDP->height() / 2));
  ASSERT_TRUE(m.chkShowByDP->isChecked());
  subShowAllTitlesAndGenres();
  ASSERT_EQ(pv().rsTitles->recordCount(), 1);
  EXPECT_EQ(pv().rsTitles->idAt(0), lunch);
  EXPECT_TRUE(m.lblDBTitle->text().endsWith("(Showing Titles Where DP = 1 Only)"));
  // The clock passes 14:00: the view shows the afternoon's titles.
  for (int tick = 0; tick < 3; ++tick) {
    clock->advance(1000);
    m.tmrClock_Timer();
  }
  EXPECT_EQ(pv().intCurrentDayPart, 2);
  ASSERT_EQ(pv().rsTitles->recordCount(), 1);
  EXPECT_EQ(pv().rsTitles->idAt(0), tea);
  EXPECT_TRUE(m.lblDBTitle->text().endsWith("(Showing Titles Where DP = 2 Only)"));
  // Loading the morning title now asks first.
  prompts->expect("This song is not approved for the current daypart!", vbNo);
  subLoadSong(0, tvd::cnDatabase().scalar("SELECT FileName FROM Titles WHERE ID = ?", {lunch}).toString(), false, lunch);
  EXPECT_FALSE(deck(0).Loaded);
  EXPECT_EQ(prompts->remaining(), 0);
  QTest::mouseClick(m.chkShowByDP, Qt::LeftButton, Qt::NoModifier, QPoint(6, m.chkShowByDP->height() / 2));
  // No day part in use: none is current, as before the clock was followed.
  DayPartSchedule none;
  none.use = {false, false, false, false, false};
  m.followDayParts(none);
  EXPECT_EQ(pv().intCurrentDayPart, 0);
}

// ---- passwords under supervisor security

TEST_F(RoadsTest, SupervisorSecurityAsksThePasswordBeforeDeletingATitleWithItsFile) {
  const QString file = titleFile("guarded.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  selectTitle(id);
  ensureAdminPassword();
  storeSystemPassword("venue-own1");
  saveSetting("System", "UseSupervisorMode", "1");
  // The login dialog comes up; a wrong password then Cancel keeps the title and its file.
  QTimer::singleShot(0, [] {
    frmLogin* d = frmLogin::loaded();
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
  });
  prompts->expect("Confirm Deletion of:", vbYes);
  prompts->expect("Are you sure?", vbYes);
  subDeleteCurrentTitle();
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_TRUE(column(id, "ID").isValid());
  // The right password lets it go.
  QTimer::singleShot(0, [] {
    frmLogin* d = frmLogin::loaded();
    ASSERT_NE(d, nullptr);
    d->txtPassword->setText(QString());
    QTest::keyClicks(d->txtPassword, "venue-own1");
    QTest::mouseClick(d->cmdOK, Qt::LeftButton);
  });
  prompts->expect("Confirm Deletion of:", vbYes);
  prompts->expect("Are you sure?", vbYes);
  subDeleteCurrentTitle();
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(column(id, "ID").isValid());
  saveSetting("System", "UseSupervisorMode", "0");
  frmLogin::unload();
}


// Runs `action` once the window `find` gives is shown, looking again on each
// turn of the event loop: a step never acts on a window that is not up yet.
template <class Find, class Action>
QTimer* whenShown(Find find, Action action) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(0);
  QObject::connect(poll, &QTimer::timeout, [poll, find, action] {
    auto* w = find();
    if (!w || !w->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    action(w);
  });
  poll->start();
  return poll;
}

TEST_F(RoadsTest, TheOptionsAskThePasswordToSwitchSecurityOffAndToChangeIt) {
  // Security guards with a password of the site's own.
  ensureAdminPassword();
  storeSystemPassword("venue-own1");
  saveSetting("System", "UseSupervisorMode", "1");
  frmSysOpts& d = frmSysOpts::get();
  d.show();
  d.tabSysOpts->setCurrentIndex(4);
  QCoreApplication::processEvents();
  ASSERT_TRUE(d.chkUseSupervisorMode->isChecked());
  // Unticking asks; Cancel leaves security on.
  whenShown([] { return frmLogin::loaded(); },
            [](frmLogin* login) { QTest::mouseClick(login->cmdCancel, Qt::LeftButton); });
  QTest::mouseClick(d.chkUseSupervisorMode, Qt::LeftButton, Qt::NoModifier, QPoint(6, d.chkUseSupervisorMode->height() / 2));
  EXPECT_TRUE(d.chkUseSupervisorMode->isChecked());
  // Changing the password: the login first, then the change dialog, each
  // answered only once it is up (a step taken early would answer a dialog
  // the program has not opened yet, and the real one would wait for ever).
  whenShown([] { return frmLogin::loaded(); }, [](frmLogin* login) {
    login->txtPassword->clear();
    QTest::keyClicks(login->txtPassword, "venue-own1");
    whenShown([] { return frmChangePWD::loaded(); }, [](frmChangePWD* c) {
      QTest::keyClicks(c->txtPassword, "venue-own1");
      QTest::keyClicks(c->txtNewPWD1, "night1");
      QTest::keyClicks(c->txtNewPWD2, "night1");
      QTest::mouseClick(c->cmdOK, Qt::LeftButton);
    });
    QTest::mouseClick(login->cmdOK, Qt::LeftButton);
  });
  prompts->expect("System Password has been successfully changed!");
  QTest::mouseClick(d.cmdChangePWD, Qt::LeftButton);
  EXPECT_EQ(prompts->remaining(), 0);
  frmSysOpts::unload();
  QCoreApplication::processEvents();
  saveSetting("System", "UseSupervisorMode", "0");
  frmLogin::unload();
}

// The system password given to open the options stands for the database
// reset inside them: the two questions, and no second login.
TEST_F(RoadsTest, DumpSystemDatabaseAfterTheOptionsLoginAsksNoPasswordAgain) {
  addTitle(titleFile("dump.mp3"));
  showTitles();
  ensureAdminPassword();
  storeSystemPassword("venue-own1");
  saveSetting("System", "UseSupervisorMode", "1");
  int logins = 0;
  QPointer<QTimer> second;
  whenShown([] { return frmLogin::loaded(); }, [&logins, &second](frmLogin* login) {
    ++logins;
    QTest::keyClicks(login->txtPassword, "venue-own1");
    whenShown([] { return frmSysOpts::loaded(); }, [&logins, &second](frmSysOpts* d) {
      // A second login would be answered, and counted.
      second = whenShown([] { return frmLogin::loaded(); }, [&logins](frmLogin* again) {
        ++logins;
        QTest::keyClicks(again->txtPassword, "venue-own1");
        QTest::mouseClick(again->cmdOK, Qt::LeftButton);
      });
      d->tabSysOpts->setCurrentIndex(4);
      QTest::mouseClick(d->cmdDumpDB, Qt::LeftButton);
      QTest::mouseClick(d->cmdDumpDB, Qt::LeftButton);  // twice: the password still stands
      d->close();
    });
    QTest::mouseClick(login->cmdOK, Qt::LeftButton);
  });
  prompts->expect("This will delete all Titles & Genres!", vbYes);
  prompts->expect("Are you completely sure you want to do this?", vbYes);
  prompts->expect("This will delete all Titles & Genres!", vbNo);
  QTest::mouseClick(main().cmdOpts[3], Qt::LeftButton);
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(cnDatabase().scalar("SELECT COUNT(*) FROM Titles").toInt(), 0);
  EXPECT_EQ(frmSysOpts::loaded(), nullptr);
  delete second;
  saveSetting("System", "UseSupervisorMode", "0");
  frmLogin::unload();
  QCoreApplication::processEvents();
}

TEST_F(RoadsTest, TagSelectedTitlesWithOneTitleSaysHowToChooseSeveral) {
  addTitle(titleFile("one.mp3"));
  showTitles();
  frmMain& m = main();
  m.grdTitles->setRow(1);
  subFillMenuList();
  QListWidget* list = m.lstMenu[0];
  const QList<QListWidgetItem*> items = list->findItems("Tag Selected Titles", Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  list->setCurrentItem(items[0]);
  list->scrollToItem(items[0]);
  QCoreApplication::processEvents();
  const QPoint at = list->visualItemRect(items[0]).center();
  prompts->expect("Tag Selected Titles works on two or more highlighted titles.");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(prompts->remaining(), 0);
}

}  // namespace

// "Show Filename In Titles Window" ticked in the options (CFG) shows the
// file-name column, with a width, at the next view; unticked, the next
// view hides it again. No restart is needed either way.
TEST_F(RoadsTest, ShowFilenameTakesEffectAtTheNextView) {
  const QString file = titleFile("shown.mp3");
  addTitle(file);
  saveSetting("System", "ShowFileName", "0");
  showTitles();
  frmMain& m = main();
  ASSERT_TRUE(m.grdTitles->ColHidden(kColFileName));
  subFillMenuList();
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick);
    // The options as a person opens them: the CFG button, the System tab, the box, Esc.
    QTimer::singleShot(0, [tick] {
      frmSysOpts* d = frmSysOpts::loaded();
      ASSERT_NE(d, nullptr);
      d->tabSysOpts->setCurrentIndex(4);
      QCoreApplication::processEvents();
      EXPECT_EQ(d->chkShowFileName->text(), "Show Filename In Titles Window");
      EXPECT_NE(d->chkShowFileName->isChecked(), tick);
      QTest::mouseClick(d->chkShowFileName, Qt::LeftButton, Qt::NoModifier,
                        QPoint(6, d->chkShowFileName->height() / 2));
      EXPECT_EQ(d->chkShowFileName->isChecked(), tick);
      QTest::keyClick(d, Qt::Key_Escape);
    });
    QTest::mouseClick(m.cmdOpts[3], Qt::LeftButton);
    EXPECT_EQ(frmSysOpts::loaded(), nullptr);
    EXPECT_EQ(setting("System", "ShowFileName"), tick ? "1" : "0");
    // The next view: Show All Titles from the command list.
    QListWidget* list = m.lstMenu[0];
    QListWidgetItem* item = list->findItems("Show All Titles", Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(m.grdTitles->ColHidden(kColFileName), !tick);
    if (tick) {
      EXPECT_GT(m.grdTitles->columnWidth(kColFileName), 100) << "the column is there but has no width";
      const QRect cell = m.grdTitles->visualRect(m.grdTitles->model()->index(0, kColFileName));
      EXPECT_GT(cell.width(), 100);
      EXPECT_EQ(m.grdTitles->TextMatrix(1, kColFileName).toLower(), file.toLower());
    }
  }
}
