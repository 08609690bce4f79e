/*
 * Carries one date from a setting through a date box into a titles query and back. Form_Load puts
 * the stored date in the box, and cmdOK_Click turns the chosen date into a query for
 * subOpenRSBindGrids, then stores it for the next load. The two text functions are a pair: the
 * form written is the first one the reader tries.
 */
#include "catalogue/frmSelectSongsByDate.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/mdlTitleViews.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace tvd {

QString lastPullDateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// The first ten characters are enough for "2024-03-07 12:30:00". For "3/7/2024 10:15" they give
// "3/7/2024 1", which fails, so the text up to the first space is tried against the slash forms.
QDate parseLastPullDate(const QString& text) {
  const QString t = text.trimmed();
  QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
  if (d.isValid()) return d;
  const QString datePart = t.section(u' ', 0, 0);
  for (const char* form : {"M/d/yyyy", "MM/dd/yyyy", "M/d/yy"}) {
    d = QDate::fromString(datePart, QString::fromLatin1(form));
    if (d.isValid()) return d;
  }
  return QDate();
}

}  // namespace tvd

frmSelectSongsByDate::frmSelectSongsByDate() : QDialog(nullptr) {
  setObjectName("frmSelectSongsByDate");
  setWindowTitle(" Display Songs Added Since Selected Date");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  Label1 = new QLabel("Display Songs Added Since:", this);
  dtpDate = new QDateEdit(this);
  dtpDate->setObjectName("dtpDate");
  dtpDate->setCalendarPopup(true);
  dtpDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  row->addWidget(Label1);
  row->addWidget(dtpDate);
  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  lay->addLayout(row);
  lay->addWidget(cmdOK);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

void frmSelectSongsByDate::Form_Load() {
  // A week ago serves twice: as the default when the setting is absent, and as the replacement
  // when its text cannot be read.
  const QDate fallback = appClock().now().addDays(-7).date();
  const QDate stored = parseLastPullDate(setting("Database", "LastPullDate", lastPullDateText(fallback)));
  dtpDate->setDate(stored.isValid() ? stored : fallback);
}

void frmSelectSongsByDate::cmdOK_Click() {
  const QDate date = dtpDate->date();
  // 1. The date is bound, in the form the catalogue stores dates: every
  // title added from midnight of that day on.
  const TitleQuery query = TitleQuery::when(QStringLiteral("InsertedDate >= ?"),
                                            {date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")},
                                            QStringLiteral("Artist,Song"));
  // 2.-3.
  pv().TitleView.blnGenreView = kFalse;
  // The date is saved after this call, so an exception leaving it keeps the old setting.
  subOpenRSBindGrids(query);
  // 4.
  saveSetting("Database", "LastPullDate", lastPullDateText(date));
  // 5.
  unload();
  QCoreApplication::processEvents();
}
