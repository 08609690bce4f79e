// The pop-up menus of the titles, waitlist and play list grids: which menu a
// right click opens, which items are shown and enabled, and what they do.
#include <gtest/gtest.h>

#include <QAction>

#include "catalogue/mdlTitleViews.h"
#include "decks/mdlDecks.h"
#include "mw2fixture.h"
#include "platform/settings.h"

namespace {

using namespace mw2;

class MenusTest : public MainWindowTest {
 protected:
  // Titles-menu items visible after configuring.
  static QList<int> visibleTitleItems() {
    QList<int> out;
    for (int i = 0; i < 41; ++i)
      if (frmMenu::get().mnuTitleOpts[i]->isVisible()) out << i;
    return out;
  }
  static bool wlOn(int i) { return frmMenu::get().mnuWLOpts[i]->isEnabled(); }
  static bool wlShown(int i) { return frmMenu::get().mnuWLOpts[i]->isVisible(); }
  void queue(int n) {
    for (int i = 1; i <= n; ++i) {
      main().grdTitles->setRow(i);
      subAddTitleToWaitlist(i);
    }
  }
};

TEST_F(MenusTest, RightClicksOpenTheirMenus) {
  frmMain& m = main();
  // An empty titles list opens no menu; the empty waitlist opens its own.
  rightClick(m.grdTitles);
  EXPECT_TRUE(opened.isEmpty());
  rightClick(m.grdWaitList);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], frmMenu::get().mnuWL);
  threeTitles();
  rightClick(m.grdTitles);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], frmMenu::get().mnuTitles);
  // The left button opens nothing; the verification keeps both menus shut.
  QWidget* vp = m.grdTitles->viewport();
  QMouseEvent left(QEvent::MouseButtonPress, QPointF(5, 5), vp->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(vp, &left);
  pv().blnBusy = true;
  rightClick(m.grdTitles);
  rightClick(m.grdWaitList);
  pv().blnBusy = false;
  EXPECT_EQ(opened.size(), 2);
  // The play list grid: the save menu without entertainer options; with
  // them, the entertainer menu needs rows and entertainers, and there are none.
  rightClick(m.grdPlayList);
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[2], frmMenu::get().mnuPLOptions);
  tvd::saveSetting("System", "UseEntertainerOpts", "1");
  rightClick(m.grdPlayList);
  EXPECT_EQ(opened.size(), 3);
}

TEST_F(MenusTest, TitlesMenuItems) {
  threeTitles();
  frmMenu& menu = frmMenu::get();
  menu.subConfigTitlesMenu();
  EXPECT_EQ(visibleTitleItems(), QList<int>({0, 1, 3, 8, 10, 11, 12, 21, 23, 24, 25, 30, 31, 32, 33, 34, 35, 36, 40}));
  // Without genres the genre items are off.
  EXPECT_FALSE(menu.mnuTitleOpts[1]->isEnabled());
  EXPECT_FALSE(menu.mnuTitleOpts[8]->isEnabled());
  genres({"Disco"});
  menu.subConfigTitlesMenu();
  EXPECT_TRUE(menu.mnuTitleOpts[1]->isEnabled());
  EXPECT_TRUE(menu.mnuTitleOpts[8]->isEnabled());
  // Entertainer options show the entertainer items, off: no entertainer list is ever filled.
  tvd::saveSetting("System", "UseEntertainerOpts", "1");
  menu.subConfigTitlesMenu();
  for (int i : {2, 9, 20}) {
    EXPECT_TRUE(menu.mnuTitleOpts[i]->isVisible());
    EXPECT_FALSE(menu.mnuTitleOpts[i]->isEnabled());
  }
  EXPECT_EQ(menu.mnuTitleOpts[24]->text(), "Edit Current Title");
  EXPECT_TRUE(menu.mnuTitleOpts[3]->isSeparator());
}

TEST_F(MenusTest, TitlesMenuActions) {
  threeTitles();
  frmMain& m = main();
  frmMenu& menu = frmMenu::get();
  // Add Title(s) To Waitlist: the selection, then row 1 current.
  selectRows({2, 3});
  menu.mnuTitleOpts[0]->trigger();
  EXPECT_EQ(waitlistArtists(), QStringList({"Blondie", "Cher"}));
  EXPECT_EQ(wl().Row(), 1);

  // Show Audio File Location names the current title's file.
  m.grdTitles->setRow(1);
  prompts->expect(tvd::cnDatabase().scalar("SELECT FileName FROM Titles WHERE ID = ?", {ids[0]}).toString());
  menu.mnuTitleOpts[30]->trigger();
  EXPECT_EQ(prompts->seen().last().caption, "Audio File Disk Location");

  // Edit Current Title starts from the Artist column with the grid focused.
  m.grdTitles->setCol(4);
  m.grdWaitList->setFocus();
  menu.mnuTitleOpts[24]->trigger();
  EXPECT_EQ(m.grdTitles->Col(), 0);
  EXPECT_TRUE(m.grdTitles->hasFocus());

  // Show All Titles after a genre filter.
  genres({"Disco"});
  subSelectTitlesByGenre("Disco");
  ASSERT_EQ(pv().rsTitles->recordCount(), 0);
  menu.mnuTitleOpts[21]->trigger();
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(MenusTest, ResetCuePointsAsksAndZeroesOnlyTheCurrentTitle) {
  threeTitles();
  for (int32_t id : ids) tvd::cnDatabase().exec("UPDATE Titles SET CueStart = 1500, CueEnd = 90000 WHERE ID = ?", {id});
  main().grdTitles->setRow(2);
  frmMenu& menu = frmMenu::get();
  // A playing deck: nothing, silently.
  deck(1).Playing = kTrue;
  menu.mnuTitleOpts[32]->trigger();
  deck(1).Playing = kFalse;
  EXPECT_EQ(column(ids[1], "CueStart").toInt(), 1500);
  const QString question =
      "This will reset the Start and End CuePoints to ZERO!\rThis audio file will be rescanned the next time SET "
      "AUTOPLAY CUEPOINTS is run.\r\rContinue?";
  prompts->expect(question, tvd::vbNo);
  menu.mnuTitleOpts[32]->trigger();
  EXPECT_EQ(column(ids[1], "CueEnd").toInt(), 90000);
  prompts->expect(question, tvd::vbYes);
  menu.mnuTitleOpts[32]->trigger();
  EXPECT_EQ(column(ids[1], "CueStart").toInt(), 0);
  EXPECT_EQ(column(ids[1], "CueEnd").toInt(), 0);
  EXPECT_EQ(column(ids[0], "CueStart").toInt(), 1500);
  EXPECT_EQ(column(ids[2], "CueEnd").toInt(), 90000);
  // The view reads the zeros too.
  EXPECT_EQ(pv().rsTitles->field("CueStart").toInt(), 0);
  EXPECT_EQ(prompts->seen().last().style, tvd::vbYesNo | tvd::vbQuestion);
}

TEST_F(MenusTest, WaitlistMoveItemsAreOnOnlyWhereTheyCanMove) {
  threeTitles();
  struct Case {
    int titles, row;
    bool up, down, top, bottom;
  } cases[] = {
      {0, -1, false, false, false, false},  // empty
      {1, 1, false, false, false, false},   // one title: nowhere to go
      {3, 1, false, true, false, true},     // first
      {3, 2, true, true, true, true},       // middle
      {3, 3, true, false, true, false},     // last
  };
  for (const Case& c : cases) {
    subClearWaitlist();
    queue(c.titles);
    if (c.row > 0) wl().setRow(c.row);
    frmMenu::get().subConfigWLMenu();
    const QString label = QString("%1 titles, row %2").arg(c.titles).arg(c.row);
    EXPECT_EQ(wlOn(0), c.up) << label.toStdString();
    EXPECT_EQ(wlOn(1), c.down) << label.toStdString();
    EXPECT_EQ(wlOn(2), c.top) << label.toStdString();
    EXPECT_EQ(wlOn(3), c.bottom) << label.toStdString();
    // Delete, clear and save need a title; AutoFill and load are always there.
    EXPECT_EQ(wlOn(8), c.titles > 0);
    EXPECT_EQ(wlOn(11), c.titles > 0);
    EXPECT_EQ(wlOn(13), c.titles > 0);
    EXPECT_TRUE(wlOn(10) && wlShown(10));
    EXPECT_TRUE(wlOn(14) && wlShown(14));
    for (int hidden : {5, 6, 7}) EXPECT_FALSE(wlShown(hidden));
  }
}

TEST_F(MenusTest, WaitlistActions) {
  threeTitles();
  queue(3);
  frmMenu& menu = frmMenu::get();
  wl().setRow(3);
  menu.mnuWLOpts[0]->trigger();  // up
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Cher", "Blondie"}));
  menu.mnuWLOpts[2]->trigger();  // top
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba", "Blondie"}));
  menu.mnuWLOpts[3]->trigger();  // bottom
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Blondie", "Cher"}));
  // A move the list cannot make does nothing, even when triggered.
  menu.mnuWLOpts[1]->trigger();
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Blondie", "Cher"}));
  wl().setRow(1);
  menu.mnuWLOpts[1]->trigger();  // down
  EXPECT_EQ(waitlistArtists(), QStringList({"Blondie", "Abba", "Cher"}));
  menu.mnuWLOpts[8]->trigger();  // delete the current title, without a question
  EXPECT_EQ(waitlistArtists(), QStringList({"Blondie", "Cher"}));
  menu.mnuWLOpts[11]->trigger();  // clear
  EXPECT_EQ(wl().Rows(), 1);
  for (int i : {0, 1, 2, 3, 8, 11, 15}) menu.mnuWLOpts[i]->trigger();
  EXPECT_EQ(wl().Rows(), 1);
  EXPECT_TRUE(prompts->seen().isEmpty());
}

}  // namespace
