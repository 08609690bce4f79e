#include "startup/mdlDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/apperror.h"
#include "platform/catalogueconnection.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/frmSplash.h"

namespace {
constexpr const char* kModule = "mdlDatabase";
}

namespace tvd {

Database& cnDatabase() { return catalogueConnection(); }

QString catalogueSchemaSql() {
  return QStringLiteral(R"SQL(
CREATE TABLE Titles (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Artist TEXT COLLATE NOCASE,
  Song TEXT COLLATE NOCASE,
  Version TEXT COLLATE NOCASE,
  Bpm REAL NOT NULL DEFAULT 0,
  FileName TEXT COLLATE NOCASE,
  DriveLetter TEXT,
  PathName TEXT,
  BitRate INTEGER NOT NULL DEFAULT 0,
  PlayLength INTEGER NOT NULL DEFAULT 0,
  Genre TEXT COLLATE NOCASE,
  Dp01 INTEGER NOT NULL DEFAULT 0,
  Dp02 INTEGER NOT NULL DEFAULT 0,
  Dp03 INTEGER NOT NULL DEFAULT 0,
  Dp04 INTEGER NOT NULL DEFAULT 0,
  Dp05 INTEGER NOT NULL DEFAULT 0,
  StartPlayDate TEXT,
  EndPlayDate TEXT,
  LastPlayed TEXT,
  TimesPlayed INTEGER NOT NULL DEFAULT 0,
  CueStart INTEGER NOT NULL DEFAULT 0,
  CueEnd INTEGER NOT NULL DEFAULT 0,
  CuePoint1 INTEGER DEFAULT 0,
  CuePoint2 INTEGER DEFAULT 0,
  CuePoint3 INTEGER DEFAULT 0,
  ImportSeq INTEGER,
  Normalized INTEGER NOT NULL DEFAULT 0,
  Verified INTEGER NOT NULL DEFAULT 0,
  CorruptFlag INTEGER NOT NULL DEFAULT 0,
  CorruptNote TEXT,
  CueVolume INTEGER NOT NULL DEFAULT 0,
  VolumeLevel INTEGER NOT NULL DEFAULT 0,
  DeleteFlag INTEGER NOT NULL DEFAULT 0,
  InsertedDate TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))
);
CREATE INDEX FileName ON Titles(FileName);
CREATE INDEX TitlesArtist ON Titles(Artist, Song, Version);
CREATE INDEX TitlesSong ON Titles(Song, Artist, Version);
CREATE INDEX TitlesBpm ON Titles(Bpm, Artist, Song, Version);
CREATE INDEX TitlesLastPlayed ON Titles(LastPlayed, Artist);
CREATE TABLE Genre (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  GenreName TEXT COLLATE NOCASE,
  AP INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE GenreLink (
  GenreName TEXT COLLATE NOCASE,
  TitleID INTEGER
);
CREATE INDEX GenreLinkName ON GenreLink(GenreName, TitleID);
CREATE INDEX GenreLinkTitle ON GenreLink(TitleID);
CREATE TABLE Admin (
  ImportSeq INTEGER,
  Password TEXT
);
INSERT INTO Admin (ImportSeq, Password) VALUES (1, NULL);
CREATE TABLE HistoryList (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Artist TEXT,
  Song TEXT,
  Comments TEXT
);
CREATE TABLE Entertainer (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT
);
CREATE TABLE EntertainerLink (
  EntertainerID INTEGER,
  TitleID INTEGER
);
)SQL");
}

void createEmptyCatalogue(const QString& path) {
  const QString partial = path + ".new";
  QFile::remove(partial);
  {
    Database db;
    db.open(partial, Database::Mode::Create);
    Transaction tx(db);
    db.execScript(catalogueSchemaSql());
    tx.commit();
  }
  QFile::remove(path);
  if (!QFile::rename(partial, path)) {
    QFile::remove(partial);
    throw AppError(err::kPermissionDenied, "Cannot create the catalogue " + path);
  }
}

QString databaseSettingPath() { return setting("Database", "MDB_Name", Paths::defaultDatabase()); }

QString backupFileName(const QString& databasePath, const QDateTime& at) {
  // The stem is the name up to its first ".db" in any letter case.
  const QString name = QFileInfo(databasePath).fileName();
  const int dot = name.indexOf(".db", 0, Qt::CaseInsensitive);
  const QString stem = dot >= 0 ? name.left(dot) : QFileInfo(databasePath).completeBaseName();
  const QTime t = at.time();
  int hour12 = t.hour() % 12;
  if (hour12 == 0) hour12 = 12;
  const QString ampm = t.hour() < 12 ? "AM" : "PM";
  return QString("%1_%2_%3_%4%5%6.db")
      .arg(stem)
      .arg(at.date().year(), 4, 10, QChar('0'))
      .arg(at.toString("MMdd"))
      .arg(hour12, 2, 10, QChar('0'))
      .arg(t.minute(), 2, 10, QChar('0'))
      .arg(ampm);
}

QString catalogueWriteProblem(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  const QString folder = QFileInfo(path).absolutePath();
  const QByteArray dir = QFile::encodeName(folder);
  struct stat st {};
  // A file or folder that nobody may write was made read-only on purpose;
  // that holds also for a user whom the system would let write it.
  if (::stat(file.constData(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(file.constData(), W_OK) != 0))
    return QStringLiteral("the file is read-only");
  if (::stat(dir.constData(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(dir.constData(), W_OK | X_OK) != 0))
    return QStringLiteral("its folder %1 is read-only, and the catalogue keeps its journal there").arg(folder);
  return QString();
}

void compactDatabaseFile(const QString& path) {
  // A catalogue that cannot be written is never replaced, not even by a
  // compacted copy.
  if (!catalogueWriteProblem(path).isEmpty()) return;
  const QString temp = Paths::join(QFileInfo(path).absolutePath(), "TaVeskTemp.db");
  QFile::remove(temp);
  {
    Database src;
    src.open(path);
    src.vacuumInto(temp);
  }
  // Only a complete copy replaces the catalogue; rename is atomic on one volume.
  {
    Database check;
    check.open(temp);
    const QString ok = check.scalar("PRAGMA quick_check").toString();
    if (ok != "ok") {
      check.close();
      QFile::remove(temp);
      throw AppError(err::kProviderFailed, "The compacted copy failed its check: " + ok);
    }
  }
  QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner);
  if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(temp);
    throw AppError(err::kPermissionDenied, "Cannot replace " + path + " by its compacted copy");
  }
}

}  // namespace tvd

using namespace tvd;

bool OpenDatabase(const QString& Path) {
  // A first start finds no catalogue at the default place: put an empty one
  // there, as an installer would.
  step(kModule, "OpenDatabase", [&] {
    if (!QFileInfo::exists(Path) && QFileInfo(Path).absoluteFilePath() == QFileInfo(Paths::defaultDatabase()).absoluteFilePath()) {
      Paths::ensureDir(QFileInfo(Path).absolutePath());
      createEmptyCatalogue(Path);
      QCoreApplication::processEvents();
    }
  });

  if (!QFileInfo::exists(Path)) {
    step(kModule, "OpenDatabase", [&] {
      if (frmSplash::isLoaded() && frmSplash::get().isVisible()) {
        frmSplash::get().hide();
        frmSplash::unload();
        QCoreApplication::processEvents();
      }
    });
    MsgBox("The file: \r\r" + Path + "\rcannot be located!\r\rThis program cannot continue.", vbCritical, kCaption);
    return false;
  }

  QStringList tables;
  try {
    cnDatabase().open(Path);
    tables = cnDatabase().tableNames();
  } catch (const AppError& e) {
    // A file that is no database at all is refused like a foreign database.
    if (e.number() != err::kNotADatabase) {
      reportError(kModule, "OpenDatabase", e.number(), e.description());
      return false;
    }
  }

  bool found = false;
  for (const QString& t : tables)
    if (t == "Entertainer") found = true;
  if (!found) {
    // A file that holds no tables, or is no SQLite file at all, is not a catalogue either.
    MsgBox(Path + " is not a " + kCaption + " database!", vbCritical, kCaption);
    return false;
  }
  // A catalogue that cannot be written is refused now, with its cause, and
  // not at every later change.
  QString problem = catalogueWriteProblem(Path);
  if (problem.isEmpty()) {
    Database& db = cnDatabase();
    if (sqlite3_db_readonly(db.handle(), "main") == 1) problem = QStringLiteral("the file is read-only");
  }
  if (problem.isEmpty()) {
    // A real change, rolled back: it needs the write lock and the journal.
    try {
      cnDatabase().execScript(QStringLiteral("BEGIN IMMEDIATE; CREATE TABLE tvd_write_probe (x); ROLLBACK;"));
    } catch (const AppError& e) {
      const int rc = sqlite3_errcode(cnDatabase().handle()) & 0xFF;
      try {
        cnDatabase().execScript(QStringLiteral("ROLLBACK"));
      } catch (...) {
      }
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        problem = QStringLiteral("another program holds it locked");
      else
        problem = e.description();
    }
  }
  if (!problem.isEmpty()) {
    cnDatabase().close();
    step(kModule, "OpenDatabase", [&] {
      if (frmSplash::isLoaded() && frmSplash::get().isVisible()) {
        frmSplash::get().hide();
        frmSplash::unload();
        QCoreApplication::processEvents();
      }
    });
    MsgBox("The catalogue " + Path + " cannot be written: " + problem + ".", vbCritical, kCaption);
    return false;
  }
  step(kModule, "OpenDatabase", [&] { saveSetting("Database", "MDB_Name", Path); });
  return true;
}

void subCreateMDBBackup() {
  step(kModule, "subCreateMDBBackup", [&] {
    const QString folder = setting("Database", "BackupFolder", Paths::defaultBackupFolder());
    const QString source = databaseSettingPath();
    const QString target = Paths::join(folder, backupFileName(source, appClock().now()));
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
      throw AppError(err::kPathNotFound, "Path not found: " + folder);
    QFile::remove(target);
    if (cnDatabase().isOpen() && QFileInfo(cnDatabase().path()) == QFileInfo(source)) {
      cnDatabase().backupTo(target);
    } else if (!QFile::copy(source, target)) {
      throw AppError(err::kFileNotFound, "File not found: " + source);
    }
  });
}

void subUpgradeDatabase() {
  // Older catalogues lack some columns and hold old placeholder values. Every
  // rule checks before it changes, so a second run changes nothing.
  Database& db = cnDatabase();
  auto addColumn = [&](const char* table, const char* column, const char* type) {
    step(kModule, "subUpgradeDatabase", [&] {
      if (!db.hasColumn(table, column))
        db.execScript(QString("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type));
    });
  };
  auto run = [&](const char* sql) { step(kModule, "subUpgradeDatabase", [&] { db.execScript(sql); }); };

  run("UPDATE Titles SET Artist = '?\?' WHERE Artist IS NULL");
  run("UPDATE Titles SET Song = '?\?' WHERE Song IS NULL");
  run("UPDATE Titles SET StartPlayDate = '2030-01-01 00:00:00' WHERE StartPlayDate LIKE '2000-01-01%'");
  run("UPDATE Titles SET EndPlayDate = '2031-01-01 00:00:00' WHERE EndPlayDate LIKE '2010-01-01%'");
  // Text widths are not enforced by this database, so widening columns needs no change.
  addColumn("Titles", "CuePoint1", "INTEGER DEFAULT 0");
  addColumn("Titles", "CuePoint2", "INTEGER DEFAULT 0");
  addColumn("Titles", "CuePoint3", "INTEGER DEFAULT 0");
  addColumn("Titles", "ImportSeq", "INTEGER");
  addColumn("Admin", "ImportSeq", "INTEGER");
  QCoreApplication::processEvents();
  run("UPDATE Admin SET ImportSeq = 1 WHERE ImportSeq IS NULL");
  addColumn("Titles", "Normalized", "INTEGER NOT NULL DEFAULT 0");
  addColumn("Titles", "Verified", "INTEGER NOT NULL DEFAULT 0");
  run("UPDATE Titles SET CuePoint1 = 0 WHERE CuePoint1 IS NULL");
  run("UPDATE Titles SET CuePoint2 = 0 WHERE CuePoint2 IS NULL");
  run("UPDATE Titles SET CuePoint3 = 0 WHERE CuePoint3 IS NULL");
  addColumn("HistoryList", "Comments", "TEXT");
  // The title views read their order from these indexes alone; older
  // catalogues have narrower ones.
  auto index = [&](const char* name, const char* columns) {
    step(kModule, "subUpgradeDatabase", [&] {
      QStringList have;
      {
        Statement s = db.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        s.bind(1, QString(name));
        while (s.next()) have << s.text(0);
      }
      if (have.join(',').compare(QString(columns), Qt::CaseInsensitive) == 0) return;
      Transaction tx(db);
      db.execScript(QString("DROP INDEX IF EXISTS %1; CREATE INDEX %1 ON Titles(%2);").arg(name, columns));
      tx.commit();
    });
  };
  index("TitlesArtist", "Artist,Song,Version");
  index("TitlesSong", "Song,Artist,Version");
  index("TitlesBpm", "Bpm,Artist,Song,Version");
  // AutoPlay's fill reads its candidates by the last-played date alone.
  index("TitlesLastPlayed", "LastPlayed,Artist");
}
