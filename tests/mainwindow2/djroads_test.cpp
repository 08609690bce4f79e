// Roads of a DJ at the main window, each through the window's own input
// events: keys typed into the search boxes, clicks at the controls' places,
// and the program's clock moved by hand.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

#include "catalogue/mdlTitleViews.h"
#include "decks/mdlDecks.h"
#include "mw2fixture.h"
#include "platform/settings.h"
#include "startup/dayparts.h"

namespace {

using namespace mw2;

class DjRoadsTest : public MainWindowTest {
 protected:
  // A click at the middle of a control, as a person gives it.
  static void click(QWidget* w, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(w, Qt::LeftButton, mods, w->rect().center());
  }
  // A click on a titles-grid row (1 = first title), at the row's place.
  void clickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    DataGrid& g = *main().grdTitles;
    const QRect at = g.visualRect(g.model()->index(row - 1, 0));
    ASSERT_TRUE(at.isValid()) << "row " << row;
    QTest::mouseClick(g.viewport(), Qt::LeftButton, mods, at.center());
  }
  QPushButton* genreButton(int i) { return main().findChild<QPushButton*>(QString("cmdGenre_%1").arg(i)); }
};

// ---- Alt keys typed into a search box

TEST_F(DjRoadsTest, AltKeysInAFocusedSearchBoxActAndTypeNothing) {
  threeTitles();
  genres({"Disco", "Pop", "Rock"});
  frmMain& m = main();
  // Both decks loaded by their keys; deck 1 plays a little faster.
  press(m.grdTitles, Qt::Key_F1);
  m.grdTitles->setRow(2);
  press(m.grdTitles, Qt::Key_F5);
  ASSERT_TRUE(deck(0).Loaded && deck(1).Loaded);
  m.sldBpm[1]->setValue(-150);
  m.grdTitles->setRow(1);

  for (QLineEdit* box : {m.txtArtistSrch, m.txtSongSrch}) {
    SCOPED_TRACE(box->objectName().toStdString());
    click(box);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClicks(box, "ab");
    ASSERT_EQ(box->text(), "ab");
    // Alt+U switches the current title's day parts.
    const int dp5 = column(ids[0], "Dp05").toInt();
    QTest::keyClick(box, Qt::Key_U, Qt::AltModifier);
    EXPECT_NE(column(ids[0], "Dp05").toInt(), dp5);
    // Alt+M matches deck 0 to deck 1, Alt+N deck 1 to deck 0.
    QTest::keyClick(box, Qt::Key_M, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(tvd::effectiveBpm(0), tvd::effectiveBpm(1));
    m.sldBpm[0]->setValue(100);
    QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(tvd::effectiveBpm(1), tvd::effectiveBpm(0));
    m.sldBpm[0]->setValue(0);
    m.sldBpm[1]->setValue(-150);
    // Alt+Z and Alt+H step to the next genre, Alt+G to the previous one.
    const QStringList names{"Disco", "Pop", "Rock"};
    const int at = static_cast<int>(names.indexOf(pv().rsGenre->genreName()));
    ASSERT_GE(at, 0);
    QTest::keyClick(box, Qt::Key_Z, Qt::AltModifier);
    EXPECT_EQ(pv().rsGenre->genreName(), names[(at + 1) % 3]);
    QTest::keyClick(box, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(pv().rsGenre->genreName(), names[(at + 2) % 3]);
    QTest::keyClick(box, Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(pv().rsGenre->genreName(), names[(at + 1) % 3]);

    // Not one letter reached the box; what was typed before is still there.
    EXPECT_EQ(box->text(), "ab");
    EXPECT_TRUE(box->hasFocus());
    // Enter then searches for what the DJ typed.
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, box == m.txtArtistSrch ? "Blon" : "Song 3");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(pv().rsTitles->recordCount(), 1);
    EXPECT_EQ(pv().rsTitles->idAt(0), box == m.txtArtistSrch ? ids[1] : ids[2]);
    subShowAllTitles();
    m.grdTitles->setRow(1);
  }

  // The tempo box: the Alt key acts while the box holds a tempo, and types nothing.
  click(m.txtBpmSrch);
  QTest::keyClicks(m.txtBpmSrch, "12");
  ASSERT_EQ(m.txtBpmSrch->text(), "12");
  QTest::keyClick(m.txtBpmSrch, Qt::Key_Z, Qt::AltModifier);
  EXPECT_EQ(pv().rsGenre->genreName(), "Disco");
  EXPECT_EQ(m.txtBpmSrch->text(), "12");
  // Letters without Alt are still typed: the search boxes take text as before.
  click(m.txtArtistSrch);
  QTest::keyClicks(m.txtArtistSrch, "Zu");
  EXPECT_EQ(m.txtArtistSrch->text(), "Zu");
  EXPECT_TRUE(prompts->seen().isEmpty());
}

// ---- the order of a multiple selection

TEST_F(DjRoadsTest, QueuedTitlesGoToTheWaitlistInTheOrderTheyWereSelected) {
  threeTitles();  // Abba, Blondie, Cher in grid order
  frmMain& m = main();
  // Cher, then Abba, then Blondie, by Ctrl+clicks; Alt+W queues them.
  clickRow(3);
  clickRow(1, Qt::ControlModifier);
  clickRow(2, Qt::ControlModifier);
  ASSERT_EQ(m.grdTitles->SelectedRows(), 3);
  QTest::keyClick(m.grdTitles, Qt::Key_W, Qt::AltModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba", "Blondie"}));
  EXPECT_EQ(wl().Row(), 1);

  // The same through the button, in another order; a row taken out of the
  // selection and put back goes to the end.
  subClearWaitlist();
  m.tabDB->setCurrentIndex(0);
  clickRow(2);
  clickRow(3, Qt::ControlModifier);
  clickRow(1, Qt::ControlModifier);
  clickRow(2, Qt::ControlModifier);  // Blondie out
  clickRow(2, Qt::ControlModifier);  // and back in, last
  ASSERT_EQ(m.grdTitles->SelectedRows(), 3);
  QPushButton* add = genreButton(3);
  ASSERT_NE(add, nullptr);
  click(add);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba", "Blondie"}));

  // A Shift range is one step: its rows come in grid order after the rows
  // chosen before it.
  subClearWaitlist();
  m.tabDB->setCurrentIndex(0);
  clickRow(3);
  clickRow(1, Qt::ShiftModifier);
  QTest::keyClick(m.grdTitles, Qt::Key_W, Qt::AltModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba", "Blondie"}));

  // A plain click starts the order afresh.
  subClearWaitlist();
  m.tabDB->setCurrentIndex(0);
  clickRow(1);
  clickRow(2, Qt::ControlModifier);
  clickRow(3);
  clickRow(1, Qt::ControlModifier);
  QTest::keyClick(m.grdTitles, Qt::Key_W, Qt::AltModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba"}));
}

// ---- the day-part filter on the clock

TEST_F(DjRoadsTest, TheDayPartFilterFollowsTheClockAndTheBox) {
  // Day part 4 from 20:00, day part 5 from 20:48.
  decktest::TitleSpec s;
  s.artist = "Dinner";
  s.dp05 = false;
  const int32_t dinner = addTitle(decktest::titleFile("dinner.mp3"), s);
  s.artist = "Late";
  s.dp05 = true;
  const int32_t late = addTitle(decktest::titleFile("late.mp3"), s);
  s.artist = "Always";
  const int32_t always = addTitle(decktest::titleFile("always.mp3"), s);
  tvd::cnDatabase().exec("UPDATE Titles SET Dp04 = 1 WHERE ID IN (?, ?)", {dinner, always});
  tvd::saveSetting("DayPart", "DayPartStart04", "08:00 PM");
  tvd::saveSetting("DayPart", "DayPartStart05", "08:48 PM");

  frmMain& m = main();
  clock->setWall(QDateTime(QDate(2026, 3, 14), QTime(20, 45, 0)));
  m.followDayParts(tvd::DayPartSchedule::fromSettings());
  ASSERT_EQ(pv().intCurrentDayPart, 4);
  // The window as start-up leaves it: all titles, the box clear.
  subShowAllTitlesAndGenres();
  ASSERT_EQ(pv().rsTitles->recordCount(), 3);
  ASSERT_FALSE(m.lblDBTitle->text().contains("DayPart"));
  ASSERT_FALSE(m.lblDBTitle->text().contains("DP ="));

  // Ticking the box shows the current day part's titles at once.
  QTest::mouseClick(m.chkShowByDP, Qt::LeftButton, Qt::NoModifier, QPoint(6, m.chkShowByDP->height() / 2));
  ASSERT_TRUE(m.chkShowByDP->isChecked());
  ASSERT_EQ(pv().rsTitles->recordCount(), 2);
  EXPECT_EQ(pv().rsTitles->ids(), QVector<int64_t>({always, dinner}));
  EXPECT_TRUE(m.lblDBTitle->text().endsWith("(Showing Titles Where DP = 4 Only)"));

  // The clock passes 20:48: day part 5's titles, with their caption, and the
  // title the DJ stood on stays current.
  m.grdTitles->setRow(1);
  ASSERT_EQ(pv().rsTitles->currentId(), always);
  for (int tick = 0; tick < 200; ++tick) {
    clock->advance(1000);
    m.tmrClock_Timer();
  }
  EXPECT_EQ(pv().intCurrentDayPart, 5);
  EXPECT_EQ(pv().rsTitles->ids(), QVector<int64_t>({always, late}));
  EXPECT_TRUE(m.lblDBTitle->text().endsWith("(Showing Titles Where DP = 5 Only)"));
  EXPECT_EQ(pv().rsTitles->currentId(), always);

  // Clearing the box shows the whole view again; ticking it filters again.
  QTest::mouseClick(m.chkShowByDP, Qt::LeftButton, Qt::NoModifier, QPoint(6, m.chkShowByDP->height() / 2));
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);
  EXPECT_FALSE(m.lblDBTitle->text().contains("DP ="));
  QTest::mouseClick(m.chkShowByDP, Qt::LeftButton, Qt::NoModifier, QPoint(6, m.chkShowByDP->height() / 2));
  EXPECT_EQ(pv().rsTitles->recordCount(), 2);

  // "Show All Titles" keeps the whole catalogue, box ticked or not, also when
  // the day part changes (back to day part 4 at 20:00 the next evening).
  QPushButton* all = genreButton(2);
  ASSERT_NE(all, nullptr);
  QTest::mouseClick(all, Qt::LeftButton, Qt::NoModifier, all->rect().center());
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);
  EXPECT_TRUE(m.chkShowByDP->isChecked());
  clock->setWall(QDateTime(QDate(2026, 3, 15), QTime(20, 0, 1)));
  m.tmrClock_Timer();
  EXPECT_EQ(pv().intCurrentDayPart, 4);
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);
  EXPECT_FALSE(m.lblDBTitle->text().contains("DP ="));
  EXPECT_TRUE(prompts->seen().isEmpty());
}

// ---- the focus after a search

TEST_F(DjRoadsTest, ABoxClickedRightAfterASearchTakesWhatIsTypedNext) {
  threeTitles();
  frmMain& m = main();
  // A plain search: the artist box is emptied and has the focus again.
  click(m.txtSongSrch);
  QTest::keyClicks(m.txtSongSrch, "Song 2");
  QTest::keyClick(m.txtSongSrch, Qt::Key_Return);
  ASSERT_EQ(pv().rsTitles->recordCount(), 1);
  EXPECT_TRUE(m.txtArtistSrch->hasFocus());
  EXPECT_TRUE(m.txtSongSrch->text().isEmpty());

  // Clicks into the song and tempo boxes that come while a search is still
  // reading its titles: the clicked box keeps the focus, and the next keys go
  // into it, not into the artist box.
  struct Case {
    QLineEdit* clicked;
    const char* typed;
  } cases[] = {{m.txtSongSrch, "Song"}, {m.txtBpmSrch, "128"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked->objectName().toStdString());
    QTest::keyClicks(m.txtArtistSrch, "Ab");
    QTimer::singleShot(0, c.clicked, [&] { click(c.clicked); });
    QTest::keyClick(m.txtArtistSrch, Qt::Key_Return);
    EXPECT_EQ(pv().rsTitles->idAt(0), ids[0]);
    EXPECT_TRUE(c.clicked->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), c.typed);
    EXPECT_EQ(c.clicked->text(), c.typed);
    EXPECT_TRUE(m.txtArtistSrch->text().isEmpty());
    click(m.txtArtistSrch);
  }
  // A click after the search has ended gives the box the focus as well.
  QTest::keyClicks(m.txtArtistSrch, "Ch");
  QTest::keyClick(m.txtArtistSrch, Qt::Key_Return);
  click(m.txtSongSrch);
  QTest::keyClicks(QApplication::focusWidget(), "So");
  EXPECT_EQ(m.txtSongSrch->text(), "So");
  EXPECT_TRUE(m.txtArtistSrch->text().isEmpty());
}

}  // namespace
