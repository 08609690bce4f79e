/*
 * Shows a running cue point scan in a single top-level window held in g_dialog. load creates it
 * and runs Form_Load, which places it and starts two timers: one counts the remaining time down,
 * the other follows the main window's minimised state. Cancel, Esc and the close box all lead to
 * CancelButton_Click, which stops the run.
 */
#include "decks/frmDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "decks/deckview.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

namespace {
frmDialog* g_dialog = nullptr;
}

frmDialog* frmDialog::load() {
  if (!g_dialog) {
    // Registered before Form_Load runs, so that an unload among the events it processes finds the
    // window and a nested load does not create a second one.
    g_dialog = new frmDialog();
    // Its load lets events run, in which a short run can end and unload it:
    // what is left afterwards is what there is.
    g_dialog->Form_Load();
  }
  return g_dialog;
}

frmDialog* frmDialog::loaded() { return g_dialog; }

void frmDialog::unload() {
  frmDialog* d = g_dialog;
  // Cleared first, so that load and loaded no longer hand out a window waiting for its deletion.
  // Form_Load recognises an unload by this too.
  g_dialog = nullptr;
  if (!d) return;
  d->tmrRemain->stop();
  d->tmrMinimize->stop();
  d->hide();
  // Unloaded from inside its own Cancel handler too: deleted once that returns.
  d->deleteLater();
}

frmDialog::frmDialog() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("frmDialog");
  setWindowTitle(" AutoPlay Cue Point Utility");
  auto* lay = new QGridLayout(this);
  lblStatus = new QLabel(
      "The system is currently establishing AutoPlay CuePoints.  Click Cancel to Quit, or wait until the process "
      "completes.",
      this);
  lblStatus->setWordWrap(true);
  Label1 = new QLabel("Est. Time Remaining", this);
  lblTimeRemain = new QLabel("00:00:00", this);
  lblCount = new QLabel("Count", this);
  lblProgress = new QLabel("0000 of 0000", this);
  prgCuePoint = new QProgressBar(this);
  // An empty range makes the bar a busy indicator until a real range is set.
  prgCuePoint->setRange(0, 0);
  prgCuePoint->setTextVisible(false);
  CancelButton = new QPushButton("Cancel", this);
  lay->addWidget(lblStatus, 0, 0, 1, 2);
  lay->addWidget(Label1, 1, 0);
  lay->addWidget(lblTimeRemain, 1, 1);
  lay->addWidget(lblCount, 2, 0);
  lay->addWidget(lblProgress, 2, 1);
  lay->addWidget(prgCuePoint, 3, 0, 1, 2);
  lay->addWidget(CancelButton, 4, 0, 1, 2, Qt::AlignHCenter);
  resize(420, 170);

  tmrRemain = new QTimer(this);
  tmrRemain->setInterval(1000);
  tmrMinimize = new QTimer(this);
  tmrMinimize->setInterval(500);
  connect(tmrRemain, &QTimer::timeout, this, [this] { tmrRemain_Timer(); });
  connect(tmrMinimize, &QTimer::timeout, this, [this] { tmrMinimize_Timer(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
}

frmDialog::~frmDialog() {
  // After unload a new window may already be registered while this one still awaits deletion; that
  // entry must stay.
  if (g_dialog == this) g_dialog = nullptr;
}

void frmDialog::Form_Load() {
  const QPointer<frmDialog> self(this);
  QCoreApplication::processEvents();
  // The pointer is tested first, since a deleted window must not be touched. Either way the timers
  // are not started for a window that has been unloaded.
  if (!self || g_dialog != this) return;
  // Below the deck panels of the main window, centred on the screen.
  const int top = tvd::deckViewOrNone().belowDecks();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->geometry().width() : 1024;
  // On a screen 1920 wide, a window 420 wide starts at 960 - 210 = 750.
  move(screenWidth / 2 - width() / 2, top);
  tmrRemain->start();
  tmrMinimize->start();
}

void frmDialog::CancelButton_Click() {
  // The title under analysis keeps nothing of the run, and the run stops.
  if (pv().blnCuePointUtilityOn) subStopCuePointUtility();
}

void frmDialog::tmrRemain_Timer() {
  // The countdown never reaches zero by itself: 2500 goes to 1500, then 500, and stays there until
  // lngRemainTime is set anew.
  if (lngRemainTime - 1000 > 0) lngRemainTime -= 1000;
  QString t = helperFormatTime(lngRemainTime);
  const auto point = t.indexOf('.');
  if (point >= 0) t = t.left(point);
  if (t.size() > 1 && t[1] == ':') t.prepend('0');
  lblTimeRemain->setText(t);
}

void frmDialog::tmrMinimize_Timer() {
  const tvd::DeckView* view = tvd::deckView();
  if (!view) return;
  // Acts only on a difference, so the half-second poll does not show the window again and again.
  if (view->windowMinimized()) {
    if (!isMinimized()) showMinimized();
  } else if (isMinimized()) {
    showNormal();
  }
}

void frmDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CancelButton_Click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void frmDialog::changeEvent(QEvent* event) {
  // Stays on top unless minimised.
  if (event->type() == QEvent::WindowStateChange) {
    tvd::step("frmDialog", "Form_Resize", [&] {
      const bool onTop = !isMinimized();
      // Qt hides a window whose flags change, hence the show below. Comparing first spares a
      // window whose flag already fits.
      if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (onTop) show();
      }
    });
  }
  QWidget::changeEvent(event);
}

void frmDialog::closeEvent(QCloseEvent* event) {
  // The window's close box is the Cancel button.
  event->ignore();
  CancelButton_Click();
}
