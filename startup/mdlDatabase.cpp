#include "startup/mdlDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <exception>
#include <future>
#include <memory>
#include <vector>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/apperror.h"
#include "platform/catalogueconnection.h"
#include "platform/clock.h"
#include "platform/lockfile.h"
#include "platform/noticelog.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/sidereads.h"
#include "platform/textcodec.h"
#include "startup/backupcopies.h"
#include "startup/frmSplash.h"
#include "startup/mdlPublic.h"
#include "startup/programwindow.h"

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
  InsertedDate TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')),
  PlayFailed TEXT
);
CREATE INDEX FileName ON Titles(FileName);
CREATE INDEX TitlesArtist ON Titles(Artist, Song, Version);
CREATE INDEX TitlesSong ON Titles(Song, Artist, Version);
CREATE INDEX TitlesBpm ON Titles(Bpm, Artist, Song, Version);
CREATE INDEX TitlesLastPlayed ON Titles(LastPlayed, Artist);
CREATE INDEX TitlesDayParts ON Titles(Dp01, Dp02, Dp03, Dp04, Dp05);
CREATE INDEX TitlesPlayFailed ON Titles(PlayFailed) WHERE PlayFailed IS NOT NULL;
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
  const QString stem = backupStem(databasePath);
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
  try {
    Database src;
    src.open(path);
    src.vacuumInto(temp);
  } catch (...) {
    // Nothing of a copy that did not finish stays (a full disk).
    QFile::remove(temp);
    QFile::remove(temp + "-journal");
    throw;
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

bool compactionDue(const QString& path) {
  Database db;
  db.open(path, Database::Mode::ReadOnly);
  const double pages = db.scalar("PRAGMA page_count").toDouble();
  const double freePages = db.scalar("PRAGMA freelist_count").toDouble();
  const double share = lenientNumber(setting("Database", "CompactFreePercent", "25"));
  return pages > 0 && freePages / pages * 100.0 > share;
}

namespace {

QString backupFolderSetting() { return setting("Database", "BackupFolder", Paths::defaultBackupFolder()); }

int backupsKeptSetting() {
  // A count below one (or no number at all) would remove every copy but
  // one: the default stands instead.
  const int64_t keep = roundHalfEven(lenientNumber(setting("Database", "BackupCopies", "10")));
  if (keep < 1) return 10;
  return static_cast<int>(std::min<int64_t>(keep, 100000));
}

BackupJob startupBackupJob() {
  BackupJob job;
  job.source = databaseSettingPath();
  job.folder = backupFolderSetting();
  job.at = appClock().now();
  job.keep = backupsKeptSetting();
  return job;
}

void hideSplash() {
  step(kModule, "OpenDatabase", [&] {
    if (frmSplash::isLoaded() && frmSplash::get().isVisible()) {
      frmSplash::get().hide();
      frmSplash::unload();
      QCoreApplication::processEvents();
    }
  });
}

// What the start-up copy's outcome means to the user.
void tellBackupOutcome(const BackupResult& r) {
  switch (r.outcome) {
    case BackupOutcome::Made:
    case BackupOutcome::Cancelled: break;
    case BackupOutcome::SourceDamaged:
      noteCatalogueDamage(r.detail);
      handleCatalogueDamage();
      break;
    case BackupOutcome::DiskFull:
      MsgBox("The disk is full: no backup copy of the catalogue could be made in " + QFileInfo(r.copy).absolutePath() +
                 ".\rThe catalogue itself is unchanged; free some space on the disk.",
             vbCritical, kCaption);
      break;
    case BackupOutcome::Failed:
      reportError(kModule, "subCreateMDBBackup", r.number ? r.number : err::kProviderFailed, r.detail);
      break;
  }
}

// The title views read their order from these indexes alone; older
// catalogues have narrower ones. AutoPlay's fill reads its candidates by the
// last-played date alone.
const std::vector<std::pair<const char*, const char*>>& titleIndexes() {
  static const std::vector<std::pair<const char*, const char*>> indexes = {
      {"TitlesArtist", "Artist,Song,Version"},
      {"TitlesSong", "Song,Artist,Version"},
      {"TitlesBpm", "Bpm,Artist,Song,Version"},
      {"TitlesLastPlayed", "LastPlayed,Artist"},
      // Small: the day-part filter reads its approvals from it instead of
      // from every row of the table.
      {"TitlesDayParts", "Dp01,Dp02,Dp03,Dp04,Dp05"}};
  return indexes;
}

constexpr const char* kPlayFailedIndexExists =
    "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'TitlesPlayFailed'";

QString indexColumns(const char* name) {
  QStringList have;
  Statement s = cnDatabase().prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
  s.bind(1, QString(name));
  while (s.next()) have << s.text(0);
  return have.join(',');
}

// Below this many rows one pass is as quick as several beside each other,
// which contend inside the database library.
constexpr int64_t kTitlesSplitFrom = 262144;

// The data rules in one pass over every row of the titles table. This read is
// also where a damaged titles table shows before the window does, so it
// reads the whole table whatever it finds. A large table is read in ID
// ranges beside each other.
bool titlesBreakDataRules(Database& db) {
  static const QString rule = QStringLiteral(
      "Artist IS NULL OR Song IS NULL OR CuePoint1 IS NULL OR CuePoint2 IS NULL OR CuePoint3 IS NULL OR "
      "substr(StartPlayDate, 1, 10) = '2000-01-01' OR substr(EndPlayDate, 1, 10) = '2010-01-01'");
  const int parts = sideReadCount();
  // Each bound alone is read from the end of the key; both in one statement
  // would read every row.
  const int64_t low = db.scalar(QStringLiteral("SELECT MIN(ID) FROM Titles")).toLongLong();
  const int64_t high = db.scalar(QStringLiteral("SELECT MAX(ID) FROM Titles")).toLongLong();
  if (parts < 2 || high - low < kTitlesSplitFrom || !canReadBeside(db))
    return db.scalar("SELECT 1 FROM Titles WHERE " + rule + " LIMIT 1").isValid();
  const QString ranged = "SELECT 1 FROM Titles WHERE ID BETWEEN ? AND ? AND (" + rule + ") LIMIT 1";
  auto range = [&](int part) {
    const int64_t span = (high - low) / parts + 1;
    const int64_t first = low + span * part;
    const int64_t last = part == parts - 1 ? high : first + span - 1;
    return std::pair<QVariant, QVariant>(QVariant::fromValue<qlonglong>(first), QVariant::fromValue<qlonglong>(last));
  };
  std::vector<std::future<bool>> beside;
  for (int part = 1; part < parts; ++part) {
    const auto [first, last] = range(part);
    beside.push_back(readBeside<bool>(db, [ranged, first, last](Database& side) {
      return side.scalar(ranged, {first, last}).isValid();
    }));
  }
  const auto [first, last] = range(0);
  bool breaks = false;
  std::exception_ptr failed;
  try {
    breaks = db.scalar(ranged, {first, last}).isValid();
  } catch (...) {
    failed = std::current_exception();
  }
  // Every range is waited for, and the first error of any is told.
  for (auto& f : beside) {
    try {
      breaks = f.get() || breaks;
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
  return breaks;
}

enum class Damage { None, Pending, Told };
Damage g_damage = Damage::None;
QString g_damageDetail;
QString g_damagePath;
bool g_damageConfirmed = false;

}  // namespace

bool upgradeWouldChange() {
  Database& db = cnDatabase();
  const std::pair<const char*, const char*> columns[] = {
      {"Titles", "CuePoint1"}, {"Titles", "CuePoint2"},  {"Titles", "CuePoint3"}, {"Titles", "ImportSeq"},
      {"Admin", "ImportSeq"},  {"Titles", "Normalized"}, {"Titles", "Verified"},  {"HistoryList", "Comments"},
      {"Titles", "PlayFailed"}};
  for (const auto& [table, column] : columns)
    if (!db.hasColumn(table, column)) return true;
  for (const auto& [name, cols] : titleIndexes())
    if (indexColumns(name).compare(QString(cols), Qt::CaseInsensitive) != 0) return true;
  if (!db.scalar(kPlayFailedIndexExists).isValid()) return true;
  if (db.scalar("SELECT 1 FROM Admin WHERE ImportSeq IS NULL LIMIT 1").isValid()) return true;
  return titlesBreakDataRules(db);
}

void startBackgroundMDBBackup(QObject* context) {
  BackgroundBackup::start(startupBackupJob(), context, [](const BackupResult& r) { tellBackupOutcome(r); });
}

void stopBackgroundMDBBackup() { BackgroundBackup::stop(); }

void waitForBackgroundMDBBackup() { BackgroundBackup::wait(); }

void noteCatalogueDamage(const QString& detail, const QString& path, bool confirmed) {
  if (g_damage != Damage::None) return;
  g_damage = Damage::Pending;
  g_damageDetail = detail;
  g_damagePath = !path.isEmpty() ? path : cnDatabase().isOpen() ? cnDatabase().path() : databaseSettingPath();
  g_damageConfirmed = confirmed;
  // Handled from a calm point: the event loop, or the start-up's own call.
  if (QCoreApplication::instance()) QTimer::singleShot(0, QCoreApplication::instance(), [] { handleCatalogueDamage(); });
}

bool catalogueDamageNoted() { return g_damage != Damage::None; }

void resetCatalogueDamage() {
  g_damage = Damage::None;
  g_damageDetail.clear();
}

namespace {

// What can stand in the place of a catalogue file that cannot be used.
enum class Choice { Keep, Backup, Empty };
struct Offer {
  Choice choice = Choice::Keep;
  QString backup;  // the copy offered
  QString when;    // the moment it stands for, as shown
};

struct Finding {
  QString told;          // what was found, in words
  QString noun;          // what a backup copy would replace ("the damaged catalogue")
  QString keptSentence;  // how the file found is kept
  QString keptTag;       // its new name's mark
  QString keptNoun;      // what the file kept is called afterwards
  bool offerEmpty = false;
};

// What a No does: at the start it ends the program; with the window up (the
// database chooser) the catalogue in use stays.
QString whatNoDoes() {
  return programWindowUp() ? QStringLiteral("the catalogue in use stays") : QStringLiteral("Tarvo Vesk Didu ends");
}

// Says what was found once and offers the newest good backup copy of the
// catalogue in its place, and where nothing is lost by it, a new empty
// catalogue.
Offer askReplacement(const QString& db, const Finding& f) {
  Offer o;
  const QString folder = backupFolderSetting();
  o.backup = newestGoodBackup(folder, db);
  // A name with no copies of its own (a settings line cut short names
  // "TaVe") is offered the default catalogue's copies rather than an empty
  // catalogue while good copies exist.
  QString copiesOf = db;
  if (o.backup.isEmpty() && f.offerEmpty && backupStem(db) != backupStem(Paths::defaultDatabase())) {
    o.backup = newestGoodBackup(folder, Paths::defaultDatabase());
    if (!o.backup.isEmpty()) copiesOf = Paths::defaultDatabase();
  }
  const bool present = QFileInfo::exists(db);
  if (o.backup.isEmpty()) {
    if (!f.offerEmpty) {
      MsgBox(f.told + (f.keptTag == "damaged" ? "\r\rThere is no good backup copy of it in " + folder +
                                                    ". Titles kept in the damaged part of the catalogue cannot be read."
                                              : QString()),
             vbCritical, kCaption);
      return o;
    }
    if (MsgBox(f.told + "\r\rThere is no good backup copy of it in " + folder +
                   ".\rStart a new, empty catalogue there? On No " + whatNoDoes() + "." +
                   (present ? " " + f.keptSentence : QString()),
               vbYesNo | vbExclamation, kCaption) == vbYes)
      o.choice = Choice::Empty;
    return o;
  }
  const std::optional<QDateTime> at = backupTimeFromName(QFileInfo(o.backup).fileName(), backupStem(copiesOf));
  o.when = at ? at->toString("yyyy-MM-dd hh:mm AP") : QString();
  const QString newest = "\r\rThe newest good backup copy" +
                         (copiesOf == db ? QString() : " of the catalogue " + copiesOf) + " is " + o.backup +
                         ", made " + o.when + ".";
  if (!f.offerEmpty) {
    if (MsgBox(f.told + newest + "\rPut it in place of " + f.noun + "? " + f.keptSentence, vbYesNo | vbExclamation,
               kCaption) == vbYes)
      o.choice = Choice::Backup;
    return o;
  }
  const int answer = MsgBox(f.told + newest +
                                "\rYes puts it in place, No starts a new, empty catalogue there; on Cancel " +
                                whatNoDoes() + "." +
                                (present ? " " + f.keptSentence : QString()),
                            vbYesNoCancel | vbExclamation, kCaption);
  if (answer == vbYes) o.choice = Choice::Backup;
  if (answer == vbNo) o.choice = Choice::Empty;
  return o;
}

// Puts the choice in place of the closed catalogue; the file found is kept
// beside it. True when done.
bool putInPlace(const QString& db, const Offer& o, const Finding& f) {
  if (o.choice == Choice::Keep) return false;
  if (o.choice == Choice::Empty) {
    try {
      QString kept;
      if (QFileInfo::exists(db)) kept = keepFileAside(db, f.keptTag);
      createEmptyCatalogue(db);
      logNotice("A new, empty catalogue was made at " + db + (kept.isEmpty() ? QString() : "; the file found is kept as " + kept));
    } catch (const AppError& e) {
      MsgBox("A new catalogue could not be made: " + e.description() + "\rTarvo Vesk Didu ends.", vbCritical, kCaption);
      return false;
    }
    return true;
  }
  QString kept;
  try {
    kept = putBackupInPlace(db, o.backup, f.keptTag);
  } catch (const AppError& e) {
    MsgBox("The backup copy could not be put in place: " + e.description() + "\rThe catalogue is as it was.", vbCritical,
           kCaption);
    return false;
  }
  logNotice("The backup copy " + o.backup + " was put in place of " + db +
            (kept.isEmpty() ? QString() : "; the file found is kept as " + kept));
  MsgBox("The backup copy made " + o.when + " is in place." +
             (kept.isEmpty() ? QString() : "\r" + f.keptNoun + " is kept as " + kept + "."),
         vbInformation, kCaption);
  return true;
}

Finding damagedFinding(const QString& db) {
  Finding f;
  f.told = "The catalogue " + db + " is damaged: part of it cannot be read.";
  f.noun = "the damaged catalogue";
  f.keptSentence = "The damaged file is kept beside it.";
  f.keptTag = "damaged";
  f.keptNoun = "The damaged catalogue";
  return f;
}

}  // namespace

bool handleCatalogueDamage() {
  if (g_damage != Damage::Pending) return false;
  // Never in the middle of a run that works on the catalogue: later.
  const PublicVariables& p = pv();
  if (p.blnBusy || p.blnImportRunning || p.blnCuePointUtilityOn) {
    QTimer::singleShot(1000, QCoreApplication::instance(), [] { handleCatalogueDamage(); });
    return false;
  }
  g_damage = Damage::Told;
  const QString db = g_damagePath;
  // The copy of this start reads the damaged file too: it stops.
  stopBackgroundMDBBackup();
  if (!g_damageConfirmed) {
    // A statement said so: the whole file is checked before anything is offered.
    const QString problem = catalogueFileProblem(db);
    if (problem.isEmpty()) {
      resetCatalogueDamage();
      return false;
    }
    g_damageDetail = problem;
  }
  hideSplash();
  // The database's own words are for the log; the person is told in ours.
  logNotice("The catalogue " + db + " is damaged: " + g_damageDetail);
  const Finding f = damagedFinding(db);
  const Offer o = askReplacement(db, f);
  if (o.choice != Choice::Backup) return false;

  cnDatabase().close();
  if (!putInPlace(db, o, f)) {
    step(kModule, "handleCatalogueDamage", [&] { cnDatabase().open(db); });
    return false;
  }
  if (!step(kModule, "handleCatalogueDamage", [&] { cnDatabase().open(db); })) return false;
  // Restored while the window shows: the copy may be from before an upgrade,
  // and every view reads from the new file.
  if (programWindowUp()) {
    step(kModule, "handleCatalogueDamage", [&] {
      if (upgradeWouldChange()) subUpgradeDatabase();
    });
    step(kModule, "handleCatalogueDamage", [&] {
      if (ProgramWindow* window = programWindow()) window->showCatalogueAgain();
    });
  }
  return true;
}

QString catalogueSettingProblem() {
  if (!HasSetting(kAppTarvoVesk, "Database", "MDB_Name")) return QString();
  const QString named = databaseSettingPath();
  const QString usual = Paths::defaultDatabase();
  if (named.isEmpty() || QFileInfo::exists(named) || QFileInfo(named).isSymLink() ||
      QFileInfo(named).absoluteFilePath() == QFileInfo(usual).absoluteFilePath())
    return QString();
  QFile f(settingsFile(kAppTarvoVesk));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const QByteArray bytes = f.readAll();
  // Every line this program writes ends with a line end: a file that does
  // not was cut short, here inside its catalogue line. A catalogue that is
  // merely gone (a disk not mounted) keeps its settings.
  if (!bytes.isEmpty() && !bytes.endsWith('\n'))
    return "it ends inside a line, and the catalogue it names, " + named + ", does not exist";
  if (QFileInfo::exists(usual) && usual.startsWith(named))
    return "its catalogue line names " + named + ", which does not exist: the line was cut short of " + usual;
  return QString();
}

QString diskFullAtStartText(const QString& path) {
  return "The disk is full: the catalogue " + path +
         " cannot be written.\rFree some space on the disk and start Tarvo Vesk Didu again.";
}

QString diskFullAtExitText(const QString& path) {
  return "The disk is full: the catalogue " + path +
         " could not be compacted.\rIt is kept as it was; free some space on the disk.";
}

}  // namespace tvd

using namespace tvd;

namespace {

// One catalogue, one program: a lock on a file beside the catalogue (never
// on the catalogue itself, whose second handle closed would drop SQLite's own
// locks). It goes with the process however that ends.
std::unique_ptr<InstanceLock>& catalogueLockHolder() {
  static std::unique_ptr<InstanceLock> lock;
  return lock;
}

// False when another program of ours holds the catalogue. A lock that cannot
// be made at all (a folder nobody may write) is no refusal: the open says
// what is wrong with such a place.
bool lockCatalogue(const QString& path) {
  std::unique_ptr<InstanceLock>& held = catalogueLockHolder();
  const QString lockPath = path + ".lock";
  if (held && held->path() == lockPath && held->isLocked()) return true;
  auto lock = std::make_unique<InstanceLock>(lockPath);
  switch (lock->acquire()) {
    case InstanceLock::Result::HeldByOther: return false;
    case InstanceLock::Result::Failed: return true;
    case InstanceLock::Result::Locked: held = std::move(lock); return true;
  }
  return true;
}

QString heldByOtherProgramText(const QString& path) {
  return "Another program holds the catalogue " + path +
         " locked.\r\rEnd what that program does with the catalogue (or close it), then choose Retry. Exit ends "
         "Tarvo Vesk Didu.";
}

enum class Opened { Yes, No, Again };

// At the open, a lock another program holds is seen at once, not after the
// busy wait every later statement has.
constexpr int kOpenBusyMs = 250;

Opened openCatalogueOnce(const QString& Path) {
  const QFileInfo file(Path);
  const bool isDefault = file.absoluteFilePath() == QFileInfo(Paths::defaultDatabase()).absoluteFilePath();

  if (!file.exists()) {
    // A first start finds no catalogue at the default place: an empty one
    // goes there, as an installer would, unless good copies of one exist.
    if (isDefault && newestGoodBackup(backupFolderSetting(), Path).isEmpty()) {
      bool made = false;
      step(kModule, "OpenDatabase", [&] {
        Paths::ensureDir(file.absolutePath());
        createEmptyCatalogue(Path);
        made = true;
        QCoreApplication::processEvents();
      });
      return made ? Opened::Again : Opened::No;
    }
    hideSplash();
    const QString gone = "The file: \r\r" + Path + "\rcannot be located!";
    if (!QDir(file.absolutePath()).exists()) {
      MsgBox(gone + "\r\rThis program cannot continue.", vbCritical, kCaption);
      return Opened::No;
    }
    Finding f;
    f.told = gone;
    f.offerEmpty = true;
    f.keptTag = "found";
    return putInPlace(Path, askReplacement(Path, f), f) ? Opened::Again : Opened::No;
  }

  // What a crash on a full disk leaves: a catalogue of 0 bytes, which SQLite
  // would take for an empty database.
  if (file.size() == 0) {
    hideSplash();
    Finding f;
    f.told = "The catalogue " + Path + " is empty (0 bytes): it holds no titles, as a program ended on a full disk can leave it.";
    f.noun = "the empty file";
    f.keptSentence = "The empty file is kept beside it under a new name.";
    f.keptTag = "empty";
    f.keptNoun = "The empty file";
    f.offerEmpty = true;
    return putInPlace(Path, askReplacement(Path, f), f) ? Opened::Again : Opened::No;
  }

  QStringList tables;
  bool foreign = false;
  try {
    cnDatabase().open(Path, Database::Mode::ReadWrite, kOpenBusyMs);
    tables = cnDatabase().tableNames();
  } catch (const AppError& e) {
    cnDatabase().close();
    if (e.number() == err::kDatabaseInUse) {
      hideSplash();
      return MsgBox(heldByOtherProgramText(Path), vbRetryExit | vbExclamation, kCaption) == vbRetry ? Opened::Again
                                                                                                     : Opened::No;
    }
    if (e.number() == err::kDatabaseDamaged) {
      // Told once, with the newest good copy offered in its place.
      noteCatalogueDamage(e.description(), Path);
      return handleCatalogueDamage() ? Opened::Again : Opened::No;
    }
    if (e.number() != err::kNotADatabase) {
      reportError(kModule, "OpenDatabase", e.number(), e.description());
      return Opened::No;
    }
    foreign = true;  // no SQLite file at all
  }
  if (!foreign && !tables.contains("Entertainer")) foreign = true;
  if (foreign) {
    // Not ours: good copies of the catalogue are offered in its place, and
    // the file found is kept under a new name.
    cnDatabase().close();
    hideSplash();
    Finding f;
    f.told = Path + " is not a " + kCaption + " database!";
    f.noun = "this file";
    f.keptSentence = "The file found is kept beside it under a new name.";
    f.keptTag = "found";
    f.keptNoun = "The file found";
    return putInPlace(Path, askReplacement(Path, f), f) ? Opened::Again : Opened::No;
  }

  // A catalogue that cannot be written is refused now, with its cause, and
  // not at every later change.
  QString problem = catalogueWriteProblem(Path);
  bool diskFull = false;
  if (problem.isEmpty()) {
    Database& db = cnDatabase();
    if (sqlite3_db_readonly(db.handle(), "main") == 1) problem = QStringLiteral("the file is read-only");
  }
  if (problem.isEmpty()) {
    // A real change, rolled back: it needs the write lock and the journal.
    try {
      cnDatabase().execScript(QStringLiteral("BEGIN IMMEDIATE; CREATE TABLE tvd_write_probe (x); ROLLBACK;"));
    } catch (const AppError& e) {
      try {
        cnDatabase().execScript(QStringLiteral("ROLLBACK"));
      } catch (...) {
      }
      if (e.number() == err::kDatabaseInUse) {
        cnDatabase().close();
        hideSplash();
        return MsgBox(heldByOtherProgramText(Path), vbRetryExit | vbExclamation, kCaption) == vbRetry ? Opened::Again
                                                                                                       : Opened::No;
      }
      diskFull = e.number() == err::kDiskFull;
      problem = e.description();
    }
  }
  if (!problem.isEmpty()) {
    cnDatabase().close();
    hideSplash();
    logNotice((diskFull ? "The disk is full: the catalogue " + Path + " cannot be written"
                        : "The catalogue " + Path + " cannot be written: " + problem) +
              "; the start ends");
    MsgBox(diskFull ? diskFullAtStartText(Path) : "The catalogue " + Path + " cannot be written: " + problem + ".",
           vbCritical, kCaption);
    return Opened::No;
  }
  cnDatabase().setBusyTimeout(Database::kBusyTimeoutMs);
  step(kModule, "OpenDatabase", [&] { saveSetting("Database", "MDB_Name", Path); });
  return Opened::Yes;
}

}  // namespace

namespace tvd {

void releaseCatalogueLock() { catalogueLockHolder().reset(); }

QString catalogueLockPath() {
  const std::unique_ptr<InstanceLock>& held = catalogueLockHolder();
  return held && held->isLocked() ? held->path() : QString();
}

}  // namespace tvd

bool OpenDatabase(const QString& Path) {
  if (!lockCatalogue(Path)) {
    hideSplash();
    MsgBox("Another Tarvo Vesk Didu is already running on the catalogue " + Path +
               ".\rOnly one program at a time may work on a catalogue; this start ends.",
           vbCritical, kCaption);
    return false;
  }
  Opened opened = Opened::Again;
  // Each new round follows a person's answer or a file put in place.
  for (int round = 0; opened == Opened::Again && round < 1000; ++round) opened = openCatalogueOnce(Path);
  if (opened == Opened::Yes) return true;
  if (catalogueLockPath() == Path + ".lock") releaseCatalogueLock();
  return false;
}

void subCreateMDBBackup() {
  // Written under a temporary name, checked, then named; the newest good
  // copies are kept. A damaged catalogue is never copied over anything.
  BackupResult r;
  step(kModule, "subCreateMDBBackup", [&] {
    BackgroundBackup::stop();
    r = makeBackupCopy(startupBackupJob());
  });
  tellBackupOutcome(r);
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
  run("UPDATE Titles SET StartPlayDate = '2030-01-01 00:00:00' WHERE substr(StartPlayDate, 1, 10) = '2000-01-01'");
  run("UPDATE Titles SET EndPlayDate = '2031-01-01 00:00:00' WHERE substr(EndPlayDate, 1, 10) = '2010-01-01'");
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
  // A title whose file AutoPlay could not play: the file's size and time as it
  // failed. Indexed only where set, so looking the marks up reads no other row.
  addColumn("Titles", "PlayFailed", "TEXT");
  step(kModule, "subUpgradeDatabase", [&] {
    if (!db.scalar(kPlayFailedIndexExists).isValid())
      db.execScript("CREATE INDEX TitlesPlayFailed ON Titles(PlayFailed) WHERE PlayFailed IS NOT NULL");
  });
  for (const auto& [name, columns] : titleIndexes()) {
    step(kModule, "subUpgradeDatabase", [&] {
      if (indexColumns(name).compare(QString(columns), Qt::CaseInsensitive) == 0) return;
      Transaction tx(db);
      db.execScript(QString("DROP INDEX IF EXISTS %1; CREATE INDEX %1 ON Titles(%2);").arg(name, columns));
      tx.commit();
    });
  }
}
