#pragma once
// Shows in the titles grid the titles added to the catalogue since a date.
#include <QDate>
#include <QDialog>
#include <QString>

#include "catalogue/loadedform.h"

class QDateEdit;
class QLabel;
class QPushButton;

namespace tvd {
// The date stored in Database/LastPullDate, in one fixed form ("yyyy-MM-dd").
QString lastPullDateText(const QDate& date);
// Reads a stored LastPullDate: the fixed form, a date and time, or an older
// month/day/year text; an invalid date when none of them.
QDate parseLastPullDate(const QString& text);
}  // namespace tvd

class frmSelectSongsByDate : public QDialog, public LoadedForm<frmSelectSongsByDate> {
  Q_OBJECT
 public:
  QLabel* Label1 = nullptr;
  QDateEdit* dtpDate = nullptr;
  QPushButton* cmdOK = nullptr;

  void Form_Load();
  void cmdOK_Click();

 private:
  friend class LoadedForm<frmSelectSongsByDate>;
  frmSelectSongsByDate();
};
