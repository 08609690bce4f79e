/*
 * Shows one extraction run in a modal window and turns its two buttons into calls on the run.
 * ShowExtract builds the window, blocks in exec() and reports whether the run went through. The
 * constructor reads the ripper's options into an ExtractionRun and connects its signals to the
 * list, labels and bars. Both buttons can close the window, and closing passes through done(),
 * which tells the run to unload before the dialog goes.
 */
#include "ripper/frmExtract.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "ripper/frmCDRipper.h"

using namespace tvd::ripper;

namespace {
// Set by the constructor and cleared by the destructor, so loaded() is null when no window exists.
frmExtract* g_extract = nullptr;
}

frmExtract* frmExtract::loaded() { return g_extract; }

frmExtract::frmExtract(frmCDRipper* ripper) : QDialog(ripper), ripper_(ripper) {
  g_extract = this;
  setObjectName("frmExtract");
  setWindowTitle(" Extract Audio");
  auto* lay = new QVBoxLayout(this);
  lblExtractStatus = new QLabel("Status:", this);
  lstStatus = new QListWidget(this);
  lblTrackProgress = new QLabel("Track Extraction Progress:", this);
  prgTrack = new QProgressBar(this);
  prgTrack->setRange(0, 100);
  lblTotalProgress = new QLabel("Total Progress:", this);
  prgTotal = new QProgressBar(this);
  lay->addWidget(lblExtractStatus);
  lay->addWidget(lstStatus, 1);
  lay->addWidget(lblTrackProgress);
  lay->addWidget(prgTrack);
  lay->addWidget(lblTotalProgress);
  lay->addWidget(prgTotal);
  auto* buttons = new QHBoxLayout();
  cmdGo = new QPushButton("&Start", this);
  cmdCancel = new QPushButton("&Cancel", this);
  cmdGo->setAutoDefault(false);
  cmdCancel->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(cmdGo);
  buttons->addWidget(cmdCancel);
  buttons->addStretch(1);
  lay->addLayout(buttons);
  sbrTime = new QStatusBar(this);
  sbrPanel1 = new QLabel(sbrTime);
  sbrPanel2 = new QLabel(sbrTime);
  sbrTime->addWidget(sbrPanel1, 2);
  sbrTime->addWidget(sbrPanel2, 1);
  lay->addWidget(sbrTime);
  resize(520, 420);
  // move() takes the top left corner, hence the subtraction: on a 1920x1080 screen the centre
  // (959, 539) less (259, 209) for a 520x420 window gives (700, 330).
  if (QScreen* s = QApplication::primaryScreen()) move(s->geometry().center() - rect().center());

  RipOptions o;
  o.wave = ripper_->core.blnRipToWave;
  o.beginWithNumber = ripper_->core.m_bFileBeginWithNumber;
  o.createID3Tag = ripper_->core.m_bCreateID3Tag;
  const int rate = ripper_->cboEncoders->currentText().toInt();
  // toInt gives 0 for text that is not a number, so an empty or non-numeric choice falls back to
  // 192.
  o.bitRate = rate > 0 ? rate : 192;
  o.device = ripper_->core.drive().drive().device;
  run_ = std::make_unique<ExtractionRun>(ripper_->core.tracks, o, ripper_->ID3Tag);
  ExtractionRun* r = run_.get();
  connect(r, &ExtractionRun::statusLine, this, [this](const QString& l) {
    lstStatus->addItem(l);
    lstStatus->setCurrentRow(lstStatus->count() - 1);
  });
  connect(r, &ExtractionRun::clearStatus, lstStatus, &QListWidget::clear);
  connect(r, &ExtractionRun::panel1, sbrPanel1, &QLabel::setText);
  connect(r, &ExtractionRun::panel2, sbrPanel2, &QLabel::setText);
  connect(r, &ExtractionRun::trackProgress, prgTrack, &QProgressBar::setValue);
  connect(r, &ExtractionRun::totalProgress, this, [this](int v, int max) {
    // A range of 0 to 0 would turn the bar into a moving busy display, so the maximum is at least
    // 1.
    prgTotal->setRange(0, std::max(1, max));
    prgTotal->setValue(v);
  });
  connect(r, &ExtractionRun::busy, this, [this](bool on) {
    cmdGo->setEnabled(!on);
    // Override cursors stack up, so each one set needs one restore; done() does it when the window
    // closes during a run.
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  });
  connect(r, &ExtractionRun::rowActivated, this, [this](int row) {
    const TrackRow* t = ripper_->core.tracks.row(row);
    if (!t) return;
    ripper_->sbrPanel[1]->setText("Track: " + twoDigits(row) + QString(10, ' '));
    ripper_->sbrPanel[2]->setText("Time: " + t->length);
    ripper_->sbrPanel[3]->setText(t->artist + " - " + t->title);
    ripper_->selectRow(row);
  });
  connect(r, &ExtractionRun::runFinished, this, [this] {
    cmdGo->setEnabled(true);
    cmdGo->hide();
    cmdCancel->setText("Exit");
  });
  connect(r, &ExtractionRun::cancelledDuringRun, this, [this] { cmdGo->show(); });
  connect(cmdGo, &QPushButton::clicked, this, [this] { cmdGo_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmExtract::~frmExtract() {
  // The run goes first, while the widgets its signals write to still exist.
  run_.reset();
  if (g_extract == this) g_extract = nullptr;
}

bool frmExtract::ShowExtract(frmCDRipper* objRipper) {
  frmExtract w(objRipper);
  w.lstStatus->clear();
  w.sbrPanel1->clear();
  w.prgTrack->setValue(0);
  w.prgTotal->setValue(0);
  w.cmdGo->setEnabled(true);
  w.exec();
  // Read while w still owns the run. Closing the window without a finished run gives false.
  return w.run_->finished() && !w.run_->m_RippingCancelled;
}

void frmExtract::cmdGo_Click() {
  if (!run_->cmdGo_Click()) close();
}

void frmExtract::cmdCancel_Click() {
  if (run_->cmdCancel_Click()) close();
}

void frmExtract::done(int r) {
  // Closing during a run aborts it; the job drops the unfinished file.
  const bool wasRunning = run_->ExtractRunning;
  // close() leads here as well, through QDialog's reject(). The running state is taken before this
  // call, so a change made by the unloading cannot hide that the cursor must be restored.
  run_->formUnload();
  if (wasRunning) {
    QApplication::restoreOverrideCursor();
    run_->ExtractRunning = false;
  }
  lstStatus->clear();
  QDialog::done(r);
}
