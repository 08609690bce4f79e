#pragma once
// The catalogue database: the one shared connection, opening it, the start-up
// backup copy, the schema and its upgrade, and the compaction at exit.
#include <QDateTime>
#include <QString>

class QObject;

#include "platform/db.h"

namespace tvd {

// The connection every statement of the program uses.
Database& cnDatabase();

// The catalogue's tables as a new database gets them.
QString catalogueSchemaSql();

// Makes a new, empty catalogue file at path (the folder must exist). The file
// is written beside its place and moved in, so a failure leaves nothing behind.
void createEmptyCatalogue(const QString& path);

// The database file the program uses: Database/MDB_Name, default TaVesk.db in the data folder.
QString databaseSettingPath();

// Name of the start-up backup copy for a database file at a moment.
QString backupFileName(const QString& databasePath, const QDateTime& at);

// Why the catalogue file cannot be written (read-only file or folder); empty
// when it can.
QString catalogueWriteProblem(const QString& path);

// Why the settings file's catalogue line cannot be trusted (the file was cut
// inside it, so it names a catalogue that does not exist); empty when it can.
QString catalogueSettingProblem();

// Compacts the database file: a compacted copy is written beside it and moved
// over it only when complete. A catalogue that cannot be written is left
// alone. Throws AppError when compaction fails; the file is then left as it was.
void compactDatabaseFile(const QString& path);

// Whether the exit should compact the catalogue: its free pages pass the
// share of the file set in Database/CompactFreePercent (default 25).
bool compactionDue(const QString& path);

// Whether the start-up's schema upgrade would change anything in the open
// catalogue (then the backup copy is made before it, on the window's path).
bool upgradeWouldChange();

// The start-up copy on a thread of its own, after the window shows; its
// outcome is told on the window's thread. Stopped by the exit before the
// catalogue is closed for good.
void startBackgroundMDBBackup(QObject* context);
void stopBackgroundMDBBackup();
// Waits for the background copy and tells its outcome now.
void waitForBackgroundMDBBackup();

// A damaged catalogue is told once per run: the first report is kept and
// handled at the next calm point (the start-up's own, or the event loop).
// `path` is the damaged file (empty: the catalogue in use); `confirmed` says
// the whole file was checked already (else the handling checks it first).
void noteCatalogueDamage(const QString& detail, const QString& path = QString(), bool confirmed = true);
// Handles a noted damage now: names the newest good backup copy and offers
// to put it in place. True when a copy was put in place and the catalogue
// reopened on it.
bool handleCatalogueDamage();
// Whether the damage of this run has been told (or is waiting to be).
bool catalogueDamageNoted();
void resetCatalogueDamage();

// The lock beside the catalogue that OpenDatabase takes (one catalogue, one
// program): its path while held, and letting it go.
QString catalogueLockPath();
void releaseCatalogueLock();

// The texts that say the disk is full.
QString diskFullAtStartText(const QString& path);
QString diskFullAtExitText(const QString& path);

}  // namespace tvd

// Opens cnDatabase on a catalogue file; true when it holds an Entertainer
// table and can be written (else one message names the file and the cause).
bool OpenDatabase(const QString& Path);
// Copies the database file into the backup folder.
void subCreateMDBBackup();
// Brings an older catalogue up to the current columns and data rules; safe to run at every start.
void subUpgradeDatabase();
