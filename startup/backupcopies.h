#pragma once
// The catalogue's backup copies: written under a temporary name, checked,
// then renamed; the newest good copies kept, older ones removed. None of
// this needs a window, and the copy can run on a thread of its own.
#include <QDateTime>
#include <QString>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class QObject;

namespace tvd {

// The stem of a catalogue's backup names: its file name up to the first
// ".db" in any letter case.
QString backupStem(const QString& databasePath);

// The moment a backup name of the catalogue with this stem stands for;
// nothing for any other name.
std::optional<QDateTime> backupTimeFromName(const QString& fileName, const QString& stem);

struct BackupCopy {
  QString path;
  QDateTime at;
};
// The catalogue's own copies in the folder, newest first by the time in
// their names. Files of other names are not listed.
QVector<BackupCopy> backupCopies(const QString& folder, const QString& databasePath);

// Why a file holds no whole catalogue (its quick check, no Entertainer
// table, unreadable); empty when it holds one. The file is only read.
// `cancel`, when given and set, stops the check (the result then says so).
QString catalogueFileProblem(const QString& path, const std::atomic<bool>* cancel = nullptr);

// Keeps the newest `keep` good copies of the catalogue and removes older
// ones. Each copy is read in full once: whether it is good is kept in a
// small record in the folder, by name, size and time. A failed copy is removed once a newer good copy exists; it never
// counts towards `keep`. Only names of the catalogue's own pattern are
// touched.
void pruneBackupCopies(const QString& folder, const QString& databasePath, int keep);

// The newest good copy of the catalogue, or empty.
QString newestGoodBackup(const QString& folder, const QString& databasePath);

enum class BackupOutcome { Made, SourceDamaged, DiskFull, Failed, Cancelled };

struct BackupJob {
  QString source;        // the catalogue file
  QString folder;        // the backup folder
  QDateTime at;          // the moment the copy's name stands for
  int keep = 10;         // good copies kept
  int pagesPerStep = 256;  // pages copied under one read lock of the catalogue
};

struct BackupResult {
  BackupOutcome outcome = BackupOutcome::Failed;
  QString copy;     // the copy's path (made or meant)
  QString detail;   // the cause, for anything but Made and Cancelled
  int32_t number = 0;  // the error number, for Failed
};

// Makes one checked copy through a connection of its own, with SQLite's
// online backup in steps, so another connection's writes wait for one step
// at most. A copy that fails its check is removed; when the catalogue itself
// fails the check the result is SourceDamaged and nothing is pruned.
BackupResult makeBackupCopy(const BackupJob& job, const std::atomic<bool>* cancel = nullptr);

// Name of the copy while it is written, and whether a name is one of these.
QString partialCopyName(const QString& copyPath);
// Removes the partial copies of the catalogue that a killed copy left in the folder.
void removePartialCopies(const QString& folder, const QString& databasePath);

// Tests follow the copy stage by stage ("step", "check", "rename", "prune",
// "done"); null for none.
using BackupStageHook = void (*)(const char* stage);
void setBackupStageHook(BackupStageHook hook);

// Puts a good backup copy in the place of a damaged catalogue. The damaged
// file (with any journal beside it) is kept beside under a new name
// ("<name>.<keptTag>-<time>.db"), never overwritten; returns that name (empty
// when no file was there). The catalogue must be closed. Throws AppError when
// the copy cannot be put in place; everything is then as it was.
QString putBackupInPlace(const QString& databasePath, const QString& copyPath, const QString& keptTag = "damaged");
// Moves the file (with any journal beside it) aside under a new name of that
// form; returns the name. Throws AppError when it cannot be moved.
QString keepFileAside(const QString& databasePath, const QString& keptTag);

// The start-up copy on a thread of its own. The result is handed to `done`
// on the thread of `context` through its event loop, or by wait(); it is
// dropped when `context` is gone by then.
class BackgroundBackup {
 public:
  static void start(const BackupJob& job, QObject* context, std::function<void(const BackupResult&)> done);
  // Stops a copy that is still running (its partial file is removed) and
  // hands nothing on.
  static void stop();
  // Waits for the copy and hands its result on now.
  static void wait();
  static bool running();
};

}  // namespace tvd
