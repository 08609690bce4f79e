#pragma once
// The import window: a volume, a folder, the options and the genre for the
// folder import, its counters and the list of titles it added.
#include <QDialog>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/pickgrid.h"
#include "catalogue/volumes.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QPushButton;
class QStandardItemModel;
class QTreeView;

// The genre list of the import window: table Genre by name (column 0 the
// name, column 1 the ID).
struct ImportGenreRows {
  struct Row {
    QString GenreName;
    int64_t ID = 0;
  };
  QVector<Row> rows;
  int current = -1;
};

class frmImportAudio : public QDialog, public tvd::ImportWindowLink {
  Q_OBJECT
 public:
  explicit frmImportAudio(QWidget* owner = nullptr);
  ~frmImportAudio() override;
  // The window while it is open, else nullptr.
  static frmImportAudio* loaded();

  ImportGenreRows rstImportGenre;

  QComboBox* Drive = nullptr;
  QTreeView* Dir = nullptr;
  QListWidget* Files = nullptr;
  QCheckBox* chkSearchSubFolders = nullptr;
  QCheckBox* chkImportWithGenre = nullptr;
  PickGrid* grdGenre = nullptr;
  QListWidget* lstNewAdds = nullptr;
  QLabel* lblDir = nullptr;
  QLabel* ledFilesFound = nullptr;
  QLabel* ledFilesAdded = nullptr;
  std::array<QPushButton*, 2> cmdImport{};

  // The folder list's path.
  const QString& DirPath() const { return dirPath_; }
  // Chooses a volume by mount point (runs Drive_Change when it changes).
  void setDrive(const QString& mountPoint);
  // Chooses a folder (runs Dir_Change).
  void setDirPath(const QString& path);
  // The mount point of the chosen volume.
  QString DrivePath() const;

  void cmdImport_Click(int Index);
  void Drive_Change();
  void Dir_Change();
  void subOpenImportGenreBindGrid();

  // Titles added by every scan of this showing of the window.
  int32_t sessionTitlesAdded() const { return sessionAdded_; }

  // ImportWindowLink
  bool searchSubFolders() const override;
  bool importWithGenre() const override;
  QString importGenre() const override;
  void clearNewAdds() override;
  void addNewAdd(const QString& fileName) override;
  void selectFirstNewAdd() override;
  void setFilesFound(int32_t count) override;
  void setFilesAdded(int32_t count) override;
  void setDir(const QString& caption) override;

  // How a volume is judged (tests give their own).
  std::function<bool(const tvd::Volume&)> isRemovable;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Form_Load();
  void Form_Activate();
  void fillDrives();
  void exitWindow();
  // Selects the chosen folder in the tree, its parents opened.
  void showDirInTree();
  void hideDeletedFiles(const QString& loadedFolder);
  QList<tvd::Volume> volumes_;
  QString drive_;
  QString dirPath_;
  QFileSystemModel* dirModel_ = nullptr;
  QStandardItemModel* genreModel_ = nullptr;
  bool changingDrive_ = false;
  // The folder was chosen by the program (opening, volume change): the tree
  // is brought to it as its folders load, until the user takes the tree.
  bool revealPending_ = false;
  int32_t sessionAdded_ = 0;
};

// The Import New Titles road, the session counter and the removal of the
// last session's titles.
void subImportNewTitles();
void subIncrementImportSeq();
void subDeleteLastImportSession();
