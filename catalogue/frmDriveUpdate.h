#pragma once
// Moves the catalogued file paths of a music collection from one volume to
// another: the volume prefix of every title on the old volume becomes the
// chosen volume's mount point.
#include <QDialog>
#include <QString>
#include <QStringList>

#include "catalogue/loadedform.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tvd {

class Database;

// The volumes (DriveLetter) the catalogue's titles lie on, in name order.
QStringList cataloguedVolumes(Database& db);
// Rewrites FileName, PathName and DriveLetter of every title on oldRoot whose
// path begins with that volume's prefix, in one transaction. Returns the
// number of titles changed.
int rewriteVolumePrefix(Database& db, const QString& oldRoot, const QString& newRoot);

}  // namespace tvd

class frmDriveUpdate : public QDialog, public LoadedForm<frmDriveUpdate> {
  Q_OBJECT
 public:
  QLabel* lblFrom = nullptr;
  QComboBox* cboFrom = nullptr;    // the volume the titles are catalogued on
  QLabel* lblTo = nullptr;
  QComboBox* drvUpdate = nullptr;  // the mounted volume they move to
  QPushButton* cmdUpdate = nullptr;

  void Form_Load();
  void cmdUpdate_Click();

 private:
  friend class LoadedForm<frmDriveUpdate>;
  frmDriveUpdate();
};
