#pragma once
// The SQL window: one typed SQL statement at a time on the catalogue.
#include <QDialog>
#include <QString>

#include "catalogue/loadedform.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tvd {

class Database;

struct TypedSqlResult {
  enum Kind {
    Changed,      // a statement that writes: `changes` rows changed
    ReadOnly,     // a statement that only reads: `rows` rows found
    Invalid,      // the database rejected it
    Refused,      // attaching files, loading extensions, transaction control
    NotOne,       // more than one statement
    Empty,        // nothing but blanks or comments
  } kind = Empty;
  int64_t changes = 0;
  int64_t rows = 0;
  QString error;
};

// A reading statement's rows are counted up to one past this.
constexpr int64_t kRowsCounted = 1000000;

// Runs one typed statement as it stands. Statements that attach or detach
// database files, load extensions or open and close transactions are refused,
// so the catalogue connection stays as the program needs it.
TypedSqlResult runTypedSql(Database& db, const QString& text);

}  // namespace tvd

class frmSQL : public QDialog, public LoadedForm<frmSQL> {
  Q_OBJECT
 public:
  QLabel* lblSQL = nullptr;
  QLineEdit* txtSQL = nullptr;
  QPushButton* cmdSQL = nullptr;

  void cmdSQL_Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class LoadedForm<frmSQL>;
  frmSQL();
};
