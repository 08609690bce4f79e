/*
 * Shows a model as a list with one selectable row and converts between 1-based list rows and the
 * model's 0-based rows. Binding a model connects its selection model to the rowChanged callback,
 * so a later setRow reports through the same path as a click. With no model bound, Rows gives 1,
 * Row gives -1 and cell texts are empty.
 */
#include "catalogue/pickgrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "platform/textcodec.h"

PickGrid::PickGrid(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->setVisible(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setHighlightSections(false);
}

void PickGrid::setDataSource(QAbstractItemModel* m, const QVector<int>& widthsTwips) {
  if (m == model()) return;  // the widths the user gave stay
  {
    QItemSelectionModel* oldSelection = selectionModel();
    setModel(m);
    // setModel installs a new selection model without deleting the old one; deleting it here frees
    // it and ends its connection to rowChanged.
    if (selectionModel() != oldSelection) delete oldSelection;
    if (selectionModel())
      connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (rowChanged) rowChanged(now.isValid() ? now.row() + 1 : -1);
      });
  }
  if (!m) return;
  // Surplus widths are ignored, and columns beyond the list keep their present width.
  for (int c = 0; c < std::min(m->columnCount(), static_cast<int>(widthsTwips.size())); ++c)
    setColumnWidth(c, tvd::twipsToPixels(widthsTwips[c]));
}

int PickGrid::Rows() const { return (model() ? model()->rowCount() : 0) + 1; }

int PickGrid::Row() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() + 1 : -1;
}

void PickGrid::setRow(int row) {
  if (!model() || row < 1 || row >= Rows()) return;
  // With no current cell the column is -1, which would give an invalid index, so column 0 is used.
  const QModelIndex i = model()->index(row - 1, std::max(currentIndex().column(), 0));
  selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString PickGrid::TextMatrix(int row, int col) const {
  if (!model() || col < 0 || col >= model()->columnCount()) return QString();
  if (row == 0) return model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
  if (row < 0 || row >= Rows()) return QString();
  return model()->data(model()->index(row - 1, col), Qt::DisplayRole).toString();
}
