/*
 * Links the titles selected in the titles window to one genre, or deletes them and moves their
 * files away. The constructor builds the widgets and runs Form_Load, which fills the genre list
 * and the list of tagged titles from the current selection. The two check boxes exclude each other
 * and decide which action cmdTag_Click confirms before it calls subTagFiles. That method reads the
 * selection again, works title by title through step, then repositions the grid and reports the
 * counts. The selection must therefore exist before the dialog is built and still stand when the
 * run starts.
 */
#include "catalogue/frmTag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlDeleteTitle.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/prompts.h"
#include "platform/tags/audiofile.h"
#include "startup/frmLogin.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kForm = "frmTag";

QLabel* ledLabel(QWidget* parent) {
  auto* l = new QLabel(QStringLiteral("00000"), parent);
  l->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 12pt; background: black; color: yellow; "
                                  "padding: 2px;"));
  return l;
}
}  // namespace

frmTag::frmTag(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmTag"));
  setWindowTitle(QStringLiteral(" Tag Multiple Songs With DayPart, Genre Or Entertainer Information"));
  setModal(true);
  auto* lay = new QVBoxLayout(this);

  auto* pnlTag = new QFrame(this);
  pnlTag->setFrameShape(QFrame::StyledPanel);
  auto* tagLay = new QVBoxLayout(pnlTag);
  chkTagGenreInfo = new QCheckBox(QStringLiteral("Tag Genre Assignment Information"), pnlTag);
  tagLay->addWidget(chkTagGenreInfo);
  pnlGenreInfo = new QFrame(pnlTag);
  auto* genreLay = new QGridLayout(pnlGenreInfo);
  genreLay->addWidget(new QLabel(QStringLiteral("Select A Genre From The Dropdown List Below"), pnlGenreInfo), 0, 0, 1, 2);
  genreLay->addWidget(new QLabel(QStringLiteral("Genre:"), pnlGenreInfo), 1, 0);
  cboGenre = new QComboBox(pnlGenreInfo);
  genreLay->addWidget(cboGenre, 1, 1);
  // Starts disabled to match the unchecked box above it; chkTagGenreInfo_Click keeps the two in
  // step from then on.
  pnlGenreInfo->setEnabled(false);
  tagLay->addWidget(pnlGenreInfo);
  chkDeleteFiles = new QCheckBox(QStringLiteral("Delete Tagged Files"), pnlTag);
  tagLay->addWidget(chkDeleteFiles);
  lay->addWidget(pnlTag);

  auto* pnlProgress = new QFrame(this);
  pnlProgress->setFrameShape(QFrame::StyledPanel);
  auto* progLay = new QGridLayout(pnlProgress);
  progLay->addWidget(new QLabel(QStringLiteral("View Tagged Audio Files"), pnlProgress), 0, 0, 1, 2);
  cboTaggedTitles = new QComboBox(pnlProgress);
  progLay->addWidget(cboTaggedTitles, 1, 0, 1, 2);
  progLay->addWidget(new QLabel(QStringLiteral("Tagged Files:"), pnlProgress), 2, 0);
  ledTaggedFiles = ledLabel(pnlProgress);
  progLay->addWidget(ledTaggedFiles, 2, 1);
  prgTag = new QProgressBar(pnlProgress);
  prgTag->setTextVisible(false);
  prgTag->setStyleSheet(QStringLiteral("QProgressBar { background: black; } QProgressBar::chunk { background: red; }"));
  progLay->addWidget(prgTag, 3, 0, 1, 2);
  lay->addWidget(pnlProgress);

  auto* buttons = new QHBoxLayout;
  cmdTag[0] = new QPushButton(QStringLiteral("Tag Files"), this);
  cmdTag[1] = new QPushButton(QStringLiteral("Exit"), this);
  // The index reaches cmdTag_Click, where 1 closes the dialog and 0 starts the run. Without
  // auto-default, Enter elsewhere in the dialog does not press either button.
  for (int i = 0; i < 2; ++i) {
    cmdTag[i]->setAutoDefault(false);
    buttons->addWidget(cmdTag[i]);
    connect(cmdTag[i], &QPushButton::clicked, this, [this, i] { cmdTag_Click(i); });
  }
  lay->addLayout(buttons);

  // Connected to clicked, which Qt emits for the user's clicks but not for setChecked. The
  // handlers can therefore clear each other's box without setting off a second round of questions.
  connect(chkTagGenreInfo, &QCheckBox::clicked, this, [this] { chkTagGenreInfo_Click(); });
  connect(chkDeleteFiles, &QCheckBox::clicked, this, [this] { chkDeleteFiles_Click(); });
  // Must come last, since it writes to the widgets created above.
  Form_Load();
}

void frmTag::Form_Load() {
  PublicVariables& p = pv();
  const TitlesWindow* w = titlesWindow();
  const int selected = w ? static_cast<int>(w->selectedPositions().size()) : 0;
  // Padded with zeros to five digits: 12 selected titles show as "00012".
  ledTaggedFiles->setText(QStringLiteral("%1").arg(selected, 5, 10, QChar(u'0')));
  if (p.rsGenre && !p.rsGenre->empty()) {
    subGenreNames();
  } else {
    chkTagGenreInfo->setEnabled(false);
    pnlGenreInfo->setEnabled(false);
  }
  subGetTaggedFiles();
}

void frmTag::subGenreNames() {
  step(kForm, "subGenreNames", [&] {
    PublicVariables& p = pv();
    if (!p.rsGenre || p.rsGenre->empty()) return;
    // Read by position: the main window's current genre is left as it is.
    cboGenre->clear();
    // Cleared and filled together with cboGenre, so one index fits both. The combo shows the name
    // in upper case, while this list keeps the stored spelling that subTagFiles needs for the
    // link.
    genreNames_.clear();
    for (int r = 0; r < p.rsGenre->recordCount(); ++r) {
      genreNames_ << p.rsGenre->at(r).name;
      cboGenre->addItem(p.rsGenre->at(r).name.toUpper());
    }
    if (cboGenre->count() > 0) {
      cboGenre->setCurrentIndex(0);
    } else {
      chkTagGenreInfo->hide();
      pnlGenreInfo->setEnabled(false);
    }
  });
}

// Fills the combo from the selected rows of the shown list. Its entry count is also the test in
// cmdTag_Click for whether there is anything to run on, so an empty combo blocks both actions.
void frmTag::subGetTaggedFiles() {
  step(kForm, "subGetTaggedFiles", [&] {
    cboTaggedTitles->clear();
    const TitlesWindow* w = titlesWindow();
    const TitleRowsView* shown = w ? w->shownTitles() : nullptr;
    if (!shown) return;
    const QVector<int> rows = w->selectedPositions();
    for (int row : rows)
      cboTaggedTitles->addItem(shown->cellText(row, kColArtist) + QStringLiteral(" - ") +
                               shown->cellText(row, kColSong));
    if (rows.size() > 1) cboTaggedTitles->setCurrentIndex(0);
  });
}

// Choosing the genre action drops the delete option. Unchecking it just disables the panel and
// leaves the genre choice in place.
void frmTag::chkTagGenreInfo_Click() {
  if (chkTagGenreInfo->isChecked()) {
    pnlGenreInfo->setEnabled(true);
    chkDeleteFiles->setChecked(false);
  } else {
    pnlGenreInfo->setEnabled(false);
  }
}

void frmTag::chkDeleteFiles_Click() {
  // Switching the option off needs no question. Switching it on asks first and calls
  // supervisorAllows after a Yes; if either says no, the box is cleared again.
  if (!chkDeleteFiles->isChecked()) return;
  // Under supervisor security deleting files needs the system password.
  if (MsgBox(QStringLiteral("This will delete all tagged titles and move their files to ") + deletedFilesFolder() +
                 QStringLiteral("!  Continue?"),
             vbYesNo | vbQuestion) == vbYes &&
      supervisorAllows(this)) {
    // setChecked does not emit clicked, so the handler is called by hand to disable the genre
    // panel as well.
    chkTagGenreInfo->setChecked(false);
    chkTagGenreInfo_Click();
  } else {
    chkDeleteFiles->setChecked(false);
  }
}

void frmTag::cmdTag_Click(int Index) {
  if (Index == 1) {
    close();
    QCoreApplication::processEvents();
    return;
  }
  // After a deletion the tagged titles are gone: nothing is left to run on.
  if (cboTaggedTitles->count() == 0 && (chkTagGenreInfo->isChecked() || chkDeleteFiles->isChecked())) {
    // Checked before the confirmations, so the user is not asked to approve a run over nothing.
    // With neither option set, the message at the end of the method appears instead.
    MsgBox(QStringLiteral("There are no tagged titles left!\r\rClose this window, highlight the titles to tag in the "
                          "titles list and choose \"Tag Selected Titles\" again."),
           vbInformation);
    return;
  }
  if (chkTagGenreInfo->isChecked()) {
    if (MsgBox(QStringLiteral("Is All Tagging Information Correct?"), vbYesNo | vbQuestion | vbDefaultButton2) == vbYes)
      subTagFiles();
  } else if (chkDeleteFiles->isChecked()) {
    if (MsgBox(QStringLiteral("Delete all tagged titles and move their files to ") + deletedFilesFolder() +
                   QStringLiteral("?"),
               vbYesNo | vbQuestion) == vbYes)
      subTagFiles();
  } else {
    MsgBox(QStringLiteral("No tagging options have been set!"), vbInformation);
  }
}

// Runs the chosen action over the selected titles. A title that fails does not stop the run: it is
// left out of the count, and in a deletion it is also named in the list shown at the end. Linking
// takes precedence, so deleting is false whenever the genre box is checked.
void frmTag::subTagFiles() {
  constexpr const char* kProc = "subTagFiles";
  PublicVariables& p = pv();
  TitlesWindow* w = titlesWindow();
  const bool linking = chkTagGenreInfo->isChecked();
  const bool deleting = !linking && chkDeleteFiles->isChecked();
  // The titles selected now, by ID; the list may change under the run.
  const QVector<int> rows = w ? w->selectedPositions() : QVector<int>{};
  // Parallel to rows: ids[i] is the title at position rows[i]. The work goes by ID, while the
  // position serves to hide the row and to place the cursor afterwards.
  QVector<int64_t> ids;
  for (int row : rows) ids << shownTitleId(row);
  const int n = static_cast<int>(rows.size());
  // Stays empty when no genre is chosen; the loop then links nothing and the final count is 0.
  const QString genre =
      linking && cboGenre->currentIndex() >= 0 && cboGenre->currentIndex() < genreNames_.size()
          ? genreNames_[cboGenre->currentIndex()]
          : QString();

  // The loop sets the bar to i, so the last title must equal the maximum: five titles run from 0
  // to 4.
  prgTag->setMaximum(std::max(n - 1, 0));
  prgTag->setValue(0);
  int r = -1;  // the position after the last title deleted
  int done = 0;
  QStringList notDone;
  for (int i = 0; i < n; ++i) {
    const int64_t id = ids[i];
    QString artist, song, fileName;
    // The throw leaves the lambda before any field is read. Both actions below depend on the
    // result, so a title that has dropped out of rsTitlesWork is neither linked nor deleted.
    const bool found = step(kForm, kProc, [&] {
      if (id <= 0 || !p.rsTitlesWork || p.rsTitlesWork->rowOfId(id) < 0)
        throw AppError(3021, QStringLiteral("No current record: title %1 is not in the list").arg(id));
      artist = p.rsTitlesWork->fieldOf(id, QStringLiteral("Artist")).toString();
      song = p.rsTitlesWork->fieldOf(id, QStringLiteral("Song")).toString();
      fileName = p.rsTitlesWork->fieldOf(id, QStringLiteral("FileName")).toString();
    });
    if (found && linking && !genre.isEmpty()) {
      // The genre's stored name, so the link matches the genre's own spelling.
      if (step(kForm, kProc, [&] { subAddTitleToGenre(static_cast<int32_t>(id), genre, true); })) ++done;
    }
    if (found && deleting) {
      // Set before the outcome is known, so a title that could not be deleted moves the later
      // cursor position too.
      r = rows[i] + 1;
      // Tested before the file is touched, so a title loaded for playback keeps both its file and
      // its rows.
      if (titleOnDeck(id, fileName)) {
        notDone << artist + QStringLiteral(" - ") + song + QStringLiteral("  (loaded for playback)");
      } else {
        // The file goes to the deleted-files folder, as a single title's does;
        // the rows go only once it is out of the way.
        bool fileGone = true;
        // lstat looks at the name itself, so a symbolic link counts as present even when its
        // target is missing. With no file name, or nothing at that path, fileGone stays true and
        // the rows are deleted without a move.
        struct stat st {};
        if (!fileName.isEmpty() && ::lstat(QFile::encodeName(fileName).constData(), &st) == 0) {
          try {
            setAttributesNormal(fileName);
          } catch (const AppError&) {
            // A file we may not chmod can still be moved when its folder allows it.
          }
          QCoreApplication::processEvents();
          try {
            moveFileInto(fileName, deletedFilesFolder());
          } catch (const AppError&) {
            // Keeps the rows in the catalogue, so the title still points to the file that stayed
            // behind.
            fileGone = false;
          }
          QCoreApplication::processEvents();
        }
        if (!fileGone) {
          notDone << artist + QStringLiteral(" - ") + song +
                         QStringLiteral("  (the file could not be moved to the deleted files folder)");
        } else if (step(kForm, kProc, [&] { deleteTitleRows(id); })) {
          ++done;
          // The positions were read before the loop, so this relies on hiding a row without
          // renumbering the others.
          if (w) w->hidePosition(rows[i]);
        } else {
          notDone << artist + QStringLiteral(" - ") + song;
        }
      }
    }
    prgTag->setValue(i);
  }
  QCoreApplication::processEvents();

  // Looks the window up afresh on each call. It is called again after subShowAllTitles, because
  // that can change how many titles are shown.
  auto shownCount = [] {
    const TitlesWindow* now = titlesWindow();
    const TitleRowsView* shown = now ? now->shownTitles() : nullptr;
    return shown ? shown->recordCount() : 0;
  };
  if (p.rsTitlesWork && !p.rsTitlesWork->empty() && shownCount() > 0) {
    // Set while the grid is refilled and repositioned. The reset stands outside this block, so the
    // flag is also cleared when the block is skipped.
    p.blnGridRefill = true;
    step(kForm, kProc, [&] {
      if (deleting) subShowAllTitles();
      const int count = shownCount();
      // The count test matters because std::clamp needs its upper bound not to lie below the lower
      // one. If the last title handled was at position 4, r is 5: with 7 titles left the cursor
      // goes to 5, with 3 left to 2. After linking, r is still -1 and the cursor goes to 0.
      if (count >= 1) titlesWindow()->moveToPosition(std::clamp(r, 0, count - 1), false, true);
    });
    QCoreApplication::processEvents();
  }
  p.blnGridRefill = false;

  if (!notDone.isEmpty())
    MsgBox(QStringLiteral("These titles were not deleted:\r\r") + notDone.join(QStringLiteral("\r")), vbExclamation);
  // For five tagged titles with one on a deck and one whose file could not be moved, the warning
  // names two and this message says 3.
  MsgBox(QString::number(done) + (deleting ? QStringLiteral(" title(s) where deleted!")
                                           : QStringLiteral(" title(s) where updated!")),
         vbInformation);
  prgTag->setValue(0);
  // After linking, the list and the options stay as they are, so another genre can be given to the
  // same titles.
  if (deleting) {
    // The deleted titles are no longer tagged: the list empties and the delete
    // option is disarmed, so a second press cannot run on whatever the titles
    // list shows now.
    cboTaggedTitles->clear();
    ledTaggedFiles->setText(QStringLiteral("%1").arg(0, 5, 10, QChar(u'0')));
    chkDeleteFiles->setChecked(false);
  }
}

void subShowTagDialog() {
  TitlesWindow* w = titlesWindow();
  if (!w) return;
  if (w->selectedPositions().size() <= 1) {
    // The dialog works on several titles at once; say how to choose them.
    MsgBox(QStringLiteral("Tag Selected Titles works on two or more highlighted titles.\r\r"
                          "Highlight them in the titles list with Ctrl+click or Shift+click, then run it again."),
           vbInformation);
    return;
  }
  // Built after the selection check, because the constructor already reads the selection. exec
  // returns once the dialog is closed, and the dialog is destroyed on leaving this function.
  frmTag dialog(w->dialogParent());
  dialog.exec();
}
