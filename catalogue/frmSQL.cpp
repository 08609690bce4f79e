#include "catalogue/frmSQL.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <sqlite3.h>
#include <strings.h>

#include "platform/db.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

namespace {

// Records a refusal, since SQLite reports some of them as plain errors.
int refuseOutsideReach(void* user, int action, const char* /*a1*/, const char* a2, const char*, const char*) {
  bool refuse = false;
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      refuse = true;
      break;
    case SQLITE_FUNCTION:
      // a2 is the function's name.
      refuse = a2 && ::strcasecmp(a2, "load_extension") == 0;
      break;
    default:
      break;
  }
  if (!refuse) return SQLITE_OK;
  *static_cast<bool*>(user) = true;
  return SQLITE_DENY;
}

// Sets the authorizer for the life of a scope.
class Authorizer {
 public:
  explicit Authorizer(sqlite3* h) : h_(h) { sqlite3_set_authorizer(h_, refuseOutsideReach, &refused); }
  ~Authorizer() { sqlite3_set_authorizer(h_, nullptr, nullptr); }
  Authorizer(const Authorizer&) = delete;
  Authorizer& operator=(const Authorizer&) = delete;
  bool refused = false;

 private:
  sqlite3* h_;
};

}  // namespace

namespace tvd {

TypedSqlResult runTypedSql(Database& db, const QString& text) {
  TypedSqlResult r;
  sqlite3* h = db.handle();
  if (!h) {
    r.kind = TypedSqlResult::Invalid;
    r.error = QStringLiteral("The catalogue is not open.");
    return r;
  }
  const QByteArray utf8 = text.toUtf8();
  Authorizer auth(h);
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(h, utf8.constData(), static_cast<int>(utf8.size()), &st, &tail);
  if (rc != SQLITE_OK) {
    r.kind = auth.refused ? TypedSqlResult::Refused : TypedSqlResult::Invalid;
    r.error = QString::fromUtf8(sqlite3_errmsg(h));
    sqlite3_finalize(st);
    return r;
  }
  if (!st) return r;  // blanks or comments only
  struct Finalize {
    sqlite3_stmt*& s;
    ~Finalize() { sqlite3_finalize(s); }
  } fin{st};

  // Whatever follows the statement may hold blanks, ";" and comments only.
  if (tail && *tail) {
    const char* end = utf8.constData() + utf8.size();
    const char* rest = tail;
    while (rest < end) {
      sqlite3_stmt* next = nullptr;
      const char* after = nullptr;
      const int rc2 = sqlite3_prepare_v2(h, rest, static_cast<int>(end - rest), &next, &after);
      if (next || rc2 != SQLITE_OK) {
        sqlite3_finalize(next);
        r.kind = TypedSqlResult::NotOne;
        return r;
      }
      if (!after || after == rest) break;
      rest = after;
    }
  }

  const bool readOnly = sqlite3_stmt_readonly(st) != 0;
  const sqlite3_int64 before = sqlite3_total_changes64(h);
  // Every statement runs to its end, a reading one so its rows can be
  // counted; a count past the limit stops there, so a typed cross join of the
  // catalogue with itself cannot hold the program.
  int64_t rows = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (readOnly && ++rows > kRowsCounted) break;
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    r.kind = auth.refused ? TypedSqlResult::Refused : TypedSqlResult::Invalid;
    r.error = QString::fromUtf8(sqlite3_errmsg(h));
    return r;
  }
  if (readOnly) {
    r.kind = TypedSqlResult::ReadOnly;
    r.rows = rows;
    return r;
  }
  r.kind = TypedSqlResult::Changed;
  r.changes = sqlite3_total_changes64(h) - before;
  return r;
}

}  // namespace tvd

frmSQL::frmSQL() : QDialog(nullptr) {
  setObjectName("frmSQL");
  setWindowTitle(" SQL Command Window");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  lblSQL = new QLabel("Enter SQL Command below and then click PROCESS", this);
  txtSQL = new QLineEdit(this);
  txtSQL->setObjectName("txtSQL");
  cmdSQL = new QPushButton("PROCESS", this);
  cmdSQL->setObjectName("cmdSQL");
  cmdSQL->setAutoDefault(false);
  cmdSQL->setDefault(false);
  lay->addWidget(lblSQL);
  lay->addWidget(txtSQL);
  lay->addWidget(cmdSQL);
  resize(560, 120);
  connect(cmdSQL, &QPushButton::clicked, this, [this] { cmdSQL_Click(); });
}

void frmSQL::cmdSQL_Click() {
  // 1.
  if (txtSQL->text().trimmed().isEmpty()) {
    unload();
    return;
  }
  // 2.
  const TypedSqlResult r = runTypedSql(cnDatabase(), txtSQL->text());
  auto rejected = [&](const QString& message) {
    MsgBox(message, vbCritical, kCaption);
    txtSQL->clear();
    txtSQL->setFocus();
  };
  switch (r.kind) {
    case TypedSqlResult::Changed:
      // 3. Only a statement that can change rows gets the count.
      MsgBox(QString::number(r.changes) + " record(s) where updated by this query.", vbInformation, kCaption);
      break;
    case TypedSqlResult::ReadOnly:
      // The window shows no rows: it says what the statement found, and what
      // the window is for.
      MsgBox((r.rows > kRowsCounted ? "More than " + QString::number(kRowsCounted) : QString::number(r.rows)) +
                 " record(s) where found by this query.\r\rThis window shows no records: it runs statements that "
                 "change data (UPDATE, INSERT, DELETE).",
             vbInformation, kCaption);
      break;
    case TypedSqlResult::Refused:
      rejected(QStringLiteral("This SQL command is not allowed here!"));
      break;
    case TypedSqlResult::NotOne:
      rejected(QStringLiteral("Enter one SQL command at a time!"));
      break;
    case TypedSqlResult::Invalid:
    case TypedSqlResult::Empty:
      rejected(QStringLiteral("Invalid SQL command!"));
      break;
  }
}

void frmSQL::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    cmdSQL_Click();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    unload();
    return;
  }
  QDialog::keyPressEvent(event);
}
