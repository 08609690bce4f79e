// Genres: the genre grid, stepping, create, rename, delete, the AP box, and
// linking and unlinking one or many titles.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTabWidget>

#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleViews.h"
#include "platform/prompts.h"
#include "support/scriptedprompts.h"
#include "viewsfixture.h"

using namespace tvd;
using namespace tvdtest;

namespace {

// Reads the names from the table itself, so a test can set what was stored beside what gridGenres
// finds on screen.
QStringList genreNames() {
  QStringList out;
  Statement s = cnDatabase().prepare("SELECT GenreName FROM Genre ORDER BY GenreName");
  while (s.next()) out << s.text(0);
  return out;
}

// Collects the names as the grid shows them, in row order, so the grid's sorting is checked along
// with its content.
QStringList gridGenres() {
  QStringList out;
  DataGrid& g = *frmMain::get().grdGenre;
  // Row 0 holds the headings and Rows() counts it, so data starts at 1: with three genres Rows()
  // is 4 and r runs from 1 to 3.
  for (int r = 1; r < g.Rows(); ++r) out << g.TextMatrix(r, kGenreColName);
  return out;
}

}  // namespace

class Genres : public ViewsTest {
 protected:
  // The base fixture has to be set up first, because filling the grids needs its catalogue. Each
  // test then starts with all titles shown and the first genre current.
  void SetUp() override {
    ViewsTest::SetUp();
    subShowAllTitlesAndGenres();
  }
  // Selects exactly these rows of the titles grid; the first becomes current.
  static void selectRows(const QVector<int>& rows) {
    DataGrid& g = titles();
    // The current row is set before the loop, which then only adds to the selection; setting it
    // afterwards could disturb the rows already selected.
    g.setRow(rows.first());
    // Grid rows count from 1 below the heading, model rows from 0, so grid row 2 is model row 1.
    // The Select flag comes without Clear, so rows chosen in earlier passes stay selected.
    for (int r : rows)
      g.selectionModel()->select(g.model()->index(r - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Fails if a row outside the list is selected too, or if the list names a row twice. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(g.SelectedRows(), rows.size());
  }
};

TEST_F(Genres, TheGenreGridListsGenresByNameWithTheFirstSelected) {
  EXPECT_EQ(gridGenres(), (QStringList{"Dance", "Pop", "Rock"}));
  EXPECT_EQ(genres().TextMatrix(0, kGenreColAP), "AP");
  EXPECT_EQ(genres().TextMatrix(0, kGenreColName), "Genre");
  EXPECT_TRUE(genres().ColHidden(kGenreColID));
  EXPECT_FALSE(genres().ColHidden(kGenreColAP));
  EXPECT_EQ(genres().Row(), 1);
  EXPECT_EQ(pv().rsGenre->genreName(), "Dance");
  // Moving the grid's row must move rsGenre with it, since the tests read the current genre from
  // there.
  selectGenre("Rock");
  EXPECT_EQ(pv().rsGenre->genreName(), "Rock");

  // With the advanced AutoPlay options only the names are shown.
  saveSetting("AutoPlay", "UseAdvApOptions", "1");
  // Binding the grid again also returns to the first genre: Rock was current before this call,
  // Dance is afterwards.
  subOpenGenreBindGrid();
  EXPECT_TRUE(genres().ColHidden(kGenreColAP));
  EXPECT_EQ(pv().rsGenre->genreName(), "Dance");
}

TEST_F(Genres, TheApBoxWritesTheCatalogueAtOnceUnlessBusyOrHidden) {
  // Asks the database each time, so the checks prove that a click was stored and not merely drawn
  // in the grid.
  auto ap = [](const char* name) { return db().scalar("SELECT AP FROM Genre WHERE GenreName = ?", {QString(name)}).toInt(); };
  selectGenre("Pop");
  // The click handler acts on the current cell, so both the row and the column have to be set
  // before it is called.
  genres().setCol(kGenreColAP);
  main().grdGenre_Click();
  EXPECT_EQ(ap("Pop"), 1);
  EXPECT_EQ(genres().TextMatrix(2, kGenreColAP), "True");
  // A second click on the same cell turns the value back from 1 to 0.
  main().grdGenre_Click();
  EXPECT_EQ(ap("Pop"), 0);

  // While the busy flag is set the click must be ignored. The flag is cleared again below, or the
  // check on the name column would pass merely because the program is busy.
  pv().blnBusy = true;
  main().grdGenre_Click();
  EXPECT_EQ(ap("Pop"), 0);
  pv().blnBusy = false;

  genres().setCol(kGenreColName);
  main().grdGenre_Click();
  EXPECT_EQ(ap("Pop"), 0);

  saveSetting("AutoPlay", "UseAdvApOptions", "1");
  subOpenGenreBindGrid();
  // The rebinding made Dance current, so it is Dance's value, not Pop's, that must stay 0 while
  // the AP column is hidden.
  genres().setCol(kGenreColAP);
  main().grdGenre_Click();
  EXPECT_EQ(ap("Dance"), 0);
}

TEST_F(Genres, DoubleClickShowsTheSelectedGenre) {
  // Starts on the other tab, so that the return to tab 0 is the work of the double click.
  main().tabDB->setCurrentIndex(1);
  selectGenre("Rock");
  main().grdGenre_DblClick();
  EXPECT_EQ(main().tabDB->currentIndex(), 0);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAUnderB, kAbbaWaterloo, kOBrien}));
  EXPECT_EQ(pv().TitleView.blnGenreView, kTrue);
}

TEST_F(Genres, StepWrapsAroundAndShowsEachGenre) {
  main().tabGenre->setCurrentIndex(0);
  main().tabDB->setCurrentIndex(1);
  // False steps forward and true steps backward. From Dance in row 1 the forward steps give Pop,
  // Rock and Dance again; the backward steps then give Rock and Pop.
  subStepGenre(false);
  EXPECT_EQ(main().tabDB->currentIndex(), 0);
  EXPECT_EQ(pv().rsGenre->genreName(), "Pop");
  EXPECT_EQ(genres().Row(), 2);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kFiftyPercent, kAbbaQueen}));
  subStepGenre(false);
  EXPECT_EQ(pv().rsGenre->genreName(), "Rock");
  EXPECT_EQ(shownIds().size(), 3);
  subStepGenre(false);
  EXPECT_EQ(pv().rsGenre->genreName(), "Dance");
  EXPECT_EQ(genres().Row(), 1);
  // Dance has no linked titles, so stepping onto it must show the caption for a count of 0.
  EXPECT_EQ(label(), caption(0));
  subStepGenre(true);
  EXPECT_EQ(pv().rsGenre->genreName(), "Rock");
  EXPECT_EQ(genres().Row(), 3);
  subStepGenre(true);
  EXPECT_EQ(pv().rsGenre->genreName(), "Pop");

  // One genre: both directions stay on it and show its titles again.
  db().execScript("DELETE FROM Genre WHERE GenreName <> 'Rock'");
  // The SQL above goes past the program's own commands, so the grids have to be loaded again
  // before stepping.
  subShowAllTitlesAndGenres();
  for (bool backward : {false, true}) {
    subStepGenre(backward);
    EXPECT_EQ(pv().rsGenre->genreName(), "Rock");
    EXPECT_EQ(shownIds(), (QVector<int64_t>{kAUnderB, kAbbaWaterloo, kOBrien}));
    EXPECT_EQ(pv().TitleView.blnGenreView, kTrue);
  }

  // No genre: nothing happens.
  db().execScript("DELETE FROM Genre");
  subShowAllTitlesAndGenres();
  subStepGenre(false);
  // All 11 titles of the test catalogue are still shown, so the step did not switch to an empty
  // genre view.
  EXPECT_EQ(shownIds().size(), 11);
  EXPECT_EQ(pv().TitleView.blnGenreView, kFalse);
}

TEST_F(Genres, CreateRefusesQuotesAndExistingNamesAndAsksForAnother) {
  ScriptedPrompts prompts;
  // The answers are listed in the order the prompts must come. A name with quotes leads straight
  // back to the input box, while an existing name leads first to the question about another genre.
  // The typed "rock" is matched to the stored Rock regardless of letter case.
  prompts.expect("Enter New Genre Name:", vbOK, "say \"hi\"")
      .expect("Quotes (\") cannot be part of the genre name.")
      .expect("Enter New Genre Name:", vbOK, "rock")
      .expect("The Genre [ Rock ] already exists!")
      .expect("Create another Genre now?", vbYes)
      .expect("Enter New Genre Name:", vbOK, "  new age ")
      .expect("Create another Genre now?", vbYes)
      .expect("Enter New Genre Name:", vbOK, "o'brien's 50%_mix")
      .expect("Create another Genre now?", vbNo);
  subCreateGenre();
  const auto& seen = prompts.seen();
  // Nine prompts: four name inputs, two refusals and three questions about another genre.
  ASSERT_EQ(seen.size(), 9);
  EXPECT_EQ(seen[0].kind, PromptRequest::Input);
  EXPECT_EQ(seen[0].caption, "Create A New Genre");
  EXPECT_EQ(seen[0].defaultText, "");
  EXPECT_EQ(seen[1].style, vbCritical);
  EXPECT_EQ(seen[3].style, vbInformation);
  EXPECT_EQ(seen[4].style, vbYesNo | vbQuestion);
  // Names are trimmed and put in title case, so "  new age " is stored as New Age. The letters
  // after the apostrophe and the underscore stay small, and the characters that are special in SQL
  // text or LIKE patterns are stored as typed.
  EXPECT_EQ(genreNames(), (QStringList{"Dance", "New Age", "O'brien's 50%_mix", "Pop", "Rock"}));
  EXPECT_EQ(gridGenres(), genreNames());
  EXPECT_EQ(db().scalar("SELECT AP FROM Genre WHERE GenreName = 'New Age'").toInt(), 0);

  // Cancel ends at once.
  prompts.expect("Enter New Genre Name:", vbCancel, "");
  subCreateGenre();
  // Three genres from the fixture and the two created above; the cancelled input added none and
  // was not followed by another question.
  EXPECT_EQ(genreNames().size(), 5);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(Genres, RenameKeepsEveryLinkAndRefusesAnExistingName) {
  selectGenre("Rock");
  {
    ScriptedPrompts prompts;
    // The typed POP collides with Pop in spite of its letter case, and the message quotes the
    // stored spelling.
    prompts.expect("Enter New Name For Genre [ Rock ]:", vbOK, "POP").expect("The Genre [ Pop ] already exists!");
    subRenameGenre();
    EXPECT_EQ(prompts.seen().first().caption, "Rename Current Genre");
    EXPECT_EQ(prompts.seen().first().defaultText, "Rock");
    EXPECT_EQ(prompts.seen().last().style, vbInformation);
  }
  EXPECT_EQ(genreNames(), (QStringList{"Dance", "Pop", "Rock"}));
  // Still Pop's own two links. Had the rename merged the genres, Rock's three would have joined
  // them and made five.
  EXPECT_EQ(links("GenreName = 'Pop'"), 2);

  selectGenre("Rock");
  {
    ScriptedPrompts prompts;
    prompts.expect("Enter New Name For Genre [ Rock ]:", vbOK, "classic rock");
    subRenameGenre();
  }
  EXPECT_EQ(genreNames(), (QStringList{"Classic Rock", "Dance", "Pop"}));
  EXPECT_EQ(links("GenreName = 'Classic Rock'"), 3);  // the link written "rock" too
  EXPECT_EQ(pv().rsGenre->genreName(), "Classic Rock");
  subSelectTitlesByGenre("Classic Rock");
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAUnderB, kAbbaWaterloo, kOBrien}));

  // A genre stored in another letter case may take its title-case form.
  db().exec("UPDATE Genre SET GenreName = 'dance' WHERE GenreName = 'Dance'");
  // The update above was made directly in the table, so the grid must be bound again before the
  // lower-case name can be selected.
  subOpenGenreBindGrid();
  selectGenre("dance");
  {
    ScriptedPrompts prompts;
    // The answer becomes Dance, which matches the genre being renamed except for its case. The
    // check for existing names must not count the genre as its own duplicate.
    prompts.expect("Enter New Name For Genre [ dance ]:", vbOK, "dance");
    subRenameGenre();
  }
  EXPECT_EQ(genreNames(), (QStringList{"Classic Rock", "Dance", "Pop"}));

  // An empty answer changes nothing.
  {
    ScriptedPrompts prompts;
    // The expected text is only the beginning of the real prompt, which is enough for a match.
    prompts.expect("Enter New Name For Genre", vbCancel, "");
    subRenameGenre();
  }
  EXPECT_EQ(genreNames(), (QStringList{"Classic Rock", "Dance", "Pop"}));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(Genres, RenameAndDeleteChangeGenreAndLinksTogetherOrNotAtAll) {
  // The triggers let every change to a link row fail while the Genre table stays writable.
  // RAISE(ABORT) undoes only the failing statement, so a genre change made in the same command has
  // to be rolled back by the command itself.
  db().execScript(
      "CREATE TRIGGER failLinkUpdate BEFORE UPDATE ON GenreLink BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"
      "CREATE TRIGGER failLinkDelete BEFORE DELETE ON GenreLink BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
  selectGenre("Rock");
  {
    ScriptedPrompts prompts;
    prompts.expect("Enter New Name For Genre [ Rock ]:", vbOK, "Metal");
    subRenameGenre();
  }
  // The failure arrives in the error list, prefixed with the command's name, and not as a further
  // prompt.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().startsWith("subRenameGenre: "));
  EXPECT_EQ(genreNames(), (QStringList{"Dance", "Pop", "Rock"}));
  EXPECT_EQ(links("GenreName = 'Rock'"), 3);

  // Emptied so that the count of 1 below belongs to the delete alone.
  errors.clear();
  selectGenre("Rock");
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete Genre [ Rock ] ?", vbYes);
    subDeleteGenre();
  }
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().startsWith("subDeleteGenre: "));
  EXPECT_EQ(genreNames(), (QStringList{"Dance", "Pop", "Rock"}));
  EXPECT_EQ(links("GenreName = 'Rock'"), 3);
}

TEST_F(Genres, DeleteAsksFirstAndRemovesTheLinksButNoTitle) {
  selectGenre("Rock");
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete Genre [ Rock ] ?", vbNo);
    subDeleteGenre();
    // The second button, No, is the default, so pressing Enter by habit deletes nothing.
    EXPECT_EQ(prompts.seen().first().style, vbYesNo | vbQuestion | vbDefaultButton2);
  }
  EXPECT_EQ(genreNames().size(), 3);

  selectGenre("Rock");
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete Genre [ Rock ] ?", vbYes);
    subDeleteGenre();
  }
  EXPECT_EQ(genreNames(), (QStringList{"Dance", "Pop"}));
  EXPECT_EQ(gridGenres(), (QStringList{"Dance", "Pop"}));
  EXPECT_EQ(links("GenreName = 'Rock'"), 0);  // the "rock" link too
  // Of the five links at the start, Rock's three are gone and Pop's two remain.
  EXPECT_EQ(links(), 2);
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM Titles").toInt(), 11);
}

TEST_F(Genres, LinkOneTitleAsksAndRefusesADoubleLink) {
  selectGenre("Dance");
  titles().setRow(rowOf(kAxb));
  {
    ScriptedPrompts prompts;
    // With a single row selected the question names the title and artist; with several it only
    // speaks of all selected titles.
    prompts.expect("Add [ Not Underscore ] by [ axb ] \r\rto Genre [ Dance ] ?", vbNo);
    subAddMultiTitlesToGenre();
    EXPECT_EQ(prompts.seen().first().style, vbYesNo | vbQuestion | vbDefaultButton2);
  }
  EXPECT_EQ(links("GenreName = 'Dance'"), 0);
  {
    ScriptedPrompts prompts;
    prompts.expect("Add [ Not Underscore ] by [ axb ] \r\rto Genre [ Dance ] ?", vbYes);
    subAddMultiTitlesToGenre();
    // The question comes first even for a title already linked; the refusal follows only after
    // Yes.
    prompts.expect("Add [ Not Underscore ] by [ axb ]", vbYes)
        .expect("[ Not Underscore ]  is already assigned to genre [ Dance ] !");
    subAddMultiTitlesToGenre();
    EXPECT_EQ(prompts.seen().last().style, vbCritical);
  }
  EXPECT_EQ(links("GenreName = 'Dance'"), 1);

  // Silently: a link in another letter case already counts.
  subAddTitleToGenre(kAUnderB, "Rock", true);
  // The last argument suppresses the prompts, so no scripted answers are needed here. The repeated
  // call must leave a single link.
  subAddTitleToGenre(kAxb, "Rock", true);
  subAddTitleToGenre(kAxb, "Rock", true);
  EXPECT_EQ(links("TitleID = 5"), 1);
  EXPECT_EQ(links("TitleID = 6 AND GenreName = 'Rock'"), 1);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(Genres, LinkManySelectedTitlesAfterOneQuestion) {
  selectGenre("Dance");
  // Rows are looked up by title, so the test does not depend on where the sorting puts them.
  const QVector<int> rows = {rowOf(kAxb), rowOf(kZed), rowOf(kEmile)};
  selectRows(rows);
  {
    ScriptedPrompts prompts;
    prompts.expect("Add All Selected Titles To Genre [ Dance ] ?", vbNo);
    subAddMultiTitlesToGenre();
  }
  EXPECT_EQ(links("GenreName = 'Dance'"), 0);
  {
    ScriptedPrompts prompts;
    prompts.expect("Add All Selected Titles To Genre [ Dance ] ?", vbYes)
        .expect("All selected titles were added to genre [ DANCE ].");
    subAddMultiTitlesToGenre();
    EXPECT_EQ(prompts.seen().last().style, vbInformation);
  }
  EXPECT_EQ(links("GenreName = 'Dance'"), 3);
  // Linking must keep the user's selection and leave its first row current, so that further
  // commands can use the same rows.
  EXPECT_EQ(titles().SelectedRows(), 3);
  EXPECT_EQ(titles().Row(), titles().SelectedRow(0));
  subSelectTitlesByGenre("Dance");
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAxb, kZed, kEmile}));
}

TEST_F(Genres, UnlinkInAGenreViewHidesTheRowsOutsideLeavesThem) {
  selectGenre("Rock");
  subSelectTitlesByGenre("Rock");  // a_b, Abba, O'Brien
  titles().setRow(2);
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete [ Waterloo ] by [ Abba ] \r\rfrom Genre [ Rock ] ?", vbYes)
        .expect("All selected titles were deleted from genre [ ROCK ].");
    subDeleteMultiTitlesFromGenre();
  }
  EXPECT_TRUE(blnTitleRemovedFromGenre);
  // The row is hidden, not removed, so the numbers of the rows below do not shift: O'Brien's title
  // is still row 3 and becomes current.
  EXPECT_TRUE(titles().RowHidden(2));
  EXPECT_EQ(titles().Row(), 3);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAUnderB, kOBrien}));
  EXPECT_EQ(links("GenreName = 'Rock'"), 2);

  // The last row: the one before it becomes current.
  titles().setRow(3);
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete [ Irish Song ] by [ O'Brien ]", vbYes).expect("All selected titles were deleted");
    subDeleteMultiTitlesFromGenre();
  }
  EXPECT_TRUE(titles().RowHidden(3));
  EXPECT_EQ(titles().Row(), 2);

  // A title that is not linked: a message, no report, the row stays.
  db().execScript("DELETE FROM GenreLink WHERE TitleID = 5");
  titles().setRow(1);
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete [ Underscore ] by [ a_b ]", vbYes).expect("[ Underscore ]  is not assigned to genre [ Rock ] !");
    subDeleteMultiTitlesFromGenre();
  }
  // The flag was left true by the removal before, so false shows that a refused removal resets it.
  EXPECT_FALSE(blnTitleRemovedFromGenre);
  EXPECT_FALSE(titles().RowHidden(1));
  // No: nothing happens.
  link("Rock", kAUnderB);
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete [ Underscore ] by [ a_b ]", vbNo);
    subDeleteMultiTitlesFromGenre();
  }
  // Rock's links went from three to two and one by the removals, to none by the SQL, and back to
  // one by the new link, which the answer No leaves in place.
  EXPECT_EQ(links("GenreName = 'Rock'"), 1);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(Genres, UnlinkManySelectedTitles) {
  link("Rock", kZed);
  selectGenre("Rock");
  subSelectTitlesByGenre("Rock");  // a_b, Abba, O'Brien, Zed
  // The rows are given out of order and with a gap: row 2 becomes current, and row 3 is the only
  // one left unselected.
  selectRows({2, 1, 4});
  const int current = titles().Row();
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete All Selected Titles From Genre [ Rock ] ?", vbYes)
        .expect("All selected titles were deleted from genre [ ROCK ].");
    subDeleteMultiTitlesFromGenre();
    EXPECT_EQ(prompts.seen().first().style, vbYesNo | vbQuestion | vbDefaultButton2);
  }
  EXPECT_EQ(current, 2);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kOBrien}));
  EXPECT_EQ(titles().Row(), 3);  // the nearest row still shown
  // Four links, including the one added for this test, less the three selected titles.
  EXPECT_EQ(links("GenreName = 'Rock'"), 1);

  // Outside a genre view the rows stay although their links are gone.
  subShowAllTitles();
  selectGenre("Pop");
  // The rows are looked up after the full list is shown again, because a title's row there differs
  // from its row in a genre view.
  selectRows({rowOf(kFiftyPercent), rowOf(kAbbaQueen)});
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete All Selected Titles From Genre [ Pop ] ?", vbYes).expect("All selected titles were deleted");
    subDeleteMultiTitlesFromGenre();
  }
  // The full list still has all its titles, since being unlinked from Pop does not make a title
  // leave this view.
  EXPECT_EQ(shownIds().size(), 11);
  EXPECT_EQ(links("GenreName = 'Pop'"), 0);

  // Silent removal of a title that was never linked still reports a removal.
  subDeleteTitleFromGenre(kZed, "Pop", true);
  EXPECT_TRUE(blnTitleRemovedFromGenre);
}

TEST_F(Genres, NothingHappensWithoutGenresOrTitles) {
  db().execScript("DELETE FROM Genre");
  subShowAllTitlesAndGenres();
  // Counted before the commands run, to compare with afterwards. The local name hides the links()
  // helper in this test, so the later count is read with plain SQL as well.
  const int links = db().scalar("SELECT COUNT(*) FROM GenreLink").toInt();
  ScriptedPrompts prompts;  // the genre commands say why they did nothing
  prompts.expect("There is no genre to rename: the genre list is empty.");
  prompts.expect("There is no genre to delete: the genre list is empty.");
  prompts.expect("There is no genre to use: the genre list is empty.");
  prompts.expect("There is no genre to use: the genre list is empty.");
  // The four commands run in the order of the messages expected above: rename, delete, add and
  // remove.
  subRenameGenre();
  subDeleteGenre();
  subAddMultiTitlesToGenre();
  subDeleteMultiTitlesFromGenre();
  // Not silent, yet this call and the genre view below it raise no prompt, which is why the total
  // stays at four.
  subAddTitleToGenre(kAxb, "Rock", false);
  subSelectTitlesByGenre("Rock");
  EXPECT_EQ(shownIds().size(), 11);
  EXPECT_EQ(prompts.seen().size(), 4);
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM GenreLink").toInt(), links);
}
