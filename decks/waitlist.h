#pragma once
// The waitlist: the queue of titles waiting for the decks. Its rows live here,
// with the current row and the wanted top row; the main window shows them in
// its waitlist grid through this model. Nothing here needs a widget, so the
// queue's rules are driven by the tests alone.
//
// Rows are numbered as the grid numbers them: row 0 is the header, title rows
// are 1 to Rows() - 1, so an empty waitlist has Rows() == 1.
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>

namespace tvd {

class Database;

// One waitlist row: eight cells of text, in column order.
struct WaitlistRow {
  enum Column : int {
    kArtist = 0,
    kSong = 1,
    kBpm = 2,
    kVersion = 3,
    kID = 4,
    kFileName = 5,
    kCueStart = 6,
    kCueEnd = 7,
  };
  static constexpr int kColumns = 8;

  std::array<QString, kColumns> cells;

  // From TAB-separated fields: fields beyond the eighth are dropped, missing
  // ones are empty.
  static WaitlistRow fromText(const QString& tabbed);
  // From the values a row is built of: the tempo in its shortest decimal
  // form, the ID zero-padded to six digits.
  static WaitlistRow make(const QString& artist, const QString& song, double bpm, const QString& version, int64_t id,
                          const QString& fileName, int64_t cueStart, int64_t cueEnd);
  // The eight cells joined by TAB.
  QString text() const;

  // The numeric cells read the way the program reads them: the leading
  // number of the text, 0 when there is none.
  double bpm() const;
  int32_t id() const;
  int32_t cueStart() const;
  int32_t cueEnd() const;
};

// The ID as the waitlist writes it: at least six digits, zero-padded.
QString formatWaitlistId(int64_t id);

// The catalogue title a row's file belongs to. The row's ID is taken only
// when that title's file is the row's file; otherwise the title catalogued
// under exactly that path; 0 when the file is not in the catalogue (or the
// catalogue cannot be read).
int32_t resolveTitleId(Database& db, int64_t rowId, const QString& fileName);

class WaitlistRows : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit WaitlistRows(QObject* parent = nullptr);

  // ---- the grid's members
  int Rows() const { return static_cast<int>(rows_.size()) + 1; }
  // Current row: 1 to Rows() - 1; -1 when the waitlist is empty.
  int Row() const { return row_; }
  // Makes a title row current; other values are ignored.
  void setRow(int row);
  // The top row last asked for (-1: none asked for yet).
  int TopRow() const { return topRow_; }
  // Asks the view to scroll that row to the top.
  void setTopRow(int row);
  // Cell text; row 0 gives the header text; outside the grid the empty text.
  QString TextMatrix(int row, int col) const;
  // Appends a row, or inserts it so that it becomes row `position`
  // (1 to Rows(); other positions append).
  void AddItem(const QString& tabbed, int position = -1);
  void AddRow(const WaitlistRow& row, int position = -1);
  // Removes a title row; other rows are ignored.
  void RemoveItem(int row);
  // Removes every title row.
  void Clear();
  // First row from startRow on whose cell in col equals (fullMatch) or
  // begins with item; -1 when none.
  int FindRow(const QString& item, int startRow, int col, bool caseSensitive, bool fullMatch) const;

  // A title row (1 to Rows() - 1).
  const WaitlistRow& at(int row) const { return rows_[row - 1].row; }
  // A number that stays with one row while it is in the list (rows added
  // again get new numbers); 0 for no row.
  uint64_t serialOf(int row) const;
  // The row that now holds that serial, -1 when it has left the list.
  int rowOfSerial(uint64_t serial) const;

  // ---- the queue's operations
  // Removes the current row and keeps a valid current row: the same number
  // when it still exists, else the new last row. Nothing on an empty list.
  void deleteCurrent();
  // Moves the current row to newRow. A target outside 1 to Rows() - 1, or an
  // empty list, is refused before anything is removed (false). A move of
  // more than 20 rows scrolls so the row stays in view.
  bool moveCurrentTo(int newRow);
  // After a removal: the noted row when it still exists, else the last row.
  void keepRowAfterRemoval(int notedRow);

  // ---- the model the grid shows
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // True while the rows change: the view's own current-row moves are then
  // not taken as the user's choice.
  bool changing() const { return changing_ > 0; }

  // Header texts and design widths (twips) of the eight columns.
  static const QStringList& headers();
  static const QVector<int>& designWidthsTwips();

 signals:
  void RowChanged(int row);
  void TopRowRequested(int row);

 private:
  struct Entry {
    WaitlistRow row;
    uint64_t serial = 0;
  };
  struct Changing {
    explicit Changing(WaitlistRows& w) : w_(w) { ++w_.changing_; }
    ~Changing() { --w_.changing_; }
    WaitlistRows& w_;
  };
  void clampRow();

  QVector<Entry> rows_;
  int row_ = -1;
  int topRow_ = -1;
  int changing_ = 0;
  uint64_t nextSerial_ = 1;
};

}  // namespace tvd
