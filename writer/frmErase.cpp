/*
 * Erases a rewritable disc, quickly or fully, on the writer handed to ShowErase. The writer's
 * signals drive the window: EraseStarted sets blnErasing and locks the buttons, EraseComplete
 * unlocks them and closes the window, and DeviceError unlocks them but leaves it open for another
 * try. While the flag is set, the window cannot be closed. Closing drops the hooks and the writer,
 * so ShowErase must run again before another erase.
 */
#include "writer/frmErase.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/prompts.h"
#include "writer/Globals.h"

using namespace tvd;

frmErase::frmErase(QWidget* parent) : QDialog(parent) {
  setObjectName("frmErase");
  setWindowTitle("Erase Re-Writable CD");
  auto* root = new QVBoxLayout(this);
  chkQuikErase = new QCheckBox("Perform Quick Erase", this);
  chkQuikErase->setChecked(true);
  root->addWidget(chkQuikErase);
  lblEraseMsg = new QLabel(
      "NOTE: If not performing a quick erase, it could take several minutes to completely erase the disc. This "
      "operation cannot be cancelled. A quick erase will erase the table of contents, but not the actual data.",
      this);
  lblEraseMsg->setWordWrap(true);
  root->addWidget(lblEraseMsg);
  lblStatus = new QLabel(this);
  root->addWidget(lblStatus);
  auto* buttons = new QHBoxLayout();
  cmdErase = new QPushButton("&Erase", this);
  cmdCancel = new QPushButton("&Cancel", this);
  buttons->addWidget(cmdErase);
  buttons->addWidget(cmdCancel);
  root->addLayout(buttons);
  connect(cmdErase, &QPushButton::clicked, this, [this] { cmdErase_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmErase::~frmErase() { release(); }

void frmErase::release() {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  mobjCDR = nullptr;
}

// The hooks and the starting state must be in place before exec, which does not return until the
// window closes.
void frmErase::ShowErase(tvd::burner::DiscWriter* objCDR, bool modal) {
  mobjCDR = objCDR;
  using W = tvd::burner::DiscWriter;
  // The lock is set here and not in cmdErase_Click, so a start that is turned down leaves nothing
  // to undo.
  connections_ << connect(objCDR, &W::EraseStarted, this, [this] {
    blnErasing = true;
    lblStatus->setText("Erasing Disc...Please Wait!!");
    cmdCancel->setEnabled(false);
    cmdErase->setEnabled(false);
  });
  connections_ << connect(objCDR, &W::EraseComplete, this, [this] {
    lblStatus->setText("Erase operation complete!!!");
    MsgBox("Erase Completed!!!", vbInformation, kAppTitle);
    cmdCancel->setEnabled(true);
    cmdErase->setEnabled(true);
    // Cleared before unloadDialog, which would otherwise return false and leave the window open.
    blnErasing = false;
    unloadDialog();
  });
  connections_ << connect(objCDR, &W::DeviceError, this, [this](int code, int extendedCode) {
    if (!blnErasing) return;  // only the erase started here
    // mobjCDR is still set here, because release cuts this connection before it clears the
    // pointer.
    MsgBox(Globals::fncWriteErrorText(*mobjCDR, code, extendedCode), vbCritical, kAppTitle);
    cmdCancel->setEnabled(true);
    cmdErase->setEnabled(true);
    blnErasing = false;
  });
  cmdCancel->setEnabled(true);
  cmdErase->setEnabled(true);
  blnErasing = false;
  if (modal) exec();
  else show();
}

// The drive is asked first, then the disc, so the message names the one that does not fit. These
// refusals and a failed start close the window.
void frmErase::cmdErase_Click() {
  if (!mobjCDR || blnErasing) return;
  if (!mobjCDR->HasCapability(7)) {
    MsgBox("Selected drive does not support Re-Writable discs.", vbInformation, kAppTitle);
    unloadDialog();
    return;
  }
  if (!mobjCDR->DiscRewritable()) {
    MsgBox("Disc is not a Re-Writable disc.", vbInformation, kAppTitle);
    unloadDialog();
    return;
  }
  if (!mobjCDR->EraseDisc(chkQuikErase->isChecked())) {
    MsgBox("Error Erasing Disc!!!", vbCritical, kAppTitle);
    unloadDialog();
  }
}

void frmErase::cmdCancel_Click() { unloadDialog(); }

// done ends the exec loop that ShowErase waits in. The result is Rejected even after a completed
// erase, so it does not tell a caller whether the disc was erased.
bool frmErase::unloadDialog() {
  if (blnErasing) return false;  // an erase cannot be cancelled
  release();
  unloaded = true;
  done(QDialog::Rejected);
  hide();
  return true;
}

void frmErase::closeEvent(QCloseEvent* event) {
  if (blnErasing) {
    event->ignore();
    return;
  }
  release();
  unloaded = true;
  QDialog::closeEvent(event);
}

// Escape comes here and takes the same path as Cancel, so the hooks are released too.
void frmErase::reject() {
  if (!blnErasing) unloadDialog();
}
