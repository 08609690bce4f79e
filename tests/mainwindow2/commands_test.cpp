// The command list: each item's text runs its command on a double-click, and
// the focus goes to the titles grid unless the command ends early.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "../catalogue/ingestfixture.h"
#include "catalogue/frmBpmCalc.h"
#include "catalogue/mdlTitleViews.h"
#include "support/scriptedprompts.h"
#include "mw2fixture.h"

namespace {

using namespace mw2;

// Runs commands of the main window's list by their item text and checks the database, the grids,
// the waitlist, the focus and the messages shown. Each test starts with three titles and a filled
// list. Answers are scripted before the command runs, because it asks its questions while it is
// running. A remaining count of zero at the end proves that each scripted prompt was used.
class CommandsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    threeTitles();
    subFillMenuList();
  }
  // Double-clicks the item with this text, starting with the focus on the list.
  void run(const QString& text) {
    QListWidget* list = main().lstMenu[0];
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    // A failed ASSERT leaves only this helper, not the calling test, so the checks after the call
    // still run and may fail as well.
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items[0]);
    // Without this, focus left on the grid by an earlier command would make focusMoved() true for
    // a command that never moved it.
    list->setFocus();
    main().lstMenu_DblClick(0);
  }
  bool focusMoved() { return main().grdTitles->hasFocus(); }
  int64_t links(const char* genre) {
    return ingest::countOf("SELECT COUNT(*) FROM GenreLink WHERE GenreName = ?", {QString(genre)});
  }
};

// Looks each text up by exact match, so a missing, renamed or doubled item fails under its own
// text. Other items in the list do not matter here.
TEST_F(CommandsTest, TheListHoldsTheFifteenCommands) {
  QListWidget* list = main().lstMenu[0];
  for (const char* text :
       {"Add Title(s) To Genre", "Add Title(s) To Waitlist", "Create New Genre", "Delete Genre", "Delete Current Title",
        "Delete Title(s) From Genre", "Delete Title From Waitlist", "Filter By Selected Genre", "Import New Titles",
        "Rename Genre", "Set AutoPlay CuePoints", "Show All Titles", "Show Songs Added Since",
        "Show Titles With No Genre", "Verify Titles / Save ID3 Info"})
    EXPECT_EQ(list->findItems(text, Qt::MatchExactly).size(), 1) << text;
}

// One chain in which each command works on what the one before left: the genre is created, linked
// to two titles, filtered by, unlinked, renamed and deleted.
TEST_F(CommandsTest, GenreCommands) {
  // Filter By Selected Genre with no genres says why it filters nothing, and moves the focus.
  prompts->expect("There is no genre to filter by: the genre list is empty.");
  run("Filter By Selected Genre");
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);
  EXPECT_TRUE(focusMoved());

  prompts->expect("Enter New Genre Name:", tvd::vbOK, "disco");
  // Declining here ends the command after one genre; the name typed as disco is stored as Disco.
  prompts->expect("Create another Genre now?", tvd::vbNo);
  run("Create New Genre");
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM Genre WHERE GenreName = 'Disco'"), 1);
  subOpenGenreBindGrid();

  // Two of the three rows are selected, which gives the two links and, further down, the two rows
  // left by the filter.
  selectRows({1, 3});
  prompts->expect("Add All Selected Titles To Genre [ Disco ] ?", tvd::vbYes);
  prompts->expect("All selected titles were added to genre [ DISCO ].");
  run("Add Title(s) To Genre");
  EXPECT_EQ(links("Disco"), 2);

  run("Filter By Selected Genre");
  EXPECT_EQ(pv().rsTitles->recordCount(), 2);
  run("Show All Titles");
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);
  EXPECT_TRUE(focusMoved());

  selectRows({1, 3});
  prompts->expect("Delete All Selected Titles From Genre [ Disco ] ?", tvd::vbYes);
  prompts->expect("All selected titles were deleted from genre [ DISCO ].");
  run("Delete Title(s) From Genre");
  EXPECT_EQ(links("Disco"), 0);

  prompts->expect("Enter New Name For Genre [ Disco ]:", tvd::vbOK, "soul");
  run("Rename Genre");
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM Genre WHERE GenreName = 'Soul'"), 1);
  subOpenGenreBindGrid();
  prompts->expect("Delete Genre [ Soul ] ?", tvd::vbYes);
  run("Delete Genre");
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM Genre"), 0);
  EXPECT_EQ(prompts->remaining(), 0);
}

// Queues Blondie and Cher with the first as current row, so the delete takes Blondie and leaves
// Cher.
TEST_F(CommandsTest, TitleAndWaitlistCommands) {
  selectRows({2, 3});
  run("Add Title(s) To Waitlist");
  EXPECT_EQ(waitlistArtists(), QStringList({"Blondie", "Cher"}));
  EXPECT_EQ(wl().Row(), 1);
  run("Delete Title From Waitlist");  // no question
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher"}));

  main().grdTitles->setRow(1);
  prompts->expect("Confirm Deletion of:", tvd::vbYes);
  // The first question is answered yes and the second no, so all three titles must remain. The
  // focus moves even though the deletion was declined.
  prompts->expect("Are you sure?", tvd::vbNo);
  run("Delete Current Title");
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM Titles"), 3);
  EXPECT_TRUE(focusMoved());
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(CommandsTest, RefusalsWhileADeckPlays) {
  // Sets only the flag, with no title loaded or played, since that is enough to make the commands
  // refuse.
  deck(1).Playing = kTrue;
  // Silent, and the focus stays on the list.
  for (const char* text : {"Show Titles With No Genre", "Verify Titles / Save ID3 Info"}) {
    run(text);
    EXPECT_FALSE(focusMoved()) << text;
    EXPECT_TRUE(main().lstMenu[0]->hasFocus()) << text;
  }
  // Nothing but the focus move.
  run("Show Songs Added Since");
  EXPECT_TRUE(focusMoved());
  // The import says why.
  prompts->expect("You must stop all players beforing importing new titles!");
  run("Import New Titles");
  deck(1).Playing = kFalse;
  EXPECT_EQ(prompts->remaining(), 0);
}

// Answers no to both utilities and checks that no title was lost.
TEST_F(CommandsTest, UtilitiesAskFirst) {
  genres({"Disco"});
  prompts->expect("This utility will locate titles with no Genre assignment", tvd::vbNo);
  run("Show Titles With No Genre");
  prompts->expect("This utility will delete any titles from the database", tvd::vbNo);
  run("Verify Titles / Save ID3 Info");
  EXPECT_EQ(prompts->seen().last().caption, "Verify Files / Save ID3 v2 Data");
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM Titles"), 3);
  // The window of titles added since a date opens modally; closed at once here.
  bool shown = false;
  // Queued before the command because the modal window blocks run() until it closes; the timer
  // fires inside that window's event loop. If no modal window is up, shown stays false and the
  // test fails.
  QTimer::singleShot(0, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      shown = true;
      w->close();
    }
  });
  run("Show Songs Added Since");
  EXPECT_TRUE(shown);
  EXPECT_EQ(prompts->remaining(), 0);
}

// On an empty catalogue, double-clicked in the list as a person does, each
// command that has nothing to work on says why, in one message.
TEST_F(CommandsTest, OnAnEmptyCatalogueEachCommandSaysWhyItDidNothing) {
  tvd::cnDatabase().exec("DELETE FROM Titles");
  // The rows were deleted directly in the database, so the grid's records have to be read again
  // before the count is zero.
  showTitles();
  ASSERT_EQ(pv().rsTitles->recordCount(), 0);
  struct Case {
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {"Calculate Single Bpm", "There is no title in the list: Calculate Single Bpm has nothing to measure."},
      {"Calculate All Bpm", "There is no title in the list: Calculate All Bpm has nothing to measure."},
      {"Set AutoPlay CuePoints", "There is no title in the list: Set AutoPlay CuePoints has nothing to analyze."},
      {"Add Title(s) To Genre", "There is no title in the list: Add Title(s) To Genre has nothing to work on."},
      {"Delete Title(s) From Genre",
       "There is no title in the list: Delete Title(s) From Genre has nothing to work on."},
      {"Filter By Selected Genre",
       "There is no genre to filter by: the genre list is empty. Create one with \"Create New Genre\"."},
  };
  QListWidget* list = main().lstMenu[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const QList<QListWidgetItem*> items = list->findItems(c.command, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // The item's rectangle is in viewport coordinates, so an item scrolled out of view would put
    // the click outside the visible list.
    list->scrollToItem(items[0]);
    const QPoint at = list->visualItemRect(items[0]).center();
    // A new script for each case starts with nothing seen, so the count below covers this command
    // alone.
    tvdtest::ScriptedPrompts box;
    box.expect(c.message);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(box.remaining(), 0);
    // The check above proves that the expected message came; this one proves that no second
    // message followed it.
    EXPECT_EQ(box.seen().size(), 1) << box.texts().join("|").toStdString();
  }
  // Neither Bpm command may leave its window loaded, and the cue point command may not leave its
  // utility switched on.
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);

  // With titles but no genre, the genre commands name the missing genre.
  threeTitles();
  // The same two commands complained about missing titles above, when genres were missing too, so
  // the title message wins when both are absent.
  for (const char* command : {"Add Title(s) To Genre", "Delete Title(s) From Genre"}) {
    SCOPED_TRACE(command);
    tvdtest::ScriptedPrompts box;
    box.expect("There is no genre to use: the genre list is empty. Create one with \"Create New Genre\".");
    run(command);
    EXPECT_EQ(box.remaining(), 0);
  }
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM GenreLink"), 0);
}

}  // namespace
