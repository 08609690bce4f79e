#pragma once
// The cue point utility's progress window: how far the scan has come, how
// long it will still take, and its Cancel button (Esc too).
#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class frmDialog : public QWidget {
  Q_OBJECT
 public:
  // Loaded on first use. Null when the events its load lets run unloaded it
  // again (the run it shows ended meanwhile).
  static frmDialog* load();
  static frmDialog* loaded();
  static void unload();

  // Estimated time the scan still needs, in ms.
  int32_t lngRemainTime = 0;

  QLabel* lblStatus = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* lblTimeRemain = nullptr;
  QLabel* lblCount = nullptr;
  QLabel* lblProgress = nullptr;
  QProgressBar* prgCuePoint = nullptr;
  QPushButton* CancelButton = nullptr;
  QTimer* tmrRemain = nullptr;
  QTimer* tmrMinimize = nullptr;

  void CancelButton_Click();
  void tmrRemain_Timer();
  void tmrMinimize_Timer();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  frmDialog();
  ~frmDialog() override;
  void Form_Load();
};
