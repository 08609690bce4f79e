/*
 * Holds the queue as a list of text rows and serves it as a table model, with a current row kept
 * by number. Numbers are read out of the cells only on demand, and a row's ID counts only once the
 * catalogue confirms its file. Changes go through AddRow, RemoveItem and Clear, which raise a
 * counter while they run and announce the current row again through RowChanged. Deleting and
 * moving are built from these steps, so the current row stays within the list after each of them.
 */
#include "decks/waitlist.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue/titlerowsview.h"
#include "platform/db.h"
#include "platform/textcodec.h"

namespace tvd {

namespace {

// A leading number as a 32-bit whole number; values beyond the range stop
// at its ends rather than wrapping into another title's ID.
int32_t wholeCell(const QString& text) {
  const double v = lenientNumber(text);
  if (!std::isfinite(v)) return 0;
  // The ends are tested on the double, before the cast: converting a value outside the 32-bit
  // range would be undefined. Values in between round half to even, so 2.5 gives 2 and 3.5 gives
  // 4.
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(roundHalfEven(v));
}

}  // namespace

// ------------------------------------------------------------ WaitlistRow

WaitlistRow WaitlistRow::fromText(const QString& tabbed) {
  WaitlistRow r;
  const QStringList fields = tabbed.split(QChar('\t'));
  for (int i = 0; i < kColumns && i < fields.size(); ++i) r.cells[static_cast<size_t>(i)] = fields[i];
  return r;
}

WaitlistRow WaitlistRow::make(const QString& artist, const QString& song, double bpm, const QString& version,
                              int64_t id, const QString& fileName, int64_t cueStart, int64_t cueEnd) {
  WaitlistRow r;
  r.cells = {artist,   song, formatNumber(bpm), version, formatWaitlistId(id), fileName, QString::number(cueStart),
             QString::number(cueEnd)};
  return r;
}

QString WaitlistRow::text() const {
  QStringList parts;
  for (const QString& c : cells) parts << c;
  return parts.join(QChar('\t'));
}

double WaitlistRow::bpm() const {
  const double v = lenientNumber(cells[kBpm]);
  return std::isfinite(v) ? v : 0;
}
int32_t WaitlistRow::id() const { return wholeCell(cells[kID]); }
int32_t WaitlistRow::cueStart() const { return wholeCell(cells[kCueStart]); }
int32_t WaitlistRow::cueEnd() const { return wholeCell(cells[kCueEnd]); }

QString formatWaitlistId(int64_t id) {
  // The sign takes one of the six places: -42 becomes "-00042", while 42 becomes "000042". An ID
  // with more digits is written in full.
  if (id < 0) return "-" + QString::number(-id).rightJustified(5, QChar('0'));
  return QString::number(id).rightJustified(6, QChar('0'));
}

int32_t resolveTitleId(Database& db, int64_t rowId, const QString& fileName) {
  if (!db.isOpen() || fileName.isEmpty()) return 0;
  // The catalogue compares file names without regard to letter case; a
  // Linux path is only the same file when it is the same to the letter.
  if (rowId > 0 && rowId <= std::numeric_limits<int32_t>::max()) {
    Statement s = db.prepare(QStringLiteral("SELECT FileName FROM Titles WHERE ID = ?"));
    s.bind(1, QVariant::fromValue<qlonglong>(rowId));
    if (s.next() && s.text(0) == fileName) return static_cast<int32_t>(rowId);
  }
  // Several titles can match here when their paths differ only in letter case. Each hit is
  // compared again to the letter, and the lowest usable ID wins.
  Statement s = db.prepare(QStringLiteral("SELECT ID, FileName FROM Titles WHERE FileName = ? ORDER BY ID"));
  s.bind(1, fileName);
  while (s.next()) {
    if (s.text(1) == fileName) {
      const int64_t id = s.integer(0);
      if (id > 0 && id <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(id);
    }
  }
  return 0;
}

// ----------------------------------------------------------- WaitlistRows

WaitlistRows::WaitlistRows(QObject* parent) : QAbstractTableModel(parent) {}

const QStringList& WaitlistRows::headers() {
  static const QStringList h = {"Artist", "Title", "Bpm", "Version", "ID", "FILENAME", "Cue Start", "Cue End"};
  return h;
}

const QVector<int>& WaitlistRows::designWidthsTwips() {
  static const QVector<int> w = {3105, 3105, 960, 1200, 960, 4995, 960, 960};
  return w;
}

void WaitlistRows::setRow(int row) {
  if (row < 1 || row >= Rows() || row == row_) return;
  row_ = row;
  emit RowChanged(row_);
}

void WaitlistRows::setTopRow(int row) {
  if (row < 1 || row >= Rows()) return;
  // Only the last request is kept here, not where the view really stands, so asking for the same
  // row again still emits the signal.
  topRow_ = row;
  emit TopRowRequested(row);
}

QString WaitlistRows::TextMatrix(int row, int col) const {
  if (col < 0 || col >= WaitlistRow::kColumns) return QString();
  if (row == 0) return headers()[col];
  if (row < 1 || row >= Rows()) return QString();
  return at(row).cells[static_cast<size_t>(col)];
}

void WaitlistRows::AddItem(const QString& tabbed, int position) { AddRow(WaitlistRow::fromText(tabbed), position); }

void WaitlistRows::AddRow(const WaitlistRow& row, int position) {
  // The guard lives to the end of the method, so slots that run on the model's signals and on
  // RowChanged still find changing() true.
  Changing guard(*this);
  // Row numbers start at 1 and list indexes at 0. With three titles, position 2 inserts at index
  // 1, while position 4 or -1 gives index 3, the end.
  const int at = position >= 1 && position <= Rows() - 1 ? position - 1 : static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), at, at);
  rows_.insert(at, Entry{row, nextSerial_++});
  endInsertRows();
  // A list that was empty has its first row current, as a grid does; a row
  // inserted above keeps the current row's number, and the view is told so.
  if (row_ < 1) row_ = 1;
  emit RowChanged(row_);
}

void WaitlistRows::RemoveItem(int row) {
  if (row < 1 || row >= Rows()) return;
  Changing guard(*this);
  beginRemoveRows(QModelIndex(), row - 1, row - 1);
  rows_.removeAt(row - 1);
  endRemoveRows();
  // The current row is kept by number, not by title: when row 2 of five goes and was current, the
  // next title moves up and becomes current as row 2.
  clampRow();
}

void WaitlistRows::Clear() {
  if (rows_.isEmpty()) return;
  Changing guard(*this);
  beginResetModel();
  rows_.clear();
  endResetModel();
  clampRow();
}

void WaitlistRows::clampRow() {
  const int before = row_;
  if (rows_.isEmpty()) row_ = -1;
  else if (row_ < 1) row_ = 1;
  else if (row_ > Rows() - 1) row_ = Rows() - 1;
  // The signal is sent even when the number is unchanged, because another title may now stand
  // under it. Only a list that had no current row and still has none stays silent.
  if (row_ != before || row_ >= 1) emit RowChanged(row_);
}

int WaitlistRows::FindRow(const QString& item, int startRow, int col, bool caseSensitive, bool fullMatch) const {
  if (col < 0 || col >= WaitlistRow::kColumns) return -1;
  const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int r = std::max(startRow, 1); r < Rows(); ++r) {
    const QString& cell = at(r).cells[static_cast<size_t>(col)];
    if (fullMatch ? cell.compare(item, cs) == 0 : cell.startsWith(item, cs)) return r;
  }
  return -1;
}

// Serials are handed out from 1 upward, so 0 cannot belong to a row.
uint64_t WaitlistRows::serialOf(int row) const { return row >= 1 && row < Rows() ? rows_[row - 1].serial : 0; }

int WaitlistRows::rowOfSerial(uint64_t serial) const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i].serial == serial) return i + 1;
  return -1;
}

void WaitlistRows::keepRowAfterRemoval(int notedRow) {
  if (Rows() <= 1) return;
  // Rows() is already the count after the removal. With five titles, deleting row 5 leaves Rows()
  // at 5, so row 4 becomes current; deleting row 2 keeps 2.
  const int row = notedRow >= 1 && notedRow <= Rows() - 1 ? notedRow : Rows() - 1;
  if (row == row_) emit RowChanged(row_);
  else setRow(row);
}

void WaitlistRows::deleteCurrent() {
  const int noted = row_;
  if (Rows() <= 1 || noted < 1) return;
  RemoveItem(noted);
  keepRowAfterRemoval(noted);
}

bool WaitlistRows::moveCurrentTo(int newRow) {
  const int oldRow = row_;
  // Refused before anything is removed, so no row is ever lost.
  if (Rows() <= 1 || oldRow < 1 || newRow < 1 || newRow > Rows() - 1) return false;
  // The row is rebuilt from its values, as it was always written.
  const WaitlistRow& r = at(oldRow);
  // The copy must be made before the removal, since r refers into the list that is about to
  // change. Rebuilding also normalises the number cells: an empty cue becomes "0" and an ID of
  // "42" becomes "000042".
  const WaitlistRow moved = WaitlistRow::make(r.cells[WaitlistRow::kArtist], r.cells[WaitlistRow::kSong], r.bpm(),
                                              r.cells[WaitlistRow::kVersion], r.id(), r.cells[WaitlistRow::kFileName],
                                              r.cueStart(), r.cueEnd());
  deleteCurrent();
  // The target counts in the finished list. Moving row 2 of five to row 4 leaves four titles and
  // inserts at index 3; moving it to row 5 finds no such position and appends. The row gets a new
  // serial, so one noted before the move no longer finds it.
  AddRow(moved, newRow);
  // After the removal the list is one shorter, so the last row is a plain append.
  const int target = std::min(newRow, Rows() - 1);
  if (target == row_) emit RowChanged(row_);
  else setRow(target);
  if (oldRow > newRow) {
    // Upward, the moved row itself becomes the top: 30 to 5 asks for top row 5. Downward, twenty
    // rows stay above it: 5 to 30 asks for top row 10.
    if (oldRow - newRow >= 21) setTopRow(newRow);
  } else if (newRow - oldRow >= 21) {
    setTopRow(newRow - 20);
  }
  return true;
}

// ------------------------------------------------------------ the model

int WaitlistRows::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WaitlistRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : WaitlistRow::kColumns; }

QVariant WaitlistRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size() || index.column() >= WaitlistRow::kColumns) return QVariant();
  const QString& cell = rows_[index.row()].row.cells[static_cast<size_t>(index.column())];
  if (role == Qt::DisplayRole) {
    // The tempo is shown grouped with at most two decimals; the cell keeps its text.
    if (index.column() == WaitlistRow::kBpm && !cell.isEmpty()) return formatBpmCell(lenientNumber(cell));
    return cell;
  }
  // Editing and other readers of this role get the stored text, not the formatted tempo.
  if (role == Qt::EditRole) return cell;
  if (role == Qt::TextAlignmentRole && index.column() == WaitlistRow::kBpm)
    return QVariant::fromValue<int>(Qt::AlignRight | Qt::AlignVCenter);
  return QVariant();
}

QVariant WaitlistRows::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < WaitlistRow::kColumns)
    return headers()[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace tvd
