// The waitlist grid: a view of the waitlist's rows that follows its current
// row and its scroll requests, and hands the user's row choice back.
#include <QHeaderView>

#include "decks/waitlist.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"

void frmMain::wireWaitlist() {
  waitlistRows = new tvd::WaitlistRows(this);
  grdWaitList->setObjectName("grdWaitList");
  grdWaitList->setSelectionMode(QAbstractItemView::SingleSelection);
  grdWaitList->horizontalHeader()->setSectionsClickable(false);
  grdWaitList->setDesignWidthsTwips(tvd::WaitlistRows::designWidthsTwips());
  grdWaitList->setDataSource(waitlistRows);
  for (int col = tvd::WaitlistRow::kID; col < tvd::WaitlistRow::kColumns; ++col) grdWaitList->setColHidden(col, true);

  connect(waitlistRows, &tvd::WaitlistRows::RowChanged, this, [this](int row) {
    if (row >= 1 && grdWaitList->Row() != row) grdWaitList->setRow(row);
  });
  connect(waitlistRows, &tvd::WaitlistRows::TopRowRequested, this, [this](int row) { grdWaitList->setTopRow(row); });
  // The user's click or arrow key; the view's own moves while rows are added
  // or removed are not a choice.
  connect(grdWaitList, &DataGrid::AfterRowColChange, this, [this](int, int, int newRow, int) {
    if (!waitlistRows->changing() && newRow >= 1) waitlistRows->setRow(newRow);
  });
}
