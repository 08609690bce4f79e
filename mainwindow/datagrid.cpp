#include "mainwindow/datagrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "platform/textcodec.h"

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->setVisible(false);
  // Every row has one height, so a long list costs nothing to lay out.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { emit AfterSort(col); });
  connect(this, &QAbstractItemView::clicked, this, [this] { emit Click(); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this] { emit DblClick(); });
  auto scrolled = [this] {
    const int top = TopRow();
    const int left = leftCol();
    if (top == lastTop_ && left == lastLeft_) return;
    const int oldTop = lastTop_, oldLeft = lastLeft_;
    lastTop_ = top;
    lastLeft_ = left;
    emit AfterScroll(oldTop, oldLeft, top, left);
  };
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

void DataGrid::setDataSource(QAbstractItemModel* m) {
  // An edit belongs to a row of the old rows: it ends without a commit.
  cancelEdit();
  // The old model's hidden rows belong to it; the new rows start visible.
  for (int r : std::as_const(hiddenRows_)) QTableView::setRowHidden(r, false);
  hiddenRows_.clear();

  QVector<int> widths;
  QVector<bool> hidden;
  const int oldCols = model() ? model()->columnCount() : 0;
  if (shownWidths_.size() < oldCols) shownWidths_.resize(oldCols, 0);
  for (int c = 0; c < oldCols; ++c) {
    hidden << isColumnHidden(c);
    if (!hidden[c]) shownWidths_[c] = columnWidth(c);
    // A hidden column keeps the width it had when shown, else its design width.
    int width = shownWidths_[c];
    if (width <= 0)
      width = c < designTwips_.size() ? tvd::twipsToPixels(designTwips_[c]) : horizontalHeader()->defaultSectionSize();
    widths << width;
  }
  if (m == model()) return;
  QItemSelectionModel* oldSelection = selectionModel();
  setModel(m);
  if (selectionModel() != oldSelection) delete oldSelection;
  selectedStale_ = true;
  selections_.clear();
  if (m) {
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
              selectedStale_ = true;
              noteSelection(selected);
            });
    const int cols = m->columnCount();
    for (int c = 0; c < cols; ++c) {
      if (cols == oldCols) {
        setColumnWidth(c, widths[c]);
        setColumnHidden(c, hidden[c]);
      } else if (c < designTwips_.size()) {
        setColumnWidth(c, tvd::twipsToPixels(designTwips_[c]));
      }
    }
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
              const int oldRow = before.isValid() ? before.row() + 1 : -1;
              const int oldCol = before.isValid() ? before.column() : 0;
              const int newRow = now.isValid() ? now.row() + 1 : -1;
              const int newCol = now.isValid() ? now.column() : 0;
              if (oldRow != newRow || oldCol != newCol) emit AfterRowColChange(oldRow, oldCol, newRow, newCol);
            });
  }
  lastTop_ = TopRow();
  lastLeft_ = leftCol();
}

int DataGrid::Rows() const { return (model() ? model()->rowCount() : 0) + 1; }
int DataGrid::Cols() const { return model() ? model()->columnCount() : 0; }

int DataGrid::Row() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() + 1 : -1;
}

void DataGrid::setRow(int row, bool keepSelection) {
  if (!model() || row < 1 || row >= Rows()) return;
  const QModelIndex i = model()->index(row - 1, std::max(Col(), 0));
  if (keepSelection)
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
  else
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int DataGrid::Col() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.column() : 0;
}

void DataGrid::setCol(int col) {
  if (!model() || col < 0 || col >= Cols()) return;
  const QModelIndex cur = currentIndex();
  if (!cur.isValid()) return;
  selectionModel()->setCurrentIndex(model()->index(cur.row(), col), QItemSelectionModel::NoUpdate);
}

int DataGrid::TopRow() const {
  if (!model() || model()->rowCount() == 0) return -1;
  const int r = rowAt(0);
  return r >= 0 ? r + 1 : 1;
}

void DataGrid::setTopRow(int row) {
  if (!model() || row < 1 || row >= Rows()) return;
  int col = 0;
  while (col < Cols() - 1 && isColumnHidden(col)) ++col;
  scrollTo(model()->index(row - 1, col), QAbstractItemView::PositionAtTop);
}

QString DataGrid::TextMatrix(int row, int col) const {
  if (!model() || col < 0 || col >= Cols()) return QString();
  if (row == 0) return model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
  if (row < 0 || row >= Rows()) return QString();
  const QModelIndex i = model()->index(row - 1, col);
  const QVariant text = model()->data(i, Qt::DisplayRole);
  if (text.isValid()) return text.toString();
  const QVariant check = model()->data(i, Qt::CheckStateRole);
  if (check.isValid()) return check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
  return QString();
}

int DataGrid::FindRow(const QString& item, int startRow, int col, bool caseSensitive, bool fullMatch) const {
  if (!model() || col < 0 || col >= Cols()) return -1;
  if (startRow < 1) startRow = 1;
  if (startRow >= Rows()) return -1;
  Qt::MatchFlags flags = fullMatch ? Qt::MatchFixedString : Qt::MatchStartsWith;
  if (caseSensitive) flags |= Qt::MatchCaseSensitive;
  const QModelIndexList hits = model()->match(model()->index(startRow - 1, col), Qt::DisplayRole, item, 1, flags);
  return hits.isEmpty() ? -1 : hits.first().row() + 1;
}

void DataGrid::setRowHidden(int row, bool hidden) {
  if (row < 1 || row >= Rows()) return;
  QTableView::setRowHidden(row - 1, hidden);
  if (hidden) hiddenRows_.insert(row - 1);
  else hiddenRows_.remove(row - 1);
}

const QVector<int>& DataGrid::SelectedRowList() const {
  if (selectedStale_) {
    selected_.clear();
    if (selectionModel()) {
      for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) selected_ << r + 1;
    }
    std::sort(selected_.begin(), selected_.end());
    selected_.erase(std::unique(selected_.begin(), selected_.end()), selected_.end());
    selectedStale_ = false;
  }
  return selected_;
}

void DataGrid::noteSelection(const QItemSelection& selected) {
  const QItemSelection all = selectionModel()->selection();
  if (all.isEmpty()) {
    selections_.clear();
    return;
  }
  // A selection made anew (a plain click, a new view's first row) starts the
  // order afresh, so the record stays as short as the user's own steps.
  qsizetype newRows = 0, allRows = 0;
  for (const QItemSelectionRange& r : selected) newRows += r.height();
  for (const QItemSelectionRange& r : all) allRows += r.height();
  if (newRows == allRows && newRows > 0) selections_.clear();
  for (const QItemSelectionRange& r : selected) selections_.append({r.top(), r.bottom()});
}

QVector<int> DataGrid::SelectedRowsInSelectionOrder() const {
  const QVector<int>& rows = SelectedRowList();
  // Each row's key is the newest selection step that covers it; rows that no
  // step names (selected before the grid kept count) come first.
  QVector<QPair<int, int>> keyed;
  keyed.reserve(rows.size());
  for (int row : rows) {
    int key = -1;
    for (int i = static_cast<int>(selections_.size()) - 1; i >= 0; --i) {
      if (row - 1 >= selections_[i].top && row - 1 <= selections_[i].bottom) {
        key = i;
        break;
      }
    }
    keyed.append({key, row});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QVector<int> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.append(k.second);
  return out;
}

int DataGrid::SelectedRows() const { return static_cast<int>(SelectedRowList().size()); }

int DataGrid::SelectedRow(int i) const {
  const QVector<int>& rows = SelectedRowList();
  return i >= 0 && i < rows.size() ? rows[i] : -1;
}

int DataGrid::leftCol() const {
  const int c = columnAt(0);
  return c >= 0 ? c : 0;
}

void DataGrid::commitData(QWidget* editor) {
  const QModelIndex i = currentIndex();
  QTableView::commitData(editor);
  if (i.isValid()) emit AfterEdit(i.row() + 1, i.column());
}

namespace {
// The text box over a cell: Enter commits, Esc cancels, leaving it commits.
// Every key typed into it stays in it: none reaches the grid or the window's
// hotkeys while a cell is being edited.
class CellEditor : public QLineEdit {
 public:
  explicit CellEditor(QWidget* parent) : QLineEdit(parent) { setProperty("tvdCellEditor", true); }
  std::function<void(bool commit)> done;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride) {
      // No shortcut of the window fires while the box has the keys.
      e->accept();
      return true;
    }
    return QLineEdit::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Escape: finish(false); break;
      case Qt::Key_Return:
      case Qt::Key_Enter: finish(true); break;
      default:
        // Alt combinations are hotkeys elsewhere; here they type nothing.
        if (!(e->modifiers() & Qt::AltModifier)) QLineEdit::keyPressEvent(e);
        break;
    }
    e->accept();
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    QLineEdit::keyReleaseEvent(e);
    e->accept();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    // Another window coming up (a message, a menu) leaves the edit open.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    finish(true);
  }

 private:
  void finish(bool commit) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    d(commit);
  }
};
}  // namespace

void DataGrid::cancelEdit() {
  if (!editor_) return;
  if (auto* box = static_cast<CellEditor*>(editor_); box->done) {
    auto d = std::move(box->done);
    box->done = nullptr;
    d(false);
  }
}

bool DataGrid::isCellEditor(const QObject* o) { return o && o->property("tvdCellEditor").toBool(); }

void DataGrid::EditCell() {
  if (!model() || editor_) return;
  const QModelIndex i = currentIndex();
  if (!i.isValid()) return;
  if (model()->flags(i) & Qt::ItemIsEditable) {
    edit(i);
    return;
  }
  const int row = i.row() + 1, col = i.column();
  scrollTo(i);
  auto* box = new CellEditor(viewport());
  editor_ = box;
  box->setGeometry(visualRect(i));
  box->setText(TextMatrix(row, col));
  box->selectAll();
  box->show();
  box->setFocus();
  QPointer<CellEditor> guard(box);
  box->done = [this, guard, row, col](bool commit) {
    if (!guard || editor_ != guard) return;
    editor_ = nullptr;
    const QString text = guard->text();
    // The grid takes the focus back before the box goes, unless the user
    // moved it elsewhere: a focused box that hides would hand the focus on
    // as a Tab would, moving the current column.
    if (guard->hasFocus()) setFocus();
    guard->hide();
    guard->deleteLater();
    if (commit) emit CellEdited(row, col, text);
  };
}
