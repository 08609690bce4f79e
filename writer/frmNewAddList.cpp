/*
 * Lists the titles added since a chosen date in a file, then writes them to disc through one
 * frmCDWriter window per disc. Form_Load presets the date and returns false when there is nothing
 * to offer. Start builds a new BackupRun, writes the listing and lends the run to each window
 * through the static frmCDWriter::backupRun. When a window closes, its blnDiscWritten decides
 * whether the run moves on or offers the same titles again.
 */
#include "writer/frmNewAddList.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/apperror.h"
#include "platform/prompts.h"
#include "writer/frmCDWriter.h"

using namespace tvd;

namespace {
const char* const kForm = "frmNewAddList";
}

// A replacement must also return only when the window is finished, because the caller reads
// blnDiscWritten straight afterwards.
std::function<void(frmCDWriter&)> frmNewAddList::showWriter = [](frmCDWriter& w) { w.exec(); };
std::function<void(const QString&)> frmNewAddList::openListing = [](const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

frmNewAddList::frmNewAddList(QWidget* parent) : QDialog(parent) {
  setObjectName("frmNewAddList");
  setWindowTitle(" Write Update/Backup CD's");
  auto* root = new QVBoxLayout(this);
  lblStartDate = new QLabel("Enter Start Date For Newly Added Titles:", this);
  dtpStartDate = new QDateEdit(this);
  dtpStartDate->setCalendarPopup(true);
  dtpStartDate->setDisplayFormat("M/d/yyyy");
  lblInfo = new QLabel("(Only Titles Added Since The Date Selected Above Will Be Written To CD)", this);
  btnStart = new QPushButton("Start", this);
  prgStatus = new QProgressBar(this);
  prgStatus->setValue(0);
  for (QWidget* w : std::initializer_list<QWidget*>{lblStartDate, dtpStartDate, lblInfo, btnStart, prgStatus})
    root->addWidget(w);
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStart_Click(); });
}

bool frmNewAddList::Form_Load() {
  QDate newest;
  const bool ok = step(kForm, "Form_Load", [&] { newest = writer::newestTitleDate(); });
  if (!ok) return false;
  if (!newest.isValid()) {
    MsgBox("No titles are currently on file in this database!", vbCritical, kCaption);
    return false;
  }
  dtpStartDate->setDate(newest);
  return true;
}

void frmNewAddList::btnStart_Click() { subCreateNewAddReport(); }

void frmNewAddList::subCreateNewAddReport() {
  const char* proc = "subCreateNewAddReport";
  const QDate start = dtpStartDate->date();
  // The run is a member, so it is replaced here to keep discs and a cancel from an earlier start
  // out of this one.
  run = writer::BackupRun();
  run.dtmStartDate = start;
  if (!step(kForm, proc, [&] { run.rsTemp = writer::titlesAddedSince(start); })) return;
  const QString dateText = start.toString("M/d/yyyy");
  if (run.rsTemp.isEmpty()) {
    MsgBox("No Titles have been added since " + dateText + ".", vbInformation, kCaption);
    return;
  }
  strListingPath = writer::newAddListingPath(start);
  // One step per title: 40 titles give a range up to 40. processEvents in the callback lets the
  // bar repaint while the listing is being written.
  prgStatus->setMaximum(static_cast<int>(run.rsTemp.size()));
  prgStatus->setValue(0);
  QString error;
  const bool written = run.writeListing(strListingPath, &error, [this](int position) {
    prgStatus->setValue(position);
    QCoreApplication::processEvents();
  });
  if (!written) {
    // Without its listing the run does not start: nothing is half done.
    reportError(kForm, proc, err::kPermissionDenied, "Cannot write " + strListingPath + ": " + error);
    prgStatus->setValue(0);
    return;
  }
  if (MsgBox("View new add listing?", vbYesNo | vbInformation, kCaption) == vbYes) openListing(strListingPath);
  MsgBox(QString::number(run.dblDiscs) + " discs will be required.", vbInformation, kCaption);

  // Nothing to write: no disc is opened.
  if (run.dblDiscs > 0) {
    run.startDiscs();
    frmCDWriter::blnBackupDatabaseOnly = false;
    frmCDWriter::backupRun = &run;
    // Ends when the run has no titles left or the user cancels at the prompt.
    while (!run.atEnd() && !run.blnCancelCDWrite) {
      bool discWritten = false;
      {
        // The inner block destroys this window before the next disc is asked for, so its result is
        // copied out first.
        frmCDWriter writer(this);  // its load fills the disc from the run
        showWriter(writer);
        discWritten = writer.blnDiscWritten;
      }
      if (discWritten) {
        run.discWritten();
      } else if (run.titlesOnDisc() > 0) {
        // A disc closed without writing is offered again with the same titles.
        run.discNotWritten();
      }
      // Without this check, the last disc would be followed by a request for another.
      if (run.atEnd()) break;
      if (MsgBox("Insert disc #" + QString::number(run.intCurrentDisk) + ", or click CANCEL to quit",
                 vbOKCancel | vbInformation, kCaption) == vbCancel) {
        run.blnCancelCDWrite = true;
      }
    }
    // The run belongs to this dialog, so the shared pointer must not outlast the loop. The listing
    // is then completed after a cancelled run as well as a finished one.
    frmCDWriter::backupRun = nullptr;
    run.appendNotBackedUp(strListingPath);
  }
  prgStatus->setValue(0);
  QCoreApplication::processEvents();
}
