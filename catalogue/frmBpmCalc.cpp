#include "catalogue/frmBpmCalc.h"

#include "catalogue/mdlTagWriter.h"

#include <QLocale>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <atomic>
#include <memory>
#include <sys/stat.h>

#include "catalogue/mdlBpmTools.h"
#include "catalogue/mdlTagWriter.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/pulsmetloader/pulsmetloader.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlErrorTrap.h"
#include "startup/mdlFunctions.h"

using namespace tvd;

namespace {

constexpr const char* kForm = "frmBpmCalc";
constexpr int64_t kRed = 255;
constexpr int64_t kYellow = 65535;
const QString kStandBy = QStringLiteral("Calculating Bpm ...Please Stand by");
const QString kNoTempo = QStringLiteral("No tempo found: nothing was stored.");

frmBpmCalc* g_window = nullptr;

QString colourStyle(int64_t colour) {
  const int r = static_cast<int>(colour & 0xFF), g = static_cast<int>((colour >> 8) & 0xFF),
            b = static_cast<int>((colour >> 16) & 0xFF);
  return QStringLiteral("background: rgb(%1,%2,%3); color: black;").arg(r).arg(g).arg(b);
}

QString titleTextOf(int64_t id) {
  const auto view = pv().rsTitles;
  if (!view || id == 0) return QString();
  return fncFormatString(view->fieldOf(id, QStringLiteral("Artist")).toString(), QStringLiteral("ARTIST")) +
         QStringLiteral(" - ") +
         fncFormatString(view->fieldOf(id, QStringLiteral("Song")).toString(), QStringLiteral("SONG"));
}

bool isRegularFile(const QString& fileName) {
  struct stat st {};
  return !fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A record in the error log, without the trap's question.
void logOnly(const char* procedure, int32_t number, const QString& text) {
  Paths::ensureDir(Paths::stateDir());
  QFile log(Paths::errorLog());
  if (log.open(QIODevice::Append))
    log.write(errorLogRecord(appClock().now(), number, text, QString::fromUtf8(procedure), QString::fromUtf8(kForm))
                  .toUtf8());
}

// A paused deck is not stopped; a deck loaded but never started is.
bool deckStopped(const udtPlayer& d) { return d.Playing == 0 && d.Paused == 0; }

bool gridHasTitles() {
  const TitlesWindow* w = titlesWindow();
  const TitleRowsView* shown = w ? w->shownTitles() : nullptr;
  return shown && !shown->empty();
}

// Whole number of a setting's leading number (0 when there is none).
int settingNumber(const QString& section, const QString& key, const QString& def) {
  return static_cast<int>(roundHalfEven(lenientNumber(setting(section, key, def))));
}

}  // namespace

namespace tvd {
QString currentTitleText() {
  const auto view = pv().rsTitles;
  return view ? titleTextOf(view->currentId()) : QString();
}
}  // namespace tvd

frmBpmCalc* frmBpmCalc::load() {
  if (!g_window) {
    g_window = new frmBpmCalc();
    // Its load lets events run, in which the window can be closed again.
    g_window->Form_Load();
  }
  return g_window;
}

frmBpmCalc* frmBpmCalc::loaded() { return g_window; }

void frmBpmCalc::unload() {
  frmBpmCalc* w = g_window;
  g_window = nullptr;
  if (!w) return;
  if (w->measuring_ || w->running_) {
    // A measurement is on the stack: the window goes once it has returned.
    w->hide();
    w->blnCancelBatchMode = kTrue;
    w->discardWhenDone_ = true;
    return;
  }
  delete w;
}

frmBpmCalc::frmBpmCalc() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmBpmCalc"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral(" Bpm Calculator"));
  auto* lay = new QVBoxLayout(this);
  lblTitle = new QLabel(this);
  lblTitle->setAlignment(Qt::AlignCenter);
  lblTitle->setMinimumWidth(320);
  lay->addWidget(lblTitle);
  lblBpmCalc = new QLabel(kStandBy, this);
  lblBpmCalc->setAlignment(Qt::AlignCenter);
  lay->addWidget(lblBpmCalc);
  auto* grid = new QGridLayout;
  lblBpmLow = new QLabel(QStringLiteral("Bpm Low Value"), this);
  Label1 = new QLabel(QStringLiteral("Bpm High Value"), this);
  spnBpmLow = new QSpinBox(this);
  spnBpmHigh = new QSpinBox(this);
  for (QSpinBox* s : {spnBpmLow, spnBpmHigh}) {
    s->setRange(0, 299);
    s->setSingleStep(1);
    s->setStyleSheet(QStringLiteral("font-family: monospace; background: black; color: #30ff30;"));
  }
  grid->addWidget(lblBpmLow, 0, 0);
  grid->addWidget(spnBpmLow, 0, 1);
  grid->addWidget(Label1, 1, 0);
  grid->addWidget(spnBpmHigh, 1, 1);
  lay->addLayout(grid);
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  // The window closes from its own controls too, whatever the window manager
  // draws around a tool window: Close (and Esc) between measurements.
  cmdClose = new QPushButton(QStringLiteral("Close"), this);
  cmdClose->setObjectName(QStringLiteral("cmdClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdOK, 1);
  buttons->addWidget(cmdClose);
  lay->addLayout(buttons);
  setButton(QStringLiteral("OK"), kYellow);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
  tmrMinimize = new QTimer(this);
  tmrMinimize->setInterval(500);
  connect(tmrMinimize, &QTimer::timeout, this, [this] { tmrMinimize_Timer(); });
  tmrMinimize->start();
}

frmBpmCalc::~frmBpmCalc() {
  if (g_window == this) g_window = nullptr;
}

void frmBpmCalc::setButton(const QString& caption, int64_t colour) {
  cmdOK->setText(caption);
  cmdOK->setStyleSheet(colourStyle(colour));
  updateCloseButton();
}

void frmBpmCalc::updateCloseButton() {
  // In all-titles mode a close starts or cancels the run (the close box
  // does); the Close button only ever closes, so it waits for that mode's end.
  if (!cmdClose) return;
  const QString state = cmdOK->text();
  const bool between = state == QStringLiteral("OK") || state == QStringLiteral("Exit");
  cmdClose->setEnabled(between && blnBatchMode == 0 && !measuring_ && !running_);
}

void frmBpmCalc::showEvent(QShowEvent* event) {
  updateCloseButton();
  QWidget::showEvent(event);
}

void frmBpmCalc::Form_Load() {
  step(kForm, "Form_Load", [&] {
    adjustSize();
    int topDefault = 0, leftDefault = 0;
    if (const TitlesWindow* w = titlesWindow()) {
      const QPoint centre = w->titlesAreaCentre();
      topDefault = pixelsToTwips(centre.y());
      leftDefault = pixelsToTwips(centre.x() - width() / 2);
    }
    const int top = static_cast<int>(lenientNumber(setting("Forms", "BpmCalcTop", QString::number(topDefault))));
    const int left = static_cast<int>(lenientNumber(setting("Forms", "BpmCalcLeft", QString::number(leftDefault))));
    move(twipsToPixels(left), twipsToPixels(top));
  });
  step(kForm, "Form_Load", [&] {
    spnBpmLow->setValue(settingNumber("System", "BpmScanLowValue", "90"));
    spnBpmHigh->setValue(settingNumber("System", "BpmScanHighValue", "190"));
  });
  lblBpmCalc->setText(QStringLiteral("Click OK to calculate Bpm"));
  lblTitle->setText(currentTitleText());
  QCoreApplication::processEvents();
}

void frmBpmCalc::showCurrentTitle() {
  // The all-titles mode names each title as its turn comes, never the grid's.
  if (running_ || measuring_ || blnBatchMode) return;
  lblTitle->setText(currentTitleText());
}

void frmBpmCalc::cmdOK_Click() {
  step(kForm, "cmdOK_Click", [&] {
    const QString caption = cmdOK->text();
    if (blnBatchMode != 0) {
      if (caption == QStringLiteral("OK")) subCalculateAllBpm();
      else if (caption == QStringLiteral("Cancel")) blnCancelBatchMode = kTrue;
    } else {
      if (caption == QStringLiteral("OK")) subCalculateSingleBpm();
      else if (caption == QStringLiteral("Exit")) close();
    }
  });
}

std::optional<double> frmBpmCalc::measure(const QString& fileName, const char* procedure) {
  // Only a regular file goes to the library: a folder, a device or a pipe could block it.
  if (!isRegularFile(fileName)) {
    reportError(QString::fromUtf8(kForm), QString::fromUtf8(procedure), err::kFileNotFound,
                QStringLiteral("File not found: ") + fileName);
    return std::nullopt;
  }
  struct Call {
    std::atomic<bool> done{false};
    double progress = 0, confidence = 0;
    PulsmetResult result;
  };
  auto call = std::make_shared<Call>();
  const double low = spnBpmLow->value();
  const double high = spnBpmHigh->value();
  measuring_ = true;
  updateCloseButton();
  // The library call blocks for the whole file: it runs on a worker while the
  // window, the decks and the clock go on. The worker owns what it writes.
  QEventLoop loop;
  QPointer<QEventLoop> guard(&loop);
  QThread* worker = QThread::create([call, fileName, low, high] {
    call->result = pulsmetLoader().getBpmFromFileXAudio(fileName, low, high, &call->progress, &call->confidence);
    call->done = true;
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  if (!call->done) loop.exec();
  measuring_ = false;
  updateCloseButton();
  // The program is ending (its event loops were told to quit): the worker
  // still owns the result, and nothing is stored.
  if (!call->done) return std::nullopt;
  const PulsmetResult r = call->result;
  if (!r.ok) {
    reportError(QString::fromUtf8(kForm), QString::fromUtf8(procedure), r.errNumber, r.errText);
    return std::nullopt;
  }
  dblBpm = r.bpm;
  return r.bpm;
}

void frmBpmCalc::storeResult(int64_t titleId, const QString& fileName, double bpm, const char* procedure) {
  const double rounded = roundBpm(bpm);
  if (!step(kForm, procedure, [&] { storeBpm(titleId, rounded); })) return;
  // The year field and the own tag's tempo item at once; the files that did
  // not take it are named together when the measuring ends.
  if (!writeTitleToFile(titleId, kTagTempo, nullptr, procedure)) notTagged_ << fileName;
}

void frmBpmCalc::subCalculateSingleBpm() {
  constexpr const char* kProc = "subCalculateSingleBpm";
  const auto view = pv().rsTitles;
  const int64_t id = view ? view->currentId() : 0;
  if (id == 0) return;
  // The title is fixed before the call: a click in the grid meanwhile changes nothing.
  step(kForm, kProc, [&] { strFileName = view->fieldOf(id, QStringLiteral("FileName")).toString(); });
  lblBpmCalc->setText(kStandBy);
  lblTitle->setText(titleTextOf(id));
  setButton(QStringLiteral("Wait"), kRed);
  QCoreApplication::processEvents();
  const QString fileName = strFileName;
  notTagged_.clear();
  // The status says how it ended: the window stays ready for the next title.
  QString outcome = QStringLiteral("Bpm Calculation failed; the title keeps its Bpm.");
  if (const auto bpm = measure(fileName, kProc)) {
    // 0 is the library's "nothing measured": the title keeps what it had.
    if (*bpm > 0) {
      storeResult(id, fileName, *bpm, kProc);
      outcome = QStringLiteral("Bpm Calculation completed: ") + QLocale::c().toString(roundBpm(*bpm), 'f', 1) +
                QStringLiteral(" Bpm stored.");
    } else {
      outcome = kNoTempo;
    }
  }
  lblBpmCalc->setText(outcome);
  reportTempoNotWritten(notTagged_);
  setButton(QStringLiteral("OK"), kYellow);
  QCoreApplication::processEvents();
  if (discardWhenDone_) deleteLater();
}

void frmBpmCalc::subCalculateAllBpm() {
  constexpr const char* kProc = "subCalculateAllBpm";
  PublicVariables& p = pv();
  running_ = true;
  updateCloseButton();
  // Every title without a tempo, whatever the day-part box shows.
  p.TitleView.blnGenreView = kFalse;
  subOpenRSBindGrids(TitleQuery::when(QStringLiteral("Bpm = 0"), {}, QStringLiteral("Bpm,Artist,Song")),
                     DayPartRule::Ignore);
  QCoreApplication::processEvents();
  const auto view = p.rsTitles;
  const QVector<int64_t> ids = view ? view->ids() : QVector<int64_t>{};
  QStringList notFound, noTempo;
  notTagged_.clear();
  // The list follows the run while it still shows the run's titles.
  auto follow = [&](int position) {
    TitlesWindow* w = titlesWindow();
    if (w && p.rsTitles == view && w->shownTitles() == view.get()) w->moveToPosition(position);
  };

  if (ids.isEmpty()) {
    MsgBox(QStringLiteral("All titles already contain a valid Bpm."), vbInformation);
  } else {
    lblTitle->setText(titleTextOf(ids.first()));
    QCoreApplication::processEvents();
    follow(0);
    lblBpmCalc->setText(kStandBy);
    setButton(QStringLiteral("Cancel"), kRed);
    QCoreApplication::processEvents();
    for (int i = 0; i < ids.size(); ++i) {
      const int64_t id = ids[i];
      follow(i);
      if (blnCancelBatchMode != 0) break;
      QString fileName;
      if (!step(kForm, kProc, [&] { fileName = view->fieldOf(id, QStringLiteral("FileName")).toString(); })) continue;
      if (fileName.isEmpty()) continue;  // the title is gone from the catalogue
      lblTitle->setText(titleTextOf(id));
      QCoreApplication::processEvents();
      strFileName = fileName;
      if (!isRegularFile(fileName)) {
        // Logged; one notice at the end names them all, so an unattended run
        // does not stop at every missing file.
        logOnly(kProc, err::kFileNotFound, QStringLiteral("File not found, tempo not measured: ") + fileName);
        notFound << fileName;
        continue;
      }
      const auto bpm = measure(fileName, kProc);
      QCoreApplication::processEvents();
      if (bpm && *bpm > 0) {
        storeResult(id, fileName, *bpm, kProc);
      } else if (bpm) {
        logOnly(kProc, 0, QStringLiteral("No tempo found, nothing stored: ") + fileName);
        noTempo << fileName;
      }
      QCoreApplication::processEvents();
      // Without the library no title can be measured: the run ends here.
      if (!bpm && !pulsmetLoader().isLoaded()) blnCancelBatchMode = kTrue;
    }
  }

  p.TitleView.blnGenreView = kFalse;
  subOpenRSBindGrids(TitleQuery::all(QStringLiteral("Artist,Song")), DayPartRule::Ignore);
  lblBpmCalc->setText(blnCancelBatchMode != 0 ? QStringLiteral("Bpm Calculations were cancelled.")
                                              : QStringLiteral("Bpm Calculations completed."));
  lblTitle->clear();
  // One notice at the end names the titles that got no tempo.
  auto listed = [](const QStringList& files) {
    QString text;
    for (int i = 0; i < files.size() && i < 10; ++i) text += QStringLiteral("\r") + files[i];
    if (files.size() > 10) text += QStringLiteral("\r...");
    return text;
  };
  QString notice;
  if (!notFound.isEmpty())
    notice = QString::number(notFound.size()) +
             QStringLiteral(" title(s) were not measured because their audio file was not found:\r") + listed(notFound);
  if (!noTempo.isEmpty()) {
    if (!notice.isEmpty()) notice += QStringLiteral("\r\r");
    notice += QStringLiteral("No tempo found in ") + QString::number(noTempo.size()) +
              QStringLiteral(" title(s); they keep a tempo of 0:\r") + listed(noTempo);
  }
  if (!notice.isEmpty()) MsgBox(notice, vbInformation);
  reportTempoNotWritten(notTagged_);
  setButton(QStringLiteral("Exit"), kYellow);
  blnBatchMode = kFalse;
  blnCancelBatchMode = kFalse;
  running_ = false;
  updateCloseButton();
  QCoreApplication::processEvents();
  if (discardWhenDone_) deleteLater();
}

void frmBpmCalc::tmrMinimize_Timer() {
  TitlesWindow* w = titlesWindow();
  QWidget* m = w ? w->dialogParent() : nullptr;
  if (!m) return;
  if (m->isMinimized()) {
    if (!isMinimized()) showMinimized();
  } else if (isMinimized()) {
    showNormal();
  }
}

void frmBpmCalc::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // Form_Resize: on top of every window unless minimised. Toggling the hint
  // re-creates the native window, so only a real change touches it.
  const bool wantTop = !isMinimized();
  if (wantTop != bool(windowFlags() & Qt::WindowStaysOnTopHint)) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, wantTop);
    if (shown) wantTop ? show() : showMinimized();
  }
}

void frmBpmCalc::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void frmBpmCalc::Form_Unload(bool& Cancel) {
  if (blnBatchMode != 0) {
    // Before the run this starts it, during the run it asks for the cancel.
    // The run starts once the close request is over, so a later close box
    // press during the run reaches the window again.
    Cancel = true;
    if (cmdOK->text() == QStringLiteral("OK")) QTimer::singleShot(0, this, [this] { cmdOK_Click(); });
    else cmdOK_Click();
    return;
  }
  if (measuring_ || running_) {
    // A library call is under way; the window goes once it is back.
    Cancel = true;
    return;
  }
  step(kForm, "Form_Unload", [&] {
    saveSetting("System", "BpmScanLowValue", QString::number(spnBpmLow->value()));
    saveSetting("System", "BpmScanHighValue", QString::number(spnBpmHigh->value()));
    saveSetting("Forms", "BpmCalcTop", QString::number(pixelsToTwips(y())));
    saveSetting("Forms", "BpmCalcLeft", QString::number(pixelsToTwips(x())));
  });
  step(kForm, "Form_Unload", [&] {
    if (TitlesWindow* w = titlesWindow()) w->focusTitles();
  });
}

void frmBpmCalc::closeEvent(QCloseEvent* event) {
  bool cancel = false;
  Form_Unload(cancel);
  if (cancel) {
    event->ignore();
    return;
  }
  if (g_window == this) g_window = nullptr;
  event->accept();
}

// ---------------------------------------------------------------- module side

void subCalculateSingleBpm() {
  step("mdlProcedures", "subCalculateSingleBpm", [&] {
    if (!gridHasTitles()) {
      MsgBox(QStringLiteral("There is no title in the list: Calculate Single Bpm has nothing to measure."),
             vbInformation);
      return;
    }
    const PublicVariables& p = pv();
    if (deckStopped(p.Player[0]) && deckStopped(p.Player[1])) {
      frmBpmCalc* w = frmBpmCalc::load();
      if (!w) return;
      w->lblTitle->setText(currentTitleText());
      w->show();
      w->raise();
      QCoreApplication::processEvents();
    } else {
      MsgBox(QStringLiteral("You must stop all players before scanning a title's Bpm!"), vbInformation);
    }
  });
}

void subCalculateAllBpm() {
  step("mdlProcedures", "subCalculateAllBpm", [&] {
    if (!gridHasTitles()) {
      MsgBox(QStringLiteral("There is no title in the list: Calculate All Bpm has nothing to measure."),
             vbInformation);
      return;
    }
    const PublicVariables& p = pv();
    if (!(deckStopped(p.Player[0]) && deckStopped(p.Player[1]))) {
      MsgBox(QStringLiteral("You must stop all players before scanning a title's Bpm!"), vbInformation);
      return;
    }
    // A measurement under way is finished first; the question comes after it.
    if (frmBpmCalc* open = frmBpmCalc::loaded(); open && (open->measuring() || open->running())) {
      MsgBox(QStringLiteral("A Bpm calculation is running.\rCalculate All Bpm can start once it has finished."),
             vbInformation);
      open->raise();
      return;
    }
    if (MsgBox(QStringLiteral("This will calculate the Bpm for all titles that have a Bpm of ZERO.\r\rContinue?"),
               vbYesNo | vbQuestion | vbDefaultButton2) != vbYes)
      return;
    frmBpmCalc* loaded = frmBpmCalc::load();
    if (!loaded) return;
    frmBpmCalc& w = *loaded;
    w.blnBatchMode = kTrue;
    // A window left at "Exit" by an earlier run starts the new one with "OK".
    if (w.cmdOK->text() != QStringLiteral("Cancel")) {
      w.cmdOK->setText(QStringLiteral("OK"));
      w.cmdOK->setStyleSheet(QStringLiteral("background: rgb(255,255,0); color: black;"));
    }
    w.lblBpmCalc->setText(QStringLiteral("Click OK to calculate Bpm for all titles with a Bpm of ZERO"));
    // The grid's current title is not what the run measures first.
    if (!w.running()) w.lblTitle->clear();
    w.updateCloseButton();
    w.show();
    w.raise();
    QCoreApplication::processEvents();
  });
}
