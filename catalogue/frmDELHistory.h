#pragma once
// The dialog that offers a date for deleting the play history.
#include <QDialog>

#include "catalogue/loadedform.h"

class QDateEdit;
class QLabel;
class QPushButton;

class frmDELHistory : public QDialog, public LoadedForm<frmDELHistory> {
  Q_OBJECT
 public:
  QLabel* Label1 = nullptr;
  QDateEdit* dtpDate = nullptr;
  QPushButton* cmdDelete = nullptr;

  void Form_Load();

 private:
  friend class LoadedForm<frmDELHistory>;
  frmDELHistory();
};
