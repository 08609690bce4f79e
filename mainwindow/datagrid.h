#pragma once
// The grid control of the main window: a table view over one of our models,
// addressed the way the program has always addressed its grids. Row 0 is the
// header row, so title row n is model row n - 1; Rows counts the header.
#include <QSet>
#include <QTableView>
#include <QVector>

class DataGrid : public QTableView {
  Q_OBJECT
 public:
  explicit DataGrid(QWidget* parent = nullptr);

  // Binds the grid to a model (nullptr: unbound). Hidden rows are shown again;
  // column widths and hidden columns are kept when the column count stays.
  void setDataSource(QAbstractItemModel* model);
  QAbstractItemModel* dataSource() const { return model(); }
  // Column widths the grid starts from, in twips.
  void setDesignWidthsTwips(const QVector<int>& twips) { designTwips_ = twips; }

  int Rows() const;   // title rows plus the header row
  int Cols() const;
  int Row() const;    // current row, -1 when there is none
  // Makes a row current (and the only selected row unless keepSelection).
  // Rows outside 1..Rows-1 are ignored.
  void setRow(int row, bool keepSelection = false);
  int Col() const;    // current column (0 when there is no current cell)
  void setCol(int col);
  int TopRow() const;  // first row visible at the top, -1 when none
  void setTopRow(int row);
  // Cell text; row 0 gives the header text; check boxes give "True" / "False".
  QString TextMatrix(int row, int col) const;
  // First row from startRow on whose cell in col equals (fullMatch) or begins
  // with item; -1 when none.
  int FindRow(const QString& item, int startRow, int col, bool caseSensitive, bool fullMatch) const;
  bool ColHidden(int col) const { return isColumnHidden(col); }
  void setColHidden(int col, bool hidden) { setColumnHidden(col, hidden); }
  bool RowHidden(int row) const { return row >= 1 && isRowHidden(row - 1); }
  void setRowHidden(int row, bool hidden);
  // Selected rows in grid order; SelectedRow(i) for i from 0.
  int SelectedRows() const;
  int SelectedRow(int i) const;
  // All selected rows in grid order.
  const QVector<int>& SelectedRowList() const;
  // All selected rows in the order the user selected them: a row selected
  // later comes later; rows selected together (a Shift range, Select All)
  // keep grid order among themselves.
  QVector<int> SelectedRowsInSelectionOrder() const;

  // Starts editing the current cell: the model's own editor where the model
  // takes edits, otherwise a text box over the cell whose text CellEdited
  // hands over (Enter or leaving the box commits, Esc cancels).
  void EditCell();
  bool editing() const { return editor_ != nullptr; }
  // Ends an edit under way without storing it.
  void cancelEdit();
  // The text box of the edit under way, nullptr when there is none.
  class QLineEdit* cellEditor() const { return editor_; }
  // Whether an object is the text box of a cell edit (its keys are its own).
  static bool isCellEditor(const QObject* o);

 signals:
  void AfterRowColChange(int OldRow, int OldCol, int NewRow, int NewCol);
  void AfterSort(int Col);
  void AfterScroll(int OldTopRow, int OldLeftCol, int NewTopRow, int NewLeftCol);
  void Click();
  void DblClick();
  // The model took an edited value.
  void AfterEdit(int Row, int Col);
  // The text box over a cell was committed; the owner stores the text.
  void CellEdited(int Row, int Col, const QString& Text);

 protected:
  // Letters belong to the hotkeys, not to a search of the rows.
  void keyboardSearch(const QString&) override {}
  void commitData(QWidget* editor) override;

 private:
  int leftCol() const;
  mutable QVector<int> selected_;
  mutable bool selectedStale_ = true;
  // Each selection change's newly selected rows (model rows, top and bottom),
  // oldest first: a row's place in the selection order is the last of them
  // that selected it.
  struct Selected {
    int top, bottom;
  };
  QVector<Selected> selections_;
  void noteSelection(const class QItemSelection& selected);
  QVector<int> designTwips_;
  // The width each column had when last shown: a hidden column reports no
  // width, and is given this one back when it is shown again.
  QVector<int> shownWidths_;
  QSet<int> hiddenRows_;
  int lastTop_ = -1;
  int lastLeft_ = 0;
  class QLineEdit* editor_ = nullptr;
};
