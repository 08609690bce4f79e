#pragma once
// The CD writer window: a data disc image composed by dropping files and
// folders, written to a disc or saved as an ISO file; opened for the database
// backup and once per disc of the audio backup.
#include <QDialog>
#include <QSet>
#include <functional>
#include <memory>

#include "platform/burn/discwriter.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace tvd::writer {
class BackupRun;
}

class frmCDWriter : public QDialog {
  Q_OBJECT
 public:
  // Set by the opener before the window loads: True database backup, False audio backup.
  static bool blnBackupDatabaseOnly;
  // The audio backup run the window fills its disc from (set by frmNewAddList).
  static tvd::writer::BackupRun* backupRun;
  // Chooses the ISO file (save or open); "" when cancelled. Tests replace it.
  static std::function<QString(QWidget* parent, bool save, const QString& title)> isoFileChooser;
  // Shows the writer's windows modally for the main window; tests replace it.
  static std::function<void(QDialog&)> execModal;

  explicit frmCDWriter(QWidget* parent = nullptr);
  ~frmCDWriter() override;

  // True once a disc write this window started has completed for real (not a test write).
  bool blnDiscWritten = false;

  int16_t intDeviceIndex = -1;
  bool blnControlsEnabled = true;
  int16_t intTrackCount = 0;
  int64_t lngTrackSize = 0;
  int64_t lngCacheTrackSize = 0;
  int16_t intCacheTrack = 0;

  tvd::burner::DiscWriter* CDWriterXP1 = nullptr;

  QComboBox* cboDevices = nullptr;
  QComboBox* cboWriteSpeed = nullptr;
  QCheckBox* chkUseBurnProof = nullptr;
  QCheckBox* chkUseJoliet = nullptr;
  QCheckBox* chkCacheImage = nullptr;
  QCheckBox* chkFinalizeDisc = nullptr;
  QCheckBox* chkTestWrite = nullptr;
  QLineEdit* txtVolIdentifier = nullptr;
  QLabel* lblImageFileTitle = nullptr;
  QTreeWidget* tvwDirectories = nullptr;
  QTreeWidget* lvwImageFiles = nullptr;
  QLabel* lblReadBuffer = nullptr;
  QLabel* lblDriveBuffer = nullptr;
  QProgressBar* prgTrackProgress = nullptr;
  QProgressBar* prgTotalProgress = nullptr;
  QPushButton* cmdWriteDisc = nullptr;
  QPushButton* cmdCancel = nullptr;
  std::array<QLabel*, 3> sbrStatus{};
  QMenuBar* menuBar = nullptr;
  QMenu* mnuFile = nullptr;
  QMenu* mnuCDRecorder = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* mnuFileClear = nullptr;
  QAction* mnuFileRemoveDir = nullptr;
  QAction* mnuFileRenameDir = nullptr;
  QAction* mnuFileRemoveFile = nullptr;
  QAction* mnuFileRenameFile = nullptr;

  // Handlers and procedures.
  void Form_Load();
  void subLoadDevices();
  void cboDevices_Click();
  void subLoadWriteSpeeds();
  void cboWriteSpeed_Click();
  void subResetImageTree();
  void subListDirectoryFiles(const QString& key);
  void subRefreshImageView();
  void subShowImageStats();
  void subEnableControls(bool Enable);
  void subAddDroppedItems(const QMimeData* data);
  bool fncValidateItemName(const QString& name);
  void subFillBackupImage();
  void mnuFileClear_Click();
  void mnuFileRemoveDir_Click();
  void mnuFileRemoveFile_Click();
  void mnuFileRenameDir_Click();
  void mnuFileRenameFile_Click();
  void mnuFileExit_Click();
  void mnuFileSaveImageAsISO_Click();
  void mnuFileWriteDiscFromISO_Click();
  void mnuCDRecorderImportPreviousSession_Click();
  void mnuCDRecorderDiscInfo_Click();
  void mnuCDRecorderEraseDisc_Click();
  void cmdWriteDisc_Click();
  void cmdCancel_Click();
  // Label edits: the new name is checked, then given to the image.
  void tvwDirectories_AfterLabelEdit(QTreeWidgetItem* item, const QString& newName);
  void lvwImageFiles_AfterLabelEdit(QTreeWidgetItem* item, const QString& newName);
  bool tvwDirectories_BeforeLabelEdit(QTreeWidgetItem* item);
  void txtVolIdentifier_Change();

  QTreeWidgetItem* nodeByKey(const QString& key) const;
  QString panelText(int panel) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resetProgress();

 private:
  void removeImageItem(QTreeWidgetItem* item);
  void renameImageItem(QTreeWidget* list, QTreeWidgetItem* item);
  void buildWindow();
  void connectWriter();
  void warnLongNames(const QStringList& names);
  void writeProgress(int track, qint64 written, int driveBuffer);
  void onOperationComplete();
  void onDeviceError(int code, int extendedCode);
  // The source files the backup fill put in the image: a write is a backup
  // only while the image still holds them all.
  QSet<QString> backupSources_;
  // The source file of every file in the image, in every folder.
  QSet<QString> imageSources() const;
  bool holdsBackup() const;
  // The message with the file that could not be read, when that was the cause.
  QString withReason(const QString& message) const;
  bool backupWrite_ = false;     // the running write is a real (not test) write of the backup
  bool testWriteRunning_ = false;
  bool ownOperation_ = false;    // the running write was started here
  bool readyShown_ = false;
  QTreeWidgetItem* editingItem_ = nullptr;  // the row whose label editor is open
  std::unique_ptr<tvd::burner::DiscWriter> writer_;
  QStringList longNames_;
};
