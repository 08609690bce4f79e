#pragma once
// The genre list behind the genre grid (rsGenre): table Genre by name. Its
// current row is the genre selected in the grid. The AP check box of a row
// is written to the catalogue at once.
#include <QAbstractTableModel>
#include <QString>
#include <QVector>
#include <cstdint>

namespace tvd {

class Database;

enum GenreColumn : int { kGenreColAP = 0, kGenreColName = 1, kGenreColID = 2, kGenreColumnCount = 3 };

class GenreRowsView : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    bool ap = false;
    QString name;
    int64_t id = 0;
  };

  explicit GenreRowsView(QObject* parent = nullptr);
  ~GenreRowsView() override;

  // Reads the list again (the same object); the first genre becomes current.
  // Throws AppError when the catalogue cannot be read.
  void reopen(Database& db);
  bool isOpen() const { return db_ != nullptr; }

  int recordCount() const { return static_cast<int>(rows_.size()); }
  bool empty() const { return rows_.isEmpty(); }
  // Position of the current genre (0-based), -1 when there is none.
  int absolutePosition() const { return current_; }
  void setAbsolutePosition(int row);
  const Row& at(int row) const { return rows_.at(row); }
  // The current genre's name, ID and AP flag (empty, 0, false when none).
  QString genreName() const { return current_ >= 0 ? rows_[current_].name : QString(); }
  int64_t id() const { return current_ >= 0 ? rows_[current_].id : 0; }
  bool ap() const { return current_ >= 0 && rows_[current_].ap; }
  // Writes Genre.AP of one row at once. Throws AppError when it cannot.
  void setAp(int row, bool on);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  Database* db_ = nullptr;
  QVector<Row> rows_;
  int current_ = -1;
};

}  // namespace tvd
