/*
 * Moves the stored paths of catalogued titles to another volume after a music collection has
 * changed drives. Form_Load offers the volumes found in the Titles table as the source and the
 * mounted volumes as the target. cmdUpdate_Click checks the pair, asks for consent and hands both
 * to rewriteVolumePrefix, which gathers the matching rows first and then updates them in one
 * transaction. The audio files themselves are not moved here. A target that worked is stored as
 * UpdateDrive and is preselected the next time.
 */
#include "catalogue/frmDriveUpdate.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/volumes.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

namespace {
constexpr const char* kForm = "frmDriveUpdate";
}  // namespace

namespace tvd {

// Rows with a NULL or blank DriveLetter are left out, so an empty choice in cmdUpdate_Click means
// that the source list itself is empty.
QStringList cataloguedVolumes(Database& db) {
  QStringList out;
  Statement s = db.prepare(QStringLiteral(
      "SELECT DISTINCT DriveLetter FROM Titles WHERE DriveLetter IS NOT NULL AND DriveLetter <> '' "
      "ORDER BY DriveLetter COLLATE BINARY"));
  while (s.next()) out << s.text(0);
  return out;
}

int rewriteVolumePrefix(Database& db, const QString& oldRoot, const QString& newRoot) {
  // An empty root, or the same root twice, gives 0 before the database is touched: the same answer
  // as when no path matches.
  if (oldRoot.isEmpty() || newRoot.isEmpty() || oldRoot == newRoot) return 0;
  const QString from = volumePrefix(oldRoot), to = volumePrefix(newRoot);
  struct Change {
    int64_t id;
    QString file;
    QVariant folder;
  };
  QVector<Change> changes;
  {
    // The read ends with this block, so no row is updated under an open query on the same table.
    Statement s = db.prepare(QStringLiteral("SELECT ID, FileName, PathName FROM Titles WHERE DriveLetter = ?"));
    s.bind(1, oldRoot);
    while (s.next()) {
      const QString file = s.text(1);
      // Only paths that really lie under the old volume are moved.
      if (!file.startsWith(from)) continue;
      QVariant folder = s.value(2);
      // If the prefixes are "/mnt/old/" and "/mnt/new/", nine characters are cut and
      // "/mnt/old/jazz" becomes "/mnt/new/jazz". A NULL folder, or one outside the old prefix, is
      // written back as it was.
      if (!folder.isNull() && folder.toString().startsWith(from)) folder = to + folder.toString().mid(from.size());
      changes.append({s.integer(0), to + file.mid(from.size()), folder});
    }
  }
  Transaction tx(db);
  Statement u = db.prepare(QStringLiteral("UPDATE Titles SET FileName = ?, PathName = ?, DriveLetter = ? WHERE ID = ?"));
  for (const Change& c : changes) {
    // One prepared statement serves all the rows, and it has to be reset before new values can be
    // bound.
    u.reset();
    u.bindAll({c.file, c.folder, newRoot, QVariant::fromValue<qlonglong>(c.id)});
    u.run();
  }
  u.reset();
  tx.commit();
  // Titles skipped above are not counted, and they keep their old DriveLetter.
  return static_cast<int>(changes.size());
}

}  // namespace tvd

frmDriveUpdate::frmDriveUpdate() : QDialog(nullptr) {
  setObjectName("frmDriveUpdate");
  setWindowTitle(" Update Drive Location For All Titles");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  lblFrom = new QLabel("Titles now on:", this);
  cboFrom = new QComboBox(this);
  cboFrom->setObjectName("cboFrom");
  lblTo = new QLabel("Move to drive:", this);
  drvUpdate = new QComboBox(this);
  drvUpdate->setObjectName("drvUpdate");
  cmdUpdate = new QPushButton("Process", this);
  cmdUpdate->setObjectName("cmdUpdate");
  cmdUpdate->setAutoDefault(false);
  for (QWidget* w : std::initializer_list<QWidget*>{lblFrom, cboFrom, lblTo, drvUpdate, cmdUpdate}) lay->addWidget(w);
  resize(420, 160);
  connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
}

void frmDriveUpdate::Form_Load() {
  step(kForm, "Form_Load", [&] {
    cboFrom->clear();
    cboFrom->addItems(cataloguedVolumes(cnDatabase()));
    drvUpdate->clear();
    drvUpdate->addItems(mountedVolumeRoots());
    // The drive chosen last; a first use starts on the home folder's volume.
    QString last = setting("System", "UpdateDrive", Paths::homeDir());
    int at = drvUpdate->findText(last);
    // The stored text may not be in the list, as with the home folder on a first use. Then the
    // volume that holds it is looked up, or the home folder's volume if the path is gone.
    if (at < 0) at = drvUpdate->findText(volumeMountPoint(QFileInfo::exists(last) ? last : Paths::homeDir()));
    if (at >= 0) drvUpdate->setCurrentIndex(at);
    // The volume to move from: one that is not the last target, when there is one.
    for (int i = 0; i < cboFrom->count(); ++i)
      if (cboFrom->itemText(i) != drvUpdate->currentText()) {
        cboFrom->setCurrentIndex(i);
        break;
      }
  });
}

void frmDriveUpdate::cmdUpdate_Click() {
  // 1.
  const QString d = drvUpdate->currentText();
  const QString from = cboFrom->currentText();
  // Nothing to move says so, and the window stays for another choice.
  if (from.isEmpty()) {
    MsgBox(QStringLiteral("There are no titles on file: there is no drive location to change."), vbInformation,
           kCaption);
    unload();
    return;
  }
  if (d.isEmpty()) return;
  if (d == from) {
    MsgBox("The titles on " + from + " are already on Drive " + d + ": there is nothing to change.\r\r" +
               "Choose the drive the titles have moved to.",
           vbInformation, kCaption);
    return;
  }
  // 2.
  if (MsgBox("This will update the location for all files on " + from + " to Drive " + d +
                 "\r\rDo you want to continue?",
             vbYesNo | vbQuestion, kCaption) == vbYes) {
    // 3.1 All or nothing: a failure leaves every path as it was.
    int moved = 0;
    // A failed step leaves moved at 0, so ok is what tells a failure from a run that matched no
    // title.
    bool ok = step(kForm, "cmdUpdate_Click", [&] { moved = rewriteVolumePrefix(cnDatabase(), from, d); });
    // 3.2
    QCoreApplication::processEvents();
    subShowAllTitles();
    if (ok && moved == 0) {
      MsgBox("No title's file lies on " + from + ": nothing was changed.", vbInformation, kCaption);
    } else if (ok) {
      // 3.3-3.4
      MsgBox("All Filenames have been updated to Drive " + d, vbOKOnly, kAppTitle);
      saveSetting("System", "UpdateDrive", d);
    }
  }
  // 4.
  unload();
}
