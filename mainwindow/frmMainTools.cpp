// Tool buttons that open outside programs, the hover colours of the tool
// buttons, the genre tab's command buttons and the catalogue's compaction at
// exit.
#include "mainwindow/frmMainTools.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QGridLayout>
#include <QListWidget>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <cstring>

#include "catalogue/frmImportAudio.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlNormalize.h"
#include "catalogue/mdlTitleViews.h"
#include "decks/mdlWaitlist.h"
#include "mainwindow/deckwidgets.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainLayout.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/noticelog.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"
#include "startup/mdlWaitForProcessToEnd.h"

namespace tvd {

namespace {
DocumentOpener g_opener;
}

QString helpFile() { return Paths::join(Paths::join(Paths::shareDir(), "help"), "index.html"); }

QString normalizerGuiProgram() { return QStringLiteral("easymp3gain"); }

// The button names the programs it looks for here, and the command that
// normalizes without the window.
QString normalizerMissingText() {
  return "Cannot find " + normalizerProgram() +
         ", the loudness normalizer that this button and the command list's \"Normalize Audio Files\" use: it is "
         "not installed.\r\rInstall the package \"" + normalizerProgram() + "\", then try again.";
}

QString normalizerWindowMissingText() {
  return "Cannot find " + normalizerGuiProgram() + ", the normalizer's own window that this button opens: it is not "
         "installed.\r\r" + normalizerProgram() + " is installed: double-click \"Normalize Audio Files\" in the "
         "command list to normalize every title not yet normalized, or right-click selected titles and choose "
         "\"Normalize Highlighted Audio File(s)\".";
}

void setDocumentOpener(DocumentOpener opener) { g_opener = std::move(opener); }

bool helpToolButton() {
  PublicVariables& p = pv();
  if (p.blnCuePointUtilityOn || p.blnBusy) return false;
  const QString file = helpFile();
  // The guide opens in the desktop's viewer; when it is missing, or nothing
  // can show it, the user is told where it should be.
  if (!QFileInfo(file).isFile()) {
    MsgBox("The user's guide is not installed.\rIt belongs at " + file, vbInformation, kCaption);
    return true;
  }
  const QUrl url = QUrl::fromLocalFile(file);
  const bool opened = g_opener ? g_opener(url) : QDesktopServices::openUrl(url);
  if (!opened)
    MsgBox("No program could open the user's guide.\rOpen it in a web browser: " + file, vbInformation, kCaption);
  return true;
}

bool normalizerToolButton() {
  PublicVariables& p = pv();
  if (p.blnCuePointUtilityOn || p.blnBusy) return false;
  if (fncIsSystemPlaying()) {
    MsgBox("You must stop all players before normalizing audio files!", vbInformation, kCaption);
    return false;
  }
  if (!normalizerAvailable()) {
    MsgBox(normalizerMissingText(), vbCritical, kCaption);
  } else {
    const QString gui = QStandardPaths::findExecutable(normalizerGuiProgram());
    if (gui.isEmpty()) MsgBox(normalizerWindowMissingText(), vbInformation, kCaption);
    // The catalogue is not updated afterwards: the interface works on files.
    else fncShellAndWait(gui);
  }
  return true;
}

bool compactCatalogueAtExit(const QString& path) {
  // The start-up's copy, if it still runs, stops here: the exit does not wait for it.
  stopBackgroundMDBBackup();
  try {
    if (!QFileInfo(path).isFile()) throw AppError(err::kFileNotFound, "File not found: " + path);
    // A catalogue that cannot be written is never replaced.
    if (!catalogueWriteProblem(path).isEmpty()) throw AppError(err::kPermissionDenied, "Permission denied: " + path);
    // Compacting rewrites the whole file: only worth it when much of it is
    // free. A damaged catalogue is never rewritten.
    if (catalogueDamageNoted() || !compactionDue(path)) return false;
    // A plain copy of the catalogue as it was, beside the program's data;
    // never over the catalogue itself.
    const QString copy = Paths::join(Paths::dataDir(), QFileInfo(path).fileName());
    if (QFileInfo(copy).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
      // The last such copy stays until the new one is whole.
      const QString partial = copy + ".new";
      QFile::remove(partial);
      // One rename puts it in place: there is never a moment without a copy.
      if (QFile::copy(path, partial)) {
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copy).constData()) != 0)
          QFile::remove(partial);
      } else {
        QFile::remove(partial);
      }
    }
    // Held for the whole compaction: another program's open write
    // transaction refuses it (after the busy wait), and no other program can
    // start one before the compacted copy is in place, so nothing it writes
    // is lost with the old file.
    Database holder;
    holder.open(path);
    holder.execScript(QStringLiteral("BEGIN IMMEDIATE"));
    compactDatabaseFile(path);
    holder.execScript(QStringLiteral("ROLLBACK"));
  } catch (const AppError& e) {
    switch (e.number()) {
      case err::kDiskFull: MsgBox(diskFullAtExitText(path), vbCritical, kCaption); return true;
      case err::kDatabaseInUse:
      case err::kProviderFailed:
        MsgBox(QStringLiteral("The system database has been opened by another application\r"
                              "and cannot be backed up at this time!"),
               vbCritical, kCaption);
        break;
      case err::kFileNotFound:
      case err::kDatabaseReadOnly:
      case err::kPermissionDenied: break;
      default: reportError("frmMain", "cmdOpts_Click", e.number(), e.description());
    }
  }
  return false;
}

void clearRunningFlagAtExit(bool diskFullSaid) {
  // A full disk takes the flag in place all the same; the next start then
  // finds an orderly end.
  bool cleared = false;
  const int refused = SaveSettingChecked(kAppTarvoVesk, "System", "IsRunning", "0", &cleared);
  if (refused == 0) return;
  const QString file = settingsFile(kAppTarvoVesk);
  logNotice("The settings file " + file + " could not be written at exit (" + QString::fromLocal8Bit(strerror(refused)) +
            ")" + (cleared ? "; the running flag was cleared in place" : "; the running flag stays set"));
  if (!isDiskFullErrno(refused)) {
    if (!cleared) reportError("frmMain", "cmdOpts_Click", err::kPermissionDenied, "Cannot write " + file);
    return;
  }
  if (diskFullSaid) return;
  MsgBox("The disk is full: the settings file " + file + " could not be written.\r" +
             (cleared ? QStringLiteral("Tarvo Vesk Didu ended properly; the settings changed in this run are not stored.")
                      : QStringLiteral("The next start will take this run for one that did not end properly.")) +
             "\rFree some space on the disk before Tarvo Vesk Didu starts again.",
         vbCritical, kCaption);
}

}  // namespace tvd

using namespace tvd;

namespace {

// Face and caption colours of a tool button; -1 keeps one as it is.
void setFace(QPushButton* b, int64_t back, int64_t fore) {
  if (!b) return;
  const QVariant style = b->property("BorderStyle");
  tvd::setButtonColours(b, back, fore, style.isValid() ? style.toInt() : 3, -1, -1);
}

}  // namespace

void frmMain::cmdOpts_MouseEnter(int Index) {
  if (Index < 0 || Index >= static_cast<int>(cmdOpts.size())) return;
  // AutoPlay turns yellow with black text; the others black, keeping their text colour.
  if (Index == 5) setFace(cmdOpts[5], 0xFFFF, 0);
  else setFace(cmdOpts[static_cast<size_t>(Index)], 0, -1);
}

void frmMain::cmdOpts_MouseLeave(int Index) {
  if (Index < 0 || Index >= static_cast<int>(cmdOpts.size())) return;
  setFace(cmdOpts[static_cast<size_t>(Index)], 0xC0, 0xE0E0E0);
}

void frmMain::cmdGenre_Click(int Index) {
  // The procedures check what they need; the buttons have no guard of their own.
  switch (Index) {
    case 0: subAddMultiTitlesToGenre(); break;
    case 1: subDeleteMultiTitlesFromGenre(); break;
    case 2: subShowAllTitles(); break;
    case 3: addSelectedTitlesToWaitlist(); break;
    case 4: subDeleteCurrentPLTitle(); break;
    case 7: subImportNewTitles(); break;
    default: break;
  }
  subSetFocus();
}

namespace {

// The box layout that holds a widget, searched from a layout down.
QBoxLayout* layoutHolding(QLayout* layout, QWidget* w) {
  if (!layout) return nullptr;
  if (layout->indexOf(w) >= 0) return qobject_cast<QBoxLayout*>(layout);
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = layoutHolding(layout->itemAt(i)->layout(), w)) return found;
  return nullptr;
}

}  // namespace

namespace tvd {

void wireGenreButtons(frmMain& m) {
  const std::pair<int, const char*> buttons[] = {{0, "Add Title(s) To Genre"},      {1, "Delete Title(s) From Genre"},
                                                 {2, "Show All Titles"},            {3, "Add Title(s) To Waitlist"},
                                                 {4, "Delete Title From Waitlist"}, {7, "Import New Titles"}};
  QBoxLayout* column = m.lstMenu.empty() ? nullptr : layoutHolding(m.pnldb->layout(), m.lstMenu[0]);
  QGridLayout* grid = nullptr;
  int placed = 0;
  for (const auto& [i, caption] : buttons) {
    const QString name = QString("cmdGenre_%1").arg(i);
    auto* b = m.findChild<QPushButton*>(name);
    if (!b) {
      // A window laid out without them gets them above the command list.
      if (!grid && column) {
        grid = new QGridLayout();
        grid->setSpacing(2);
        column->insertLayout(column->indexOf(m.lstMenu[0]), grid);
      }
      b = new QPushButton(caption, m.pnldb);
      b->setObjectName(name);
      if (grid) grid->addWidget(b, placed / 2, placed % 2);
      ++placed;
    }
    QObject::connect(b, &QPushButton::clicked, &m, [&m, i = i] { m.cmdGenre_Click(i); });
  }
}

}  // namespace tvd
