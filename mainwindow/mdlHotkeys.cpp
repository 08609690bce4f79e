// The hotkey dispatcher: keys of the main window's working controls, with
// their Shift state and the state of the decks and tabs, become deck,
// catalogue, waitlist and focus commands.
#include "mainwindow/mdlHotkeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "catalogue/mdlBpmTools.h"
#include "catalogue/mdlDeleteTitle.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleTools.h"
#include "decks/mdlDecks.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainTools.h"
#include "mainwindow/frmMenu.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
HotkeyObserver g_observer;

// Key codes of the dispatcher's table.
enum Key : int {
  kEnter = 13,
  kTab = 9,
  kEsc = 27,
  kPgUp = 33,
  kPgDn = 34,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kF1 = 112,
};
constexpr int kShift = 1, kCtrl = 2, kAlt = 4;

constexpr int digit(int n) { return '0' + n; }
constexpr int fkey(int n) { return kF1 + n - 1; }

void focusTitles() {
  if (frmMain* m = frmMain::loaded()) m->grdTitles->setFocus();
}

bool inHold(int deck) { return pv().Player[static_cast<size_t>(deck)].Hold != 0; }
bool playing(int deck) { return pv().Player[static_cast<size_t>(deck)].Playing != 0; }

void bendDown(int16_t deck, bool minus) {
  tvd::keyBendDown(deck, minus);
  focusTitles();
}

void bendUp(int16_t deck, bool minus) { tvd::keyBendUp(deck, minus); }

void stepTempoSlider(frmMain& m, int deck, int delta) {
  DeckSlider* s = m.sldBpm[static_cast<size_t>(deck)];
  s->setValue(s->value() + delta);
}

void resetTempo(frmMain&, int16_t deck) { subResetBpm(deck); }

void advanceTitleTabs(frmMain&) { subAdvanceTitleTabs(false); }

QTableView* gridOfTab(frmMain& m) {
  switch (m.tabDB->currentIndex()) {
    case 0: return m.grdTitles;
    case 1: return m.grdWaitList;
    case 2: return m.grdPlayList;
    case 3: return m.grdHistory;
    default: return nullptr;
  }
}

// The tempo search box shows its focus colour (yellow).
bool bpmSearchHasFocusColour(frmMain& m) {
  auto* box = m.findChild<QLineEdit*>(QStringLiteral("txtBpmSrch"));
  return box && box->property("BackColor").toLongLong() == 0xFFFF;
}

// The waitlist moves of the letter keys. Only a move that can change the
// list runs: an empty list, or a target outside it, does nothing.
void moveWaitlistRow(int key) {
  const WaitlistRows& wl = waitlist();
  const int row = wl.Row();
  const int last = wl.Rows() - 1;
  if (last < 1 || row < 1) return;
  switch (key) {
    case 'U':
      if (row != 1) subMovePlaylistTitle(row - 1);
      break;
    case 'D':
      if (row < last) subMovePlaylistTitle(row + 1);
      break;
    case 'T':
      if (row != 1) subMovePlaylistTitle(1);
      break;
    case 'B':
      if (row != last) subMovePlaylistTitle(last);
      break;
    default: break;
  }
}

// The table of keys, first match wins. Returns true when the key is consumed.
bool dispatch(frmMain& m, int key, int shift) {
  const int tab = m.tabDB->currentIndex();
  PublicVariables& p = pv();
  switch (key) {
    case kEnter:
      // The titles grid's own cell editor; not while the grid is out of sight.
      if (m.grdTitles->Col() != 4 && m.grdTitles->currentIndex().isValid() && m.grdTitles->isVisible())
        m.editTitlesCell();
      return false;
    case fkey(1):
    case fkey(5): {
      const int16_t deck = key == fkey(1) ? 0 : 1;
      if (!playing(deck)) subLoadSelectedTitle(deck);
      focusTitles();
      return true;
    }
    case fkey(2):
    case fkey(6): {
      const int16_t deck = key == fkey(2) ? 0 : 1;
      if (!playing(deck)) {
        subUnloadSong(deck);
        subResetPlayerWindow(deck);
      }
      return false;
    }
    case fkey(3):
    case fkey(7):
      subCueButton(key == fkey(3) ? 0 : 1);
      focusTitles();
      return true;
    case fkey(4):
    case fkey(8):
      subPlayButton(key == fkey(4) ? 0 : 1);
      focusTitles();
      return true;
    case fkey(9): bendDown(0, true); return false;
    case fkey(10): bendDown(0, false); return false;
    case fkey(11): bendDown(1, true); return false;
    case fkey(12): bendDown(1, false); return false;
    case kLeft:
    case kRight: {
      const bool hold0 = inHold(0), hold1 = inHold(1);
      if (hold0 == hold1) return false;  // both or neither: the control keeps the key
      const int16_t deck = hold0 ? 0 : 1;
      if (key == kLeft) subSeekReverse(deck, 25, false);
      else subSeekForward(deck, 25, false);
      return true;
    }
    default: break;
  }

  // Digits: seeking while a deck holds comes before the Ctrl and Alt keys.
  if ((key == digit(1) || key == digit(2)) && inHold(0)) {
    if (key == digit(1)) subSeekReverse(0, 25, false);
    else subSeekForward(0, 25, false);
    return true;
  }
  // An Alt key of the table is consumed by its action: the control that has
  // the focus (a search box) must not take it as typed text as well.
  if (shift == kAlt) {
    switch (key) {
      case digit(3): stepTempoSlider(m, 0, 10); return true;
      case digit(4): stepTempoSlider(m, 0, -10); return true;
      case digit(5): resetTempo(m, 0); return true;
      case digit(6): resetTempo(m, 1); return true;
      case digit(7): stepTempoSlider(m, 1, 10); return true;
      case digit(8): stepTempoSlider(m, 1, -10); return true;
      default: break;
    }
  }
  if ((key == digit(9) || key == digit(0)) && inHold(1)) {
    if (key == digit(9)) subSeekReverse(1, 25, false);
    else subSeekForward(1, 25, false);
    return true;
  }
  if (key == kTab) {
    if (bpmSearchHasFocusColour(m)) {
      if (auto* artist = m.findChild<QLineEdit*>(QStringLiteral("txtArtistSrch"))) artist->setFocus();
      // Taken before the focus chain, which would move on from the artist box.
      return true;
    }
    return false;
  }
  if (key == kUp || key == kDown || key == kPgUp || key == kPgDn) {
    QTableView* g = gridOfTab(m);
    if (!g) return false;
    // The grid that has the focus moves its cursor with the key; any other
    // control hands the focus over and keeps its hands off the key (a button
    // would move the focus on among the buttons).
    const bool moved = !g->hasFocus();
    g->setFocus();
    return moved && g->hasFocus();
  }
  if (shift == kCtrl && key == digit(1)) {
    subBpmTimes2();
    return false;
  }
  if (shift == kCtrl && key == digit(2)) {
    subBpmDividedBy2();
    return false;
  }
  if (shift == kAlt) {
    switch (key) {
      case 'A': advanceTitleTabs(m); return true;
      case 'D':
        if (tab == 0) subDeleteCurrentTitle();
        else if (tab == 1) subDeleteCurrentPLTitle();
        return true;
      case 'Z': subStepGenre(false); return true;
      default: break;
    }
  }
  if (key == 'Q') {
    p.blnCancel = true;
    return false;
  }
  if (shift == kAlt) {
    switch (key) {
      case 'M':
        subBpmMatch(0);
        return true;
      case 'N':
        subBpmMatch(1);
        return true;
      case 'G': subStepGenre(true); return true;
      case 'H': subStepGenre(false); return true;
      case 'U':
        if (tab == 0) {
          subToggleAllDayParts();
          return true;
        }
        break;
      default: break;
    }
  }
  if (tab == 1 && (key == 'U' || key == 'D' || key == 'T' || key == 'B')) {
    moveWaitlistRow(key);
    return shift == kAlt;
  }
  if (shift == kAlt && key == 'W' && tab == 0) {
    addSelectedTitlesToWaitlist();
    return true;
  }
  if (key == kEsc) {
    subSetFocus();
    return false;
  }
  return false;
}

}  // namespace

// ---- translation of Qt's key events

int vbKeyCode(const QKeyEvent* event) {
  const int key = event->key();
  const bool pad = event->modifiers() & Qt::KeypadModifier;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // 65..90
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return pad ? 96 + (key - Qt::Key_0) : key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    // Shift with a digit key gives its symbol here; the key code is the digit's.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return pad ? 106 : '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Plus: return pad ? 107 : 187;
    case Qt::Key_Minus: return pad ? 109 : 189;
    case Qt::Key_Period: return pad ? 110 : 190;
    case Qt::Key_Slash: return pad ? 111 : 191;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: return 188;
    default: return 0;
  }
}

int vbShiftState(const QKeyEvent* event) {
  const Qt::KeyboardModifiers m = event->modifiers();
  // Backtab is Shift+Tab, whatever the modifiers say.
  const bool shift = (m & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab;
  return (shift ? kShift : 0) | ((m & Qt::ControlModifier) ? kCtrl : 0) | ((m & Qt::AltModifier) ? kAlt : 0);
}

// ---- the dispatcher

bool subGetKeyState(int KeyCode, int Shift) {
  if (g_observer) g_observer(KeyCode, Shift, false);
  frmMain* m = frmMain::loaded();
  if (!m || KeyCode == 0) return false;
  bool consumed = false;
  step(kModule, "subGetKeyState", [&] { consumed = dispatch(*m, KeyCode, Shift); });
  return consumed;
}

void subGetKeyStateUp(int KeyCode, int Shift) {
  if (g_observer) g_observer(KeyCode, Shift, true);
  step(kModule, "subGetKeyStateUp", [&] {
    switch (KeyCode) {
      case fkey(9): bendUp(0, true); break;
      case fkey(10): bendUp(0, false); break;
      case fkey(11): bendUp(1, true); break;
      case fkey(12): bendUp(1, false); break;
      default: break;
    }
  });
}

// ---- the controls that hand their keys and clicks over

namespace {

class MainWindowInput : public QObject {
 public:
  explicit MainWindowInput(frmMain& m) : QObject(&m), m_(m) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        auto* e = static_cast<QKeyEvent*>(event);
        // While a cell is edited its keys belong to the editor, never to the hotkeys.
        if (DataGrid::isCellEditor(QApplication::focusWidget())) return false;
        const int key = vbKeyCode(e), shift = vbShiftState(e);
        if (watched == m_.grdTitles) return grdTitlesKeyDown(key, shift);
        return subGetKeyState(key, shift);
      }
      case QEvent::ShortcutOverride: {
        // Alt keys belong to the hotkey table, not to the captions' mnemonics
        // (the hidden history tab's "&H" would take Alt+H from it).
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->modifiers() & Qt::AltModifier) {
          e->accept();
          return true;
        }
        return false;
      }
      case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(event);
        if (DataGrid::isCellEditor(QApplication::focusWidget())) return false;
        // A held key repeats its press and release; only the real release counts.
        if (watched == m_.grdTitles && !e->isAutoRepeat()) subGetKeyStateUp(vbKeyCode(e), vbShiftState(e));
        return false;
      }
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::RightButton) return false;
        if (watched == m_.grdPlayList->viewport()) {
          frmMenu::playListGridRightClick();
          return false;
        }
        DataGrid* grid = watched == m_.grdTitles->viewport()     ? m_.grdTitles
                         : watched == m_.grdWaitList->viewport() ? m_.grdWaitList
                                                                 : nullptr;
        if (!grid) return false;
        // The menu acts on the row under the mouse: it becomes current first
        // (a row of a larger selection keeps the selection).
        const QModelIndex at = grid->indexAt(e->position().toPoint());
        if (at.isValid() && grid->Row() != at.row() + 1 && !pv().blnBusy) {
          const bool inSelection = grid->selectionModel()->isRowSelected(at.row(), QModelIndex());
          grid->setRow(at.row() + 1, inSelection);
        }
        if (grid == m_.grdTitles) frmMenu::titlesGridRightClick();
        else frmMenu::waitlistGridRightClick();
        // The press is the menu's: the grid does not act on it afterwards
        // (a moved row would otherwise be replaced by the one under the mouse).
        return true;
      }
      case QEvent::Enter:
      case QEvent::Leave:
        for (int i = 0; i < static_cast<int>(m_.cmdOpts.size()); ++i) {
          if (watched != m_.cmdOpts[static_cast<size_t>(i)]) continue;
          if (event->type() == QEvent::Enter) m_.cmdOpts_MouseEnter(i);
          else m_.cmdOpts_MouseLeave(i);
        }
        return false;
      default: return false;
    }
  }

 private:
  // Esc asks a running utility to stop; Alt+L on the Artist column turns the
  // artist's name round; then every key goes to the dispatcher.
  bool grdTitlesKeyDown(int key, int shift) {
    if (key == kEsc) pv().blnCancel = true;
    if (key == 'L' && shift == kAlt && m_.grdTitles->Col() == 0)
      step("frmMain", "grdTitles_KeyDown", [] { subReverseArtistName(); });
    return subGetKeyState(key, shift);
  }

  frmMain& m_;
};

}  // namespace

namespace tvd {

void setHotkeyObserver(HotkeyObserver observer) { g_observer = std::move(observer); }

void installMainWindowInput(frmMain& m) {
  wireGenreButtons(m);
  auto* input = new MainWindowInput(m);
  auto hookKeys = [&](QWidget* w) {
    if (w && !w->property("forwardsOwnKeys").toBool()) w->installEventFilter(input);
  };
  hookKeys(m.grdTitles);
  hookKeys(m.grdWaitList);
  // Every button and slider of the window forwards its keys (the deck,
  // tempo, cue slot, tool and genre buttons, the tempo, position and volume
  // sliders), except the check boxes and the task-bar button, which keep
  // theirs; the tab strips' own scroll buttons never take the focus.
  for (QAbstractButton* b : m.findChildren<QAbstractButton*>()) {
    if (qobject_cast<QCheckBox*>(b) || b == m.cmdTaskBar) continue;
    if (b->focusPolicy() == Qt::NoFocus && !qobject_cast<QPushButton*>(b)) continue;
    b->installEventFilter(input);
  }
  for (QAbstractSlider* s : m.findChildren<QAbstractSlider*>()) {
    // Scroll bars of the grids and lists are no working controls.
    if (s->inherits("QScrollBar")) continue;
    s->installEventFilter(input);
  }
  for (QTableView* g : {static_cast<QTableView*>(m.grdTitles), static_cast<QTableView*>(m.grdWaitList), static_cast<QTableView*>(m.grdPlayList)})
    g->viewport()->installEventFilter(input);
}

}  // namespace tvd
