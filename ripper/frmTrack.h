#pragma once
// The track editor: artist, title, day-part approvals and output folder of
// the ripper's selected track.
#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class frmCDRipper;

class frmTrack : public QDialog {
  Q_OBJECT
 public:
  explicit frmTrack(frmCDRipper* ripper);
  ~frmTrack() override;
  // The open editor, or null.
  static frmTrack* loaded();

  QLabel* lblTrkArtist = nullptr;
  QLineEdit* txtTrkArtist = nullptr;
  QLabel* lblTrkTitle = nullptr;
  QLineEdit* txtTrkTitle = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* lblTrkDirectory = nullptr;
  std::array<QCheckBox*, 5> chkDp{};
  QCheckBox* chkDupeAllTrackDirs = nullptr;
  QPushButton* cmdTrkDir = nullptr;
  QPushButton* cmdSave = nullptr;

  void cmdSave_Click();
  void cmdTrkDir_Click();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  frmCDRipper* ripper_;
};
