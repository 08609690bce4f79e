#include "catalogue/frmDELHistory.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/clock.h"

using namespace tvd;

frmDELHistory::frmDELHistory() : QDialog(nullptr) {
  setObjectName("frmDELHistory");
  setWindowTitle(" Delete Playlist History");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  Label1 = new QLabel("Delete Playlist History Prior To:", this);
  dtpDate = new QDateEdit(this);
  dtpDate->setObjectName("dtpDate");
  dtpDate->setCalendarPopup(true);
  dtpDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  row->addWidget(Label1);
  row->addWidget(dtpDate);
  cmdDelete = new QPushButton("Delete History", this);
  cmdDelete->setObjectName("cmdDelete");
  // The play history keeps no dates, so there is nothing this button could
  // delete by date: it is shown, and does nothing.
  cmdDelete->setEnabled(false);
  lay->addLayout(row);
  lay->addWidget(cmdDelete);
}

void frmDELHistory::Form_Load() { dtpDate->setDate(appClock().now().date()); }
