#include "decks/playfailures.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariant>
#include <vector>

#include "platform/db.h"
#include "platform/noticelog.h"

namespace tvd {

namespace {
QSet<QString>& saidMissing() {
  static QSet<QString> s;
  return s;
}

// Catalogues from before the mark have no column for it until the upgrade ran.
bool hasMarks(Database& db) { return db.isOpen() && db.hasColumn("Titles", "PlayFailed"); }

QString titleText(Database& db, int64_t id) {
  Statement s = db.prepare(QStringLiteral("SELECT Artist, Song FROM Titles WHERE ID = ?"));
  s.bind(1, QVariant::fromValue<qlonglong>(id));
  if (!s.next()) return QStringLiteral("title %1").arg(id);
  return QStringLiteral("\"%1 - %2\"").arg(s.text(0), s.text(1));
}
}  // namespace

QString playFileSignature(const QString& path) {
  const QFileInfo f(path);
  if (!f.isFile()) return QString();
  return QStringLiteral("%1 %2").arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
}

void markUnplayable(Database& db, int64_t titleId, const QString& path, const QString& reason) {
  if (titleId <= 0 || !hasMarks(db)) return;
  const QString sig = playFileSignature(path);
  const QVariant id = QVariant::fromValue<qlonglong>(titleId);
  const QVariant was = db.scalar(QStringLiteral("SELECT PlayFailed FROM Titles WHERE ID = ?"), {id});
  if (!was.isNull() && was.toString() == sig) return;  // said when it was marked
  // An empty signature (the file went meanwhile) still marks the title: the
  // next look finds the file changed and leaves it to the missing-file rule.
  db.exec(QStringLiteral("UPDATE Titles SET PlayFailed = ? WHERE ID = ?"), {sig, id});
  logNotice(QStringLiteral("AutoPlay: %1 cannot be played and is left out of AutoPlay's selection until its file "
                           "changes or it is checked again (Verify Titles, or a load by hand): %2 (%3)")
                .arg(titleText(db, titleId), path,
                     reason.isEmpty() ? QStringLiteral("the player cannot play the file") : reason));
}

void clearUnplayable(Database& db, int64_t titleId) {
  if (titleId <= 0 || !hasMarks(db)) return;
  db.exec(QStringLiteral("UPDATE Titles SET PlayFailed = NULL WHERE ID = ? AND PlayFailed IS NOT NULL"),
          {QVariant::fromValue<qlonglong>(titleId)});
}

QSet<int64_t> playFailedTitles(Database& db) {
  QSet<int64_t> ids;
  if (!hasMarks(db)) return ids;
  Statement s = db.prepare(QStringLiteral("SELECT ID FROM Titles WHERE PlayFailed IS NOT NULL"));
  while (s.next()) ids.insert(s.integer(0));
  return ids;
}

QSet<int64_t> unplayableTitles(Database& db) {
  QSet<int64_t> ids;
  if (!hasMarks(db)) return ids;
  struct Mark {
    int64_t id;
    QString file, sig;
  };
  std::vector<Mark> marks;
  {
    // The partial index holds only the marked titles: no scan of the catalogue.
    Statement s = db.prepare(QStringLiteral("SELECT ID, FileName, PlayFailed FROM Titles WHERE PlayFailed IS NOT NULL"));
    while (s.next()) marks.push_back({s.integer(0), s.text(1), s.text(2)});
  }
  for (const Mark& m : marks) {
    if (playFileSignature(m.file) == m.sig && !m.sig.isEmpty()) {
      ids.insert(m.id);
    } else {
      clearUnplayable(db, m.id);  // another file by now: it may be tried again
    }
  }
  return ids;
}

void noteMissingFile(const QString& artist, const QString& song, const QString& path) {
  if (saidMissing().contains(path)) return;
  saidMissing().insert(path);
  logNotice(QStringLiteral("AutoPlay: the file of \"%1 - %2\" cannot be found, so the title was passed over: %3")
                .arg(artist, song, path));
}

void noteFileFound(const QString& path) { saidMissing().remove(path); }

void forgetMissingFiles() { saidMissing().clear(); }

}  // namespace tvd
