/*
 * Asks for the scan time in a modal dialog and then hands the titles list's current title to the
 * cue point utility. The button's handler writes the time to the public variables before it
 * accepts, so it is in place when showModal starts the scan. The dialog stands in g_open from
 * constructor to destructor.
 */
#include "decks/frmCuePointTime.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "catalogue/titlerowsview.h"
#include "decks/mdlCuePointUtility.h"
#include "startup/mdlPublic.h"

namespace {
frmCuePointTime* g_open = nullptr;
}

frmCuePointTime::frmCuePointTime(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCuePointTime");
  setWindowTitle(" Set CuePoint Scan Time");
  auto* lay = new QVBoxLayout(this);
  lblCuePointScanTime = new QLabel("AutoPlay CuePoint Scan Time (Seconds)", this);
  spnCuePointScanTime = new QSpinBox(this);
  // The box keeps typed values in this range, so the stored time lies between 10000 and 30000 ms.
  spnCuePointScanTime->setRange(10, 30);
  spnCuePointScanTime->setSingleStep(1);
  spnCuePointScanTime->setValue(15);
  spnCuePointScanTime->setStyleSheet("QSpinBox { background: black; color: lime; font: bold 16pt monospace; }");
  cmdOK = new QPushButton("Scan CuePoint(s) Now", this);
  lay->addWidget(lblCuePointScanTime);
  lay->addWidget(spnCuePointScanTime);
  lay->addWidget(cmdOK);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  g_open = this;
}

frmCuePointTime::~frmCuePointTime() {
  if (g_open == this) g_open = nullptr;
}

frmCuePointTime* frmCuePointTime::loaded() { return g_open; }

void frmCuePointTime::cmdOK_Click() {
  // Kept for the rest of the run, not stored.
  pv().lngCuePointScanTime = spnCuePointScanTime->value() * 1000;
  accept();
}

void frmCuePointTime::showModal(QWidget* parent) {
  QString fileName;
  {
    frmCuePointTime dlg(parent);
    // Esc and the close box reject the dialog: the stored time stays as it was.
    if (dlg.exec() != QDialog::Accepted) return;
    // The title is the one current when the button was clicked.
    const auto& view = pv().rsTitles;
    if (view && !view->eof()) fileName = view->field("FileName").toString();
  }
  // The dialog is gone before the scan starts.
  if (!fileName.isEmpty()) subStartCuePointUtility(fileName, false);
}
