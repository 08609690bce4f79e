/*
 * Wraps SQLite connections, statements and transactions, and turns failed results into AppError
 * with the program's own numbers. A Database opens the connection and installs its own NOCASE
 * collation and LIKE; prepare() hands out Statements that own their SQLite statement and point
 * back to the Database, which must therefore outlive them. Values go in through bind, rows come
 * out through next() and the column getters. A Transaction brackets such work and rolls back
 * unless commit() succeeded. Text matching works on the raw bytes of ASCII text and on case-folded
 * copies otherwise.
 */
#include "platform/db.h"

#include <cerrno>
#include <unistd.h>

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "platform/apperror.h"

namespace tvd {
namespace {

QString folded(const void* data, int bytes) {
  return QString::fromUtf8(static_cast<const char*>(data), bytes).toCaseFolded();
}

// Unicode-aware NOCASE: replaces SQLite's ASCII-only one on our connections.
int nocaseCompare(void*, int n1, const void* s1, int n2, const void* s2) {
  // Fast path: plain ASCII compares byte-wise after folding A-Z.
  const auto* a = static_cast<const unsigned char*>(s1);
  const auto* b = static_cast<const unsigned char*>(s2);
  const int n = n1 < n2 ? n1 : n2;
  bool ascii = true;
  for (int i = 0; i < n; ++i) {
    unsigned char ca = a[i], cb = b[i];
    if (ca >= 0x80 || cb >= 0x80) {
      ascii = false;
      break;
    }
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    // Deciding at the first difference agrees with the folded comparison further down, because
    // everything before it was ASCII and equal. "Abc" against "abD" ends here with -1, since c
    // sorts before d.
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (ascii) {
    bool restAscii = true;
    for (int i = n; i < n1; ++i) restAscii = restAscii && a[i] < 0x80;
    for (int i = n; i < n2; ++i) restAscii = restAscii && b[i] < 0x80;
    // The common part is equal, so the shorter text sorts first: "abc" comes before "ABCD".
    if (restAscii) return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
  }
  // Reached when a non-ASCII byte turns up before any difference, or in the longer text's tail.
  // Both texts are folded whole, so "É" and "é" compare equal.
  const QString fa = folded(s1, n1);
  const QString fb = folded(s2, n2);
  const int c = fa.compare(fb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// LIKE with % and _ over case-folded Unicode text, with an optional escape.
bool likeMatch(const QString& pat, int pi, const QString& str, int si, QChar esc, bool hasEsc) {
  while (pi < pat.size()) {
    QChar p = pat[pi];
    // An escape character that ends the pattern has nothing to escape and is matched as itself.
    if (hasEsc && p == esc && pi + 1 < pat.size()) {
      if (si >= str.size() || str[si] != pat[pi + 1]) return false;
      pi += 2;
      ++si;
      continue;
    }
    if (p == '%') {
      while (pi < pat.size() && pat[pi] == '%') ++pi;
      if (pi == pat.size()) return true;
      // A % may swallow any number of characters, none included, so the rest of the pattern is
      // tried from each remaining position. Each further % nests another such search.
      for (int k = si; k <= str.size(); ++k)
        if (likeMatch(pat, pi, str, k, esc, hasEsc)) return true;
      return false;
    }
    if (si >= str.size()) return false;
    if (p != '_' && p != str[si]) return false;
    ++pi;
    ++si;
  }
  // The pattern must cover the whole text: "ab" does not match "abc" unless a % takes up the rest.
  return si == str.size();
}

// The same over plain ASCII bytes, folding A-Z alone (what case folding does
// to ASCII); no text is copied. esc < 0: no escape character.
bool asciiLikeMatch(const unsigned char* pat, int pn, const unsigned char* str, int sn, int esc) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  int pi = 0, si = 0;
  while (pi < pn) {
    const unsigned char p = pat[pi];
    if (esc >= 0 && p == esc && pi + 1 < pn) {
      // The escaped byte loses its wildcard meaning but is still folded, so an escaped letter
      // matches in either case.
      if (si >= sn || fold(str[si]) != fold(pat[pi + 1])) return false;
      pi += 2;
      ++si;
      continue;
    }
    if (p == '%') {
      while (pi < pn && pat[pi] == '%') ++pi;
      if (pi == pn) return true;
      // The recursion passes the remaining pattern and text as shorter ranges. For "a%c" against
      // "ABC", a takes A, then "c" is tried on "BC", which fails, and on "C", which matches.
      for (int k = si; k <= sn; ++k)
        if (asciiLikeMatch(pat + pi, pn - pi, str + k, sn - k, esc)) return true;
      return false;
    }
    if (si >= sn) return false;
    if (p != '_' && fold(p) != fold(str[si])) return false;
    ++pi;
    ++si;
  }
  return si == sn;
}

bool isAscii(const unsigned char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] >= 0x80) return false;
  return true;
}

// SQLite turns "X LIKE Y" into like(Y, X), which is why the pattern comes first.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // like(pattern, text [, escape])
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    // NULL is neither a match nor a mismatch, so a row with a NULL text drops out of both LIKE and
    // NOT LIKE conditions.
    sqlite3_result_null(ctx);
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  {
    // Plain ASCII pattern, text and escape: compared in place (a search
    // walks every title, so no copy per row).
    const int pn = sqlite3_value_bytes(argv[0]);
    const int sn = sqlite3_value_bytes(argv[1]);
    const auto* up = reinterpret_cast<const unsigned char*>(p);
    const auto* us = reinterpret_cast<const unsigned char*>(s);
    int esc = -1;
    bool plain = isAscii(up, pn) && isAscii(us, sn);
    // A NULL escape counts as none and leaves esc at -1, here and in the general path.
    if (plain && argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
      const auto* e = sqlite3_value_text(argv[2]);
      if (sqlite3_value_bytes(argv[2]) == 1 && e[0] < 0x80)
        esc = e[0];
      else
        plain = false;  // the general path reports a bad escape
    }
    if (plain) {
      sqlite3_result_int(ctx, asciiLikeMatch(up, pn, us, sn, esc) ? 1 : 0);
      return;
    }
  }
  // One non-ASCII byte in either operand is enough to come here. Both are folded once up front, so
  // likeMatch can compare characters directly.
  const QString pat = QString::fromUtf8(p, sqlite3_value_bytes(argv[0])).toCaseFolded();
  const QString str = QString::fromUtf8(s, sqlite3_value_bytes(argv[1])).toCaseFolded();
  QChar esc;
  bool hasEsc = false;
  if (argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
    const QString e = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])));
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    esc = e[0];
    hasEsc = true;
  }
  sqlite3_result_int(ctx, likeMatch(pat, 0, str, 0, esc, hasEsc) ? 1 : 0);
}

// The system error behind a failed write: the catalogue file keeps its own
// (the connection's may be cleared by later calls).
int systemErrno(sqlite3* db) {
  if (!db) return 0;
  int e = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &e) == SQLITE_OK && e != 0) return e;
  return sqlite3_system_errno(db);
}

// These belong to one connection, so each newly opened one needs them. LIKE with an ESCAPE clause
// calls the three-argument form, hence two registrations. Indexes on NOCASE columns are stored in
// the order nocaseCompare gives: after a change to that order, existing ones must be rebuilt with
// REINDEX.
void registerFunctions(sqlite3* db) {
  sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, nocaseCompare);
  sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr, nullptr);
  sqlite3_create_function(db, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr, nullptr);
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

// The statement held so far is finalized before the new one is taken over. Clearing the source's
// pointer leaves a single owner, so its destructor does not finalize the same statement again.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::check(int rc) const { db_->check(rc); }

// The variant's type picks the SQLite storage class: booleans become 0 or 1, dates the text form
// of dbDateTime, and types without a case of their own go in as text. Invalid and null variants
// become NULL. A statement that has been stepped must be reset before it is bound again.
Statement& Statement::bind(int index, const QVariant& v) {
  int rc = SQLITE_OK;
  if (!v.isValid() || v.isNull()) {
    rc = sqlite3_bind_null(stmt_, index);
  } else {
    switch (v.typeId()) {
      case QMetaType::Bool: rc = sqlite3_bind_int(stmt_, index, v.toBool() ? 1 : 0); break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::ULongLong: rc = sqlite3_bind_int64(stmt_, index, v.toLongLong()); break;
      case QMetaType::Double:
      case QMetaType::Float: rc = sqlite3_bind_double(stmt_, index, v.toDouble()); break;
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The local array is gone at
        // the end of this block, long before the statement runs.
        rc = sqlite3_bind_blob(stmt_, index, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
      }
      case QMetaType::QDateTime: {
        const QByteArray t = dbDateTime(v.toDateTime()).toUtf8();
        rc = sqlite3_bind_text(stmt_, index, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
      default: {
        const QByteArray t = v.toString().toUtf8();
        rc = sqlite3_bind_text(stmt_, index, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      }
    }
  }
  // An index outside the statement's parameters is refused by SQLite and throws here, so a list
  // with too many values fails instead of losing some.
  check(rc);
  return *this;
}

// Positions are counted from 1. A list shorter than the statement's parameters leaves the others
// as they were, which is NULL after prepare() or reset().
Statement& Statement::bindAll(std::initializer_list<QVariant> values) {
  int i = 1;
  for (const QVariant& v : values) bind(i++, v);
  return *this;
}

Statement& Statement::bindAll(const QVector<QVariant>& values) {
  int i = 1;
  for (const QVariant& v : values) bind(i++, v);
  return *this;
}

bool Statement::next() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  check(rc);
  return false;
}

void Statement::run() {
  while (next()) {
  }
}

// Bindings are cleared too, so every parameter is NULL again until it is bound anew. The result of
// sqlite3_reset only repeats the failure of the last step, which next() has already thrown.
void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

QString Statement::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(stmt_, i)); }

// Scans the names on each call, and the first of several equal names wins. In a loop over many
// rows it is cheaper to look the index up once and use value(int).
int Statement::columnIndex(const QString& name) const {
  const int n = columnCount();
  for (int i = 0; i < n; ++i)
    if (columnName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// The type follows what is stored in this row, not the column's declaration, so it can differ
// between rows. A bool that was bound comes back as an integer, a date as text, and NULL as an
// invalid QVariant.
QVariant Statement::value(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT: return QVariant(text(i));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
      return QVariant(QByteArray(p, sqlite3_column_bytes(stmt_, i)));
    }
    default: return QVariant();
  }
}

QVariant Statement::value(const QString& name) const {
  const int i = columnIndex(name);
  if (i < 0) throw AppError(3265, "Item cannot be found in the collection corresponding to the requested name: " + name);
  return value(i);
}

// NULL gives a null QString, while stored empty text gives an empty one. The byte count is asked
// for after the text, when it refers to the UTF-8 form.
QString Statement::text(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!p) return QString();
  return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, i));
}

// NULL reads as 0 here and as 0.0 in real(); isNull() tells them apart.
int64_t Statement::integer(int i) const { return sqlite3_column_int64(stmt_, i); }
double Statement::real(int i) const { return sqlite3_column_double(stmt_, i); }
bool Statement::isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

// ---- Database ----

Database::~Database() { close(); }

int Database::systemErrnoOf(sqlite3* db) { return systemErrno(db); }

// The message is tested before the code because SQLite reports an existing table or column as
// plain SQLITE_ERROR, which would otherwise come out as kProviderSyntax.
int32_t Database::errorNumberFor(int rc, const QString& message, int systemErrno) {
  if (message.contains("duplicate column name", Qt::CaseInsensitive) ||
      message.contains("already exists", Qt::CaseInsensitive))
    return err::kProviderAlreadyDone;
  // SQLite says SQLITE_FULL for ENOSPC alone; a quota or a file-size limit
  // comes back as an I/O error with the system's reason beside it.
  if ((rc & 0xFF) == SQLITE_FULL || ((rc & 0xFF) == SQLITE_IOERR && isDiskFullErrno(systemErrno)))
    return err::kDiskFull;
  // The low byte is the primary code; extended codes put detail above it. SQLITE_IOERR_WRITE, 778,
  // gives 778 & 0xFF = 10, which is SQLITE_IOERR. Constraint failures have no case and become
  // kProviderFailed.
  switch (rc & 0xFF) {
    case SQLITE_ERROR: return err::kProviderSyntax;
    case SQLITE_CANTOPEN: return err::kFileNotFound;
    case SQLITE_NOTADB: return err::kNotADatabase;
    case SQLITE_CORRUPT: return err::kDatabaseDamaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return err::kDatabaseInUse;
    case SQLITE_PERM: return err::kPermissionDenied;
    case SQLITE_READONLY: return err::kDatabaseReadOnly;
    default: return err::kProviderFailed;
  }
}

void Database::check(int rc, const char* what) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  // The message is fetched before anything else is asked of the connection, since later calls may
  // replace it.
  QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
  if (what) msg = QString::fromUtf8(what) + ": " + msg;
  const int sys = systemErrno(db_);
  int32_t number = errorNumberFor(rc, msg, sys);
  // A file or folder made read-only (or immutable) after the open refuses
  // the write or the journal: an I/O error to the database, a read-only
  // catalogue to the person.
  if (((rc & 0xFF) == SQLITE_IOERR || (rc & 0xFF) == SQLITE_CANTOPEN) &&
      (sys == EPERM || sys == EACCES || sys == EROFS))
    number = err::kDatabaseReadOnly;
  // The journal that cannot be made beside an open file: its folder refuses.
  if ((rc & 0xFF) == SQLITE_CANTOPEN && db_) {
    // The name is empty for an in-memory or temporary database, which has no folder to test.
    const char* file = sqlite3_db_filename(db_, "main");
    if (file && *file) {
      const QByteArray folder = QFile::encodeName(QFileInfo(QString::fromUtf8(file)).absolutePath());
      // Making a file in a folder takes both write and search permission on it.
      if (::access(folder.constData(), W_OK | X_OK) != 0) number = err::kDatabaseReadOnly;
    }
  }
  throw AppError(number, msg);
}

// The previous connection is closed first, so after a failed open the object is closed, not back
// on the old file.
void Database::open(const QString& path, Mode mode, int busyTimeoutMs) {
  close();
  int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
  if (mode == Mode::Create) flags |= SQLITE_OPEN_CREATE;
  // Must be asked before the open, which in Create mode makes the file itself.
  const bool existed = QFileInfo::exists(path);
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString msg = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString::fromUtf8(sqlite3_errstr(rc));
    const int sys = h ? sqlite3_system_errno(h) : 0;
    // SQLite usually hands back a handle even when the open fails. It carries the message and
    // system error read above, and must still be closed.
    if (h) sqlite3_close(h);
    throw AppError(errorNumberFor(rc, msg, sys), msg + ": " + path);
  }
  db_ = h;
  path_ = path;
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  registerFunctions(db_);
  // A read-only connection stops here: setting the journal mode could require a write to the file.
  if (mode == Mode::ReadOnly) return;
  if (!existed) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  try {
    // With foreign_keys off, REFERENCES clauses are not enforced: deleting a parent row leaves its
    // children in place. If the script fails, the connection is closed so that isOpen() does not
    // report a half-prepared one.
    execScript("PRAGMA journal_mode=DELETE; PRAGMA foreign_keys=OFF;");
  } catch (...) {
    close();
    throw;
  }
}

void Database::setBusyTimeout(int ms) {
  if (db_) sqlite3_busy_timeout(db_, ms);
}

void Database::close() {
  if (db_) {
    // With statements still alive, the close_v2 form defers the real close until the last is
    // finalized, so a Statement destroyed after close() still finalizes correctly.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

// Compiles the first statement in the text and ignores what follows it; several statements belong
// in execScript().
Statement Database::prepare(const QString& sql) {
  if (!db_) throw AppError(3704, "Operation is not allowed when the object is closed.");
  sqlite3_stmt* st = nullptr;
  const QByteArray utf8 = sql.toUtf8();
  check(sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &st, nullptr));
  return Statement(this, st);
}

void Database::exec(const QString& sql, std::initializer_list<QVariant> values) {
  Statement s = prepare(sql);
  s.bindAll(values);
  s.run();
}

void Database::exec(const QString& sql, const QVector<QVariant>& values) {
  Statement s = prepare(sql);
  s.bindAll(values);
  s.run();
}

// Execution stops at the first failing statement. Those before it keep their effect unless a
// Transaction around the script undoes them.
void Database::execScript(const QString& sql) {
  if (!db_) throw AppError(3704, "Operation is not allowed when the object is closed.");
  char* errmsg = nullptr;
  const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &errmsg);
  if (rc != SQLITE_OK) {
    const QString msg = errmsg ? QString::fromUtf8(errmsg) : QString::fromUtf8(sqlite3_errstr(rc));
    // The text belongs to SQLite's allocator and has been copied into msg, so it can be released
    // before the throw.
    sqlite3_free(errmsg);
    throw AppError(errorNumberFor(rc, msg, systemErrno(db_)), msg);
  }
}

// No row and a NULL in the first column both give a null QVariant; a caller who must tell them
// apart needs prepare() and next().
QVariant Database::scalar(const QString& sql, std::initializer_list<QVariant> values) {
  Statement s = prepare(sql);
  s.bindAll(values);
  if (s.next()) return s.value(0);
  return QVariant();
}

int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

QStringList Database::tableNames() {
  QStringList out;
  // The underscore is escaped because a bare _ stands for any character and would also hide a user
  // table such as "sqlitex1".
  Statement s = prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  while (s.next()) out << s.text(0);
  return out;
}

QStringList Database::columnNames(const QString& table) {
  QStringList out;
  Statement s = prepare("SELECT name FROM pragma_table_info(?)");
  s.bind(1, table);
  while (s.next()) out << s.text(0);
  return out;
}

bool Database::hasColumn(const QString& table, const QString& column) {
  for (const QString& c : columnNames(table))
    if (c.compare(column, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void Database::backupTo(const QString& targetPath) {
  if (!db_) throw AppError(3704, "Operation is not allowed when the object is closed.");
  sqlite3* target = nullptr;
  int rc = sqlite3_open_v2(targetPath.toUtf8().constData(), &target,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    const QString msg = target ? QString::fromUtf8(sqlite3_errmsg(target)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (target) sqlite3_close(target);
    throw AppError(errorNumberFor(rc, msg), msg + ": " + targetPath);
  }
  sqlite3_backup* b = sqlite3_backup_init(target, "main", db_, "main");
  if (!b) {
    const QString msg = QString::fromUtf8(sqlite3_errmsg(target));
    sqlite3_close(target);
    throw AppError(err::kProviderFailed, msg);
  }
  // -1 copies all remaining pages in a single step, so success is SQLITE_DONE and not SQLITE_OK.
  rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  // Read after the finish, which records a failed copy's error on the target connection, and
  // before the close, which destroys it.
  const QString msg = QString::fromUtf8(sqlite3_errmsg(target));
  sqlite3_close(target);
  if (rc != SQLITE_DONE) throw AppError(errorNumberFor(rc, msg), msg + ": " + targetPath);
  QFile::setPermissions(targetPath, QFile::ReadOwner | QFile::WriteOwner);
}

void Database::vacuumInto(const QString& targetPath) { exec("VACUUM INTO ?", {targetPath}); }

// ---- Transaction ----

Transaction::Transaction(Database& db) : db_(db) { db_.execScript("BEGIN IMMEDIATE"); }

// An exception leaving a destructor during unwinding would end the program, so a failed ROLLBACK
// is swallowed. It can fail harmlessly when SQLite has already rolled back by itself, as it may on
// a full disk.
Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.execScript("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  db_.execScript("COMMIT");
  // Set after COMMIT has succeeded: if that throws, for instance because the database is busy, the
  // destructor still rolls back.
  done_ = true;
}

// "50%_a" becomes "50\%\_a". The query must name the backslash in its ESCAPE clause, as LIKE has
// no escape character by default.
QString escapeLike(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == '\\' || c == '%' || c == '_') out.append('\\');
    out.append(c);
  }
  return out;
}

// Fixed width with the largest unit first, so stored dates sort as text in time order.
// Milliseconds are cut off, not rounded: 12:00:00.900 is stored as 12:00:00.
QString dbDateTime(const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm:ss"); }

}  // namespace tvd
