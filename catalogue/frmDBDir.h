#pragma once
// The database file chooser: a volume list, a folder list and the list of
// catalogue files ("*.db") of the folder. The chosen file is checked on a
// connection of its own before the program's connection moves to it.
#include <QDialog>
#include <QString>

#include "catalogue/loadedform.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tvd {

enum class CatalogueCheck { Ok, Missing, NotCatalogue, CannotOpen };

// Opens the file on a second connection and checks that it is a catalogue
// (it holds the table Entertainer). The program's connection is not touched.
CatalogueCheck checkCatalogueFile(const QString& path, QString* detail = nullptr);

}  // namespace tvd

class frmDBDir : public QDialog, public LoadedForm<frmDBDir> {
  Q_OBJECT
 public:
  QComboBox* Drive = nullptr;   // mounted volumes
  QLabel* lblDir = nullptr;     // the folder the lists show
  QListWidget* Dir = nullptr;   // ".." and the folder's subfolders
  QListWidget* Files = nullptr; // the folder's "*.db" files
  QPushButton* cmdOK = nullptr;

  // The folder the folder list stands on.
  const QString& dirPath() const { return dirPath_; }
  // Moves the folder list to a folder (Dir_Change follows).
  void setDirPath(const QString& path);

  void Form_Load();
  void Drive_Change();
  void Dir_Change();
  void Dir_DblClick();
  void Files_DblClick();
  void cmdOK_Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class LoadedForm<frmDBDir>;
  frmDBDir();
  void setControlsEnabled(bool on);
  QString dirPath_;
  bool loading_ = false;
};
