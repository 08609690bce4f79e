/*
 * Builds the pop-up menus once in a window of its own and turns a right click on a grid into one
 * of them. The right-click functions check whether a menu may open, set the titles or waitlist
 * items for the moment and hand the menu to popup(). A chosen item comes back later through its
 * triggered signal as an array index, and the click handler's switch picks the work. Caption
 * tables, state code and switch cases are tied together by that index alone. The handlers work on
 * the program's shared state: pv(), waitlist() and the main window's grids.
 */
#include "mainwindow/frmMenu.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlDeleteTitle.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlNormalize.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/mdlHotkeys.h"
#include "decks/autoplayselection.h"
#include "decks/frmCuePointTime.h"
#include "platform/apperror.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kForm = "frmMenu";
// The window has no parent that would delete it, so unload() has to.
frmMenu* g_menu = nullptr;
// Empty until setPopup() fills it; popup() then opens menus at the mouse.
frmMenu::Popup g_popup;

// The position in this table is the item's index in mnuTitleOpts, in subConfigTitlesMenu() and in
// the click switch. Separators count too: 7 is a line and 8 is "Delete Title(s) From Genre". A
// caption inserted in the middle shifts the later indexes in those places.
const char* const kTitleCaptions[41] = {
    "Add Title(s) To Waitlist",
    "Add Title(s) To Genre",
    "Add Title To Entertainer",
    "-",
    "Bpm * 2",
    "Bpm / 2",
    "Calculate Bpm",
    "-",
    "Delete Title(s) From Genre",
    "Delete Title From Entertainer",
    "-",
    "Delete Title From Database",
    "-",
    "Load To Player 1",
    "Load To Player 2",
    "-",
    "Preview Selected Title (Play)",
    "Preview Selected Title (Stop)",
    "-",
    "Filter Titles By Selected Genre",
    "Filter Titles By Selected Entertainer",
    "Show All Titles",
    "Tag Selected Titles",
    "-",
    "Edit Current Title",
    "-",
    "Sort By Artist",
    "Sort By Song Title",
    "Sort By Bpm",
    "-",
    "Show Audio File Location",
    "-",
    "Reset CuePoints To Zero For This Title",
    "Rescan CuePoints For This Title",
    "-",
    "Normalize Highlighted Audio File(s)",
    "-",
    "Check All DayParts For This Title",
    "Uncheck All DayParts For This Title",
    "-",
    "Cancel",
};

// As with the titles, the position is the index: 8 deletes, 10 fills, 13 saves and 14 loads.
const char* const kWLCaptions[16] = {
    "Move Up One Position",
    "Move Down One Position",
    "Move To Top Of Waitlist",
    "Move To Bottom Of Waitlist",
    "-",
    "Load To Player 1",
    "Load To Player 2",
    "-",
    "Delete Title From Waitlist",
    "-",
    "AutoFill Waitlist",
    "Clear Waitlist",
    "-",
    "Save Waitlist To File",
    "Load Waitlist From File",
    "Cancel",
};

// Nothing opens the entertainer list: it never holds a record.
int entertainerCount() { return 0; }

// The setting is stored as text; a number other than zero means on, and a missing setting reads as
// off.
bool entertainerOptionsOn() { return lenientNumber(setting("System", "UseEntertainerOpts", "0")) != 0; }

// A record set that is not open counts as no genres, so callers need no null check.
int genreCount() { return pv().rsGenre ? pv().rsGenre->recordCount() : 0; }

// A separator is still a QAction and takes its slot in the array, which keeps the indexes in step
// with the caption table.
QAction* addItem(QMenu* menu, const QString& caption) {
  QAction* a = menu->addAction(caption == "-" ? QString() : caption);
  if (caption == "-") a->setSeparator(true);
  return a;
}

void popup(QMenu* menu) {
  // QMenu::popup() returns at once, so the chosen item's handler runs later from the event loop,
  // after the right-click function has ended.
  if (g_popup) g_popup(menu);
  else menu->popup(QCursor::pos());
}

}  // namespace

// After unload() the next call builds a new window, so a reference must not be kept across an
// unload.
frmMenu& frmMenu::get() {
  if (!g_menu) g_menu = new frmMenu();
  return *g_menu;
}

// Null while no menu window exists; unlike get(), this does not create one.
frmMenu* frmMenu::loaded() { return g_menu; }

void frmMenu::unload() {
  // The menus are children of the window and their items children of the menus, so this deletes
  // the lot. Deleting null does nothing.
  delete g_menu;
  g_menu = nullptr;
}

void frmMenu::setPopup(Popup p) { g_popup = std::move(p); }

frmMenu::frmMenu() : QWidget(nullptr) {
  setObjectName("frmMenu");
  mnuTitles = new QMenu("Titles", this);
  mnuTitles->setObjectName("mnuTitles");
  for (int i = 0; i < 41; ++i) {
    mnuTitleOpts[static_cast<size_t>(i)] = addItem(mnuTitles, kTitleCaptions[i]);
    connect(mnuTitleOpts[static_cast<size_t>(i)], &QAction::triggered, this, [this, i] { mnuTitleOpts_Click(i); });
  }
  mnuWL = new QMenu("WaitList", this);
  mnuWL->setObjectName("mnuWL");
  for (int i = 0; i < 16; ++i) {
    mnuWLOpts[static_cast<size_t>(i)] = addItem(mnuWL, kWLCaptions[i]);
    connect(mnuWLOpts[static_cast<size_t>(i)], &QAction::triggered, this, [this, i] { mnuWLOpts_Click(i); });
  }
  mnuPlayList = new QMenu("Playlist", this);
  mnuPlayList->setObjectName("mnuPlayList");
  // The index is given beside the caption because this array has a gap: slots 3 to 9 stay null,
  // and a loop over mnuPLOpts would have to test for that.
  const std::pair<int, const char*> plItems[] = {{0, "Add Highlighted Entertainer To Current Title"},
                                                 {1, "Type In Entertainer Name For Current Title"},
                                                 {2, "Type In Comments For Current Title"},
                                                 {10, "Cancel"}};
  for (const auto& [i, caption] : plItems) {
    mnuPLOpts[static_cast<size_t>(i)] = addItem(mnuPlayList, caption);
    // A structured binding cannot be captured directly in C++17, so the lambda takes its own copy
    // of i.
    connect(mnuPLOpts[static_cast<size_t>(i)], &QAction::triggered, this, [this, i = i] { mnuPLOpts_Click(i); });
  }
  mnuPLOptions = new QMenu("Playlist Options", this);
  mnuPLOptions->setObjectName("mnuPLOptions");
  const char* plOptions[2] = {"Save Playlist To File", "Cancel"};
  for (int i = 0; i < 2; ++i) {
    mnuPL[static_cast<size_t>(i)] = addItem(mnuPLOptions, plOptions[i]);
    connect(mnuPL[static_cast<size_t>(i)], &QAction::triggered, this, [this, i] { mnuPL_Click(i); });
  }
}

// ---- configuring the menus before they open

void frmMenu::subConfigTitlesMenu() {
  step(kForm, "subConfigTitlesMenu", [&] {
    const bool entertainer = entertainerOptionsOn();
    // The entertainer items appear only with the option on. Since entertainerCount() gives 0, they
    // then show greyed.
    for (int i : {2, 9, 20}) {
      mnuTitleOpts[static_cast<size_t>(i)]->setVisible(entertainer);
      if (entertainer) mnuTitleOpts[static_cast<size_t>(i)]->setEnabled(entertainerCount() > 0);
    }
  });
  step(kForm, "subConfigTitlesMenu", [&] {
    // Adding to or deleting from a genre needs at least one genre.
    const bool genres = genreCount() > 0;
    mnuTitleOpts[1]->setEnabled(genres);
    mnuTitleOpts[8]->setEnabled(genres);
  });
  // The list includes the separators 7, 15, 18, 29 and 39 that belong to the hidden items; left
  // visible, they would stand as doubled lines.
  for (int i : {4, 5, 6, 7, 13, 14, 15, 16, 17, 18, 19, 22, 26, 27, 28, 29, 37, 38, 39})
    mnuTitleOpts[static_cast<size_t>(i)]->setVisible(false);
  // The highlighted titles are normalized from here; the tool button and the
  // command list name this item.
  for (int i : {35, 36}) mnuTitleOpts[static_cast<size_t>(i)]->setVisible(true);
}

void frmMenu::subConfigWLMenu() {
  step(kForm, "subConfigWLMenu", [&] {
    const WaitlistRows& wl = waitlist();
    const int rows = wl.Rows();
    const int row = wl.Row();
    // Rows() is one more than the number of titles, which sit in rows 1 to last. With three titles
    // Rows() is 4 and last is 3: row 1 may go down or to the bottom, row 3 up or to the top, row 2
    // all four ways.
    const int last = rows - 1;
    // A move is offered only where it can change the list: with one title
    // nothing moves, and a title at an end does not move past it.
    const bool any = last >= 1 && row >= 1;
    mnuWLOpts[0]->setEnabled(any && row > 1);
    mnuWLOpts[1]->setEnabled(any && row < last);
    mnuWLOpts[2]->setEnabled(any && row > 1);
    mnuWLOpts[3]->setEnabled(any && row < last);
  });
  step(kForm, "subConfigWLMenu", [&] {
    // One title is enough to delete, clear or save, while a move needs a second place to go to.
    const bool titles = waitlist().Rows() > 1;
    mnuWLOpts[8]->setEnabled(titles);
    mnuWLOpts[11]->setEnabled(titles);
    // Saving needs titles; loading appends to any list. Both are offered, so
    // a waitlist can be kept and brought back.
    mnuWLOpts[13]->setVisible(true);
    mnuWLOpts[13]->setEnabled(titles);
    mnuWLOpts[14]->setVisible(true);
  });
  mnuWLOpts[10]->setVisible(true);
  // The two player items go together with the separator that follows them.
  for (int i : {5, 6, 7}) mnuWLOpts[static_cast<size_t>(i)]->setVisible(false);
}

// ---- the grids' right button

void frmMenu::titlesGridRightClick() {
  PublicVariables& p = pv();
  // Most items act on the current title, so an empty list opens no menu.
  if (p.blnBusy || !p.rsTitles || p.rsTitles->recordCount() < 1) return;
  frmMenu& menu = get();
  menu.subConfigTitlesMenu();
  popup(menu.mnuTitles);
}

// Opens on an empty waitlist too, since AutoFill and loading from a file are ways to fill it.
void frmMenu::waitlistGridRightClick() {
  if (pv().blnBusy) return;
  frmMenu& menu = get();
  menu.subConfigWLMenu();
  popup(menu.mnuWL);
}

void frmMenu::playListGridRightClick() {
  step("frmMain", "grdPlayList_MouseDown", [&] {
    if (!entertainerOptionsOn()) {
      popup(get().mnuPLOptions);
      return;
    }
    const QAbstractItemModel* model = frmMain::get().grdPlayList->model();
    // Counts a heading row as well, so a missing or empty model gives 1 and the test below fails.
    const int rows = (model ? model->rowCount() : 0) + 1;
    if (rows > 1 && entertainerCount() > 0) popup(get().mnuPlayList);
  });
}

// ---- the items

void frmMenu::mnuTitleOpts_Click(int Index) {
  // Separators, Cancel and the indexes without a case fall to default and do nothing.
  step(kForm, "mnuTitleOpts_Click", [&] {
    frmMain& m = frmMain::get();
    PublicVariables& p = pv();
    switch (Index) {
      case 0: {
        // The selection is taken first, so rows added meanwhile cannot shift it.
        const QVector<int> selected = m.grdTitles->SelectedRowList();
        for (int row : selected) {
          subAddTitleToWaitlist(row);
          // Lets the window repaint between the titles of a long selection. Other pending events
          // run here too, so values read before this call may be out of date after it.
          QCoreApplication::processEvents();
        }
        // Makes the first title current, whichever row was current before; an empty list (Rows()
        // of 1) is left alone.
        if (waitlist().Rows() >= 2) waitlist().setRow(1);
        break;
      }
      case 1: subAddMultiTitlesToGenre(); break;
      case 8: subDeleteMultiTitlesFromGenre(); break;
      case 11: subDeleteCurrentTitle(); break;
      case 21: subShowAllTitles(); break;
      case 24:
        // The Enter key the grid would have received opens the Artist cell.
        m.grdTitles->setCol(0);
        m.grdTitles->setFocus();
        {
          // Sent to the grid as the key it is, after the menu has closed.
          QCoreApplication::postEvent(m.grdTitles, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
          // The event queue owns both posted events and deletes them after delivery, in posting
          // order, so press comes before release.
          QCoreApplication::postEvent(m.grdTitles, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
        }
        break;
      case 30:
        if (p.rsTitles)
          MsgBox(p.rsTitles->field("FileName").toString(), vbInformation, "Audio File Disk Location");
        break;
      case 32: resetCuePoints(); break;
      case 33: rescanCuePoints(); break;
      case 35: subNormalizeMultiTitles(); break;
      default: break;
    }
  });
}

// Ends without a message while something plays or when there is no title. The zeros go to the
// database first and the view is refreshed after that.
void frmMenu::resetCuePoints() {
  if (fncIsSystemPlaying()) return;
  PublicVariables& p = pv();
  if (!p.rsTitles || p.rsTitles->empty()) return;
  const QString text = QStringLiteral(
      "This will reset the Start and End CuePoints to ZERO!\r"
      "This audio file will be rescanned the next time SET AUTOPLAY CUEPOINTS is run.\r\rContinue?");
  if (MsgBox(text, vbYesNo | vbQuestion, kCaption) != vbYes) return;
  // Read after the question is answered, so the update and the refresh both concern the title
  // current at that moment.
  const int64_t id = p.rsTitles->currentId();
  cnDatabase().exec("UPDATE Titles SET CueStart = 0,CueEnd = 0 WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
  // The view keeps what it read of the title; it must read the zeros again.
  p.rsTitles->refreshTitle(id);
  QCoreApplication::processEvents();
}

void frmMenu::rescanCuePoints() {
  if (fncIsSystemPlaying()) return;
  PublicVariables& p = pv();
  if (!p.rsTitles || p.rsTitles->empty()) return;
  // The scan-time dialog asks for the scan time and rescans the title.
  frmCuePointTime::showModal(frmMain::loaded());
}

void frmMenu::mnuWLOpts_Click(int Index) {
  step(kForm, "mnuWLOpts_Click", [&] {
    const WaitlistRows& wl = waitlist();
    const int row = wl.Row();
    // Row and last are read at the click, not taken from when the menu opened.
    const int last = wl.Rows() - 1;
    switch (Index) {
      // The moves check again what the menu showed: a list changed while the
      // menu was open must not take a row outside it.
      case 0:
        // subMovePlaylistTitle() takes the target row, not a distance: from row 3, up passes 2,
        // down 4 and top 1.
        if (row > 1) subMovePlaylistTitle(row - 1);
        break;
      case 1:
        if (row >= 1 && row < last) subMovePlaylistTitle(row + 1);
        break;
      case 2:
        if (row > 1) subMovePlaylistTitle(1);
        break;
      case 3:
        if (row >= 1 && row < last) subMovePlaylistTitle(last);
        break;
      case 8: subDeleteCurrentPLTitle(); break;
      case 10:
        subLoadPlaylist();
        break;
      case 11: subClearWaitlist(); break;
      case 13: subSaveWaitlistToFile(); break;
      case 14: subLoadWaitlistFromFile(); break;
      default: break;
    }
  });
}

void frmMenu::mnuPLOpts_Click(int Index) {
  step(kForm, "mnuPLOpts_Click", [&] {
    QTableView* grid = frmMain::get().grdPlayList;
    const QModelIndex current = grid->currentIndex();
    // The entertainer (5) and comments (7) cells are typed in place.
    if ((Index == 1 || Index == 2) && current.isValid() && grid->model()) {
      // Index 1 opens column 5 and index 2 column 7, in the current row; without a valid current
      // cell nothing is edited. The cell is made current before its editor opens.
      const QModelIndex cell = grid->model()->index(current.row(), Index == 1 ? 5 : 7);
      grid->setCurrentIndex(cell);
      grid->edit(cell);
    }
  });
}

// The play list is saved by the same routine as the waitlist; index 1, Cancel, does nothing.
void frmMenu::mnuPL_Click(int Index) {
  if (Index == 0) subSaveWaitlistToFile();
}
