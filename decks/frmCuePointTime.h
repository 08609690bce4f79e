#pragma once
// The scan-time dialog: asks for the cue point scan time and rescans the
// titles grid's current title with it.
#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

class frmCuePointTime : public QDialog {
  Q_OBJECT
 public:
  // Shows the dialog modally (owned by parent); a click on its button closes
  // it and then scans the current title.
  static void showModal(QWidget* parent = nullptr);
  // The dialog while it is open, else nullptr.
  static frmCuePointTime* loaded();

  QLabel* lblCuePointScanTime = nullptr;
  QSpinBox* spnCuePointScanTime = nullptr;
  QPushButton* cmdOK = nullptr;

  void cmdOK_Click();

 private:
  explicit frmCuePointTime(QWidget* parent);
  ~frmCuePointTime() override;
};
