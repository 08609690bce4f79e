#pragma once
// A thin RAII layer over SQLite's C API: one connection, prepared statements
// with bound values, transactions. Text compares, sorts and LIKEs without
// regard to letter case for all of Unicode.
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <initializer_list>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace tvd {

class Database;

// A prepared statement. Values are bound by position (1-based) or all at once.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const QVariant& value);
  Statement& bindAll(std::initializer_list<QVariant> values);
  Statement& bindAll(const QVector<QVariant>& values);
  // Runs to the next row; false when there is none.
  bool next();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  int columnCount() const;
  QString columnName(int i) const;
  int columnIndex(const QString& name) const;  // -1 when absent (any letter case)
  QVariant value(int i) const;
  QVariant value(const QString& name) const;
  QString text(int i) const;
  int64_t integer(int i) const;
  double real(int i) const;
  bool isNull(int i) const;
  bool valid() const { return stmt_ != nullptr; }

 private:
  friend class Database;
  Statement(Database* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void check(int rc) const;
  Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // ReadOnly never changes the file, not even to roll back a journal a
  // killed writer left (the open or the first read then fails).
  enum class Mode { ReadWrite, Create, ReadOnly };
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens an existing file read-write (Mode::Create also makes a new one).
  // Throws AppError when the file cannot be opened. A statement waits up to
  // the busy timeout for another connection's lock.
  void open(const QString& path, Mode mode = Mode::ReadWrite, int busyTimeoutMs = kBusyTimeoutMs);
  void setBusyTimeout(int ms);
  static constexpr int kBusyTimeoutMs = 5000;
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const QString& path() const { return path_; }

  Statement prepare(const QString& sql);
  // Runs one statement with bound values.
  void exec(const QString& sql, std::initializer_list<QVariant> values = {});
  void exec(const QString& sql, const QVector<QVariant>& values);
  // Runs several statements without values (schema scripts).
  void execScript(const QString& sql);
  // First column of the first row, or a null QVariant.
  QVariant scalar(const QString& sql, std::initializer_list<QVariant> values = {});

  int64_t lastInsertId() const;
  int changes() const;

  QStringList tableNames();                     // user tables, in name order
  QStringList columnNames(const QString& table);  // in table order
  bool hasColumn(const QString& table, const QString& column);

  // A consistent copy of the whole database into another file (overwrites it).
  void backupTo(const QString& targetPath);
  // A compacted copy into a new file.
  void vacuumInto(const QString& targetPath);

  sqlite3* handle() const { return db_; }
  // Throws AppError for a failed SQLite call.
  void check(int rc, const char* what = nullptr) const;

  // Maps a SQLite result (and the system error behind it) to the program's
  // error numbers: a full disk is error 61, a damaged file kDatabaseDamaged.
  static int32_t errorNumberFor(int rc, const QString& message, int systemErrno = 0);
  // The system error behind a connection's last failed write.
  static int systemErrnoOf(sqlite3* db);

 private:
  sqlite3* db_ = nullptr;
  QString path_;
};

// Commits when commit() is called, rolls back otherwise.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

// Escapes %, _ and \ so a search text matches literally in LIKE ... ESCAPE '\'.
QString escapeLike(const QString& text);

// Current local time as the catalogue stores dates: "YYYY-MM-DD HH:MM:SS".
QString dbDateTime(const QDateTime& t);

}  // namespace tvd
