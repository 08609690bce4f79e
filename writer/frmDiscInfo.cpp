/*
 * Shows the session, space and status figures of the disc in a recorder and can close its open
 * session or the whole disc. ShowDiscInfo has to come first, because it stores the writer and
 * hooks its signals; without that pointer, reading and closing return at once. A close begins in
 * closeWith and ends in the OperationComplete or DeviceError handler, with blnClosing set in
 * between. While that flag is set, OK, Escape and the window's close button are all refused.
 */
#include "writer/frmDiscInfo.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/prompts.h"

using namespace tvd;

frmDiscInfo::frmDiscInfo(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDiscInfo");
  setWindowTitle("Disc Info");
  // With this set, closing deletes the dialog, so it must live on the heap unless the attribute is
  // cleared first. unloadDialog handles both cases.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* root = new QVBoxLayout(this);
  auto* fraInfo = new QGroupBox(this);
  auto* grid = new QGridLayout(fraInfo);
  auto value = [&](int row, const char* caption) {
    grid->addWidget(new QLabel(caption, fraInfo), row, 0);
    auto* l = new QLabel("N/A", fraInfo);
    grid->addWidget(l, row, 1);
    return l;
  };
  lblValueSessions = value(0, "Number of Sessions:");
  lblValueFreeSpaceBlocks = value(1, "Free Space Blocks:");
  lblValueDiscStatus = value(2, "Disc Status:");
  lblValueDiscType = value(3, "Disc Type:");
  lblValueLastSessionStatus = value(4, "Last Session Status:");
  root->addWidget(fraInfo);
  lblStatus = new QLabel(this);
  root->addWidget(lblStatus);
  auto* buttons = new QHBoxLayout();
  cmdCloseDisc = new QPushButton("Close Disc", this);
  cmdCloseSession = new QPushButton("Close Session", this);
  cmdOK = new QPushButton("OK", this);
  for (QPushButton* b : {cmdCloseDisc, cmdCloseSession, cmdOK}) buttons->addWidget(b);
  root->addLayout(buttons);
  connect(cmdCloseDisc, &QPushButton::clicked, this, [this] { cmdCloseDisc_Click(); });
  connect(cmdCloseSession, &QPushButton::clicked, this, [this] { cmdCloseSession_Click(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

frmDiscInfo::~frmDiscInfo() { release(); }

// Can run more than once, as on unload and again in the destructor: the later pass finds an empty
// list. The writer is only forgotten, not deleted, as the dialog does not own it.
void frmDiscInfo::release() {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  mobjCDR = nullptr;
}

void frmDiscInfo::ShowDiscInfo(tvd::burner::DiscWriter* objCDR, QWidget* frmParent) {
  mobjCDR = objCDR;
  using W = tvd::burner::DiscWriter;
  // The writer sends the same signals for work begun elsewhere, so each handler checks blnClosing
  // and reacts only to a close started in this dialog.
  connections_ << connect(objCDR, &W::ClosingSession, this, [this] {
    if (blnClosing) lblStatus->setText("...Closing Session/Disc...");
  });
  connections_ << connect(objCDR, &W::OperationComplete, this, [this] {
    if (!blnClosing) return;
    lblStatus->setText("Closing Successful!!");
    // Reads the disc again so the figures show the result of the close. This also clears
    // blnClosing and sets the close buttons anew.
    subShowDiscStatus();
    MsgBox("Session/Disc Closed Successful!", vbInformation, kAppTitle);
    blnClosing = false;
    cmdOK->setEnabled(true);
  });
  connections_ << connect(objCDR, &W::DeviceError, this, [this](int, int extendedCode) {
    if (!blnClosing) return;
    MsgBox("Error closing Session/Disc #" + QString::number(extendedCode), vbCritical, kAppTitle);
    // Must be cleared before unloadDialog, which refuses to go while a close is under way.
    blnClosing = false;
    unloadDialog();
  });
  if (!mobjCDR->MediaReady()) {
    MsgBox("No Media Loaded...Cannot Get Disc Info!", vbInformation, kAppTitle);
    unloadDialog();
    return;
  }
  // The form of setParent without flags would turn the dialog into a child widget inside the
  // parent. Changing the parent also hides it, so show comes after.
  if (frmParent && parentWidget() != frmParent) setParent(frmParent, windowFlags());
  show();
  subShowDiscStatus();
}

// Both close buttons start disabled and come back only for last session status 1: a 1 shows
// "Incomplete Session" and enables them, a 3 shows "Closed Session" and leaves them off. A code
// with no case keeps the label's earlier text, at first "N/A".
void frmDiscInfo::subShowDiscStatus() {
  cmdCloseDisc->setEnabled(false);
  cmdCloseSession->setEnabled(false);
  blnClosing = false;
  if (!mobjCDR) return;
  lblValueSessions->setText(QString::number(mobjCDR->SessionCount()));
  lblValueFreeSpaceBlocks->setText(QString::number(mobjCDR->FreeBlocks(1)));
  switch (mobjCDR->DiscStatus()) {
    case 0: lblValueDiscStatus->setText("Empty Disc"); break;
    case 1: lblValueDiscStatus->setText("Disc Open"); break;
    case 2: lblValueDiscStatus->setText("Disc is Closed"); break;
    case 3: lblValueDiscStatus->setText("Unknown"); break;
    default: break;
  }
  switch (mobjCDR->DiscType()) {
    case 0: lblValueDiscType->setText("CD-DA/CD-ROM"); break;
    case 16: lblValueDiscType->setText("CDI"); break;
    case 32: lblValueDiscType->setText("CD-ROM XA"); break;
    case 255: lblValueDiscType->setText("Unknown"); break;
    default: break;
  }
  switch (mobjCDR->LastSessionStatus()) {
    case 0: lblValueLastSessionStatus->setText("Empty Session"); break;
    case 1:
      lblValueLastSessionStatus->setText("Incomplete Session");
      cmdCloseDisc->setEnabled(true);
      cmdCloseSession->setEnabled(true);
      break;
    case 2: lblValueLastSessionStatus->setText("Unknown"); break;
    case 3: lblValueLastSessionStatus->setText("Closed Session"); break;
    default: break;
  }
}

// The flag and buttons are set before CloseSession, so a signal sent during the call already
// counts as belonging to this close. If the call returns false the state is undone and the user
// can try again; otherwise the handlers finish the job.
void frmDiscInfo::closeWith(bool closeDisc) {
  if (!mobjCDR) return;
  blnClosing = true;
  cmdOK->setEnabled(false);
  cmdCloseDisc->setEnabled(false);
  cmdCloseSession->setEnabled(false);
  if (!mobjCDR->CloseSession(closeDisc)) {
    MsgBox(closeDisc ? "Error attempting to Close Disc!" : "Error attempting to Close Session!", vbCritical, kAppTitle);
    blnClosing = false;
    cmdOK->setEnabled(true);
    cmdCloseDisc->setEnabled(true);
    cmdCloseSession->setEnabled(true);
  }
}

void frmDiscInfo::cmdCloseSession_Click() { closeWith(false); }
void frmDiscInfo::cmdCloseDisc_Click() { closeWith(true); }
void frmDiscInfo::cmdOK_Click() { unloadDialog(); }

// Deletion is deferred because this can be called from a handler of the dialog's own button or of
// the writer, which must return first.
bool frmDiscInfo::unloadDialog() {
  if (blnClosing) return false;
  release();
  unloaded = true;
  if (testAttribute(Qt::WA_DeleteOnClose)) {
    hide();
    deleteLater();
  } else {
    hide();
  }
  return true;
}

void frmDiscInfo::closeEvent(QCloseEvent* event) {
  if (blnClosing) {
    event->ignore();
    return;
  }
  release();
  unloaded = true;
  QDialog::closeEvent(event);
}

// Escape arrives here. The base version would hide the dialog with its signal hooks still in
// place.
void frmDiscInfo::reject() {
  if (!blnClosing) unloadDialog();
}
