// The catalogue side of the main window: the titles, waitlist, play list and
// genre grids, the three search boxes, the title tabs, the clock and the
// focus after a command.
#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <functional>

#include "catalogue/frmBpmCalc.h"
#include "catalogue/genrerowsview.h"
#include "catalogue/mdlTagWriter.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/mdlHotkeys.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "frmMain";

// A key held with Alt (and no Ctrl, which AltGr may bring) is a command, never
// text: a search box does not type it, whether or not a hotkey acted on it.
bool altChord(int Shift) { return (Shift & 4) != 0 && (Shift & 2) == 0; }

// Set while a scroll handler moves its grid's current row: the grid scrolls
// to show that row, and that scroll is the handler's own, not a new one to
// follow (else the row would run on to the end of the list).
bool g_followingScroll = false;

struct FollowGuard {
  FollowGuard() { g_followingScroll = true; }
  ~FollowGuard() { g_followingScroll = false; }
};


// A grave accent shows as an apostrophe in the titles grid; the catalogue and
// the tag keep it.
class TitleCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    QString text = QStyledItemDelegate::displayText(value, locale);
    return text.replace(QChar('`'), QChar('\''));
  }
};

// The catalogue column behind a titles-grid column a user may edit.
QString editableField(int col) {
  switch (col) {
    case kColArtist: return QStringLiteral("Artist");
    case kColSong: return QStringLiteral("Song");
    case kColBpm: return QStringLiteral("Bpm");
    case kColVersion: return QStringLiteral("Version");
    case kColStartPlayDate: return QStringLiteral("StartPlayDate");
    case kColEndPlayDate: return QStringLiteral("EndPlayDate");
    default: return QString();
  }
}
}  // namespace

void frmMain::wireGrids() {
  for (int c : {int(kColArtist), int(kColSong)}) grdTitles->setItemDelegateForColumn(c, new TitleCellDelegate(grdTitles));
  connect(grdTitles, &DataGrid::AfterRowColChange, this,
          [this](int oldRow, int oldCol, int newRow, int newCol) { grdTitles_AfterRowColChange(oldRow, oldCol, newRow, newCol); });
  connect(grdTitles, &DataGrid::AfterSort, this, [this](int col) { grdTitles_AfterSort(col); });
  connect(grdTitles, &DataGrid::DblClick, this, [this] { grdTitles_DblClick(); });
  connect(grdTitles, &DataGrid::Click, this, [this] { grdTitles_Click(); });
  connect(grdTitles, &DataGrid::AfterScroll, this,
          [this](int a, int b, int c, int d) { grdTitles_AfterScroll(a, b, c, d); });
  connect(grdTitles, &DataGrid::CellEdited, this, [this](int row, int col, const QString& text) {
    // The grid writes the edited value into its title's row, then the edit is committed.
    const auto& view = pv().rsTitles;
    const QString field = editableField(col);
    if (!view || field.isEmpty()) return;
    const int64_t id = view->idAt(row - 1);
    if (id <= 0) return;
    QVariant value = text;
    if (col == kColBpm) {
      bool ok = false;
      // The cell shows thousands separated; the C locale reads the number.
      const QString typed = text.trimmed().remove(QChar(','));
      const double bpm = typed.isEmpty() ? 0 : QLocale::c().toDouble(typed, &ok);
      if (!ok && !typed.isEmpty()) return;  // not a number: the cell keeps its tempo
      value = std::round(bpm * 10) / 10;              // stored with one decimal
    } else if (col == kColStartPlayDate || col == kColEndPlayDate) {
      if (text.trimmed().isEmpty()) {
        value = QVariant();
      } else {
        QDate d = QDate::fromString(text.trimmed(), "MM/dd/yyyy");
        if (!d.isValid()) d = QDate::fromString(text.trimmed().left(10), "yyyy-MM-dd");
        if (!d.isValid()) return;
        value = d.toString("yyyy-MM-dd") + " 00:00:00";
      }
    }
    if (!step(kModule, "grdTitles_AfterEdit", [&] { view->updateFields(id, {{field, value}}); })) return;
    // The commit (tag and deck labels) works on the edited title, wherever
    // the grid's current row went meanwhile.
    if (view->currentId() != id) view->setAbsolutePosition(row - 1);
    grdTitles_AfterEdit(row, col);
  });
  for (QTableView* g : std::initializer_list<QTableView*>{grdTitles, grdWaitList, grdPlayList})
    g->installEventFilter(this);
  grdPlayList->viewport()->installEventFilter(this);
  connect(grdWaitList, &DataGrid::AfterScroll, this,
          [this](int a, int b, int c, int d) { grdWaitList_AfterScroll(a, b, c, d); });
  connect(grdWaitList, &DataGrid::DblClick, this, [this] { grdWaitList_DblClick(); });

  // The genre list's current record is the genre selected in its grid.
  connect(grdGenre, &DataGrid::AfterRowColChange, this, [](int, int, int newRow, int) {
    if (pv().rsGenre) pv().rsGenre->setAbsolutePosition(newRow - 1);
  });
  connect(grdGenre, &DataGrid::Click, this, [this] { grdGenre_Click(); });
  connect(grdGenre, &DataGrid::DblClick, this, [this] { grdGenre_DblClick(); });

  connect(tabDB, &QTabWidget::currentChanged, this, [this] { tabDB_TabChange(); });
  connect(tabGenre, &QTabWidget::currentChanged, this, [this] { tabGenre_TabChange(); });
  connect(tabGenre, &QTabWidget::tabBarClicked, this, [this] { tabGenre_TabClick(); });
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      // Handed over before the control itself sees the key, once per press.
      auto* e = static_cast<QKeyEvent*>(event);
      const int key = vbKeyCode(e), shift = vbShiftState(e);
      // The titles and waitlist grids hand their keys over through the
      // hotkey layer's own filter; a key it consumed goes no further.
      if (watched == grdPlayList) grdPlayList_KeyDown(key, shift);
      else if (watched == txtArtistSrch) return txtArtistSrch_KeyDown(key, shift);
      else if (watched == txtSongSrch) return txtSongSrch_KeyDown(key, shift);
      else if (watched == txtBpmSrch) return txtBpmSrch_KeyDown(key, shift);
      break;
    }
    case QEvent::ShortcutOverride: {
      // Alt keys typed into a search box belong to the hotkey table, not to
      // the captions' mnemonics (the hidden history tab's "&H" would take Alt+H).
      auto* e = static_cast<QKeyEvent*>(event);
      if ((watched == txtArtistSrch || watched == txtSongSrch || watched == txtBpmSrch) &&
          altChord(vbShiftState(e))) {
        e->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyRelease: {
      auto* e = static_cast<QKeyEvent*>(event);
      // A held key repeats its press; only the real release counts.
      (void)e;
      break;
    }
    case QEvent::FocusIn:
      if (searching_ && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason &&
          (watched == txtArtistSrch || watched == txtSongSrch || watched == txtBpmSrch))
        searchBoxClicked_ = static_cast<QLineEdit*>(watched);
      if (watched == txtArtistSrch) txtArtistSrch_GotFocus();
      else if (watched == txtSongSrch) txtSongSrch_GotFocus();
      else if (watched == txtBpmSrch) txtBpmSrch_GotFocus();
      break;
    case QEvent::FocusOut:
      if (watched == txtArtistSrch) txtArtistSrch_LostFocus();
      else if (watched == txtSongSrch) txtSongSrch_LostFocus();
      else if (watched == txtBpmSrch) txtBpmSrch_LostFocus();
      break;
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (watched == grdPlayList->viewport()) {
        grdPlayList_MouseDown(vbMouseButton(e->button()));
      } else if (watched == lblProductName) {
        lblProductName_MouseDown(vbMouseButton(e->button()));
        if (dragging_) dragOffset_ = e->globalPosition().toPoint() - pos();
      }
      break;
    }
    case QEvent::MouseMove:
      if (watched == lblProductName && dragging_)
        move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
      break;
    case QEvent::MouseButtonRelease:
      if (watched == lblProductName) lblProductName_MouseUp(vbMouseButton(static_cast<QMouseEvent*>(event)->button()));
      break;
    case QEvent::Resize:
      if (watched == grdTitles->parentWidget()) placeTitlesPage();
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- clock

void frmMain::tmrClock_Timer() {
  PublicVariables& p = pv();
  // "hh:mm AP" in the C locale, whatever the user's language.
  ledClock->setText(QLocale::c().toString(appClock().now().time(), "hh:mm AP"));
  const QString spin = Paths::spinLog();
  if (intSpinCount == 0) {
    // The keep-alive file: an empty file, written anew; a disk that refuses
    // it is no reason to stop the clock.
    Paths::ensureDir(QFileInfo(spin).absolutePath());
    QFile f(spin);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
    QCoreApplication::processEvents();
  }
  ++intSpinCount;
  if (intSpinCount >= 10) {
    QFile::remove(spin);
    intSpinCount = 0;
  }
  if (followingDayParts_) subFollowDayPart();
  if (p.blnAutoPlayOn && lblPreview && lblPreview->isVisible()) {
    const bool yellow = lblPreview->property("ForeColor").toLongLong() == 0xFFFF;
    const int64_t next = yellow ? 0xE0E0E0 : 0xFFFF;
    lblPreview->setProperty("ForeColor", QVariant::fromValue<qlonglong>(next));
    lblPreview->setStyleSheet(QString("color: %1;").arg(colourCss(next)));
  }
}

// ---------------------------------------------------------------- day parts

void frmMain::followDayParts(const DayPartSchedule& schedule) {
  dayParts_.setSchedule(schedule);
  followingDayParts_ = true;
  subFollowDayPart();
}

void frmMain::subFollowDayPart() {
  if (dayParts_.tick()) reshowDayPartView("subFollowDayPart");
}

void frmMain::reshowDayPartView(const char* procedure) {
  PublicVariables& p = pv();
  // The view the user browses shows the titles the box and the clock now ask
  // for; one that holds every title (all titles, a utility's list) stays as it
  // is. Utilities at work and an edit under way keep theirs.
  if (!dayPartViewIsStale() || p.blnBusy || p.blnImportRunning || grdTitles->editing()) return;
  const auto view = p.rsTitles;
  const int64_t id = view->currentId();
  step(kModule, procedure, [&] { subOpenRSBindGrids(view->query(), DayPartRule::AsSet); });
  if (p.rsTitles && id > 0) {
    const int row = p.rsTitles->rowOfId(id);
    if (row >= 0) grdTitles->setRow(row + 1);
  }
}

// ---------------------------------------------------------------- titles grid

void frmMain::grdTitles_AfterRowColChange(int, int, int NewRow, int) {
  // rsTitles and rsTitlesWork are one view: the grid's row is its current title.
  PublicVariables& p = pv();
  if (p.blnBusy || !p.rsTitles) return;
  p.rsTitles->setAbsolutePosition(NewRow - 1);
  // The open tempo window names the title its OK button will measure.
  if (frmBpmCalc* bpm = frmBpmCalc::loaded(); bpm && bpm->isVisible()) bpm->showCurrentTitle();
}

namespace {
// Changes a title's day-part approval in the titles grid and commits it.
void toggleDayPart(frmMain& m, int row, int col) {
  PublicVariables& p = pv();
  if (!p.rsTitles || row < 1) return;
  const int64_t id = p.rsTitles->idAt(row - 1);
  if (id <= 0) return;
  const QString field = QString("Dp%1").arg(col - kColDp01 + 1, 2, 10, QChar('0'));
  const bool now = p.rsTitles->fieldOf(id, field).toLongLong() != 0;
  if (!step(kModule, "grdTitles_Click", [&] { p.rsTitles->updateFields(id, {{field, now ? 0 : 1}}); })) return;
  m.grdTitles_AfterEdit(row, col);
}
}  // namespace

void frmMain::grdTitles_Click() {
  PublicVariables& p = pv();
  if (p.blnBusy || !p.rsTitles) return;
  const int col = grdTitles->Col(), row = grdTitles->Row();
  if (col < kColDp01 || row < 1) return;
  if (col < kColDp01 + 5) toggleDayPart(*this, row, col);  // a day-part box changes with the click
  else grdTitles->EditCell();
}

void frmMain::editTitlesCell() {
  PublicVariables& p = pv();
  if (!p.rsTitles || grdTitles->editing()) return;
  const int col = grdTitles->Col(), row = grdTitles->Row();
  if (row < 1 || col == kColFileName || col == kColID) return;
  if (col >= kColDp01 && col < kColDp01 + 5) {
    if (!p.blnBusy) toggleDayPart(*this, row, col);
    return;
  }
  grdTitles->EditCell();
}

void frmMain::grdTitles_AfterEdit(int Row, int Col) {
  auto trap = [](auto&& body) { step(kModule, "grdTitles_AfterEdit", body); };
  PublicVariables& p = pv();
  trap([&] { QCoreApplication::processEvents(); });
  trap([&] {
    const int col = grdTitles->Col();
    if ((col == kColArtist || col == kColSong) && p.rsTitles && editableField(Col) == editableField(col)) {
      const int64_t id = p.rsTitles->idAt(Row - 1);
      const QVariant v = p.rsTitles->fieldOf(id, editableField(Col));
      if (v.isNull() || v.toString().isEmpty()) p.rsTitles->updateFields(id, {{editableField(Col), QStringLiteral("??")}});
    }
  });
  // The edited value goes everywhere the file holds it, at once.
  trap([&] {
    if (!p.rsTitles || Row < 1) return;
    const int64_t id = p.rsTitles->idAt(Row - 1);
    if (id <= 0) return;
    int fields = 0;
    switch (Col) {
      case kColArtist:
      case kColSong: fields = kTagNames; break;
      case kColBpm: fields = kTagTempo; break;
      case kColVersion: fields = kTagVersion; break;
      case kColStartPlayDate:
      case kColEndPlayDate: fields = kTagPlayDates; break;
      default: fields = Col >= kColDp01 && Col < kColDp01 + 5 ? kTagMarks : 0;
    }
    // The cue text goes with every edit, as it always did: beside it the
    // import reads the tempo from the year field and the version from the album.
    if (fields) writeTitleToFile(id, fields | kTagMarks, nullptr, "grdTitles_AfterEdit");
  });
  trap([&] {
    if (!p.rsTitles) return;
    const QString file = p.rsTitles->field("FileName").toString();
    for (int d = 0; d < 2; ++d) {
      if (p.Player[d].FilePath != file) continue;
      lblArtist[d]->setText(fncFormatString(p.rsTitles->field("Artist").toString(), "ARTIST"));
      lblTitle[d]->setText(fncFormatString(p.rsTitles->field("Song").toString(), "SONG"));
    }
  });
}

void frmMain::grdTitles_AfterScroll(int OldTopRow, int, int NewTopRow, int NewLeftCol) {
  if (g_followingScroll) return;
  FollowGuard guard;
  if (grdTitles->Col() >= kColFileName) grdTitles->setCol(NewLeftCol);
  if (!pv().blnGridRefill) return;
  if (OldTopRow > NewTopRow) grdTitles->setRow(NewTopRow);
  else if (NewTopRow + 18 <= grdTitles->Rows() - 1) grdTitles->setRow(NewTopRow + 18);
}

void frmMain::grdTitles_KeyDown(int KeyCode, int Shift) {
  if (KeyCode == 27) pv().blnCancel = true;
  subGetKeyState(KeyCode, Shift);
}

void frmMain::grdTitles_KeyUp(int KeyCode, int Shift) { subGetKeyStateUp(KeyCode, Shift); }

// ---------------------------------------------------------------- waitlist and play lists

void frmMain::grdWaitList_AfterScroll(int OldTopRow, int, int NewTopRow, int) {
  if (!pv().blnGridRefill || g_followingScroll) return;
  FollowGuard guard;
  if (OldTopRow <= NewTopRow) {
    if (NewTopRow + 18 <= grdWaitList->Rows() - 1) grdWaitList->setRow(NewTopRow + 18);
  } else {
    if (OldTopRow - NewTopRow >= 21) grdWaitList->setTopRow(NewTopRow);
    grdWaitList->setRow(NewTopRow);
  }
}

void frmMain::grdWaitList_DblClick() {}

void frmMain::grdWaitList_KeyDown(int KeyCode, int Shift) { subGetKeyState(KeyCode, Shift); }

void frmMain::grdPlayList_KeyDown(int KeyCode, int /*Shift*/) {
  // The play list's keys stay with it: only Enter, to edit a cell.
  if (KeyCode != 13 || grdPlayList->Rows() < 2) return;
  const int col = grdPlayList->Col();
  if (col != 5 && col != 7) return;
  if (col == 7 && grdPlayList->TextMatrix(grdPlayList->Row(), 7) == QLatin1String("Incorrect DayPart")) return;
  grdPlayList->EditCell();
}

void frmMain::grdPlayList_MouseDown(int Button) {
  // The play list's own menus come with the pop-up menu window; the setting
  // is read on every press all the same.
  step(kModule, "grdPlayList_MouseDown", [&] {
    (void)setting("System", "UseEntertainerOpts", "0");
    (void)Button;
  });
}

void subEditPlaylistCell(int16_t Col) {
  frmMain& m = frmMain::get();
  m.grdPlayList->setCol(Col);
  m.grdPlayList->EditCell();
}

// ---------------------------------------------------------------- search boxes

void subSetSearchBoxColor(QLineEdit* Box, bool Focused) {
  if (!Box) return;
  const int64_t colour = Focused ? 0xFFFF : 0xFFFFFF;
  Box->setProperty("BackColor", QVariant::fromValue<qlonglong>(colour));
  Box->setStyleSheet(QString("QLineEdit { background: %1; color: black; }").arg(colourCss(colour)));
}

void frmMain::txtArtistSrch_GotFocus() { subSetSearchBoxColor(txtArtistSrch, true); }
void frmMain::txtSongSrch_GotFocus() { subSetSearchBoxColor(txtSongSrch, true); }
void frmMain::txtBpmSrch_GotFocus() { subSetSearchBoxColor(txtBpmSrch, true); }

void frmMain::txtArtistSrch_LostFocus() {
  txtArtistSrch->clear();
  subSetSearchBoxColor(txtArtistSrch, false);
}
void frmMain::txtSongSrch_LostFocus() {
  txtSongSrch->clear();
  subSetSearchBoxColor(txtSongSrch, false);
}
void frmMain::txtBpmSrch_LostFocus() {
  txtBpmSrch->clear();
  subSetSearchBoxColor(txtBpmSrch, false);
}

void frmMain::runSearch(const std::function<void()>& search) {
  // A search lets events run while it reads the titles: a click into a search
  // box meanwhile is the user's next step, and that box keeps the focus for
  // what is typed next rather than losing it to the artist box afterwards.
  QPointer<QLineEdit>& clicked = searchBoxClicked_;
  clicked = nullptr;
  searching_ = true;
  search();
  searching_ = false;
  if (clicked && clicked->isVisible()) clicked->setFocus(Qt::MouseFocusReason);
  else subSetFocus();
  clicked = nullptr;
}

bool frmMain::txtArtistSrch_KeyDown(int KeyCode, int Shift) {
  if (KeyCode != 13) return subGetKeyState(KeyCode, Shift) || altChord(Shift);
  const QString text = txtArtistSrch->text();
  runSearch([&] {
    if (!text.isEmpty()) subSelectTitlesByArtist(text.trimmed());
    else subShowAllTitles();
  });
  return true;
}

bool frmMain::txtSongSrch_KeyDown(int KeyCode, int Shift) {
  if (KeyCode != 13) return subGetKeyState(KeyCode, Shift) || altChord(Shift);
  const QString text = txtSongSrch->text();
  runSearch([&] {
    if (!text.isEmpty()) subSelectTitlesBySong(text.trimmed());
    else subShowAllTitles();
  });
  return true;
}

bool frmMain::txtBpmSrch_KeyDown(int KeyCode, int Shift) {
  if (lenientNumber(txtBpmSrch->text()) == 0) {
    txtBpmSrch->clear();
    return altChord(Shift);
  }
  if (KeyCode == 13) {
    const QString text = txtBpmSrch->text();
    runSearch([&] { subSelectTitlesByBpm(text); });
    return true;
  }
  return subGetKeyState(KeyCode, Shift) || altChord(Shift);
}

// ---------------------------------------------------------------- tabs and focus

void frmMain::tabDB_TabChange() {
  if (pv().blnBusy) {
    // The verification keeps the titles in view.
    if (tabDB->currentIndex() != 0) tabDB->setCurrentIndex(0);
    grdTitles->setFocus();
    return;
  }
  subSetFocus();
}

void frmMain::tabGenre_TabChange() {
  if (grdTitles->isVisible()) grdTitles->setFocus();
}

void frmMain::tabGenre_TabClick() {
  if (grdTitles->isVisible()) grdTitles->setFocus();
}

void subSetFocus() {
  frmMain* m = frmMain::loaded();
  if (!m || !m->isVisible()) return;
  if (pv().blnSysOptsOpen) return;
  if (m->lstMenu[0]->currentRow() < 0 && m->lstMenu[0]->count() > 0) m->lstMenu[0]->setCurrentRow(0);
  // A control that cannot take the focus (hidden, disabled) is passed over.
  switch (m->tabDB->currentIndex()) {
    case 0:
      m->txtArtistSrch->clear();
      m->txtArtistSrch->setFocus();
      break;
    case 1: m->grdWaitList->setFocus(); break;
    case 2: m->grdPlayList->setFocus(); break;
    case 3: m->grdPLHistory->setFocus(); break;
    default: break;
  }
}

void subAdvanceTitleTabs(bool Reverse) {
  step("mdlProcedures", "subAdvanceTitleTabs", [&] {
    frmMain& m = frmMain::get();
    if (!m.pnldb->isVisible()) m.pnldb->setVisible(true);
    QTabWidget* tabs = m.tabDB;
    const int n = tabs->count();
    const int tab = tabs->currentIndex();
    if (!Reverse) {
      if (tab < n - 1 && tabs->isTabVisible(tab + 1)) tabs->setCurrentIndex(tab + 1);
      else tabs->setCurrentIndex(0);
    } else {
      // Backwards: the previous visible tab, from the first to the last visible one.
      int prev = tab - 1;
      while (prev >= 0 && !tabs->isTabVisible(prev)) --prev;
      if (prev < 0) {
        prev = n - 1;
        while (prev > 0 && !tabs->isTabVisible(prev)) --prev;
      }
      tabs->setCurrentIndex(prev);
    }
  });
  subSetFocus();
}
