// Saving the waitlist (or the current play list) to a playlist file and
// loading a playlist file into the waitlist, through the window's file
// dialog.
#include <QCoreApplication>
#include <QFileInfo>
#include <QAbstractItemModel>

#include "decks/deckview.h"
#include "decks/mdlWaitlist.h"
#include "decks/playlistfile.h"
#include "decks/waitlist.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

// Both directions share this question; fileName is left to the caller, and only the save fills it
// in.
DeckView::FileQuestion playlistQuestion(bool save) {
  DeckView::FileQuestion q;
  // The save dialog says it saves.
  q.title = save ? "Save a Playlist file" : "Open a Playlist file";
  q.filter = " (*.plf) |*.plf";
  q.initDir = Paths::playListsDir();
  q.save = save;
  return q;
}

}  // namespace

// Asks until a file is written, the dialog is cancelled or gives no name, or an error other than a
// bad file name ends it. The tab is read once, before the dialog, so that reading decides which
// list is saved.
void subSaveWaitlistToFile() {
  constexpr const char* proc = "subSaveWaitlistToFile";
  DeckView& view = deckViewOrNone();
  const int tab = view.shownTab();
  const QAbstractItemModel* playList = view.playListRows();
  // Only the waitlist and the current play list are saved, and only with titles.
  if (tab == 1 && waitlist().Rows() <= 1) return;
  // A view without a play list model counts as an empty list, so past this line playList is not
  // null on tab 2.
  if (tab == 2 && (!playList || playList->rowCount() < 1)) return;
  if (tab != 1 && tab != 2) return;
  // The result is not looked at: the dialog still opens when the folder could not be made.
  step(kModule, proc, [&] { Paths::ensureDir(Paths::playListsDir()); });

  DeckView::FileQuestion question = playlistQuestion(true);
  for (;;) {
    // Built anew on each round, so after a refused name the dialog offers a default from the
    // current time.
    question.fileName = defaultPlaylistName(appClock().now());
    QString chosen;
    try {
      chosen = view.askFile(question);
    } catch (const AppError& e) {
      if (e.number() == DeckView::kFileCancelled) return;
      reportError(kModule, proc, e.number(), e.description());
      return;
    }
    QCoreApplication::processEvents();
    if (chosen.isEmpty()) return;
    const QString path = playlistFileName(chosen);
    // The check uses the name playlistFileName returned, which is the one written below, not the
    // raw answer of the dialog. Answering No brings the dialog back.
    if (QFileInfo::exists(path) &&
        MsgBox(path + " already exists!  Overwrite?", vbYesNo | vbQuestion, kCaption) == vbNo)
      continue;
    try {
      QVector<WaitlistRow> rows;
      if (tab == 1) {
        const WaitlistRows& wl = waitlist();
        // Row 0 is not a title, which is why Rows() of 1 counted as empty above; with Rows() of 4,
        // rows 1 to 3 are saved.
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

// Reads and checks the chosen file before it touches the waitlist, so a refused file leaves the
// queue as it was. A wrong choice brings the dialog back; cancelling or any other error ends the
// procedure.
void subLoadWaitlistFromFile() {
  constexpr const char* proc = "subLoadWaitlistFromFile";
  DeckView& view = deckViewOrNone();
  step(kModule, proc, [&] { Paths::ensureDir(Paths::playListsDir()); });
  const DeckView::FileQuestion question = playlistQuestion(false);
  for (;;) {
    QString path;
    try {
      path = view.askFile(question);
    } catch (const AppError& e) {
      if (e.number() == DeckView::kFileCancelled) return;
      reportError(kModule, proc, e.number(), e.description());
      return;
    }
    QCoreApplication::processEvents();
    if (path.isEmpty()) return;
    if (!QFileInfo::exists(path)) {
      MsgBox("The selected playlist file does not exist!", vbCritical, kCaption);
      continue;
    }
    // Only the part after the last dot counts, in upper or lower case: mix.old.plf passes,
    // mix.plf.txt does not.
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
    // setRow(1) runs after each added title, so a file that yields no rows leaves the current row
    // alone.
    for (const WaitlistRow& row : read.rows) {
      wl.AddRow(row);
      wl.setRow(1);
    }
    // The rows that were read are already in the waitlist when this message appears; an invalid
    // entry does not take them back.
    if (read.status == PlaylistRead::InvalidEntry)
      MsgBox("An invalid entry has been detected in this playlist file!", vbCritical, kCaption);
    return;
  }
}
