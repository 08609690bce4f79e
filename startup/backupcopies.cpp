/*
 * Makes dated copies of a SQLite catalogue, tells good ones from bad, thins out old ones and puts
 * one back in place of a damaged catalogue. makeBackupCopy writes a partial file, checks it,
 * flushes it, renames it and then prunes, so a file gets its final name after passing the check.
 * Answers of past checks sit in a hidden record file; functions that use it take recordMutex, load
 * it, work and save it. BackgroundBackup keeps one Worker in a static slot: its thread stores the
 * result, and a timer or wait() delivers it.
 */
#include "startup/backupcopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/apperror.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"

namespace tvd {

namespace {

// Read without a lock by the thread that makes the copy, so set it while no copy is running.
BackupStageHook g_hook = nullptr;

void stage(const char* name) {
  if (g_hook) g_hook(name);
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Flushes a file or folder to the disk; the system error, or 0.
int syncPath(const QString& path, bool folder) {
  const int fd = ::open(native(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

void removeWithJournal(const QString& path) {
  QFile::remove(path);
  QFile::remove(path + "-journal");
}

QRegularExpression backupPattern(const QString& stem, const QString& suffix = QString()) {
  // The stem is escaped and matched literally, while suffix goes in as a pattern. Stem Bar fits
  // Bar_2024_0315_0830PM.db; the groups are year, month, day, hour, minute and AM or PM.
  return QRegularExpression("^" + QRegularExpression::escape(stem) +
                            R"(_(\d{4})_(\d{2})(\d{2})_(\d{2})(\d{2})(AM|PM)\.db)" + suffix + "$");
}

// ---- the record of checked copies ----

// One line per copy: name, size, modification time in ms, "ok" or "bad".
class CheckedRecord {
 public:
  explicit CheckedRecord(const QString& folder, const QString& stem)
      : path_(folder + "/." + stem + ".checked") {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return;
    while (!f.atEnd()) {
      const QList<QByteArray> parts = f.readLine().trimmed().split('\t');
      if (parts.size() != 4) continue;
      entries_.insert(QString::fromUtf8(parts[0]), Entry{parts[1].toLongLong(), parts[2].toLongLong(), parts[3] == "ok"});
    }
  }

  // The remembered answer for a copy as it is now on the disk.
  std::optional<bool> find(const QString& copyPath) const {
    const auto it = entries_.constFind(QFileInfo(copyPath).fileName());
    if (it == entries_.constEnd()) return std::nullopt;
    const Stamp s = stampOf(copyPath);
    // A copy replaced or written to since its check no longer fits its size or time, so the old
    // answer is not used.
    if (!s.exists || s.size != it->size || s.mtimeMs != it->mtimeMs) return std::nullopt;
    return it->good;
  }

  void remember(const QString& copyPath, bool good) {
    const Stamp s = stampOf(copyPath);
    if (!s.exists) return;
    entries_.insert(QFileInfo(copyPath).fileName(), Entry{s.size, s.mtimeMs, good});
    changed_ = true;
  }

  void forget(const QString& copyPath) { changed_ |= entries_.remove(QFileInfo(copyPath).fileName()) > 0; }

  // Keeps lines of copies that still exist only. A record that cannot be
  // written (a full disk) costs one more check later, nothing else.
  void save(const QString& folder) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (!QFileInfo::exists(folder + "/" + it.key())) {
        it = entries_.erase(it);
        changed_ = true;
      } else {
        ++it;
      }
    }
    if (!changed_) return;
    // QSaveFile writes beside the record and replaces it in commit, so a failed write leaves the
    // old record whole.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) return;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
      f.write(it.key().toUtf8() + '\t' + QByteArray::number(it->size) + '\t' + QByteArray::number(it->mtimeMs) + '\t' +
              (it->good ? "ok" : "bad") + '\n');
    if (f.commit()) changed_ = false;
  }

 private:
  struct Entry {
    qint64 size = 0;
    qint64 mtimeMs = 0;
    bool good = false;
  };
  struct Stamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeMs = 0;
  };
  static Stamp stampOf(const QString& path) {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) return {};
    return {true, static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
  }
  QString path_;
  QHash<QString, Entry> entries_;
  bool changed_ = false;
};

// The record is read and written by the start-up copy's thread and by the
// window's thread (the damaged-catalogue offer): one at a time.
std::mutex& recordMutex() {
  static std::mutex m;
  return m;
}

// Reads the copy in full when the record has no fitting answer. The caller holds recordMutex and
// saves the record.
bool goodWithRecord(CheckedRecord& record, const QString& copyPath) {
  if (const std::optional<bool> known = record.find(copyPath)) return *known;
  const bool good = catalogueFileProblem(copyPath).isEmpty();
  record.remember(copyPath, good);
  return good;
}

// Walks the copies newest first and counts the good ones. With keep 2 and good, bad, good, good,
// the bad one goes because a newer good one was seen, and the last goes as the third good one. The
// caller saves the record.
void pruneLocked(CheckedRecord& record, const QString& folder, const QString& databasePath, int keep) {
  // Zero or a negative number still leaves the newest good copy.
  keep = std::max(keep, 1);
  // With no good copy at all this stays 0, and the bad ones are left where they are.
  int good = 0;
  for (const BackupCopy& c : backupCopies(folder, databasePath)) {
    const bool isGood = goodWithRecord(record, c.path);
    if (isGood) ++good;
    // Removed: a good copy beyond the newest `keep` good ones; a failed copy
    // once a newer good one exists.
    const bool remove = isGood ? good > keep : good > 0;
    if (!remove) continue;
    stage("prune");
    removeWithJournal(c.path);
    record.forget(c.path);
  }
}

// Partial copies a killed copy left behind go before the next is written.
void removeStalePartials(const QString& folder, const QString& stem) {
  const QRegularExpression partial = backupPattern(stem, R"(\.partial(-journal)?)");
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    if (partial.match(name).hasMatch()) QFile::remove(folder + "/" + name);
}

}  // namespace

QString backupStem(const QString& databasePath) {
  const QString name = QFileInfo(databasePath).fileName();
  // Main.DB gives Main, and bar.db.old gives bar. A name without .db loses its last suffix:
  // a.b.sqlite gives a.b.
  const int dot = name.indexOf(".db", 0, Qt::CaseInsensitive);
  return dot >= 0 ? name.left(dot) : QFileInfo(databasePath).completeBaseName();
}

std::optional<QDateTime> backupTimeFromName(const QString& fileName, const QString& stem) {
  const QRegularExpressionMatch m = backupPattern(stem).match(fileName);
  if (!m.hasMatch()) return std::nullopt;
  const int year = m.captured(1).toInt();
  const int month = m.captured(2).toInt();
  const int day = m.captured(3).toInt();
  const int hour12 = m.captured(4).toInt();
  const int minute = m.captured(5).toInt();
  if (hour12 < 1 || hour12 > 12 || minute > 59) return std::nullopt;
  // 12 counts as 0 before the half day is added: 12AM is 0, 12PM is 12 and 08PM is 20.
  const int hour = hour12 % 12 + (m.captured(6) == "PM" ? 12 : 0);
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;
  return QDateTime(date, QTime(hour, minute));
}

QVector<BackupCopy> backupCopies(const QString& folder, const QString& databasePath) {
  const QString stem = backupStem(databasePath);
  QVector<BackupCopy> out;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    if (const std::optional<QDateTime> at = backupTimeFromName(name, stem)) out.append({folder + "/" + name, *at});
  std::stable_sort(out.begin(), out.end(), [](const BackupCopy& a, const BackupCopy& b) { return a.at > b.at; });
  return out;
}

QString catalogueFileProblem(const QString& path, const std::atomic<bool>* cancel) {
  try {
    Database db;
    db.open(path, Database::Mode::ReadOnly);
    // SQLite calls the handler about every 4096 steps of its virtual machine; a return of 1
    // interrupts the check, so a stop need not wait for a large file.
    if (cancel)
      sqlite3_progress_handler(
          db.handle(), 4096,
          [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
          const_cast<std::atomic<bool>*>(cancel));
    const QString check = db.scalar("PRAGMA quick_check").toString();
    if (check != "ok") return check;
    // An empty but valid SQLite database passes quick_check, so the table has to be there as well.
    if (!db.tableNames().contains("Entertainer")) return QStringLiteral("it holds no catalogue");
    return QString();
  } catch (const AppError& e) {
    return e.description();
  }
}

void pruneBackupCopies(const QString& folder, const QString& databasePath, int keep) {
  // Held from load to save, or two threads could each write back a record that lacks the other's
  // answers.
  std::lock_guard<std::mutex> lock(recordMutex());
  CheckedRecord record(folder, backupStem(databasePath));
  pruneLocked(record, folder, databasePath, keep);
  record.save(folder);
}

QString newestGoodBackup(const QString& folder, const QString& databasePath) {
  std::lock_guard<std::mutex> lock(recordMutex());
  CheckedRecord record(folder, backupStem(databasePath));
  QString found;
  for (const BackupCopy& c : backupCopies(folder, databasePath)) {
    if (goodWithRecord(record, c.path)) {
      found = c.path;
      break;
    }
  }
  record.save(folder);
  return found;
}

QString partialCopyName(const QString& copyPath) { return copyPath + ".partial"; }

void removePartialCopies(const QString& folder, const QString& databasePath) {
  removeStalePartials(folder, backupStem(databasePath));
}

void setBackupStageHook(BackupStageHook hook) { g_hook = hook; }

BackupResult makeBackupCopy(const BackupJob& job, const std::atomic<bool>* cancel) {
  BackupResult r;
  const QString stem = backupStem(job.source);
  const QString target = job.folder + "/" + backupFileName(job.source, job.at);
  r.copy = target;
  const QString partial = partialCopyName(target);
  auto cancelled = [&] { return cancel && cancel->load(); };
  // Each early return goes through here, so the partial file and its journal are removed whatever
  // went wrong. r.copy keeps the path that was meant.
  auto fail = [&](BackupOutcome outcome, const QString& detail, int32_t number = 0) {
    removeWithJournal(partial);
    r.outcome = outcome;
    r.detail = detail;
    r.number = number;
    return r;
  };

  if (!QDir(job.folder).exists() && !QDir().mkpath(job.folder)) {
    const int e = errno;
    if (isDiskFullErrno(e)) return fail(BackupOutcome::DiskFull, "No space left to make the folder " + job.folder);
    return fail(BackupOutcome::Failed, "Path not found: " + job.folder, err::kPathNotFound);
  }
  removeStalePartials(job.folder, stem);

  {
    Database src;
    Database dst;
    try {
      src.open(job.source, Database::Mode::ReadOnly);
      // The loop below waits for a busy catalogue itself, so a stop is heard.
      sqlite3_busy_timeout(src.handle(), 0);
      dst.open(partial, Database::Mode::Create);
      // The partial copy needs no journal: a copy that does not finish is
      // removed, never used.
      dst.execScript("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    } catch (const AppError& e) {
      if (e.number() == err::kDiskFull) return fail(BackupOutcome::DiskFull, e.description());
      return fail(BackupOutcome::Failed, e.description(), e.number());
    }
    sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
    if (!b) return fail(BackupOutcome::Failed, QString::fromUtf8(sqlite3_errmsg(dst.handle())), err::kProviderFailed);
    int rc = SQLITE_OK;
    for (;;) {
      if (cancelled()) break;
      // The read lock on the source is dropped between steps. A catalogue of 1000 pages at 256 a
      // step takes four steps, the last returning SQLITE_DONE. Zero or less is raised to 1, since
      // a negative count would copy everything in one step.
      rc = sqlite3_backup_step(b, std::max(job.pagesPerStep, 1));
      stage("step");
      if (rc == SQLITE_OK) continue;
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        // The window's connection writes: let it finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      break;
    }
    // Has to come before the connections close, on the stopped path too; it also frees the backup
    // object.
    sqlite3_backup_finish(b);
    if (cancelled()) {
      dst.close();
      return fail(BackupOutcome::Cancelled, QString());
    }
    if (rc != SQLITE_DONE) {
      // Error number and message belong to the open connection, so they are read before it closes.
      const int sys = Database::systemErrnoOf(dst.handle());
      const QString msg = QString::fromUtf8(sqlite3_errmsg(dst.handle()));
      dst.close();
      const int32_t number = Database::errorNumberFor(rc, msg, sys);
      if (number == err::kDiskFull) return fail(BackupOutcome::DiskFull, msg + ": " + partial);
      // Damage and not-a-database fall through to the check below, which decides whether the
      // source itself is at fault.
      if (number != err::kDatabaseDamaged && number != err::kNotADatabase)
        return fail(BackupOutcome::Failed, msg + ": " + partial, number);
      // A page the copy could not take: the catalogue's own check says more.
    }
    dst.close();
  }

  stage("check");
  const QString problem = catalogueFileProblem(partial, cancel);
  // Looked at before the problem text, because a stopped check also reports a problem and would
  // pass for a bad copy.
  if (cancelled()) return fail(BackupOutcome::Cancelled, QString());
  if (!problem.isEmpty()) {
    // The source is read in full only when the copy is bad. Both bad means SourceDamaged; a sound
    // source means the copying failed.
    const QString sourceProblem = catalogueFileProblem(job.source, cancel);
    if (cancelled()) return fail(BackupOutcome::Cancelled, QString());
    if (!sourceProblem.isEmpty()) return fail(BackupOutcome::SourceDamaged, sourceProblem);
    return fail(BackupOutcome::Failed, "The backup copy failed its check: " + problem, err::kProviderFailed);
  }
  // The copy was written with synchronous=OFF, so it is flushed here, before the rename: otherwise
  // a power cut could leave the final name on a file with missing pages.
  if (const int e = syncPath(partial, false)) {
    if (isDiskFullErrno(e)) return fail(BackupOutcome::DiskFull, "No space left for " + partial);
    return fail(BackupOutcome::Failed, "Cannot write " + partial, 57);
  }

  stage("rename");
  // Held through rename, record and prune, so newestGoodBackup on another thread sees the folder
  // and the record in step.
  std::lock_guard<std::mutex> lock(recordMutex());
  if (::rename(native(partial).constData(), native(target).constData()) != 0)
    return fail(BackupOutcome::Failed, "Cannot name the backup copy " + target, err::kPermissionDenied);
  // Makes the new name itself last through a power cut. The outcome does not depend on it.
  syncPath(job.folder, true);
  CheckedRecord record(job.folder, stem);
  // Rename changes neither size nor modification time, and the file has just passed its check, so
  // pruning need not read it again.
  record.remember(target, true);
  pruneLocked(record, job.folder, job.source, job.keep);
  record.save(job.folder);
  stage("done");
  r.outcome = BackupOutcome::Made;
  return r;
}

namespace {

// A name beside the catalogue that no file or journal holds yet.
QString asideName(const QString& databasePath, const QString& keptTag) {
  const QFileInfo fi(databasePath);
  const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  const QString suffix = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
  for (int n = 1;; ++n) {
    // For bar.db and the tag damaged this gives bar.damaged-20240315-203005.db, then the same with
    // -2 before .db when that name is taken.
    const QString kept = fi.absolutePath() + "/" + fi.completeBaseName() + "." + keptTag + "-" + stamp +
                         (n > 1 ? "-" + QString::number(n) : "") + suffix;
    if (!QFileInfo::exists(kept) && !QFileInfo::exists(kept + "-journal")) return kept;
  }
}

}  // namespace

QString keepFileAside(const QString& databasePath, const QString& keptTag) {
  const QString kept = asideName(databasePath, keptTag);
  if (::rename(native(databasePath).constData(), native(kept).constData()) != 0)
    throw AppError(err::kPermissionDenied, "Cannot move " + databasePath + " aside");
  const QString journal = databasePath + "-journal";
  // SQLite looks for a journal under the file's own name plus -journal, so it moves to the
  // matching name and can still be rolled back into the kept file.
  if (QFileInfo::exists(journal)) ::rename(native(journal).constData(), native(kept + "-journal").constData());
  syncPath(QFileInfo(databasePath).absolutePath(), true);
  return kept;
}

// The copy is first rebuilt and checked as a .restoring file while the catalogue stays untouched.
// Then renames do the work: old file aside, its journal aside, new file in. copyPath stays in the
// backup folder.
QString putBackupInPlace(const QString& databasePath, const QString& copyPath, const QString& keptTag) {
  const QFileInfo fi(databasePath);
  const QString folder = fi.absolutePath();
  const QString incoming = databasePath + ".restoring";
  removeWithJournal(incoming);
  try {
    Database src;
    src.open(copyPath, Database::Mode::ReadOnly);
    src.backupTo(incoming);
  } catch (const AppError& e) {
    removeWithJournal(incoming);
    throw;
  }
  const QString problem = catalogueFileProblem(incoming);
  if (!problem.isEmpty()) {
    removeWithJournal(incoming);
    throw AppError(err::kDatabaseDamaged, "The backup copy " + copyPath + " failed its check: " + problem);
  }
  if (const int e = syncPath(incoming, false)) {
    removeWithJournal(incoming);
    throw AppError(isDiskFullErrno(e) ? err::kDiskFull : 57, "Cannot write " + incoming);
  }

  // The file found keeps a name of its own beside the catalogue; a catalogue
  // that is gone leaves nothing to keep.
  const bool present = QFileInfo::exists(databasePath) || fi.isSymLink();
  QString kept;
  if (present) {
    kept = asideName(databasePath, keptTag);
    if (::rename(native(databasePath).constData(), native(kept).constData()) != 0) {
      removeWithJournal(incoming);
      throw AppError(err::kPermissionDenied, "Cannot rename the damaged catalogue " + databasePath);
    }
  }
  // A journal beside the damaged file belongs to it, never to the copy.
  // A journal left without its file must never be rolled back into the copy.
  const QString journal = databasePath + "-journal";
  const QString keptJournal = (present ? kept : asideName(databasePath, keptTag)) + "-journal";
  const bool movedJournal =
      QFileInfo::exists(journal) && ::rename(native(journal).constData(), native(keptJournal).constData()) == 0;
  if (::rename(native(incoming).constData(), native(databasePath).constData()) != 0) {
    if (present) ::rename(native(kept).constData(), native(databasePath).constData());
    if (movedJournal) ::rename(native(keptJournal).constData(), native(journal).constData());
    removeWithJournal(incoming);
    throw AppError(err::kPermissionDenied, "Cannot put the backup copy in place of " + databasePath);
  }
  syncPath(folder, true);
  return kept;
}

// ---- the copy on its own thread ----

namespace {

// The copy's thread works through a pointer to this object, so the object has to outlive it; the
// destructor sees to that.
struct Worker {
  uint64_t generation = 0;
  std::thread thread;
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  std::mutex mutex;
  // Guarded by mutex; empty until the copy ends, after a stop, and once handed on.
  std::optional<BackupResult> result;
  std::function<void(const BackupResult&)> done;
  QPointer<QObject> context;

  ~Worker() {
    cancel = true;
    if (thread.joinable()) thread.join();
  }
  // Hands the result on once, on the starting thread.
  void deliver() {
    std::optional<BackupResult> r;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Taking the result out makes a second call find nothing, and done runs after the lock is
      // released.
      r.swap(result);
    }
    // A null context, given so or destroyed since, drops the result, also when wait() asks for it.
    if (r && context && done) done(*r);
  }
};

std::unique_ptr<Worker>& worker() {
  // Destroyed at program end, which stops a running copy and waits for its thread. No lock guards
  // the slot: use it from the starting thread.
  static std::unique_ptr<Worker> w;
  return w;
}

uint64_t g_generation = 0;

}  // namespace

void BackgroundBackup::start(const BackupJob& job, QObject* context, std::function<void(const BackupResult&)> done) {
  // One copy at a time: this blocks until the thread of an earlier one has ended.
  stop();
  auto w = std::make_unique<Worker>();
  w->generation = ++g_generation;
  w->done = std::move(done);
  w->context = context;
  // Stays valid when the unique_ptr moves into the slot, since the Worker itself does not move.
  Worker* self = w.get();
  w->thread = std::thread([self, job] {
    BackupResult r = makeBackupCopy(job, &self->cancel);
    if (r.outcome != BackupOutcome::Cancelled) {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->result = std::move(r);
    }
    // Set after the result is stored, so whoever sees it true finds the result there.
    self->finished = true;
  });
  worker() = std::move(w);
  // The starting thread looks for the result now and then; the copy's
  // thread never calls into the window's objects.
  if (context) {
    auto* poll = new QTimer(context);
    poll->setInterval(100);
    const uint64_t generation = g_generation;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, generation] {
      Worker* current = worker().get();
      // After stop() or a new start() this timer has no worker left and removes itself.
      if (!current || current->generation != generation) {
        poll->deleteLater();
        return;
      }
      if (!current->finished) return;
      poll->deleteLater();
      // Should the timer fire again inside done, the thread is already joined and the result
      // taken, so nothing is delivered twice.
      if (current->thread.joinable()) current->thread.join();
      current->deliver();
    });
    poll->start();
  }
}

void BackgroundBackup::stop() {
  std::unique_ptr<Worker> w = std::move(worker());
  // The destructor stops the copy and waits for its thread.
}

void BackgroundBackup::wait() {
  Worker* w = worker().get();
  if (!w) return;
  if (w->thread.joinable()) w->thread.join();
  w->deliver();
}

bool BackgroundBackup::running() {
  Worker* w = worker().get();
  return w && !w->finished;
}

}  // namespace tvd
