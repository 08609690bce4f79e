// The tagging dialog over a selection of the titles grid: genre links under
// the genre's stored name, and deletion of titles with their files.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "catalogue/frmTag.h"
#include "catalogue/mdlDeleteTitle.h"
#include "support/scriptedprompts.h"
#include "windowsfixture.h"

using namespace tvd;

namespace {

// Starts each test with four titles by Anna, Bert, Carl and Dora, whose IDs are ids[0] to ids[3],
// and the genres House and Jazz. Only Bert is linked to a genre, which lets the tests tell a new
// link from one that was already there.
class TagDialog : public tvdtest::CatalogueWindowTest {
 protected:
  void SetUp() override {
    CatalogueWindowTest::SetUp();
    for (const char* a : {"Anna", "Bert", "Carl", "Dora"}) ids << addTitle(a, "Song", 100);
    addGenre("House");
    addGenre("Jazz");
    link("House", ids[1]);
    subShowAllTitles();
    subOpenGenreBindGrid();
  }
  // Selects the titles with these IDs, which must be showing in the grid. The first goes through
  // setRow, which starts a new selection, and the others are added to it. The row found counts
  // from 1 and the model from 0, hence row - 1.
  void select(const QVector<int64_t>& which) {
    bool first = true;
    for (int64_t id : which) {
      const int row = titles().FindRow(QString::number(id), 1, kColID, false, true);
      if (first) titles().setRow(row);
      else
        titles().selectionModel()->select(titles().model()->index(row - 1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
      first = false;
    }
    // A fatal assertion here leaves only this helper; the calling test goes on.
    ASSERT_EQ(titles().SelectedRows(), which.size());
  }
  QVector<int64_t> ids;
};

TEST_F(TagDialog, LoadsTheSelectionAndTheGenresKeepingTheMainWindowsGenre) {
  // Jazz is not the first genre, so a dialog that moved the shared genre list to its own first
  // entry would be noticed below.
  frmMain::get().grdGenre->setRow(2);  // Jazz
  select({ids[0], ids[2]});
  frmTag dialog(&frmMain::get());
  // The counter is padded to five digits.
  EXPECT_EQ(dialog.ledTaggedFiles->text(), "00002");
  ASSERT_EQ(dialog.cboGenre->count(), 2);
  // The list shows the genre in capitals while the catalogue stores "House".
  EXPECT_EQ(dialog.cboGenre->itemText(0), "HOUSE");
  EXPECT_EQ(dialog.cboGenre->currentIndex(), 0);
  ASSERT_EQ(dialog.cboTaggedTitles->count(), 2);
  EXPECT_EQ(dialog.cboTaggedTitles->itemText(1), "Carl - Song");
  EXPECT_EQ(pv().rsGenre->genreName(), "Jazz");
  EXPECT_EQ(frmMain::get().grdGenre->Row(), 2);
  EXPECT_FALSE(dialog.pnlGenreInfo->isEnabled());

  // The options exclude each other; the delete option asks first.
  dialog.chkTagGenreInfo->click();
  EXPECT_TRUE(dialog.pnlGenreInfo->isEnabled());
  {
    tvdtest::ScriptedPrompts prompts;
    // Answering No must undo the tick and leave the genre option as it was.
    prompts.expect("This will delete all tagged titles and move their files to " + deletedFilesFolder() + "!  Continue?", vbNo);
    dialog.chkDeleteFiles->click();
  }
  EXPECT_FALSE(dialog.chkDeleteFiles->isChecked());
  EXPECT_TRUE(dialog.chkTagGenreInfo->isChecked());
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("This will delete all tagged titles and move their files to " + deletedFilesFolder() + "!  Continue?", vbYes);
    dialog.chkDeleteFiles->click();
  }
  EXPECT_TRUE(dialog.chkDeleteFiles->isChecked());
  EXPECT_FALSE(dialog.chkTagGenreInfo->isChecked());
  EXPECT_FALSE(dialog.pnlGenreInfo->isEnabled());
  // Going back to the genre option asks nothing, so no prompt is scripted.
  dialog.chkTagGenreInfo->click();
  EXPECT_FALSE(dialog.chkDeleteFiles->isChecked());
}

TEST_F(TagDialog, GenreTaggingLinksUnderTheStoredNameOnce) {
  // Bert is included on purpose: he is linked to House already and must not gain a second link.
  select({ids[0], ids[1], ids[3]});
  frmTag dialog(&frmMain::get());
  {
    tvdtest::ScriptedPrompts prompts;
    // Neither option is ticked yet, so the button gives only this notice and changes nothing.
    prompts.expect("No tagging options have been set!");
    dialog.cmdTag_Click(0);
  }
  dialog.chkTagGenreInfo->click();
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Is All Tagging Information Correct?", vbYes);
    // The count covers the tagged titles, Bert included, although only two links are new.
    prompts.expect("3 title(s) where updated!");
    dialog.cmdTag_Click(0);
  }
  // The link has to carry the stored spelling "House", not the "HOUSE" shown in the list.
  for (int64_t id : {ids[0], ids[1], ids[3]})
    EXPECT_EQ(db().scalar("SELECT GenreName FROM GenreLink WHERE TitleID = ?", {QVariant::fromValue<qlonglong>(id)})
                  .toString(),
              "House");
  EXPECT_EQ(linksOf(ids[1]), 1);  // linked before: not twice
  EXPECT_EQ(linksOf(ids[2]), 0);
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
  EXPECT_EQ(titles().Row(), 1);
}

// The files go to the deleted-files folder, as a single title's do; a name
// already there is kept and the newcomer takes a free one.
TEST_F(TagDialog, DeletionMovesFilesToDeletedFilesDropsRowsAndLinksButSkipsADeckTitle) {
  // The paths are read now because the rows holding them will be gone after the deletion.
  const QString bertFile = field(ids[1], "FileName").toString();
  const QString dora = field(ids[3], "FileName").toString();
  const QByteArray bertBytes = [&] {
    QFile f(bertFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_FALSE(bertBytes.isEmpty());
  QDir().mkpath(deletedFilesFolder());
  // Occupies Dora's file name in the target folder beforehand, so that her file meets a name clash
  // when it is moved.
  const QString taken = deletedFilesFolder() + "/" + QFileInfo(dora).fileName();
  {
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("an older deleted file");
  }
  // Puts Carl on a deck. The deletion passes over a loaded title, so his row and file must outlast
  // it.
  pv().Player[0].Loaded = kTrue;
  pv().Player[0].TitleID = static_cast<int32_t>(ids[2]);
  select({ids[1], ids[2], ids[3]});
  frmTag dialog(&frmMain::get());
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("This will delete all tagged titles and move their files to " + deletedFilesFolder() + "!  Continue?", vbYes);
    dialog.chkDeleteFiles->click();
    // There are two questions: one when the option is ticked and another when the button is
    // pressed. After that the skipped title is named, and the count covers only the two that went.
    prompts.expect("Delete all tagged titles and move their files to " + deletedFilesFolder() + "?", vbYes);
    prompts.expect("These titles were not deleted:\r\rCarl - Song  (loaded for playback)");
    prompts.expect("2 title(s) where deleted!");
    dialog.cmdTag_Click(0);
  }
  EXPECT_FALSE(titleExists(ids[1]));
  EXPECT_FALSE(titleExists(ids[3]));
  EXPECT_EQ(linksOf(ids[1]), 0);
  EXPECT_FALSE(QFile::exists(bertFile));
  EXPECT_FALSE(QFile::exists(dora));
  QFile moved(deletedFilesFolder() + "/" + QFileInfo(bertFile).fileName());
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  // Comparing the bytes shows that the file itself arrived, not just its name.
  EXPECT_EQ(moved.readAll(), bertBytes);
  QFile older(taken);
  ASSERT_TRUE(older.open(QIODevice::ReadOnly));
  EXPECT_EQ(older.readAll(), "an older deleted file");
  const QFileInfo d(dora);
  // The number goes before the last suffix: song.mp3 becomes song (2).mp3.
  EXPECT_TRUE(QFile::exists(deletedFilesFolder() + "/" + d.completeBaseName() + " (2)." + d.suffix()));
  EXPECT_TRUE(titleExists(ids[2]));
  EXPECT_TRUE(QFile::exists(field(ids[2], "FileName").toString()));
  EXPECT_EQ(shownIds(), (QVector<int64_t>{ids[0], ids[2]}));
  EXPECT_EQ(titles().Row(), 2);  // the last row (row 4 is gone)
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
}

// After "Delete Tagged Files" the dialog holds no tagged title: its list and
// count are empty, the delete option is off, and pressing Tag Files again
// deletes nothing more (the titles list's current title stays).
TEST_F(TagDialog, AfterADeletionTheDialogIsEmptyAndDeletesNothingMore) {
  // Where a person clicks a check box: on its square.
  auto box = [](QWidget* check) { return QPoint(6, check->height() / 2); };
  select({ids[0], ids[3]});
  frmTag dialog(&frmMain::get());
  // The dialog is shown because this test sends real mouse clicks, and box takes its point from
  // the height of the check box.
  dialog.show();
  ASSERT_EQ(dialog.cboTaggedTitles->count(), 2);
  {
    tvdtest::ScriptedPrompts prompts;
    // The opening words of a question are enough for the script to match it.
    prompts.expect("This will delete all tagged titles", vbYes)
        .expect("Delete all tagged titles and move their files to", vbYes)
        .expect("2 title(s) where deleted!");
    QTest::mouseClick(dialog.chkDeleteFiles, Qt::LeftButton, Qt::NoModifier, box(dialog.chkDeleteFiles));
    QTest::mouseClick(dialog.cmdTag[0], Qt::LeftButton);
    EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
  }
  EXPECT_FALSE(titleExists(ids[0]));
  EXPECT_FALSE(titleExists(ids[3]));
  EXPECT_EQ(dialog.cboTaggedTitles->count(), 0);
  EXPECT_EQ(dialog.ledTaggedFiles->text(), "00000");
  EXPECT_FALSE(dialog.chkDeleteFiles->isChecked());
  // This current row counts as a selected row in the grid, so a dialog that read the selection
  // again would find a title to delete. The presses below show that it does not.
  ASSERT_EQ(titles().SelectedRows(), 1);  // the titles list shows a current title again
  const QVector<int64_t> left = shownIds();
  ASSERT_EQ(left, (QVector<int64_t>{ids[1], ids[2]}));
  {
    tvdtest::ScriptedPrompts prompts;
    // The deletion switched its own option off, so the first press finds no option set.
    prompts.expect("No tagging options have been set!");
    QTest::mouseClick(dialog.cmdTag[0], Qt::LeftButton);
    // Ticked again, the option finds nothing to run on.
    prompts.expect("This will delete all tagged titles", vbYes)
        .expect("There are no tagged titles left!", vbOK);
    QTest::mouseClick(dialog.chkDeleteFiles, Qt::LeftButton, Qt::NoModifier, box(dialog.chkDeleteFiles));
    QTest::mouseClick(dialog.cmdTag[0], Qt::LeftButton);
    EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
    // Three prompts in all: the missing option, the question on ticking and the empty list. The
    // second deletion question is not asked when there is nothing to delete.
    EXPECT_EQ(prompts.seen().size(), 3);
  }
  EXPECT_TRUE(titleExists(ids[1]));
  EXPECT_TRUE(titleExists(ids[2]));
  EXPECT_TRUE(QFile::exists(field(ids[1], "FileName").toString()));
  EXPECT_TRUE(QFile::exists(field(ids[2], "FileName").toString()));
  EXPECT_EQ(shownIds(), left);
}

TEST_F(TagDialog, WithoutGenresOnlyDeletionCanBeChosenAndTheCommandNeedsTwoRows) {
  // The links go before the genres they name, and the genre list is then loaded again so the
  // dialog finds it empty.
  db().exec("DELETE FROM GenreLink");
  db().exec("DELETE FROM Genre");
  subOpenGenreBindGrid();
  select({ids[0], ids[1]});
  {
    frmTag dialog(&frmMain::get());
    EXPECT_FALSE(dialog.chkTagGenreInfo->isEnabled());
    EXPECT_FALSE(dialog.pnlGenreInfo->isEnabled());
  }
  // One selected row: the command shows nothing.
  select({ids[0]});
  // No timer is armed yet to close a dialog, so if one opened modally here the test would hang.
  subShowTagDialog();
  // Two rows: the dialog opens modally; Exit closes it.
  select({ids[0], ids[1]});
  bool shown = false;
  // Armed before the modal call, because subShowTagDialog returns only once the dialog closes. The
  // timer fires inside the dialog's own event loop, finds the visible frmTag and presses the
  // button with index 1, which is Exit.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<frmTag*>(w); d && d->isVisible()) {
        shown = true;
        d->cmdTag_Click(1);
      }
  });
  subShowTagDialog();
  // Set only when a visible dialog was found, so a command that returned without opening one fails
  // here.
  EXPECT_TRUE(shown);
}

}  // namespace
