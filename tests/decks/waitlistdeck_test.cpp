// The waitlist in the main window: titles queued from the titles grid, moved
// and deleted by the command list, and loaded into the decks.
#include <QCoreApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>

#include "catalogue/titlerowsview.h"
#include "deckfixture.h"
#include "decks/mdlDecks.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "mainwindow/datagrid.h"
#include "startup/mdlDatabase.h"

using namespace tvd;
using namespace decktest;

inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(", ").toStdString() << '}'; }

namespace {

class WaitlistDeckTest : public DeckTest {
 protected:
  WaitlistRows& wl() { return *main().waitlistRows; }

  // Runs a command of the command list by its text.
  void command(const QString& text) {
    QListWidget* list = main().lstMenu[0];
    if (list->count() == 0) subFillMenuList();
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items.first());
    main().lstMenu_DblClick(0);
  }

  // Selects these titles-grid rows (and only these).
  void selectTitleRows(std::initializer_list<int> rows) {
    DataGrid& g = *main().grdTitles;
    g.selectionModel()->clearSelection();
    for (int r : rows)
      g.selectionModel()->select(g.model()->index(r - 1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Queues a title through the titles grid.
  void queue(int32_t id) {
    const int row = main().grdTitles->FindRow(QString::number(id), 1, kColID, false, true);
    ASSERT_GE(row, 1);
    selectTitleRows({row});
    subAddTitleToWaitlist(row);
  }

  QStringList songs() {
    QStringList out;
    for (int r = 1; r < wl().Rows(); ++r) out << wl().TextMatrix(r, WaitlistRow::kSong);
    return out;
  }

  // Three catalogue titles "One", "Two", "Three" (artists A, B, C), shown in the grid.
  void threeTitles() {
    const char* names[3][2] = {{"A", "One"}, {"B", "Two"}, {"C", "Three"}};
    for (int i = 0; i < 3; ++i) {
      TitleSpec s;
      s.artist = names[i][0];
      s.song = names[i][1];
      s.bpm = 120 + i;
      s.cueStart = 1000 * (i + 1);
      s.cueEnd = 50000 + i;
      files[i] = titleFile(QString("%1.mp3").arg(names[i][1]));
      ids[i] = addTitle(files[i], s);
    }
    showTitles();
  }

  QString files[3];
  int32_t ids[3] = {};
};

}  // namespace

TEST_F(WaitlistDeckTest, TheCommandListQueuesTheSelectedTitlesInGridOrder) {
  TitleSpec a;
  a.artist = "Abba";
  a.song = "Waterloo";
  a.version = "Remix";
  a.bpm = 128.5;
  a.cueStart = 1500;
  a.cueEnd = 61000;
  const int32_t idA = addTitle(titleFile("w.mp3"), a);
  TitleSpec b;
  b.artist = "Blondie";
  b.song = "Atomic";
  b.bpm = 0;
  addTitle(titleFile("x.mp3"), b);
  TitleSpec c;
  c.artist = "Cher";
  c.song = "Believe";
  c.bpm = 1280.25;
  const int32_t idC = addTitle(titleFile("c.mp3"), c);
  showTitles();
  selectTitleRows({1, 2, 3});

  command("Add Title(s) To Waitlist");

  EXPECT_EQ(songs(), QStringList({"Waterloo", "Atomic", "Believe"}));
  EXPECT_EQ(wl().Row(), 1);
  EXPECT_EQ(main().grdWaitList->Row(), 1);  // the grid shows the current row
  EXPECT_EQ(wl().at(1).text(), QString("Abba\tWaterloo\t128.5\tRemix\t%1\t%2\t1500\t61000")
                                   .arg(formatWaitlistId(idA), titleFile("w.mp3")));
  EXPECT_EQ(wl().TextMatrix(1, WaitlistRow::kID), QString("00000%1").arg(idA));
  EXPECT_EQ(wl().TextMatrix(2, WaitlistRow::kBpm), "0");
  EXPECT_EQ(wl().TextMatrix(3, WaitlistRow::kBpm), "1280.25");  // the grid's grouping is not kept
  EXPECT_EQ(wl().at(3).id(), idC);
  // The hidden columns stay hidden.
  for (int col = 4; col < 8; ++col) EXPECT_TRUE(main().grdWaitList->ColHidden(col)) << col;
  EXPECT_FALSE(main().grdWaitList->ColHidden(0));
  EXPECT_TRUE(prompts->seen().isEmpty());
}

TEST_F(WaitlistDeckTest, ATitleWithoutACatalogueRowIsQueuedWithoutCueMarks) {
  threeTitles();
  selectTitleRows({2});
  // The title leaves the catalogue while the grid still shows it.
  cnDatabase().exec("DELETE FROM Titles WHERE ID = ?", {ids[1]});
  subAddTitleToWaitlist(2);
  ASSERT_EQ(wl().Rows(), 2);
  EXPECT_EQ(wl().TextMatrix(1, WaitlistRow::kCueStart), "0");
  EXPECT_EQ(wl().TextMatrix(1, WaitlistRow::kCueEnd), "0");
  EXPECT_EQ(wl().Row(), 1);
}

TEST_F(WaitlistDeckTest, NothingIsQueuedWithoutASelectedTitle) {
  threeTitles();
  main().grdTitles->selectionModel()->clearSelection();
  command("Add Title(s) To Waitlist");
  EXPECT_EQ(wl().Rows(), 1);
}

TEST_F(WaitlistDeckTest, TheLoadButtonLoadsTheCurrentWaitlistRowAndRemovesIt) {
  threeTitles();
  for (int32_t id : ids) queue(id);
  main().tabDB->setCurrentIndex(1);

  // A middle row: the same row number stays current and shows the next title.
  wl().setRow(2);
  main().cmdLoad_Click(0);
  const udtPlayer& p = deck(0);
  EXPECT_EQ(p.Loaded, kTrue);
  EXPECT_EQ(p.TitleID, ids[1]);
  EXPECT_EQ(p.FilePath, files[1]);
  EXPECT_EQ(p.NotInCatalogue, kFalse);
  EXPECT_EQ(songs(), QStringList({"One", "Three"}));
  EXPECT_EQ(wl().Row(), 2);
  EXPECT_EQ(main().grdWaitList->Row(), 2);

  // The last row: the new last row becomes current.
  main().cmdLoad_Click(1);
  EXPECT_EQ(deck(1).TitleID, ids[2]);
  EXPECT_EQ(songs(), QStringList({"One"}));
  EXPECT_EQ(wl().Row(), 1);

  // The only row, into a deck that is loaded but not playing.
  main().cmdLoad_Click(0);
  EXPECT_EQ(deck(0).TitleID, ids[0]);
  EXPECT_EQ(deck(0).FilePath, files[0]);
  EXPECT_EQ(wl().Rows(), 1);
  EXPECT_EQ(wl().Row(), -1);

  // An empty waitlist loads nothing and leaves the deck as it is.
  main().cmdLoad_Click(0);
  EXPECT_EQ(deck(0).Loaded, kTrue);
  EXPECT_EQ(deck(0).TitleID, ids[0]);
  EXPECT_TRUE(prompts->seen().isEmpty());
}

TEST_F(WaitlistDeckTest, TheLoadButtonOfAPlayingDeckLeavesTheWaitlistAlone) {
  threeTitles();
  queue(ids[0]);
  queue(ids[1]);
  main().tabDB->setCurrentIndex(1);
  main().cmdLoad_Click(0);
  ASSERT_EQ(songs(), QStringList({"One"}));
  main().cmdPlay_Click(0);
  run(200);
  ASSERT_EQ(deck(0).Playing, kTrue);
  main().cmdLoad_Click(0);
  // The last title queued was current, and loaded.
  EXPECT_EQ(deck(0).TitleID, ids[1]);
  EXPECT_EQ(songs(), QStringList({"One"}));
}

TEST_F(WaitlistDeckTest, OnTheTitlesTabTheLoadButtonTakesTheTitlesGrid) {
  threeTitles();
  queue(ids[0]);
  selectTitle(ids[2]);
  main().tabDB->setCurrentIndex(0);
  main().cmdLoad_Click(0);
  EXPECT_EQ(deck(0).TitleID, ids[2]);
  EXPECT_EQ(wl().Rows(), 2);
  // In AutoPlay it is always the waitlist.
  pv().blnAutoPlayOn = true;
  main().cmdLoad_Click(1);
  EXPECT_EQ(deck(1).TitleID, ids[0]);
  EXPECT_EQ(wl().Rows(), 1);
}

TEST_F(WaitlistDeckTest, LoadToPlayerTakesTheHighlightedRow) {
  threeTitles();
  for (int32_t id : ids) queue(id);
  // The highlighted title, as the deck's LOAD button takes it.
  wl().setRow(3);
  command("Load To Player 2");
  EXPECT_EQ(deck(1).TitleID, ids[2]);
  EXPECT_EQ(songs(), QStringList({"One", "Two"}));
  EXPECT_EQ(wl().Row(), 2);
  wl().setRow(1);
  command("Load To Player 1");
  EXPECT_EQ(deck(0).TitleID, ids[0]);
  EXPECT_EQ(songs(), QStringList({"Two"}));
}

TEST_F(WaitlistDeckTest, InAutoPlayTheRowBringsTheMarks) {
  threeTitles();
  queue(ids[0]);
  // The second title's row without marks.
  wl().AddItem(QString("B\tTwo\t121\t\t%1\t%2\t0\t0").arg(formatWaitlistId(ids[1]), files[1]));
  pv().blnAutoPlayOn = true;
  subLoadSongFromWaitlist(0, 0);
  // The mix-out point is the row's end mark less the lead-in.
  EXPECT_EQ(deck(0).StartPos, 1000);
  EXPECT_EQ(deck(0).MixOutPos, 50000 - 300);
  // A row without an end mark leaves the load its default: 20 s before the
  // end, less the lead-in, plus the fade.
  subLoadSongFromWaitlist(1, 0);
  EXPECT_EQ(deck(1).StartPos, 0);
  EXPECT_EQ(deck(1).MixOutPos, player(1).Length() - 20000 + 5000 - 300);
}

TEST_F(WaitlistDeckTest, ARowsIdIsTrustedOnlyForItsOwnFile) {
  threeTitles();
  const QString stray = titleFile("stray.mp3");
  // ID of "One" with the file of "Three": the deck holds "Three".
  wl().AddItem(QString("X\tWrong\t99\t\t%1\t%2\t0\t0").arg(formatWaitlistId(ids[0]), files[2]));
  // ID of "One" with a file the catalogue does not hold: a file from disk.
  wl().AddItem(QString("X\tStray\t99\t\t%1\t%2\t0\t0").arg(formatWaitlistId(ids[0]), stray));
  // The path in another letter case is another file on Linux.
  QString upper = files[1];
  upper.replace("Two.mp3", "TWO.mp3");
  QFile::copy(files[1], upper);
  wl().AddItem(QString("X\tCase\t99\t\t%1\t%2\t0\t0").arg(formatWaitlistId(ids[1]), upper));

  subLoadSongFromWaitlist(0, 1);
  EXPECT_EQ(deck(0).TitleID, ids[2]);
  EXPECT_EQ(deck(0).NotInCatalogue, kFalse);
  EXPECT_EQ(deck(0).FilePath, files[2]);

  subLoadSongFromWaitlist(1, 1);
  EXPECT_EQ(deck(1).Loaded, kTrue);
  EXPECT_EQ(deck(1).NotInCatalogue, kTrue);
  EXPECT_EQ(deck(1).TitleID, 0);
  // Its play is not counted on the title whose ID the row carried.
  main().cmdPlay_Click(1);
  run(61000);
  EXPECT_EQ(column(ids[0], "TimesPlayed").toInt(), 0);
  main().cmdPlay_Click(1);
  run(200);

  subLoadSongFromWaitlist(0, 1);
  EXPECT_EQ(deck(0).NotInCatalogue, kTrue);
  EXPECT_EQ(deck(0).TitleID, 0);
  EXPECT_EQ(wl().Rows(), 1);
  EXPECT_TRUE(prompts->seen().isEmpty()) << prompts->texts().join(" | ").toStdString();
}

TEST_F(WaitlistDeckTest, ARowWhoseFileIsMissingLeavesTheWaitlistAllTheSame) {
  threeTitles();
  queue(ids[0]);
  queue(ids[1]);
  QFile::remove(files[0]);
  prompts->expect("The selected audio file cannot be found on disk!");
  subLoadSongFromWaitlist(0, 1);
  EXPECT_EQ(deck(0).Loaded, kFalse);
  EXPECT_EQ(songs(), QStringList({"Two"}));
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(WaitlistDeckTest, TheCommandListMovesDeletesAndClears) {
  threeTitles();
  for (int32_t id : ids) queue(id);
  wl().setRow(1);
  // A move that cannot be made says why, once per double-click.
  prompts->expect("The highlighted title is already at the top of the waitlist.");
  prompts->expect("The highlighted title is already at the bottom of the waitlist.");
  prompts->expect("The highlighted title is already at the top of the waitlist.");
  command("Move Up One Position");  // already at the top
  EXPECT_EQ(songs(), QStringList({"One", "Two", "Three"}));
  command("Move Down One Position");
  EXPECT_EQ(songs(), QStringList({"Two", "One", "Three"}));
  EXPECT_EQ(wl().Row(), 2);
  command("Move To Bottom Of Waitlist");
  EXPECT_EQ(songs(), QStringList({"Two", "Three", "One"}));
  EXPECT_EQ(wl().Row(), 3);
  command("Move Down One Position");  // already at the bottom
  EXPECT_EQ(songs(), QStringList({"Two", "Three", "One"}));
  command("Move To Top Of Waitlist");
  EXPECT_EQ(songs(), QStringList({"One", "Two", "Three"}));
  EXPECT_EQ(wl().Row(), 1);
  EXPECT_EQ(main().grdWaitList->Row(), 1);  // the grid shows the moved row as current
  wl().AddItem("X\tInserted\t1\t\t000009\t/m/x.mp3\t0\t0", 1);
  EXPECT_EQ(main().grdWaitList->Row(), wl().Row());
  wl().RemoveItem(1);
  command("Move Up One Position");
  EXPECT_EQ(songs(), QStringList({"One", "Two", "Three"}));

  // Deleting the last row makes the new last row current.
  wl().setRow(3);
  command("Delete Title From Waitlist");
  EXPECT_EQ(songs(), QStringList({"One", "Two"}));
  EXPECT_EQ(wl().Row(), 2);
  EXPECT_EQ(main().grdWaitList->Row(), 2);
  command("Clear Waitlist");
  EXPECT_EQ(wl().Rows(), 1);
  command("Delete Title From Waitlist");  // nothing to delete
  EXPECT_EQ(wl().Rows(), 1);
  EXPECT_EQ(prompts->seen().size(), 3);
}

TEST_F(WaitlistDeckTest, AClickInTheGridChoosesTheCurrentRow) {
  threeTitles();
  for (int32_t id : ids) queue(id);
  DataGrid& g = *main().grdWaitList;
  g.setRow(2);
  EXPECT_EQ(wl().Row(), 2);
  command("Delete Title From Waitlist");
  EXPECT_EQ(songs(), QStringList({"One", "Three"}));
}

// A load lets pending events run; a second load asked for meanwhile (an
// AutoPlay tick, a click) must not take the same row into the other deck.
TEST_F(WaitlistDeckTest, ALoadAskedForDuringALoadTakesNoRowTwice) {
  threeTitles();
  queue(ids[0]);
  queue(ids[1]);
  bool fired = false;
  QTimer::singleShot(0, [&] {
    fired = true;
    subLoadSongFromWaitlist(1, 0);
  });
  subLoadSongFromWaitlist(0, 1);
  ASSERT_TRUE(fired);
  EXPECT_EQ(deck(0).TitleID, ids[0]);
  EXPECT_EQ(deck(1).Loaded, kFalse);
  EXPECT_EQ(songs(), QStringList({"Two"}));
  // Once it is done the next load takes the next row.
  subLoadSongFromWaitlist(1, 0);
  EXPECT_EQ(deck(1).TitleID, ids[1]);
  EXPECT_EQ(wl().Rows(), 1);
}
