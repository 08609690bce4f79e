#pragma once
// The output folder dialog: a volume list, a folder list and the audio files
// of the chosen folder. Serves the track editor (one track) and the ripper's
// "Default Folder" button (all tracks and later discs).
#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class frmTrack;

class frmDir : public QDialog {
  Q_OBJECT
 public:
  // `editor` is the track editor that opened the dialog, or null.
  frmDir(QWidget* parent, frmTrack* editor);

  QComboBox* Drive = nullptr;
  QLabel* lblDir = nullptr;
  QListWidget* Dir = nullptr;
  QListWidget* Files = nullptr;
  QPushButton* cmdOK = nullptr;

  QString folder() const { return folder_; }
  void Drive_Change();
  // Moves the folder list to a folder (the file list follows).
  void Dir_Change(const QString& path);
  void cmdOK_Click();

 private:
  frmTrack* editor_;
  QString folder_;
  bool filling_ = false;
};
