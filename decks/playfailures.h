#pragma once
// Titles whose file could not be played, and files found missing, as AutoPlay
// meets them. A title that failed is left out of AutoPlay's selection until
// its file changes or someone checks it again (the verification, or a load
// by hand); the mark is kept in the catalogue with the size and time of the
// file as it failed, so a restart does not forget it. Each failure and each
// missing file is said once in the log.
#include <QSet>
#include <QString>
#include <cstdint>

namespace tvd {

class Database;

// The file as the mark keeps it: its size and modification time.
QString playFileSignature(const QString& path);

// The title's file cannot be played; `reason` says what the player found.
// Logged once, when the mark is new or the file is another one by now.
void markUnplayable(Database& db, int64_t titleId, const QString& path, const QString& reason);
// The title was checked again (a load by hand that opened it, the
// verification): AutoPlay may draw it again.
void clearUnplayable(Database& db, int64_t titleId);
// The titles marked, whether or not their file changed since.
QSet<int64_t> playFailedTitles(Database& db);
// The titles AutoPlay must leave out now. Marks whose file has changed or
// gone since it failed are taken away here (a missing file has its own rule).
QSet<int64_t> unplayableTitles(Database& db);

// A catalogue title whose file is missing was passed over: logged once per
// file while it stays missing.
void noteMissingFile(const QString& artist, const QString& song, const QString& path);
// The file is there again: a later loss is said again.
void noteFileFound(const QString& path);
// Forgets the files said missing (a new catalogue, a test).
void forgetMissingFiles();

}  // namespace tvd
