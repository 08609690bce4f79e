#include "catalogue/titlerowsview.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/sidereads.h"
#include "startup/mdlDatabase.h"

namespace tvd {
namespace {

// Rows fetched per query while the grid scrolls, and pages kept.
constexpr int kPageRows = 64;
constexpr int kMaxPages = 64;
// Keys per query when a search walks a whole column.
constexpr int kScanBatch = 500;

QString placeholders(int n) {
  QString out;
  out.reserve(n * 2);
  for (int i = 0; i < n; ++i) out += i ? QStringLiteral(",?") : QStringLiteral("?");
  return out;
}

bool isCheckColumn(int col) { return col >= kColDp01 && col < kColDp01 + 5; }

bool isPlainName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
  return re.match(name).hasMatch();
}

}  // namespace

const QStringList& titleGridFields() {
  static const QStringList fields = {"Artist", "Song", "Bpm", "Version", "FileName", "ID", "Dp01",
                                     "Dp02", "Dp03", "Dp04", "Dp05", "StartPlayDate", "EndPlayDate"};
  return fields;
}

QString titleGridHeader(int col) {
  static const QStringList headers = {"Artist",    "Song",      "Bpm",       "Version",   "FileName",
                                      "ID",        "DayPart 1", "DayPart 2", "DayPart 3", "DayPart 4",
                                      "DayPart 5", "Start Play Date", "End Play Date"};
  return col >= 0 && col < headers.size() ? headers[col] : QString();
}

QString formatBpmCell(double bpm) {
  // Two decimals at most, trailing zeros dropped, C-locale grouping.
  static const QLocale c = [] {
    QLocale l = QLocale::c();
    l.setNumberOptions(QLocale::DefaultNumberOptions);  // with thousands separators
    return l;
  }();
  QString s = c.toString(std::round(bpm * 100.0) / 100.0, 'f', 2);
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  if (s == "-0") s = "0";
  return s;
}

QString TitleQuery::fullSql() const {
  if (!rawSql.isEmpty()) return rawSql;
  QString s = QStringLiteral("SELECT * FROM Titles");
  if (!where.isEmpty()) s += " WHERE " + where;
  if (!orderBy.isEmpty()) s += " ORDER BY " + orderBy;
  return s;
}

TitleRowsView::TitleRowsView(QString sqlFull, QVector<int64_t> ids, QObject* parent)
    : QAbstractTableModel(parent), db_(&cnDatabase()), sql_(std::move(sqlFull)), ids_(std::move(ids)) {
  query_.rawSql = sql_;
  current_ = ids_.isEmpty() ? -1 : 0;
}

TitleRowsView::~TitleRowsView() = default;

namespace {

// Titles not approved for a day part, as a set of IDs: for a short list
// looked up by key; for a long one from one pass over the day-part index,
// which is cheaper than a look-up per title.
class Unapproved {
 public:
  static constexpr int64_t kMaxBitsetId = int64_t{1} << 26;  // 8 MB of bits

  // Every unapproved title; IDs above `maxId` are left out (title IDs run
  // from 1 with few gaps, so a bit per ID up to it). A set `stop` ends the
  // pass early; what it read then is no answer.
  static Unapproved scan(Database& db, int dayPart, int64_t maxId, const std::atomic<bool>* stop = nullptr) {
    Unapproved u;
    if (maxId >= 1 && maxId <= kMaxBitsetId) u.bits_.assign(static_cast<size_t>(maxId) + 1, false);
    Statement s = db.prepare("SELECT ID FROM Titles WHERE " + condition(dayPart));
    for (int64_t n = 0; s.next(); ++n) {
      if ((n & 4095) == 0 && stop && stop->load(std::memory_order_relaxed)) break;
      const int64_t id = s.integer(0);
      if (id <= maxId) u.mark(id);
    }
    return u;
  }
  // The unapproved titles of the list.
  static Unapproved lookUp(Database& db, int dayPart, const QVector<int64_t>& ids) {
    Unapproved u;
    for (int first = 0; first < ids.size(); first += kScanBatch) {
      const int count = std::min<int>(kScanBatch, static_cast<int>(ids.size()) - first);
      Statement s = db.prepare("SELECT ID FROM Titles WHERE " + condition(dayPart) + " AND ID IN (" + placeholders(count) + ")");
      for (int i = 0; i < count; ++i) s.bind(i + 1, QVariant::fromValue<qlonglong>(ids[first + i]));
      while (s.next()) u.mark(s.integer(0));
    }
    return u;
  }
  // A list this long, of a catalogue whose IDs reach `maxId`, is cheaper to
  // compare with one pass than to look up by key.
  static bool passPays(int64_t listed, int64_t maxId) {
    return listed > 4 * kScanBatch && listed * kKeyLookUpCost > maxId;
  }
  bool empty() const { return count_ == 0; }
  bool contains(int64_t id) const {
    if (id >= 1 && static_cast<size_t>(id) < bits_.size()) return bits_[static_cast<size_t>(id)];
    return others_.contains(id);
  }

 private:
  // A look-up by key costs about as much as this many entries of a pass.
  static constexpr int64_t kKeyLookUpCost = 16;
  static QString condition(int dayPart) { return QStringLiteral("IFNULL(Dp0%1, 0) = 0").arg(dayPart); }
  void mark(int64_t id) {
    ++count_;
    if (id >= 1 && static_cast<size_t>(id) < bits_.size())
      bits_[static_cast<size_t>(id)] = true;
    else
      others_.insert(id);
  }
  std::vector<bool> bits_;
  QSet<int64_t> others_;
  int64_t count_ = 0;
};

// Every title ID that a link names, as a bit set up to `maxId`, read from
// the link index in one pass.
std::vector<bool> linkedTitles(Database& db, int64_t maxId) {
  std::vector<bool> linked(static_cast<size_t>(std::max<int64_t>(maxId, 0)) + 1, false);
  Statement l = db.prepare(QStringLiteral("SELECT TitleID FROM GenreLink WHERE TitleID BETWEEN 1 AND ?"));
  l.bind(1, QVariant::fromValue<qlonglong>(maxId));
  while (l.next()) linked[static_cast<size_t>(l.integer(0))] = true;
  return linked;
}

// A set that the view needs beside its keys, read on a connection of its
// own while the keys are read, where the catalogue is large enough for it
// to pay; otherwise read after them on the view's own connection.
template <class T>
class ReadAlongside {
 public:
  ReadAlongside(Database& db, int64_t maxId, std::function<T(Database&)> read) : db_(db), read_(std::move(read)) {
    if (maxId >= kTitlesReadBeside && canReadBeside(db)) beside_ = readBeside<T>(db, read_);
  }
  ~ReadAlongside() {
    if (beside_.valid()) beside_.wait();
  }
  ReadAlongside(const ReadAlongside&) = delete;
  ReadAlongside& operator=(const ReadAlongside&) = delete;
  T get() {
    if (!beside_.valid()) return read_(db_);
    try {
      return beside_.get();
    } catch (const AppError&) {
      // Read again where the view reads: an error is told as the view's own.
      return read_(db_);
    }
  }

 private:
  Database& db_;
  std::function<T(Database&)> read_;
  std::future<T> beside_;
};

// Keeps the titles of the list that are not in `drop`, in their order.
void dropUnapproved(QVector<int64_t>& ids, const Unapproved& drop) {
  if (drop.empty()) return;
  QVector<int64_t> kept;
  kept.reserve(ids.size());
  for (int64_t id : std::as_const(ids))
    if (!drop.contains(id)) kept.push_back(id);
  ids = std::move(kept);
}

int64_t largestTitleId(Database& db) { return db.scalar(QStringLiteral("SELECT MAX(ID) FROM Titles")).toLongLong(); }

QString keysSql(const TitleQuery& query) {
  QString sql = QStringLiteral("SELECT ID FROM Titles");
  if (!query.where.isEmpty()) sql += " WHERE " + query.where;
  if (!query.orderBy.isEmpty()) sql += " ORDER BY " + query.orderBy;
  return sql;
}

QVector<int64_t> readKeys(Database& db, const QString& sql, const QVector<QVariant>& params) {
  QVector<int64_t> ids;
  Statement s = db.prepare(sql);
  s.bindAll(params);
  while (s.next()) ids.push_back(s.integer(0));
  return ids;
}

// What tells whether a connection's catalogue is as it was: the file (a
// copy put in its place is another), the connection's own changes, and the
// commits of every other connection.
struct CatalogueState {
  sqlite3* handle = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t ownChanges = 0;
  int64_t othersCommits = 0;
  static CatalogueState of(Database& db) {
    CatalogueState c;
    c.handle = db.handle();
    struct stat st {};
    if (::stat(QFile::encodeName(db.path()).constData(), &st) == 0) {
      c.device = st.st_dev;
      c.inode = st.st_ino;
    }
    c.ownChanges = sqlite3_total_changes64(db.handle());
    c.othersCommits = db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    return c;
  }
  bool operator==(const CatalogueState&) const = default;
};

struct ReadAhead {
  QString sql;
  QVector<QVariant> params;
  CatalogueState state;
  std::future<QVector<int64_t>> keys;
};
std::optional<ReadAhead> g_readAhead;

// The keys read ahead for this statement, when the catalogue is unchanged
// since; any read ahead is used up by the next view opened.
std::optional<QVector<int64_t>> takeReadAhead(Database& db, const QString& sql, const QVector<QVariant>& params) {
  if (!g_readAhead) return std::nullopt;
  ReadAhead ahead = std::move(*g_readAhead);
  g_readAhead.reset();
  if (ahead.sql != sql || ahead.params != params || !(ahead.state == CatalogueState::of(db))) return std::nullopt;
  try {
    return ahead.keys.get();
  } catch (const AppError&) {
    // Read again where the view reads: an error is told as the view's own.
    return std::nullopt;
  }
}

}  // namespace

void TitleRowsView::readAhead(Database& db, const TitleQuery& query) {
  dropReadAhead();
  if (!query.rawSql.isEmpty() || query.withoutGenreOnly || !canReadBeside(db)) return;
  if (largestTitleId(db) < kTitlesReadBeside) return;
  ReadAhead ahead;
  ahead.sql = keysSql(query);
  ahead.params = query.params;
  ahead.state = CatalogueState::of(db);
  ahead.keys = readBeside<QVector<int64_t>>(
      db, [sql = ahead.sql, params = ahead.params](Database& side) { return readKeys(side, sql, params); });
  g_readAhead = std::move(ahead);
}

void TitleRowsView::dropReadAhead() { g_readAhead.reset(); }

std::shared_ptr<TitleRowsView> TitleRowsView::open(Database& db, const TitleQuery& query, int dayPart) {
  if (dayPart < 1 || dayPart > 5) dayPart = 0;
  QVector<int64_t> ids;
  bool filter = dayPart != 0;
  if (!query.rawSql.isEmpty() || query.withoutGenreOnly) dropReadAhead();
  if (query.withoutGenreOnly) {
    // Every title ID that a link names, marked in a bit set read from the
    // link index in one pass (beside the next read where that pays); then
    // the titles in the view's order from its index, keeping the unmarked
    // ones. Two sequential reads instead of a link look-up per title.
    const int64_t maxId = largestTitleId(db);
    ReadAlongside<std::vector<bool>> links(db, maxId, [maxId](Database& d) { return linkedTitles(d, maxId); });
    QString sql = QStringLiteral("SELECT ID FROM Titles");
    if (!query.orderBy.isEmpty()) sql += " ORDER BY " + query.orderBy;
    Statement s = db.prepare(sql);
    while (s.next()) ids.push_back(s.integer(0));
    s = Statement();
    const std::vector<bool> linked = links.get();
    QVector<int64_t> kept;
    for (int64_t id : std::as_const(ids))
      if (id < 1 || id > maxId || !linked[static_cast<size_t>(id)]) kept.push_back(id);
    ids = std::move(kept);
    if (filter && !ids.isEmpty()) {
      const bool passPays = Unapproved::passPays(ids.size(), std::max(maxId, int64_t{1}));
      dropUnapproved(ids, passPays ? Unapproved::scan(db, dayPart, *std::max_element(ids.cbegin(), ids.cend()))
                                   : Unapproved::lookUp(db, dayPart, ids));
    }
  } else {
    // The day-part pass over a large catalogue starts beside the query; a
    // result short enough for look-ups by key stops it.
    std::optional<ReadAlongside<Unapproved>> pass;
    std::shared_ptr<std::atomic<bool>> stopPass;
    int64_t maxId = 0;
    if (filter) {
      maxId = largestTitleId(db);
      if (maxId >= kTitlesReadBeside) {
        stopPass = std::make_shared<std::atomic<bool>>(false);
        pass.emplace(db, maxId, [dayPart, maxId, stopPass](Database& d) {
          return Unapproved::scan(d, dayPart, maxId, stopPass.get());
        });
      }
    }
    if (query.rawSql.isEmpty()) {
      const QString sql = keysSql(query);
      std::optional<QVector<int64_t>> ahead = takeReadAhead(db, sql, query.params);
      ids = ahead ? std::move(*ahead) : readKeys(db, sql, query.params);
    } else {
      // A caller's whole statement is not edited beyond reading only its keys.
      // A statement without an order keeps every row, as such statements always have.
      filter = filter && query.rawSql.contains(QStringLiteral("ORDER"), Qt::CaseInsensitive);
      static const QRegularExpression star(QStringLiteral("^\\s*SELECT\\s+\\*\\s"), QRegularExpression::CaseInsensitiveOption);
      const QRegularExpressionMatch m = star.match(query.rawSql);
      const QString sql = m.hasMatch() ? "SELECT ID " + query.rawSql.mid(m.capturedEnd()) : query.rawSql;
      Statement s = db.prepare(sql);
      s.bindAll(query.params);
      const int idCol = m.hasMatch() ? 0 : s.columnIndex("ID");
      if (idCol < 0) throw AppError(3265, "Item cannot be found in the collection corresponding to the requested name: ID");
      while (s.next()) ids.push_back(s.integer(idCol));
    }
    // The day-part test is applied to the keys the query found, in their
    // order, so the query itself keeps reading its order from an index.
    if (filter && !ids.isEmpty()) {
      const bool passPays = Unapproved::passPays(ids.size(), std::max(maxId, int64_t{1}));
      if (!passPays && stopPass) stopPass->store(true);
      dropUnapproved(ids, !passPays ? Unapproved::lookUp(db, dayPart, ids)
                          : pass    ? pass->get()
                                    : Unapproved::scan(db, dayPart, *std::max_element(ids.cbegin(), ids.cend())));
    } else if (stopPass) {
      stopPass->store(true);
    }
  }
  auto view = std::make_shared<TitleRowsView>(query.fullSql(), std::move(ids));
  view->db_ = &db;
  view->query_ = query;
  view->dayPart_ = filter ? dayPart : 0;
  return view;
}

void TitleRowsView::setAbsolutePosition(int row) { current_ = (row >= 0 && row < ids_.size()) ? row : -1; }

bool TitleRowsView::moveFirst() {
  current_ = ids_.isEmpty() ? -1 : 0;
  return current_ >= 0;
}

bool TitleRowsView::moveNext() {
  if (current_ < 0) return false;
  ++current_;
  if (current_ >= ids_.size()) {
    current_ = static_cast<int>(ids_.size());  // past the last row
    return false;
  }
  return true;
}

int TitleRowsView::rowOfId(int64_t id) const {
  const int64_t* p = ids_.constData();
  for (int i = 0, n = static_cast<int>(ids_.size()); i < n; ++i)
    if (p[i] == id) return i;
  return -1;
}

QVector<QVariant> TitleRowsView::fullRow(int64_t id, QStringList* names) const {
  if (id != fullId_) {
    fullValues_.clear();
    fullNames_.clear();
    Statement s = db_->prepare(QStringLiteral("SELECT * FROM Titles WHERE ID = ?"));
    s.bind(1, QVariant::fromValue<qlonglong>(id));
    if (s.next()) {
      for (int i = 0; i < s.columnCount(); ++i) {
        fullNames_ << s.columnName(i);
        fullValues_ << s.value(i);
      }
    }
    fullId_ = id;
  }
  if (names) *names = fullNames_;
  return fullValues_;
}

QVariant TitleRowsView::field(const QString& name) const { return fieldOf(currentId(), name); }

QVariant TitleRowsView::fieldOf(int64_t id, const QString& name) const {
  if (id <= 0) return QVariant();
  QStringList names;
  const QVector<QVariant> values = fullRow(id, &names);
  if (values.isEmpty()) return QVariant();
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return values[i];
  throw AppError(3265, "Item cannot be found in the collection corresponding to the requested name: " + name);
}

void TitleRowsView::updateFields(int64_t id, const QList<QPair<QString, QVariant>>& fields) {
  if (fields.isEmpty()) return;
  QStringList sets;
  QVector<QVariant> values;
  for (const auto& f : fields) {
    if (!isPlainName(f.first)) throw AppError(3265, "Item cannot be found in the collection corresponding to the requested name: " + f.first);
    sets << f.first + " = ?";
    values << f.second;
  }
  values << QVariant::fromValue<qlonglong>(id);
  db_->exec("UPDATE Titles SET " + sets.join(", ") + " WHERE ID = ?", values);
  refreshTitle(id);
}

void TitleRowsView::refreshTitle(int64_t id) {
  if (fullId_ == id) fullId_ = 0;
  for (int row = 0; row < ids_.size(); ++row) {
    if (ids_[row] != id) continue;
    pages_.remove(row / kPageRows);
    emit dataChanged(index(row, 0), index(row, kTitleColumnCount - 1));
  }
}

void TitleRowsView::refreshAll() {
  fullId_ = 0;
  pages_.clear();
  if (!ids_.isEmpty()) emit dataChanged(index(0, 0), index(static_cast<int>(ids_.size()) - 1, kTitleColumnCount - 1));
}

int TitleRowsView::cachedRows() const {
  int n = 0;
  for (const Page& p : pages_) n += static_cast<int>(p.rows.size());
  return n;
}

void TitleRowsView::loadPage(int page) const {
  const int first = page * kPageRows;
  const int count = std::min<int>(kPageRows, static_cast<int>(ids_.size()) - first);
  Page pg;
  pg.rows.resize(std::max(count, 0));
  if (count > 0) {
    Statement s = db_->prepare("SELECT " + titleGridFields().join(',') + " FROM Titles WHERE ID IN (" +
                               placeholders(count) + ")");
    for (int i = 0; i < count; ++i) s.bind(i + 1, QVariant::fromValue<qlonglong>(ids_[first + i]));
    QHash<int64_t, CellRow> byId;
    while (s.next()) {
      CellRow r;
      for (int c = 0; c < kTitleColumnCount; ++c) r[c] = s.value(c);
      byId.insert(s.integer(kColID), r);
    }
    // A title deleted since the view was opened shows empty cells.
    for (int i = 0; i < count; ++i) pg.rows[i] = byId.value(ids_[first + i]);
  }
  if (pages_.size() >= kMaxPages) {
    auto oldest = pages_.begin();
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
      if (it->used < oldest->used) oldest = it;
    pages_.erase(oldest);
  }
  pg.used = ++tick_;
  pages_.insert(page, std::move(pg));
}

const TitleRowsView::CellRow* TitleRowsView::rowData(int row) const {
  if (row < 0 || row >= ids_.size()) return nullptr;
  const int page = row / kPageRows;
  auto it = pages_.find(page);
  if (it == pages_.end()) {
    try {
      loadPage(page);
    } catch (const AppError& e) {
      reportOnce("subOpenRSBindGrids", e.number(), e.description());
      return nullptr;
    }
    it = pages_.find(page);
  }
  it->used = ++tick_;
  const int at = row - page * kPageRows;
  return at < it->rows.size() ? &it->rows[at] : nullptr;
}

void TitleRowsView::reportOnce(const QString& procedure, int32_t number, const QString& description) const {
  // Reported after the paint that needed the rows, and once per view.
  if (reported_) return;
  reported_ = true;
  QTimer::singleShot(0, [procedure, number, description] {
    reportError(QStringLiteral("mdlProcedures"), procedure, number, description);
  });
}

QString TitleRowsView::formatCell(int col, const QVariant& v) const {
  if (isCheckColumn(col)) return v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
  if (!v.isValid() || v.isNull()) return QString();
  switch (col) {
    case kColBpm: return formatBpmCell(v.toDouble());
    case kColID: return QString::number(v.toLongLong());
    case kColStartPlayDate:
    case kColEndPlayDate: return v.toString().left(10);
    default: return v.toString();
  }
}

QString TitleRowsView::cellText(int row, int col) const {
  if (col < 0 || col >= kTitleColumnCount) return QString();
  const CellRow* r = rowData(row);
  return r ? formatCell(col, (*r)[col]) : QString();
}

int TitleRowsView::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int TitleRowsView::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kTitleColumnCount; }

QVariant TitleRowsView::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const int col = index.column();
  switch (role) {
    case Qt::DisplayRole: {
      if (isCheckColumn(col)) return QVariant();
      const CellRow* r = rowData(index.row());
      return r ? formatCell(col, (*r)[col]) : QString();
    }
    case Qt::CheckStateRole: {
      if (!isCheckColumn(col)) return QVariant();
      const CellRow* r = rowData(index.row());
      return (r && (*r)[col].toLongLong() != 0) ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole:
      if (col == kColBpm || col == kColID) return QVariant::fromValue<int>(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue<int>(Qt::AlignLeft | Qt::AlignVCenter);
    default: return QVariant();
  }
}

QVariant TitleRowsView::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Horizontal) return titleGridHeader(section);
  return QVariant();
}

Qt::ItemFlags TitleRowsView::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QModelIndexList TitleRowsView::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                     Qt::MatchFlags flags) const {
  const int kind = (flags & Qt::MatchTypeMask).toInt();
  const bool supported = kind == Qt::MatchExactly || kind == Qt::MatchFixedString || kind == Qt::MatchStartsWith ||
                         kind == Qt::MatchContains || kind == Qt::MatchEndsWith;
  if (!start.isValid() || !supported || (role != Qt::DisplayRole && role != Qt::EditRole))
    return QAbstractTableModel::match(start, role, value, hits, flags);

  const int col = start.column();
  const int n = static_cast<int>(ids_.size());
  const QString needle = value.toString();
  const Qt::CaseSensitivity cs = flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  auto matches = [&](const QString& text) {
    switch (kind) {
      case Qt::MatchStartsWith: return text.startsWith(needle, cs);
      case Qt::MatchContains: return text.contains(needle, cs);
      case Qt::MatchEndsWith: return text.endsWith(needle, cs);
      default: return text.compare(needle, cs) == 0;
    }
  };
  QModelIndexList found;
  auto want = [&] { return hits <= 0 || found.size() < hits; };

  // Rows start..end-1, then 0..start-1 when wrapping.
  QVector<QPair<int, int>> ranges{{start.row(), n}};
  if (flags.testFlag(Qt::MatchWrap) && start.row() > 0) ranges.push_back({0, start.row()});

  if (col == kColID && (kind == Qt::MatchExactly || kind == Qt::MatchFixedString)) {
    bool ok = false;
    const int64_t id = needle.trimmed().toLongLong(&ok);
    if (!ok) return found;
    for (const auto& range : ranges)
      for (int row = range.first; row < range.second && want(); ++row)
        if (ids_[row] == id) found << index(row, col);
    return found;
  }
  if (col < 0 || col >= kTitleColumnCount) return found;

  // Other columns: the view's own query read again with the column, in the
  // view's order, so that the index that orders the view also gives the
  // values (no look-up per title); the rows it does not give (changed since
  // the view was opened) in large batches of keys. Compared as the grid shows them.
  const QString field = titleGridFields()[col];
  for (const auto& range : ranges) {
    int from = range.first;
    if (query_.rawSql.isEmpty() && !query_.withoutGenreOnly && db_) {
      try {
        QString sql = "SELECT ID, " + field + " FROM Titles";
        if (!query_.where.isEmpty()) sql += " WHERE " + query_.where;
        if (!query_.orderBy.isEmpty()) sql += " ORDER BY " + query_.orderBy;
        Statement s = db_->prepare(sql);
        s.bindAll(query_.params);
        int i = 0;
        while (i < range.second && want() && s.next()) {
          if (s.integer(0) != ids_[i]) continue;  // not in the view (day part, added since)
          if (i >= range.first && matches(formatCell(col, s.value(1)))) found << index(i, col);
          ++i;
        }
        from = std::max(i, range.first);
      } catch (const AppError&) {
        from = range.first;
      }
    }
    for (int first = from; first < range.second && want(); first += kScanBatch) {
      const int count = std::min(kScanBatch, range.second - first);
      QHash<int64_t, QVariant> byId;
      try {
        Statement s = db_->prepare("SELECT ID, " + field + " FROM Titles WHERE ID IN (" + placeholders(count) + ")");
        for (int i = 0; i < count; ++i) s.bind(i + 1, QVariant::fromValue<qlonglong>(ids_[first + i]));
        while (s.next()) byId.insert(s.integer(0), s.value(1));
      } catch (const AppError& e) {
        reportOnce("FindRow", e.number(), e.description());
        return found;
      }
      for (int i = 0; i < count && want(); ++i) {
        const auto it = byId.constFind(ids_[first + i]);
        const QString text = it == byId.constEnd() ? QString() : formatCell(col, *it);
        if (matches(text)) found << index(first + i, col);
      }
    }
  }
  return found;
}

}  // namespace tvd
