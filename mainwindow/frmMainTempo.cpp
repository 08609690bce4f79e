// The main window's tempo handlers: the tempo slider, the bend, step, reset
// and match buttons, and the bend hotkeys.
#include <QApplication>
#include "mainwindow/datagrid.h"
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

// Passed to step() together with the handler's own name by the slider handlers and the two pitch
// buttons.
constexpr const char* kModule = "frmMain";

// The bend hotkeys, F9/F10 for player 1 and F11/F12 for player 2, wherever
// the focus is in the main window. Their release is taken too; the repeats a
// held key sends are left to the deck's bend flags.
class BendKeys : public QObject {
 public:
  // The window is the QObject parent, so the filter is deleted with it and window_ never outlives
  // its target.
  explicit BendKeys(frmMain* window) : QObject(window), window_(window) {}

 protected:
  // Sees the events of every object in the application, so it narrows them by type, then by
  // window, then by key. An ignored key is offered to parent widgets in turn and passes here each
  // time, so one press can call keyBendDown more than once.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool down = event->type() == QEvent::KeyPress;
    if (!down && event->type() != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // A key event may also go to a QWindow, which is no widget; the cast gives null and the event
    // is passed over. Widgets in dialogs fail the window test.
    if (!w || w->window() != window_) return false;
    // Keys typed into a cell being edited are text, not bends.
    if (DataGrid::isCellEditor(w) || DataGrid::isCellEditor(QApplication::focusWidget())) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The defaults describe F9: deck 0, slower. The other cases change only what differs, so F12
    // ends as deck 1 with minus false.
    int16_t deck = 0;
    bool minus = true;
    switch (key->key()) {
      case Qt::Key_F9:
        break;
      case Qt::Key_F10:
        minus = false;
        break;
      case Qt::Key_F11:
        deck = 1;
        break;
      case Qt::Key_F12:
        deck = 1;
        minus = false;
        break;
      default:
        return false;
    }
    if (down) {
      keyBendDown(deck, minus);
      // The release must reach the titles grid, as the hotkeys expect.
      window_->grdTitles->setFocus();
    } else if (!key->isAutoRepeat()) {
      // A held key can send release and press pairs; acting on a repeated release would end the
      // bend while the key is still down.
      keyBendUp(deck, minus);
    }
    // False lets the key travel on to the focused widget even after a bend.
    return false;
  }

 private:
  frmMain* window_;
};

}  // namespace

// Must run before wireTempo, which connects these buttons. They belong to parent; the returned
// layout has no owner until the caller installs it.
QLayout* frmMain::buildTempoButtons(int deck, QWidget* parent) {
  cmdBendPlus[deck] = new TempoButton(">>", parent);
  cmdPitchPlus[deck] = new TempoButton("+", parent);
  cmdReset[deck] = new TempoButton("0", parent);
  cmdPitchMinus[deck] = new TempoButton("-", parent);
  cmdBendMinus[deck] = new TempoButton("<<", parent);
  cmdBendPlus[deck]->setToolTip("Pitch Bend Faster (while held)");
  cmdPitchPlus[deck]->setToolTip("Tempo Up 0.10 (right button 0.01)");
  cmdReset[deck]->setToolTip("Reset Tempo");
  cmdPitchMinus[deck]->setToolTip("Tempo Down 0.10 (right button 0.01)");
  cmdBendMinus[deck]->setToolTip("Pitch Bend Slower (while held)");
  auto* box = new QVBoxLayout();
  box->setSpacing(1);
  for (TempoButton* b : {cmdBendPlus[deck], cmdPitchPlus[deck], cmdReset[deck], cmdPitchMinus[deck], cmdBendMinus[deck]}) {
    b->setFixedWidth(30);
    // Without focus of their own, the buttons leave the keyboard where it was when clicked.
    b->setFocusPolicy(Qt::NoFocus);
    box->addWidget(b);
  }
  return box;
}

void frmMain::wireTempo(int deck) {
  connect(sldBpm[deck], &DeckSlider::OnTrack, this, [this, deck] { sldBpm_OnTrack(deck); });
  connect(sldBpm[deck], &DeckSlider::OnTrackEnd, this, [this, deck] { sldBpm_OnTrackEnd(deck); });
  connect(cmdBendMinus[deck], &TempoButton::MouseDown, this, [this, deck](int b) { cmdBendMinus_MouseDown(deck, b); });
  connect(cmdBendMinus[deck], &TempoButton::MouseUp, this, [this, deck](int b) { cmdBendMinus_MouseUp(deck, b); });
  connect(cmdBendPlus[deck], &TempoButton::MouseDown, this, [this, deck](int b) { cmdBendPlus_MouseDown(deck, b); });
  connect(cmdBendPlus[deck], &TempoButton::MouseUp, this, [this, deck](int b) { cmdBendPlus_MouseUp(deck, b); });
  connect(cmdPitchMinus[deck], &TempoButton::MouseDown, this, [this, deck](int b) { cmdPitchMinus_MouseDown(deck, b); });
  connect(cmdPitchPlus[deck], &TempoButton::MouseDown, this, [this, deck](int b) { cmdPitchPlus_MouseDown(deck, b); });
  connect(cmdReset[deck], &QPushButton::clicked, this, [this, deck] { cmdReset_Click(deck); });
  connect(cmdMatch[deck], &TempoButton::MouseDown, this, [this, deck](int b) { cmdMatch_MouseDown(deck, b); });
  // One filter serves both decks, so it is installed with deck 0 only; a second would handle each
  // hotkey twice.
  if (deck == 0) qApp->installEventFilter(new BendKeys(this));
}

// ------------------------------------------------------------ tempo slider

void frmMain::sldBpm_OnTrack(int Index) {
  step(kModule, "sldBpm_OnTrack", [&] {
    const udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
    if (pv().blnAutoPlayOn || !p.Loaded) return;
    // The sign is turned and the value scaled by 100: a slider at 250 sets -2.5, one at -50 sets
    // 0.5.
    AudioPlayer[Index]->setTempoChange(static_cast<float>(-(sldBpm[Index]->Value() / 100.0)));
    // Style 2 marks a tempo in motion, here and during a button bend; the end of the drag or bend
    // sets 0 again.
    ledBpm[Index]->setLedStyle(2);
    ledBpm[Index]->setCaption(formatDeckBpm(effectiveBpm(static_cast<int16_t>(Index))));
  });
}

void frmMain::sldBpm_OnTrackEnd(int Index) {
  step(kModule, "sldBpm_OnTrackEnd", [&] {
    deckNumber(static_cast<int16_t>(Index));
    // In AutoPlay the thumb springs back; the player keeps its tempo.
    if (pv().blnAutoPlayOn) {
      sldBpm[Index]->setValue(0);
      return;
    }
    ledBpm[Index]->setLedStyle(0);
    AudioPlayer[Index]->setTempoChange(static_cast<float>(-(sldBpm[Index]->Value() / 100.0)));
    subSetFocus();
  });
}

// ----------------------------------------------------------------- buttons

void frmMain::cmdBendMinus_MouseDown(int Index, int) {
  if (pv().blnBusy || pv().blnAutoPlayOn) return;
  const auto deck = static_cast<int16_t>(deckNumber(static_cast<int16_t>(Index)));
  ledBpm[Index]->setLedStyle(2);
  pressBend(deck, true);
  // Records that this press really bent the deck. Presses refused above leave it false, so their
  // release does nothing.
  bendButtonDown_[Index] = true;
  subSetFocus();
}

// Does not test for busy or AutoPlay: a bend begun before either came on must still be ended.
void frmMain::cmdBendMinus_MouseUp(int Index, int) {
  const auto deck = static_cast<int16_t>(deckNumber(static_cast<int16_t>(Index)));
  if (!bendButtonDown_[Index]) return;  // the press did not bend
  bendButtonDown_[Index] = false;
  ledBpm[Index]->setLedStyle(0);
  releaseBend(deck);
}

void frmMain::cmdBendPlus_MouseDown(int Index, int) {
  if (pv().blnBusy || pv().blnAutoPlayOn) return;
  const auto deck = static_cast<int16_t>(deckNumber(static_cast<int16_t>(Index)));
  ledBpm[Index]->setLedStyle(2);
  pressBend(deck, false);
  bendButtonDown_[Index] = true;
  subSetFocus();
}

// Both directions share one flag per deck, and releaseBend needs no direction, so one release
// handler serves both.
void frmMain::cmdBendPlus_MouseUp(int Index, int Button) { cmdBendMinus_MouseUp(Index, Button); }

void frmMain::cmdPitchMinus_MouseDown(int Index, int Button) {
  // Only AutoPlay blocks a pitch step; unlike bend and reset, it goes ahead while the program is
  // busy.
  if (pv().blnAutoPlayOn) return;
  step(kModule, "cmdPitchMinus_MouseDown", [&] { subPitchMinusStep(static_cast<int16_t>(Index), Button); });
}

void frmMain::cmdPitchPlus_MouseDown(int Index, int Button) {
  if (pv().blnAutoPlayOn) return;
  // The mouse button is handed on because it selects the step size, which is why this is wired to
  // MouseDown and not to clicked.
  step(kModule, "cmdPitchPlus_MouseDown", [&] { subPitchPlusStep(static_cast<int16_t>(Index), Button); });
}

void frmMain::cmdReset_Click(int Index) {
  if (pv().blnBusy || pv().blnAutoPlayOn) return;
  subResetBpm(static_cast<int16_t>(Index));
  subSetFocus();
}

void frmMain::cmdMatch_MouseDown(int Index, int) {
  if (pv().blnBusy || pv().blnAutoPlayOn) return;
  // The caption doubles as state: matching runs only while it reads exactly "MATCH", so changing
  // or translating that text disables it. The focus moves on either way.
  if (cmdMatch[deckNumber(static_cast<int16_t>(Index))]->text() == "MATCH")
    subBpmMatch(static_cast<int16_t>(Index));
  subSetFocus();
}
