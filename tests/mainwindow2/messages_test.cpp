// Every refusal through the window's own controls says once, in words, why
// it did nothing; nothing else is shown. Controls used as a person uses them:
// double-clicks on command list items, mouse presses on buttons.
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "decks/mdlNotices.h"
#include "mainwindow/frmMainLayout.h"
#include "mw2fixture.h"
#include "platform/prompts.h"
#include "startup/mdlPublic.h"

namespace {

class MessagesTest : public mw2::MainWindowTest {
 protected:
  // A real double-click on the command list item.
  void doubleClick(const QString& text) {
    QListWidget* list = main().lstMenu[0];
    if (list->count() == 0) subFillMenuList();
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->scrollToItem(items.first());
    QCoreApplication::processEvents();
    const QPoint at = list->visualItemRect(items.first()).center();
    ASSERT_TRUE(list->viewport()->rect().contains(at));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
  }
};

TEST_F(MessagesTest, CommandsWithNothingToActOnSayWhyOnce) {
  main().show();
  showTitles();  // an empty catalogue, no genre, an empty waitlist
  const struct {
    const char* command;
    const char* said;
  } cases[] = {
      {"Load To Player 1", "The waitlist is empty: there is no title to load into Player 1."},
      {"Load To Player 2", "The waitlist is empty: there is no title to load into Player 2."},
      {"Move Up One Position", "The waitlist is empty: there is no title to move."},
      {"Move To Bottom Of Waitlist", "The waitlist is empty: there is no title to move."},
      {"Delete Genre", "There is no genre to delete: the genre list is empty."},
      {"Rename Genre", "There is no genre to rename: the genre list is empty. Create one with \"Create New Genre\"."},
      {"Export Titles To File", "There are no titles in the list to export!"},
      {"Delete Current Title", "There is no title in the list to delete!"},
      {"Bpm * 2", "There is no title in the list: Bpm * 2 has nothing to change."},
      {"Bpm / 2", "There is no title in the list: Bpm / 2 has nothing to change."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const qsizetype before = prompts->seen().size();
    prompts->expect(c.said);
    doubleClick(c.command);
    ASSERT_EQ(prompts->seen().size(), before + 1);
    EXPECT_EQ(prompts->seen().last().text, QString(c.said));
  }
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(MessagesTest, AMoveWithOneQueuedTitleSaysThereIsNothingToMovePast) {
  threeTitles();
  main().show();
  subAddTitleToWaitlist(1);
  prompts->expect("The waitlist holds one title: there is nothing to move it past.");
  doubleClick("Move Down One Position");
  EXPECT_EQ(prompts->seen().size(), 1);
  EXPECT_EQ(wl().Rows(), 2);
}

TEST_F(MessagesTest, MatchSaysOnTheNoticeLineWhatItDidOrWhyNot) {
  frmMain& m = main();
  m.show();
  // One deck loaded: MATCH needs both.
  decktest::TitleSpec a;
  a.bpm = 120.0;
  const int32_t first = addTitle(decktest::titleFile("m1.mp3"), a);
  decktest::TitleSpec b;
  b.artist = "Blondie";
  b.song = "Atomic";
  b.bpm = 126.0;
  const int32_t second = addTitle(decktest::titleFile("m2.mp3"), b);
  showTitles();
  selectTitle(first);
  m.grdTitles_DblClick();
  ASSERT_TRUE(deck(0).Loaded);
  QTest::mousePress(m.cmdMatch[0], Qt::LeftButton);
  QTest::mouseRelease(m.cmdMatch[0], Qt::LeftButton);
  EXPECT_TRUE(m.lblNotice->isVisible());
  EXPECT_EQ(m.lblNotice->text(), "Player 1 MATCH: load a title on both players first.");

  selectTitle(second);
  m.grdTitles_DblClick();
  ASSERT_TRUE(deck(1).Loaded);
  // 6.00 apart: more than MATCH takes.
  QTest::mousePress(m.cmdMatch[0], Qt::LeftButton);
  QTest::mouseRelease(m.cmdMatch[0], Qt::LeftButton);
  EXPECT_EQ(m.lblNotice->text(),
            "Player 1 MATCH: the players are 6.00 Bpm apart; MATCH works within 4.00 Bpm. Move the tempo slider.");
  EXPECT_EQ(m.sldBpm[0]->value(), 0);
  // Within 4: matched, and said.
  m.sldBpm[1]->setValue(300);  // deck 2 now at 123.00
  QTest::mousePress(m.cmdMatch[0], Qt::LeftButton);
  QTest::mouseRelease(m.cmdMatch[0], Qt::LeftButton);
  EXPECT_EQ(m.sldBpm[0]->value(), -300);
  EXPECT_EQ(m.lblNotice->text(), "Player 1 MATCH: matched to Player 2 at 123.00 Bpm.");
  // No box at any time.
  EXPECT_TRUE(prompts->seen().isEmpty());
  tvd::clearNotices();
}

// The notice line shows its whole text and nothing stands over it, in
// English and in Spanish, with AutoPlay's selection rule shown beside it.
TEST_F(MessagesTest, TheNoticeLineShowsItsWholeTextAndNothingCoversIt) {
  for (const char* language : {"English", "Spanish"}) {
    SCOPED_TRACE(language);
    frmMain& m = main();
    m.subSetLanguage(language);
    m.show();
    m.lblPullDateInfo->setText("Selecting From 1234 Titles Not Played Since:  12/17/2026 6:00:00 AM");
    m.lblPullDateInfo->setVisible(true);
    tvd::setNotice(tvd::kNoticeSound,
                   "No sound: the sound device default cannot be opened or went away. The decks play silently and "
                   "count no plays; the device is tried again every 3 seconds.");
    tvd::setNotice(tvd::kNoticeWaitlist,
                   "AutoPlay: the waitlist is empty and no title can be drawn for it from the genres ticked for "
                   "AutoPlay. Trying again every half second.");
    QCoreApplication::processEvents();
    QLabel* n = m.lblNotice;
    ASSERT_TRUE(n->isVisible());
    const QRect r = n->geometry();
    // Inside the window, ending on the bottom bar's top edge, tall enough for the wrapped text.
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(r));
    EXPECT_EQ(r.bottom() + 1, frmMainLayout::kBottomTop);
    EXPECT_GE(r.height(), n->heightForWidth(r.width()));
    EXPECT_TRUE(n->text().endsWith("Trying again every half second."));
    // Nothing visible stands over it: every sibling drawn later lies elsewhere.
    const QObjectList& kids = m.children();
    const qsizetype at = kids.indexOf(n);
    for (qsizetype i = at + 1; i < kids.size(); ++i) {
      auto* w = qobject_cast<QWidget*>(kids[i]);
      if (w && w->isVisible() && !w->isWindow()) {
        EXPECT_FALSE(w->geometry().intersects(r)) << w->objectName().toStdString();
      }
    }
    EXPECT_FALSE(m.lblPullDateInfo->geometry().intersects(r));
    tvd::clearNotices();
    EXPECT_FALSE(n->isVisible());
  }
}

}  // namespace
