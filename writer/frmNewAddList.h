#pragma once
// The audio backup to CD: lists the titles added since a start date into the
// new-add listing, works out the discs they need and opens the writer once
// per disc.
#include <QDialog>
#include <functional>

#include "writer/writerjobs.h"

class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class frmCDWriter;

class frmNewAddList : public QDialog {
  Q_OBJECT
 public:
  explicit frmNewAddList(QWidget* parent = nullptr);

  // False when the dialog unloaded itself while loading (no titles).
  bool Form_Load();
  void btnStart_Click();
  void subCreateNewAddReport();

  // Shows the writer for one disc; tests replace the modal show.
  static std::function<void(frmCDWriter&)> showWriter;
  // Opens the listing in the desktop's text viewer; tests replace it.
  static std::function<void(const QString&)> openListing;

  // The run: rsTemp, blnCancelCDWrite, intCurrentDisk, dblDiscs, the start date.
  tvd::writer::BackupRun run;
  QString strListingPath;

  QLabel* lblStartDate = nullptr;
  QDateEdit* dtpStartDate = nullptr;
  QLabel* lblInfo = nullptr;
  QPushButton* btnStart = nullptr;
  QProgressBar* prgStatus = nullptr;
};
