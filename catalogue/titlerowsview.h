#pragma once
// The title list behind the titles grid (rsTitles) and its full rows
// (rsTitlesWork): one view object over the catalogue, addressed by title ID.
#include <QString>
#include <QVector>
#include <cstdint>

namespace tvd {

class TitleRowsView {
 public:
  TitleRowsView() = default;
  TitleRowsView(QString sqlFull, QVector<int64_t> ids) : sql_(std::move(sqlFull)), ids_(std::move(ids)) {
    current_ = ids_.isEmpty() ? -1 : 0;
  }

  const QString& sql() const { return sql_; }
  int recordCount() const { return static_cast<int>(ids_.size()); }
  bool empty() const { return ids_.isEmpty(); }
  // Position of the current row (0-based), -1 when there is none.
  int absolutePosition() const { return current_; }
  void setAbsolutePosition(int row) { current_ = (row >= 0 && row < ids_.size()) ? row : -1; }
  // Title ID of the current row, 0 when there is none.
  int64_t currentId() const { return current_ >= 0 ? ids_[current_] : 0; }
  int64_t idAt(int row) const { return row >= 0 && row < ids_.size() ? ids_[row] : 0; }
  const QVector<int64_t>& ids() const { return ids_; }

 protected:
  QString sql_;
  QVector<int64_t> ids_;
  int current_ = -1;
};

// The Genre table bound to the genre grid.
class GenreRowsView {
 public:
  virtual ~GenreRowsView() = default;
};

}  // namespace tvd
