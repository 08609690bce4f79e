#pragma once
// The main window's tool buttons that open outside programs (help, the
// loudness normaliser's own interface), the catalogue's compaction at exit
// and the genre tab's command buttons.
#include <QString>
#include <functional>

class QUrl;

namespace tvd {

// The help file shipped with the program (read-only data folder).
QString helpFile();
// The normaliser's own interface, looked up on the PATH.
QString normalizerGuiProgram();
// What the normaliser button says when the normalizer, or its window, is missing.
QString normalizerMissingText();
QString normalizerWindowMissingText();

// Tool button 2: opens the help file with the desktop's viewer, without
// waiting. False when the button ends early (utility on, busy).
bool helpToolButton();
// Tool button 10: runs the normaliser's interface and waits until it ends.
// False when the button ends early.
bool normalizerToolButton();

// How documents are opened with the desktop's viewer; tests replace it.
using DocumentOpener = std::function<bool(const QUrl&)>;
void setDocumentOpener(DocumentOpener opener);

// The exit's compaction of the catalogue, with the exit's error handling: a
// catalogue held locked by another program is reported and left untouched,
// a file that cannot be found or written is passed over, anything else goes
// to the error trap. True when it said the disk is full.
bool compactCatalogueAtExit(const QString& path);

// The exit's last write: the running flag cleared. A full disk that refuses
// it is said, unless the exit said the full disk already.
void clearRunningFlagAtExit(bool diskFullSaid);

}  // namespace tvd

class frmMain;
namespace tvd {
// Connects the genre tab's command buttons (cmdGenre_0 to _4 and _7) to
// cmdGenre_Click, making them first where the window has none.
void wireGenreButtons(frmMain& m);
}  // namespace tvd
