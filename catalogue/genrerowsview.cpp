/*
 * Holds the genre table in memory as a Qt table model and writes changes of the AP flag back to
 * the catalogue. reopen must run first: it fills the rows and keeps the address of the database
 * that setAp uses later, so that Database has to outlive its use here. The view reads through data
 * and headerData, and a change through setData ends in setAp.
 */
#include "catalogue/genrerowsview.h"

#include "decks/autoplayselection.h"
#include "platform/apperror.h"
#include "platform/db.h"

namespace tvd {

GenreRowsView::GenreRowsView(QObject* parent) : QAbstractTableModel(parent) {}
GenreRowsView::~GenreRowsView() = default;

// The rows are read into a local list before the model is reset. If the query throws, the old
// rows, the current genre and the attached views stay as they were.
void GenreRowsView::reopen(Database& db) {
  QVector<Row> rows;
  Statement s = db.prepare(QStringLiteral("SELECT AP,GenreName,ID FROM Genre ORDER BY GenreName"));
  while (s.next()) rows.push_back(Row{s.integer(0) != 0, s.text(1), s.integer(2)});
  beginResetModel();
  db_ = &db;
  rows_ = std::move(rows);
  current_ = rows_.isEmpty() ? -1 : 0;
  endResetModel();
}

// A row outside the list means no current genre; with 4 genres, 4 gives -1. No signal is emitted.
void GenreRowsView::setAbsolutePosition(int row) { current_ = (row >= 0 && row < rows_.size()) ? row : -1; }

void GenreRowsView::setAp(int row, bool on) {
  if (!db_ || row < 0 || row >= rows_.size()) return;
  // The catalogue is written first, so an exception here leaves the row in memory unchanged. The
  // autoplay side is told last, when both hold the new value.
  db_->exec(QStringLiteral("UPDATE Genre SET AP = ? WHERE ID = ?"), {on ? 1 : 0, QVariant::fromValue<qlonglong>(rows_[row].id)});
  rows_[row].ap = on;
  emit dataChanged(index(row, kGenreColAP), index(row, kGenreColAP));
  subAutoPlayGenresChanged();
}

// The table is flat, so a valid parent has no child rows.
int GenreRowsView::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int GenreRowsView::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kGenreColumnCount; }

QVariant GenreRowsView::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return QVariant();
  const Row& r = rows_[index.row()];
  switch (index.column()) {
    case kGenreColAP:
      // The flag is given as a check state with no text, so the cell shows a box alone.
      if (role == Qt::CheckStateRole) return r.ap ? Qt::Checked : Qt::Unchecked;
      return QVariant();
    case kGenreColName:
      if (role == Qt::DisplayRole || role == Qt::EditRole) return r.name;
      return QVariant();
    case kGenreColID:
      if (role == Qt::DisplayRole) return QString::number(r.id);
      if (role == Qt::TextAlignmentRole) return QVariant::fromValue<int>(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant();
    default: return QVariant();
  }
}

QVariant GenreRowsView::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return QVariant();
  switch (section) {
    case kGenreColAP: return QStringLiteral("AP");
    case kGenreColName: return QStringLiteral("Genre");
    case kGenreColID: return QStringLiteral("ID");
    default: return QVariant();
  }
}

Qt::ItemFlags GenreRowsView::flags(const QModelIndex& index) const {
  // The AP box is toggled by the grid's click handler, not by the view itself,
  // so that a busy program can ignore the click.
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool GenreRowsView::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != kGenreColAP || role != Qt::CheckStateRole) return false;
  // Compares with Qt::Checked, which is 2. A plain true converts to 1 and counts as off, so
  // callers must pass the check state.
  setAp(index.row(), value.toInt() == Qt::Checked);
  return true;
}

}  // namespace tvd
