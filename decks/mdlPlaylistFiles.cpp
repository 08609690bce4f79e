// Saving the waitlist (or the current play list) to a playlist file and
// loading a playlist file into the waitlist, through the main window's file
// dialog.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTabWidget>

#include "decks/mdlWaitlist.h"
#include "decks/playlistfile.h"
#include "decks/waitlist.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

void prepareDialog(FileDialog& dlg) {
  dlg.DialogTitle = "Open a Playlist file";
  dlg.Filter = " (*.plf) |*.plf";
  dlg.CancelError = true;
  dlg.InitDir = Paths::playListsDir();
}

}  // namespace

void subSaveWaitlistToFile() {
  constexpr const char* proc = "subSaveWaitlistToFile";
  frmMain& m = frmMain::get();
  const int tab = m.tabDB->currentIndex();
  const QAbstractItemModel* playList = m.grdPlayList->model();
  // Only the waitlist and the current play list are saved, and only with titles.
  if (tab == 1 && waitlist().Rows() <= 1) return;
  if (tab == 2 && (!playList || playList->rowCount() < 1)) return;
  if (tab != 1 && tab != 2) return;
  step(kModule, proc, [&] { Paths::ensureDir(Paths::playListsDir()); });

  FileDialog& dlg = m.dlgFile;
  prepareDialog(dlg);
  for (;;) {
    dlg.FileName = defaultPlaylistName(appClock().now());
    try {
      dlg.ShowSave(&m);
    } catch (const AppError& e) {
      if (e.number() == FileDialog::kCancelError) return;
      reportError(kModule, proc, e.number(), e.description());
      return;
    }
    QCoreApplication::processEvents();
    if (dlg.FileName.isEmpty()) return;
    const QString path = playlistFileName(dlg.FileName);
    if (QFileInfo::exists(path) &&
        MsgBox(path + " already exists!  Overwrite?", vbYesNo | vbQuestion, kCaption) == vbNo)
      continue;
    try {
      QVector<WaitlistRow> rows;
      if (tab == 1) {
        const WaitlistRows& wl = waitlist();
        for (int r = 1; r < wl.Rows(); ++r) rows << wl.at(r);
      } else {
        rows = playListRows(*playList, cnDatabase());
      }
      writePlaylistFile(path, rows);
    } catch (const AppError& e) {
      if (e.number() == err::kBadFileName) {
        MsgBox("Invalid filename entered!", vbCritical, kCaption);
        continue;
      }
      // A file that was not written is never reported as saved.
      reportError(kModule, proc, e.number(), e.description());
      return;
    }
    MsgBox("Playlist saved as: \r\r" + path, vbInformation, kCaption);
    return;
  }
}

void subLoadWaitlistFromFile() {
  constexpr const char* proc = "subLoadWaitlistFromFile";
  frmMain& m = frmMain::get();
  step(kModule, proc, [&] { Paths::ensureDir(Paths::playListsDir()); });
  FileDialog& dlg = m.dlgFile;
  prepareDialog(dlg);
  for (;;) {
    dlg.FileName.clear();
    try {
      dlg.ShowOpen(&m);
    } catch (const AppError& e) {
      if (e.number() == FileDialog::kCancelError) return;
      reportError(kModule, proc, e.number(), e.description());
      return;
    }
    QCoreApplication::processEvents();
    const QString path = dlg.FileName;
    if (path.isEmpty()) return;
    if (!QFileInfo::exists(path)) {
      MsgBox("The selected playlist file does not exist!", vbCritical, kCaption);
      continue;
    }
    if (QFileInfo(path).suffix().toUpper() != "PLF") {
      MsgBox("This is not a valid playlist file!", vbCritical, kCaption);
      continue;
    }
    PlaylistRead read;
    try {
      read = readPlaylistFile(path);
      resolvePlaylistIds(cnDatabase(), read.rows);
    } catch (const AppError& e) {
      if (e.number() == err::kBadFileName) {
        MsgBox("Invalid filename entered!", vbCritical, kCaption);
        continue;
      }
      if (e.number() == err::kFileNotFound) {  // gone since the dialog closed
        MsgBox("The selected playlist file does not exist!", vbCritical, kCaption);
        continue;
      }
      reportError(kModule, proc, e.number(), e.description());
      return;
    }
    if (read.status == PlaylistRead::NotValid) {
      MsgBox("This is not a valid playlist file!", vbCritical, kCaption);
      continue;
    }
    // Loading appends: the titles already queued stay in front.
    WaitlistRows& wl = waitlist();
    for (const WaitlistRow& row : read.rows) {
      wl.AddRow(row);
      wl.setRow(1);
    }
    if (read.status == PlaylistRead::InvalidEntry)
      MsgBox("An invalid entry has been detected in this playlist file!", vbCritical, kCaption);
    return;
  }
}
