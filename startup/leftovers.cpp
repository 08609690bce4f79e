/*
 * Clears what an earlier run left on disk and starts a new folder record. Fixed-name files and
 * partial backups go at once, while tag copies are swept in the background. The folder list moves
 * from the record to a ".sweeping" file, deleted only after the sweep, so a sweep cut short is
 * taken up at the next start.
 */
#include "startup/leftovers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include "platform/paths.h"
#include "platform/tags/fileio.h"
#include "startup/backupcopies.h"

namespace tvd {

namespace {

// A file that cannot be opened gives an empty list; the empty piece after the last line end is
// dropped.
QStringList linesOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.isEmpty()) out << QFile::decodeName(line);
  return out;
}

QThreadPool& sweepPool() {
  static QThreadPool pool;
  pool.setMaxThreadCount(1);
  return pool;
}

}  // namespace

QString tagCopyRecordPath() { return Paths::join(Paths::stateDir(), QStringLiteral("tag-copy-folders")); }

void removeOwnLeftovers(const QString& databasePath, const QString& backupFolder) {
  const QString folder = QFileInfo(databasePath).absolutePath();
  for (const char* name : {"TaVeskTemp.db", "TaVeskTemp.db-journal"}) QFile::remove(Paths::join(folder, name));
  removePartialCopies(backupFolder, databasePath);

  // The folders of the last runs, kept under a name of their own until they
  // are swept; this run's record starts empty.
  const QString record = tagCopyRecordPath();
  const QString sweeping = record + QStringLiteral(".sweeping");
  // Joins an unfinished sweep's folders with the last run's; a folder in both is swept once.
  QStringList folders = linesOf(sweeping) + linesOf(record);
  folders.removeDuplicates();
  Paths::ensureDir(Paths::stateDir());
  if (!folders.isEmpty()) {
    QSaveFile out(sweeping);
    if (out.open(QIODevice::WriteOnly)) {
      out.write(QFile::encodeName(folders.join(u'\n')) + '\n');
      if (!out.commit()) return;  // the record stays for the next start
    }
  }
  QFile::remove(record);
  tagio::setTagCopyRecord(record);
  if (folders.isEmpty()) return;
  // Captured by value, because the task can outlive this call.
  sweepPool().start([folders, sweeping] {
    for (const QString& f : folders) tagio::removeStaleTagCopies(f);
    QFile::remove(sweeping);
  });
}

void waitForLeftoverSweep() { sweepPool().waitForDone(); }

}  // namespace tvd
