// The catalogue database: opening, validity, backup copies, upgrade, compaction,
// and the text rules of the SQLite layer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

// Each test starts with the shared connection closed and builds its files in its own scratch
// folder. It then runs opening, locking, backup, upgrade or compaction on them, or the Database
// layer directly, and reads the result back from the file, the settings or SQL. Questions to the
// user are answered by a ScriptedPrompts object that has to exist before the call that may ask.
// cnDatabase() and the catalogue lock belong to the whole process, so a test that left them behind
// would disturb the next one.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    cnDatabase().close();
    installErrorTrap();
    dir = tvdtest::scratchDir("db");
  }
  // The connection closes before the lock goes, so the lock covers the whole time the file is
  // open. Some tests arrive here with nothing open or the lock already released, and both calls
  // have to accept that.
  void TearDown() override {
    cnDatabase().close();
    releaseCatalogueLock();
  }
  QString dir;
};

TEST_F(DatabaseTest, OpensACatalogueAndRemembersItsPath) {
  const QString path = dir + "/cat.db";
  createEmptyCatalogue(path);
  tvdtest::ScriptedPrompts prompts;
  EXPECT_TRUE(OpenDatabase(path));
  EXPECT_EQ(setting("Database", "MDB_Name"), path);
  EXPECT_TRUE(cnDatabase().tableNames().contains("Entertainer"));
  // The result is 0 only if neither bit is set: after opening, neither the group nor other users
  // may read the catalogue.
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(DatabaseTest, MissingFileGetsItsMessage) {
  // In a folder that is there, a new catalogue is offered; No makes nothing.
  const QString path = dir + "/missing.db";
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("The file: \r\r" + path + "\rcannot be located!\r\rThere is no good backup copy of it in ", vbNo);
    EXPECT_FALSE(OpenDatabase(path));
    // The low three bits of a message box style hold the button set and the higher bits the icon
    // and default button. vbYesNo is 4, so a style of 36 (question icon 32 plus 4) still gives 36
    // & 7 = 4.
    EXPECT_EQ(prompts.seen().first().style & 7, vbYesNo);
  }
  // A refused open leaves no trace: no new file, no lock file, and no remembered path that a later
  // start would try again.
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(QFile::exists(path + ".lock"));
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "Database", "MDB_Name"));
  // In a folder that is gone (a volume not mounted) nothing is offered.
  const QString gone = dir + "/unmounted/missing.db";
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The file: \r\r" + gone + "\rcannot be located!\r\rThis program cannot continue.");
  EXPECT_FALSE(OpenDatabase(gone));
  // The folder itself must not be made either, or a catalogue could later land in the empty mount
  // point of an absent volume.
  EXPECT_FALSE(QDir(dir + "/unmounted").exists());
}

// Another program holds the catalogue in a write transaction: one question
// names the file, with Retry and Exit; Exit refuses it, Retry opens it once
// the lock is gone.
TEST_F(DatabaseTest, CatalogueLockedByAnotherProgramIsSaidWithRetryAndExit) {
  const QString path = dir + "/locked.db";
  createEmptyCatalogue(path);
  Database other;
  other.open(path);
  // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. The
  // transaction stays open past this line, so the lock is held through the whole first
  // OpenDatabase.
  other.execScript("BEGIN IMMEDIATE; INSERT INTO Genre (GenreName) VALUES ('Held');");
  const QString told = "Another program holds the catalogue " + path + " locked.";
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(told, vbCancel);
    EXPECT_FALSE(OpenDatabase(path));
    EXPECT_EQ(prompts.seen().size(), 1);
  }
  // The connection must not stay half open after Exit, and the path is remembered only once a
  // catalogue has really opened.
  EXPECT_FALSE(cnDatabase().isOpen());
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "Database", "MDB_Name"));
  {
    tvdtest::ScriptedPrompts prompts;
    // The rollback runs while the question is being answered, so the lock is gone before
    // OpenDatabase tries again. Without it the retry would meet the same lock and ask a second
    // time.
    prompts.expectDoing(told, vbRetry, [&] { other.execScript("ROLLBACK"); });
    EXPECT_TRUE(OpenDatabase(path));
    EXPECT_EQ(prompts.seen().size(), 1);
  }
  EXPECT_EQ(setting("Database", "MDB_Name"), path);
  // A later statement waits for a short lock as before.
  EXPECT_EQ(sqlite3_busy_timeout(cnDatabase().handle(), Database::kBusyTimeoutMs), SQLITE_OK);
}

// The lock beside the catalogue: a second holder is refused at once by
// name, and the lock file goes when the holder lets go.
TEST_F(DatabaseTest, OneCatalogueHasOneProgram) {
  const QString path = dir + "/shared.db";
  createEmptyCatalogue(path);
  // The other holder lives in this same process, so the test also needs the lock to refuse a
  // second InstanceLock object inside one process.
  InstanceLock other(path + ".lock");
  ASSERT_TRUE(other.tryLock());
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Another Tarvo Vesk Didu is already running on the catalogue " + path + ".");
    EXPECT_FALSE(OpenDatabase(path));
    EXPECT_EQ(prompts.seen().size(), 1);
  }
  EXPECT_FALSE(cnDatabase().isOpen());
  other.unlock();
  tvdtest::ScriptedPrompts prompts;
  EXPECT_TRUE(OpenDatabase(path));
  EXPECT_EQ(catalogueLockPath(), path + ".lock");
  // The probe shows that OpenDatabase itself took the lock and still holds it after returning.
  InstanceLock probe(path + ".lock");
  EXPECT_EQ(probe.acquire(), InstanceLock::Result::HeldByOther);
  releaseCatalogueLock();
  EXPECT_FALSE(QFile::exists(path + ".lock"));
}

// Three different failures lead to the same message: a sound SQLite file with a foreign table, a
// sound one with no tables, and a file that is not SQLite at all.
TEST_F(DatabaseTest, FilesThatAreNoCatalogueAreRefused) {
  struct Case {
    const char* name;
    void (*make)(const QString&);
  } cases[] = {
      {"other.db", [](const QString& p) {
         Database db;
         db.open(p, Database::Mode::Create);
         db.execScript("CREATE TABLE Something (x)");
       }},
      {"empty.db", [](const QString& p) {
         Database db;
         // Setting user_version makes SQLite write its header page; with nothing written the file
         // would stay at 0 bytes and test a different case.
         db.open(p, Database::Mode::Create);
         db.execScript("PRAGMA user_version = 1");
       }},
      {"text.db", [](const QString& p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("this is not a database at all, just some text that is long enough to be read\n");
       }},
  };
  for (const auto& c : cases) {
    const QString path = dir + "/" + c.name;
    c.make(path);
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(path + " is not a Tarvo Vesk Didu Version database!");
    EXPECT_FALSE(OpenDatabase(path)) << c.name;
    EXPECT_FALSE(HasSetting(kAppTarvoVesk, "Database", "MDB_Name")) << c.name;
  }
}

// Hour 0 is written as 12 AM and hour 12 as 12 PM; 14:30 becomes 0230PM. Only the last extension
// is cut, whatever its case, so My.Music.DB keeps its inner dot and the copy ends in .db.
TEST_F(DatabaseTest, BackupNamesFollowTheTwelveHourClock) {
  const QString db = "/x/TaVesk.db";
  EXPECT_EQ(backupFileName(db, QDateTime(QDate(2006, 3, 15), QTime(14, 30))), "TaVesk_2006_0315_0230PM.db");
  EXPECT_EQ(backupFileName(db, QDateTime(QDate(2026, 3, 9), QTime(0, 5))), "TaVesk_2026_0309_1205AM.db");
  EXPECT_EQ(backupFileName(db, QDateTime(QDate(2026, 12, 1), QTime(12, 0))), "TaVesk_2026_1201_1200PM.db");
  EXPECT_EQ(backupFileName("/x/My.Music.DB", QDateTime(QDate(2026, 1, 2), QTime(9, 7))), "My.Music_2026_0102_0907AM.db");
}

TEST_F(DatabaseTest, OneBackupPerMinuteInTheBackupFolder) {
  const QString path = dir + "/TaVesk.db";
  createEmptyCatalogue(path);
  // OpenDatabase is not called here, so the remembered path and the open connection it would leave
  // are set up by hand.
  saveSetting("Database", "MDB_Name", path);
  cnDatabase().open(path);
  cnDatabase().exec("INSERT INTO Genre (GenreName) VALUES ('Rock')");
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 9), QTime(0, 5, 10)));
  subCreateMDBBackup();
  // The clock moves from 00:05:10 to 00:05:30. The name holds no seconds, so the second copy gets
  // the first one's name and has to replace it, not fail on it.
  clock.advance(20'000);
  subCreateMDBBackup();  // same minute: the same file, overwritten
  const QDir backups(Paths::defaultBackupFolder());
  ASSERT_EQ(backups.entryList(QDir::Files), QStringList{"TaVesk_2026_0309_1205AM.db"});
  Database copy;
  copy.open(backups.filePath("TaVesk_2026_0309_1205AM.db"));
  EXPECT_EQ(copy.scalar("SELECT GenreName FROM Genre").toString(), "Rock");
}

namespace {
// A catalogue as older versions left it: no cue point, import or flag
// columns, null names and cue points, the old placeholder play dates.
void makeLegacyCatalogue(const QString& path) {
  Database db;
  db.open(path, Database::Mode::Create);
  // Row 1 has no artist and carries both placeholder dates. Row 2 has no song and starts on
  // 2000-02-01, one month after the placeholder, so it shows that a real date is left alone. The
  // single Admin row gives the upgrade a place to put the import number.
  db.execScript(R"SQL(
    CREATE TABLE Titles (ID INTEGER PRIMARY KEY AUTOINCREMENT, Artist TEXT, Song TEXT, Version TEXT,
      Bpm REAL, FileName TEXT, DriveLetter TEXT, PathName TEXT, BitRate INTEGER, PlayLength INTEGER, Genre TEXT,
      Dp01 INTEGER, Dp02 INTEGER, Dp03 INTEGER, Dp04 INTEGER, Dp05 INTEGER, StartPlayDate TEXT, EndPlayDate TEXT,
      LastPlayed TEXT, TimesPlayed INTEGER, CueStart INTEGER, CueEnd INTEGER, CorruptFlag INTEGER, CorruptNote TEXT,
      CueVolume INTEGER, VolumeLevel INTEGER, DeleteFlag INTEGER, InsertedDate TEXT);
    CREATE TABLE Genre (ID INTEGER PRIMARY KEY AUTOINCREMENT, GenreName TEXT, AP INTEGER);
    CREATE TABLE GenreLink (GenreName TEXT, TitleID INTEGER);
    CREATE TABLE Admin (Password TEXT);
    INSERT INTO Admin VALUES (NULL);
    CREATE TABLE HistoryList (ID INTEGER PRIMARY KEY, Artist TEXT, Song TEXT);
    CREATE TABLE Entertainer (ID INTEGER PRIMARY KEY);
    CREATE TABLE EntertainerLink (ID INTEGER);
    INSERT INTO Titles (Artist, Song, StartPlayDate, EndPlayDate) VALUES (NULL, 'Song A', '2000-01-01 00:00:00', '2010-01-01 00:00:00');
    INSERT INTO Titles (Artist, Song, StartPlayDate, EndPlayDate) VALUES ('Artist B', NULL, '2000-02-01 00:00:00', '2011-01-01 00:00:00');
  )SQL");
}
}  // namespace

TEST_F(DatabaseTest, UpgradeBringsALegacyCatalogueUpAndASecondRunChangesNothing) {
  const QString path = dir + "/legacy.db";
  makeLegacyCatalogue(path);
  tvdtest::ScriptedPrompts prompts;  // the upgrade shows nothing
  ASSERT_TRUE(OpenDatabase(path));
  subUpgradeDatabase();
  Database& db = cnDatabase();
  for (const char* col : {"CuePoint1", "CuePoint2", "CuePoint3", "ImportSeq", "Normalized", "Verified"})
    EXPECT_TRUE(db.hasColumn("Titles", col)) << col;
  EXPECT_TRUE(db.hasColumn("Admin", "ImportSeq"));
  EXPECT_TRUE(db.hasColumn("HistoryList", "Comments"));
  EXPECT_EQ(db.scalar("SELECT ImportSeq FROM Admin").toInt(), 1);
  EXPECT_EQ(db.scalar("SELECT Artist FROM Titles WHERE ID = 1").toString(), "??");
  EXPECT_EQ(db.scalar("SELECT Song FROM Titles WHERE ID = 2").toString(), "??");
  EXPECT_EQ(db.scalar("SELECT StartPlayDate FROM Titles WHERE ID = 1").toString(), "2030-01-01 00:00:00");
  EXPECT_EQ(db.scalar("SELECT EndPlayDate FROM Titles WHERE ID = 1").toString(), "2031-01-01 00:00:00");
  EXPECT_EQ(db.scalar("SELECT StartPlayDate FROM Titles WHERE ID = 2").toString(), "2000-02-01 00:00:00");
  // In SQL a NULL is not equal to 0, so a row whose new cue points were left NULL would drop out
  // of this count.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles WHERE CuePoint1 = 0 AND CuePoint2 = 0 AND CuePoint3 = 0").toInt(), 2);
  EXPECT_EQ(db.scalar("SELECT group_concat(name, ',') FROM pragma_index_info('TitlesDayParts')").toString(),
            "Dp01,Dp02,Dp03,Dp04,Dp05");
  EXPECT_FALSE(upgradeWouldChange());

  // total_changes() grows with every row this connection inserts, updates or deletes, even when
  // the new value equals the old one. Together with the schema text it shows that the second run
  // wrote nothing, not merely that the data looks the same.
  const QString schemaBefore = db.scalar("SELECT group_concat(sql, ';') FROM sqlite_master").toString();
  const int changesBefore = db.scalar("SELECT total_changes()").toInt();
  subUpgradeDatabase();
  EXPECT_EQ(db.scalar("SELECT group_concat(sql, ';') FROM sqlite_master").toString(), schemaBefore);
  EXPECT_EQ(db.scalar("SELECT total_changes()").toInt(), changesBefore);
  EXPECT_TRUE(prompts.seen().isEmpty());
}

// A catalogue whose title IDs span far: the check for rows to mend reads it
// in parts beside each other. A rule broken in any part is found, a clean
// catalogue needs nothing, and the upgrade mends what was found.
TEST_F(DatabaseTest, TheCheckForRowsToMendFindsThemInEveryPartOfAWideCatalogue) {
  const QString path = dir + "/TaVesk.db";
  createEmptyCatalogue(path);
  {
    Database db;
    db.open(path);
    // One transaction for all the rows spares a commit, with its write to disk, for each of them.
    Transaction tx(db);
    // 401 titles with IDs 1, 1001, ... 400001: the ID range is split.
    for (int i = 0; i <= 400; ++i)
      db.exec("INSERT INTO Titles (ID, Artist, Song) VALUES (?, ?, ?)",
              {QVariant::fromValue<qlonglong>(1 + 1000LL * i), QString("Artist %1").arg(i), QString("Song %1").arg(i)});
    tx.commit();
  }
  ASSERT_TRUE(OpenDatabase(path));
  Database& db = cnDatabase();
  EXPECT_FALSE(upgradeWouldChange());
  // The IDs lie at the start, inside and at the end of the range. The old end date here has the
  // time 10:00 while the legacy catalogue above has midnight, and both are mended, so the time of
  // day does not decide.
  struct Case {
    const char* what;
    int64_t id;
    const char* change;
    // This text serves as a WHERE condition after the upgrade. The backslash in ?\? keeps two
    // question marks and a quote from being read as a trigraph in older C++ standards; the string
    // holds two plain question marks.
    const char* mended;
  } cases[] = {
      {"first title, no artist", 1, "Artist = NULL", "Artist = '?\?'"},
      {"a title in the middle, no third cue point", 200001, "CuePoint3 = NULL", "CuePoint3 = 0"},
      {"a title of the second part, old start date", 120001, "StartPlayDate = '2000-01-01 00:00:00'",
       "StartPlayDate = '2030-01-01 00:00:00'"},
      {"last title, old end date", 400001, "EndPlayDate = '2010-01-01 10:00:00'", "EndPlayDate = '2031-01-01 00:00:00'"},
      {"last title, no song", 400001, "Song = NULL", "Song = '?\?'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The assignment is pasted in as SQL because a column name cannot be bound; the ID is bound.
    // Each pass ends with the row mended, so the next case starts from a catalogue that needs
    // nothing.
    db.exec(QString("UPDATE Titles SET %1 WHERE ID = ?").arg(c.change), {QVariant::fromValue<qlonglong>(c.id)});
    EXPECT_TRUE(upgradeWouldChange());
    subUpgradeDatabase();
    EXPECT_EQ(db.scalar(QString("SELECT COUNT(*) FROM Titles WHERE ID = ? AND %1").arg(c.mended),
                        {QVariant::fromValue<qlonglong>(c.id)})
                  .toInt(),
              1);
    EXPECT_FALSE(upgradeWouldChange());
  }
  // Inside a transaction the check reads on the catalogue's own connection,
  // and sees what the transaction changed.
  {
    // Another connection cannot see uncommitted changes, so a check reading through one would miss
    // this NULL. The transaction is never committed; leaving the block rolls it back, which is why
    // the check afterwards finds nothing to mend.
    Transaction tx(db);
    db.exec("UPDATE Titles SET Artist = NULL WHERE ID = 300001");
    EXPECT_TRUE(upgradeWouldChange());
  }
  EXPECT_FALSE(upgradeWouldChange());
}

// A catalogue made before the day-part index: the upgrade counts as a change
// (so the start-up copy is made before it), adds the index, and is then done.
TEST_F(DatabaseTest, ACatalogueWithoutTheDayPartIndexGetsItOnce) {
  const QString path = dir + "/TaVesk.db";
  createEmptyCatalogue(path);
  ASSERT_TRUE(OpenDatabase(path));
  Database& db = cnDatabase();
  EXPECT_FALSE(upgradeWouldChange());
  // A row with only artist and song given needs no mending, as the wide catalogue test shows, so
  // the missing index alone makes the next check true.
  db.execScript("DROP INDEX TitlesDayParts; INSERT INTO Titles (Artist, Song, Dp03) VALUES ('A', 'B', 1)");
  EXPECT_TRUE(upgradeWouldChange());
  subUpgradeDatabase();
  EXPECT_EQ(db.scalar("SELECT group_concat(name, ',') FROM pragma_index_info('TitlesDayParts')").toString(),
            "Dp01,Dp02,Dp03,Dp04,Dp05");
  EXPECT_FALSE(upgradeWouldChange());
  // INDEXED BY makes the statement fail if SQLite cannot use that index, so a result proves it is
  // usable. Dp03 is not its first column, so the index is scanned instead of searched.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles INDEXED BY TitlesDayParts WHERE Dp03 = 1").toInt(), 1);
}

TEST_F(DatabaseTest, CompactionReplacesTheFileOnlyWithACompleteCopy) {
  const QString path = dir + "/TaVesk.db";
  createEmptyCatalogue(path);
  {
    Database db;
    db.open(path);
    Transaction tx(db);
    for (int i = 0; i < 500; ++i) db.exec("INSERT INTO Titles (Artist, Song) VALUES (?, ?)", {QString("A%1").arg(i), QString(200, 'x')});
    tx.commit();
    // 490 of the 500 rows go, which leaves free pages for compaction to give back; IDs 1 to 10
    // stay and are counted afterwards.
    db.exec("DELETE FROM Titles WHERE ID > 10");
  }
  const qint64 before = QFileInfo(path).size();
  compactDatabaseFile(path);
  EXPECT_LT(QFileInfo(path).size(), before);
  EXPECT_FALSE(QFile::exists(dir + "/TaVeskTemp.db"));
  Database db;
  db.open(path);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles").toInt(), 10);
  db.close();

  // A file that is no database cannot be compacted and stays exactly as it was.
  const QString bad = dir + "/bad.db";
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'z'));
  // Closing flushes QFile's buffer, so compaction meets all 4096 bytes on disk.
  f.close();
  EXPECT_THROW(compactDatabaseFile(bad), AppError);
  QFile g(bad);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  EXPECT_EQ(g.readAll(), QByteArray(4096, 'z'));
}

// SQLite's own NOCASE and LIKE fold only ASCII letters, so matching É with é depends on the
// Database layer's own text rules.
TEST_F(DatabaseTest, TextComparesAndLikesWithoutRegardToCaseForAllOfUnicode) {
  const QString path = dir + "/cat.db";
  createEmptyCatalogue(path);
  Database db;
  db.open(path);
  db.exec("INSERT INTO Titles (Artist, Song) VALUES (?, 'x')", {QString::fromUtf8("Émile Ölund")});
  db.exec("INSERT INTO Titles (Artist, Song) VALUES (?, 'x')", {QString("O'Brien 50% a_b")});
  // This decoy has an X wherever the row above has a quote, percent sign or underscore. Unescaped,
  // 50% would also match 50X and a_b would match aXb, giving 2 instead of 1.
  db.exec("INSERT INTO Titles (Artist, Song) VALUES (?, 'x')", {QString("OXBrien 50X aXb")});
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles WHERE Artist = ?", {QString::fromUtf8("ÉMILE ÖLUND")}).toInt(), 1);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles WHERE Artist LIKE ?", {QString::fromUtf8("émile%")}).toInt(), 1);
  for (const char* literal : {"O'Brien", "50%", "a_b"}) {
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles WHERE Artist LIKE ? ESCAPE '\\'",
                        {"%" + escapeLike(literal) + "%"}).toInt(), 1) << literal;
  }
  // Sorting folds case too.
  db.exec("INSERT INTO Genre (GenreName) VALUES ('beta'), ('Alpha'), ('ÄLPHA2'), ('Gamma')");
  QStringList order;
  Statement s = db.prepare("SELECT GenreName FROM Genre ORDER BY GenreName");
  while (s.next()) order << s.text(0);
  // Plain byte order would put Gamma before beta. Folding mends that, but accents are not folded
  // away: Ä sorts after all the ASCII letters, not beside A.
  EXPECT_EQ(order, (QStringList{"Alpha", "beta", "Gamma", QString::fromUtf8("ÄLPHA2")}));
}

TEST_F(DatabaseTest, TransactionsRollBackUnlessCommitted) {
  const QString path = dir + "/cat.db";
  createEmptyCatalogue(path);
  Database db;
  db.open(path);
  try {
    Transaction tx(db);
    db.exec("INSERT INTO Genre (GenreName) VALUES ('Lost')");
    // This insert throws, so commit is skipped and the Transaction is destroyed while still open.
    // SQLite undoes only the failing statement by itself; the first row goes only through the
    // rollback.
    db.exec("INSERT INTO NoSuchTable VALUES (1)");
    tx.commit();
  } catch (const AppError&) {
  }
  // The count uses the same connection, which would still see an uncommitted row, so 0 means the
  // rollback has really run.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Genre").toInt(), 0);
}
