// Deleting the current title: the file moves to the deleted-files folder,
// links and row go together, and only once the file is out of the way.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "catalogue/mdlDeleteTitle.h"
#include "platform/paths.h"
#include "support/scriptedprompts.h"
#include "windowsfixture.h"

using namespace tvd;

namespace {

// The title's name follows this prefix. The test that answers No expects the prefix alone, while
// deleteCurrent also compares the full text of the question.
const QString kConfirm = QStringLiteral("Confirm Deletion of: \r\r");

class DeleteTitle : public tvdtest::CatalogueWindowTest {
 protected:
  // Answers both questions with Yes and deletes the current title.
  void deleteCurrent(const QString& expectedQuestion) {
    // Both questions must have been asked before seen() is indexed, which the assertion on
    // remaining() ensures. It leaves only this helper, so the calling test goes on after a
    // failure. The style checks hold the second button, No, as the default of both questions.
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(expectedQuestion, vbYes);
    prompts.expect("Are you sure?", vbYes);
    subDeleteCurrentTitle();
    ASSERT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(prompts.seen()[0].text, expectedQuestion);
    EXPECT_EQ(prompts.seen()[0].style, vbYesNo | vbInformation | vbDefaultButton2);
    EXPECT_EQ(prompts.seen()[1].style, vbYesNo | vbQuestion | vbDefaultButton2);
  }
};

TEST_F(DeleteTitle, TheFileMovesAsideAndTheFollowingTitleBecomesCurrent) {
  const int64_t a = addTitle("Alpha", "One", 100);
  const int64_t b = addTitle("Beta", "Two", 100, QString(), true, "Club Mix");
  const int64_t c = addTitle("Gamma", "Three", 100);
  addGenre("Rock");
  link("Rock", b);
  // A second title in the same genre shows that only the deleted title's links go.
  link("Rock", a);
  // Read now, because the row that holds the path is gone after the deletion.
  const QString path = field(b, "FileName").toString();
  // Read-only: moved all the same, and writable afterwards.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
  showAndSelect(b);
  ASSERT_EQ(titles().Row(), 2);

  deleteCurrent(kConfirm + "Beta - Two ( Club Mix ) ??");

  EXPECT_FALSE(titleExists(b));
  EXPECT_EQ(linksOf(b), 0);
  EXPECT_EQ(linksOf(a), 1);
  EXPECT_FALSE(QFile::exists(path));
  const QString moved = deletedFilesFolder() + "/Beta - Two.mp3";
  EXPECT_TRUE(QFile::exists(moved));
  EXPECT_TRUE(QFileInfo(moved).permissions() & QFile::WriteOwner);
  EXPECT_TRUE(deletedFilesFolder().startsWith(Paths::musicDir()));
  EXPECT_EQ(shownIds(), (QVector<int64_t>{a, c}));
  // Rows count from 1. Beta stood in row 2 of three; with it gone, Gamma moves up into row 2 and
  // is current there.
  EXPECT_EQ(titles().Row(), 2);  // the title that followed, at the same row number
  EXPECT_EQ(pv().rsTitles->currentId(), c);
  EXPECT_FALSE(pv().blnGridRefill);
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();

  // The last title of the view: the new last title becomes current.
  selectTitle(c);
  deleteCurrent(kConfirm + "Gamma - Three ??");
  EXPECT_EQ(shownIds(), (QVector<int64_t>{a}));
  // Gamma was in row 2 and nothing follows it, so the position falls back to row 1, where Alpha
  // is.
  EXPECT_EQ(titles().Row(), 1);
}

TEST_F(DeleteTitle, ANameTakenInTheDeletedFilesFolderGetsAFreeOne) {
  QDir().mkpath(deletedFilesFolder());
  // The plain name and number 2 are both taken, so the search has to go on to 3.
  ingest::writeAllText(deletedFilesFolder() + "/Same - Name.mp3", "an earlier deleted file");
  ingest::writeAllText(deletedFilesFolder() + "/Same - Name (2).mp3", "and another");
  const int64_t id = addTitle("Same", "Name", 100);
  showAndSelect(id);
  deleteCurrent(kConfirm + "Same - Name ??");
  EXPECT_FALSE(titleExists(id));
  QFile earlier(deletedFilesFolder() + "/Same - Name.mp3");
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), "an earlier deleted file");  // never replaced
  // The planted texts are only a few bytes long, so a size above 1000 shows that the song itself
  // arrived under the new name.
  EXPECT_GT(QFileInfo(deletedFilesFolder() + "/Same - Name (3).mp3").size(), 1000);
}

TEST_F(DeleteTitle, AFileThatCannotBeMovedKeepsItsRows) {
  // A file stands where the deleted-files folder should be.
  QDir().mkpath(Paths::musicDir());
  // A plain file under the folder's own path makes it impossible to create the folder or to move
  // anything into it, whatever rights the test runs with.
  ingest::writeAllText(deletedFilesFolder(), "not a folder");
  const int64_t id = addTitle("Stuck", "Song", 100);
  addGenre("Rock");
  link("Rock", id);
  const QString path = field(id, "FileName").toString();
  showAndSelect(id);
  // Both questions are still answered with Yes; the move fails only afterwards. Row, link and file
  // must then all be there, with exactly one error reported.
  deleteCurrent(kConfirm + "Stuck - Song ??");
  EXPECT_TRUE(titleExists(id));
  EXPECT_EQ(linksOf(id), 1);
  EXPECT_TRUE(QFile::exists(path));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].procedure, "subDeleteCurrentTitle");
}

TEST_F(DeleteTitle, AMissingFileStillDeletesTheRows) {
  // The false gives a title whose file does not exist. With nothing to move, the deletion goes on
  // to the rows and reports no error.
  const int64_t id = addTitle("Gone", "Song", 100, QString(), false);
  showAndSelect(id);
  deleteCurrent(kConfirm + "Gone - Song ??");
  EXPECT_FALSE(titleExists(id));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeleteTitle, ATitleOnADeckIsRefusedByItsIdAndNoChangesNothing) {
  // Artist and song are equal, so only the id tells the two titles apart.
  const int64_t a = addTitle("Twin", "Song", 100, "twin1.mp3");
  const int64_t b = addTitle("Twin", "Song", 100, "twin2.mp3");
  pv().Player[1].Loaded = kTrue;
  pv().Player[1].TitleID = static_cast<int32_t>(a);
  pv().Player[1].Artist = "Twin";
  pv().Player[1].Song = "Song";
  showAndSelect(a);
  {
    tvdtest::ScriptedPrompts prompts;
    // The refusal is the only prompt expected: the check comes before any question is asked.
    prompts.expect("Cannot delete a song while it is loaded for playback!");
    subDeleteCurrentTitle();
  }
  EXPECT_TRUE(titleExists(a));
  EXPECT_TRUE(QFile::exists(field(a, "FileName").toString()));

  // Same artist and song, another title: not refused. No to either question keeps it.
  selectTitle(b);
  // Round 0 says No to the first question, and the second must not appear. Round 1 says Yes and
  // then No. The title has to survive both.
  for (int noAt = 0; noAt < 2; ++noAt) {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(kConfirm, noAt == 0 ? vbNo : vbYes);
    if (noAt == 1) prompts.expect("Are you sure?", vbNo);
    subDeleteCurrentTitle();
    EXPECT_TRUE(titleExists(b));
  }
  // The twin is still on the deck, yet this title can be deleted, which shows that the names play
  // no part in the check.
  deleteCurrent(kConfirm + "Twin - Song ??");
  EXPECT_FALSE(titleExists(b));
  EXPECT_TRUE(titleExists(a));
}

TEST_F(DeleteTitle, AGenreViewIsShownAgainAndAnEmptyGridDoesNothing) {
  const int64_t a = addTitle("A", "1", 100);
  const int64_t b = addTitle("B", "2", 100);
  const int64_t c = addTitle("C", "3", 100);
  addGenre("Pop");
  link("Pop", a);
  link("Pop", c);
  subOpenGenreBindGrid();
  subSelectTitlesByGenre("Pop");
  selectTitle(a);
  deleteCurrent(kConfirm + "A - 1 ??");
  // Title b has no link to Pop. Had the deletion gone back to the list of all titles, b would show
  // up here.
  EXPECT_EQ(shownIds(), (QVector<int64_t>{c}));
  EXPECT_NE(pv().TitleView.blnGenreView, 0);
  EXPECT_TRUE(titleExists(b));

  // The rows are removed behind the grid's back, so the view must be filled again before it is
  // really empty.
  db().exec("DELETE FROM Titles");
  subShowAllTitles();
  tvdtest::ScriptedPrompts prompts;  // nothing asked; it says why it did nothing
  prompts.expect("There is no title in the list to delete!");
  subDeleteCurrentTitle();
}

// The number starts at 2 and goes before the extension, or at the end of a name that has none. A
// name that is still free comes back unchanged.
TEST(DeletedFilesFolder, FreeNamesKeepTheExtension) {
  const QString dir = tvdtest::scratchDir("free-names");
  EXPECT_EQ(freeNameIn(dir, "a.mp3"), dir + "/a.mp3");
  ingest::writeAllText(dir + "/a.mp3", "x");
  EXPECT_EQ(freeNameIn(dir, "a.mp3"), dir + "/a (2).mp3");
  ingest::writeAllText(dir + "/noext", "x");
  EXPECT_EQ(freeNameIn(dir, "noext"), dir + "/noext (2)");
}

}  // namespace
