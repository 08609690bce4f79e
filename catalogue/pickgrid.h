#pragma once
// A small read-only list to pick one row from (the import window's genres),
// addressed as the program addresses its grids: row 0 is the header row, so
// list row n is model row n - 1.
#include <QTableView>
#include <QVector>
#include <functional>

class PickGrid : public QTableView {
 public:
  explicit PickGrid(QWidget* parent = nullptr);

  // Binds the list to a model; column widths start from the design's (twips).
  // Binding the model it already shows changes nothing.
  void setDataSource(QAbstractItemModel* model, const QVector<int>& widthsTwips);
  int Rows() const;  // rows plus the header row
  int Row() const;   // current row, -1 when there is none
  // Makes a row current and the only selected one; rows outside 1..Rows-1 are ignored.
  void setRow(int row);
  // Cell text; row 0 gives the header text.
  QString TextMatrix(int row, int col) const;
  // Called with the new current row (-1 when none) whenever it changes.
  std::function<void(int row)> rowChanged;

 protected:
  // Letters do not search the rows.
  void keyboardSearch(const QString&) override {}
};
