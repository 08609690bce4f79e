#pragma once
// The title list behind the titles grid (rsTitles) and its full rows
// (rsTitlesWork): one view object over the catalogue, addressed by title ID.
//
// A view holds the ordered title IDs of its query (a key-only pass that also
// gives the count); the grid's cells are fetched by ID in small pages as the
// grid shows them, and the full row of a title is read by ID when asked for.
// Updates go by ID, never by row position.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <array>
#include <cstdint>
#include <memory>

namespace tvd {

class Database;

// The titles grid's columns.
enum TitleColumn : int {
  kColArtist = 0,
  kColSong = 1,
  kColBpm = 2,
  kColVersion = 3,
  kColFileName = 4,
  kColID = 5,
  kColDp01 = 6,   // Dp01 to Dp05 are columns 6 to 10
  kColStartPlayDate = 11,
  kColEndPlayDate = 12,
  kTitleColumnCount = 13,
};

// The fields of the grid columns, in column order.
const QStringList& titleGridFields();
// Header text of a grid column ("Artist", ..., "DayPart 1", ..., "End Play Date").
QString titleGridHeader(int col);
// Tempo as the grid shows it: thousands separated, at most two decimals ("1,280.5").
QString formatBpmCell(double bpm);

// A selection of titles: a condition with bound values and an order, both over
// table Titles. Only code-chosen text goes into `where` and `orderBy`; every
// value a user typed travels in `params`.
struct TitleQuery {
  QString where;              // empty: every title
  QVector<QVariant> params;   // values of the ? placeholders, in order
  QString orderBy;            // "Artist,Song"; empty: the database's order
  QString rawSql;             // instead of the above: a whole "SELECT * FROM Titles ..." statement
  bool withoutGenreOnly = false;  // only the titles that no genre link names (`where` is then the record's text)

  static TitleQuery all(const QString& orderBy) { return TitleQuery{QString(), {}, orderBy, QString()}; }
  static TitleQuery when(const QString& where, QVector<QVariant> params, const QString& orderBy) {
    return TitleQuery{where, std::move(params), orderBy, QString()};
  }
  // The titles that no genre link names, in an order. Found by comparing the
  // ordered keys with the link index, not by a look-up per title.
  static TitleQuery withoutGenre(const QString& orderBy) {
    TitleQuery q{QStringLiteral("NOT EXISTS (SELECT 1 FROM GenreLink WHERE GenreLink.TitleID = Titles.ID)"), {},
                 orderBy, QString()};
    q.withoutGenreOnly = true;
    return q;
  }
  // A caller's own statement; it must name the column ID.
  static TitleQuery sql(const QString& statement, QVector<QVariant> params = {}) {
    return TitleQuery{QString(), std::move(params), QString(), statement};
  }
  // The full statement as text (for the record; values are not in it).
  QString fullSql() const;
};

class TitleRowsView : public QAbstractTableModel {
  Q_OBJECT
 public:
  // A view over a fixed list of title IDs.
  TitleRowsView(QString sqlFull, QVector<int64_t> ids, QObject* parent = nullptr);
  ~TitleRowsView() override;

  // Runs the query on the catalogue. dayPart 1 to 5 keeps only the titles
  // approved for that day part (0: no such condition). Throws AppError when
  // the database rejects the query.
  static std::shared_ptr<TitleRowsView> open(Database& db, const TitleQuery& query, int dayPart = 0);
  // Starts reading the keys of a query with a condition and an order on a
  // connection of its own, so that the next open() of that query on `db`
  // takes them, as long as nothing was written to the catalogue meanwhile.
  // Only for a large catalogue and outside a transaction; otherwise nothing.
  static void readAhead(Database& db, const TitleQuery& query);
  // Forgets a read ahead that no open() took (waiting for it to end).
  static void dropReadAhead();

  const QString& sql() const { return sql_; }
  const TitleQuery& query() const { return query_; }
  int dayPart() const { return dayPart_; }

  // ---- recordset side ----
  int recordCount() const { return static_cast<int>(ids_.size()); }
  bool empty() const { return ids_.isEmpty(); }
  // Position of the current row (0-based), -1 when there is none.
  int absolutePosition() const { return current_; }
  void setAbsolutePosition(int row);
  bool moveFirst();
  bool moveNext();
  bool eof() const { return current_ < 0 || current_ >= ids_.size(); }
  // Title ID of the current row, 0 when there is none.
  int64_t currentId() const { return current_ >= 0 && current_ < ids_.size() ? ids_[current_] : 0; }
  int64_t idAt(int row) const { return row >= 0 && row < ids_.size() ? ids_[row] : 0; }
  // Position of a title in the view, -1 when it is not in it.
  int rowOfId(int64_t id) const;
  const QVector<int64_t>& ids() const { return ids_; }

  // A column of table Titles for the current title (null when there is none).
  QVariant field(const QString& name) const;
  // A column of table Titles for any title, by ID.
  QVariant fieldOf(int64_t id, const QString& name) const;
  // Writes columns of one title, by ID, and refreshes what the grid shows of it.
  void updateFields(int64_t id, const QList<QPair<QString, QVariant>>& fields);
  // Forgets what was read of one title / of every title (after changes made elsewhere).
  void refreshTitle(int64_t id);
  void refreshAll();

  // Cell text as the grid shows it (check-box columns give "True" / "False").
  QString cellText(int row, int col) const;

  // ---- grid side ----
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Finds cells without reading every row into the grid: the ID column by
  // its list, other columns in large key batches.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

  // Rows held in the page cache (for measurements).
  int cachedRows() const;

 private:
  using CellRow = std::array<QVariant, kTitleColumnCount>;
  struct Page {
    QVector<CellRow> rows;
    uint64_t used = 0;
  };
  const CellRow* rowData(int row) const;
  void loadPage(int page) const;
  QString formatCell(int col, const QVariant& v) const;
  QVector<QVariant> fullRow(int64_t id, QStringList* names) const;
  void reportOnce(const QString& procedure, int32_t number, const QString& description) const;

  Database* db_ = nullptr;
  QString sql_;
  TitleQuery query_;
  int dayPart_ = 0;
  QVector<int64_t> ids_;
  int current_ = -1;

  mutable QHash<int, Page> pages_;
  mutable uint64_t tick_ = 0;
  mutable int64_t fullId_ = 0;
  mutable QStringList fullNames_;
  mutable QVector<QVariant> fullValues_;
  mutable bool reported_ = false;
};

}  // namespace tvd
