#pragma once
// The extraction window: runs one extraction of the ripper's ticked tracks
// and shows its progress. The run itself is an ExtractionRun.
#include <QDialog>
#include <memory>

#include "ripper/extractionrun.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class frmCDRipper;

class frmExtract : public QDialog {
  Q_OBJECT
 public:
  explicit frmExtract(frmCDRipper* ripper);
  ~frmExtract() override;

  // Opens the window for the ripper and returns when it closes.
  // True when a run went through to its end (the names went into files).
  static bool ShowExtract(frmCDRipper* objRipper);
  // The open window, or null.
  static frmExtract* loaded();

  QPushButton* cmdGo = nullptr;
  QPushButton* cmdCancel = nullptr;
  QLabel* lblExtractStatus = nullptr;
  QListWidget* lstStatus = nullptr;
  QLabel* lblTrackProgress = nullptr;
  QProgressBar* prgTrack = nullptr;
  QLabel* lblTotalProgress = nullptr;
  QProgressBar* prgTotal = nullptr;
  QStatusBar* sbrTime = nullptr;
  QLabel* sbrPanel1 = nullptr;
  QLabel* sbrPanel2 = nullptr;

  tvd::ripper::ExtractionRun& run() { return *run_; }
  bool m_RippingCancelled() const { return run_->m_RippingCancelled; }
  void cmdGo_Click();
  void cmdCancel_Click();

 public:
  void done(int r) override;

 private:
  frmCDRipper* ripper_;
  std::unique_ptr<tvd::ripper::ExtractionRun> run_;
};
