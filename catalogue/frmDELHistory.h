#pragma once
// The dialog that offers a date for deleting the play history.
#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;

class frmDELHistory : public QDialog {
  Q_OBJECT
 public:
  static frmDELHistory& get();
  static bool isLoaded();
  static void unload();
  static void showModal();

  QLabel* Label1 = nullptr;
  QDateEdit* dtpDate = nullptr;
  QPushButton* cmdDelete = nullptr;

  void Form_Load();

 private:
  frmDELHistory();
};
