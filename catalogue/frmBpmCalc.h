#pragma once
// The tempo measurement window: measures the titles grid's current title, or
// every title without a tempo, through the beat analysis library, and stores
// each result in the catalogue and in the file's ID3v1 year field.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "startup/mdlPublic.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace tvd {
struct PulsmetResult;
}

class frmBpmCalc : public QWidget {
  Q_OBJECT
 public:
  // Created on first use; closing the window discards it. Null when the
  // events its creation lets run closed it again.
  static frmBpmCalc* load();
  static frmBpmCalc* loaded();
  // Discards the window without its closing steps (program end, tests).
  static void unload();

  int16_t blnBatchMode = kFalse;
  int16_t blnCancelBatchMode = kFalse;

  QLabel* lblTitle = nullptr;
  QLabel* lblBpmCalc = nullptr;
  QLabel* lblBpmLow = nullptr;
  QLabel* Label1 = nullptr;
  QSpinBox* spnBpmLow = nullptr;
  QSpinBox* spnBpmHigh = nullptr;
  QPushButton* cmdOK = nullptr;
  // Closes the window between measurements (not in all-titles mode).
  QPushButton* cmdClose = nullptr;
  QTimer* tmrMinimize = nullptr;

  void cmdOK_Click();
  void tmrMinimize_Timer();
  // The titles grid's current title into lblTitle (the grid calls it while
  // the window is visible and no run is under way).
  void showCurrentTitle();
  // True while a library call is under way.
  bool measuring() const { return measuring_; }
  // The all-titles run is under way.
  bool running() const { return running_; }
  // The Close button is usable between measurements, outside all-titles mode.
  void updateCloseButton();
  // The result of the last call (0 before any).
  double lastBpm() const { return dblBpm; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  frmBpmCalc();
  ~frmBpmCalc() override;
  void Form_Load();
  void Form_Unload(bool& Cancel);
  void subCalculateSingleBpm();
  void subCalculateAllBpm();
  void setButton(const QString& caption, int64_t colour);
  // Measures one file on a worker while events run; nothing when the call failed.
  std::optional<double> measure(const QString& fileName, const char* procedure);
  // Stores a result for one title, by ID.
  void storeResult(int64_t titleId, const QString& fileName, double bpm, const char* procedure);
  // Files whose tags did not take their new tempo in this measuring.
  QStringList notTagged_;

  QString strFileName;
  double dblBpm = 0;
  bool measuring_ = false;
  bool running_ = false;
  bool discardWhenDone_ = false;
};

// Open the window for the current title / for all titles without a tempo.
void subCalculateSingleBpm();
void subCalculateAllBpm();

namespace tvd {
// Title text of the titles grid's current title: artist - song, as displayed.
QString currentTitleText();
}  // namespace tvd
