#pragma once
// The catalogue database: the one shared connection, opening it, the start-up
// backup copy, the schema and its upgrade, and the compaction at exit.
#include <QDateTime>
#include <QString>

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

// Compacts the database file: a compacted copy is written beside it and moved
// over it only when complete. A catalogue that cannot be written is left
// alone. Throws AppError when compaction fails; the file is then left as it was.
void compactDatabaseFile(const QString& path);

}  // namespace tvd

// Opens cnDatabase on a catalogue file; true when it holds an Entertainer
// table and can be written (else one message names the file and the cause).
bool OpenDatabase(const QString& Path);
// Copies the database file into the backup folder.
void subCreateMDBBackup();
// Brings an older catalogue up to the current columns and data rules; safe to run at every start.
void subUpgradeDatabase();
