#pragma once
// The generated catalogue the benchmarks measure: titles spread over artists,
// genres and tempos, two of every three approved for day part 5, every tenth
// without a genre.
#include <QDir>
#include <QFile>
#include <QString>
#include <QVariant>
#include <cstdio>
#include <cstdlib>

#include "bench/support/benchargs.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"

namespace tvdbench {

inline void makeCatalogue(const QString& path, int kTitles = 100000, int kGenres = 300) {
  using namespace tvd;
  createEmptyCatalogue(path);
  Database db;
  db.open(path);
  // The indexes are built in memory, not page by page on disk.
  db.execScript("PRAGMA cache_size = -1000000");
  Transaction tx(db);
  Statement g = db.prepare("INSERT INTO Genre (GenreName, AP) VALUES (?, ?)");
  for (int i = 0; i < kGenres; ++i) {
    g.reset();
    g.bindAll({QString("Genre %1").arg(i, 3, 10, QChar('0')), i % 2});
    g.run();
  }
  Statement t = db.prepare(
      "INSERT INTO Titles (Artist, Song, Version, Bpm, FileName, DriveLetter, PathName, PlayLength, Dp01, Dp02, Dp03, "
      "Dp04, Dp05, CueStart, CueEnd) VALUES (?, ?, ?, ?, ?, '/', ?, ?, 1, 1, 1, 1, ?, 50, 200000)");
  Statement l = db.prepare("INSERT INTO GenreLink (GenreName, TitleID) VALUES (?, ?)");
  std::srand(7);
  for (int i = 0; i < kTitles; ++i) {
    const QString artist = QString("Artist %1").arg(std::rand() % 20000, 5, 10, QChar('0'));
    t.reset();
    t.bindAll({artist, QString("Song %1").arg(i), QString("Radio Edit"), 90.0 + (i % 1000) / 10.0,
               QString("/music/%1/%2.mp3").arg(i % 300).arg(i), QString("/music/%1/").arg(i % 300), 200000 + i,
               i % 3 ? 1 : 0});
    t.run();
    // Every tenth title has no genre.
    if (i % 10 == 9) continue;
    l.reset();
    l.bindAll({QString("Genre %1").arg(i % kGenres, 3, 10, QChar('0')), QVariant::fromValue<qlonglong>(db.lastInsertId())});
    l.run();
  }
  tx.commit();
}

// The catalogue of this many titles, generated once and kept for later runs
// in $TVD_BENCH_CACHE (default: the system's temporary folder); a million
// titles take minutes to generate. Callers that change it work on a copy.
inline QString cachedCatalogue(int titles, int genres = 300) {
  const QString dir = qEnvironmentVariableIsSet("TVD_BENCH_CACHE") ? qEnvironmentVariable("TVD_BENCH_CACHE")
                                                                   : QDir::tempPath();
  QDir().mkpath(dir);
  const QString path = QString("%1/tvd-bench-catalogue-%2-%3.db").arg(dir).arg(titles).arg(genres);
  if (!QFile::exists(path)) {
    std::printf("generating a catalogue of %d titles in %d genres into %s ...\n", titles, genres, qPrintable(path));
    std::fflush(stdout);
    const QString partial = path + ".partial";
    QFile::remove(partial);
    makeCatalogue(partial, titles, genres);
    QFile::rename(partial, path);
  }
  return path;
}

// The catalogue size a benchmark was asked for: its first argument, 100000
// by default ("1M" and "100k" are understood).
inline int catalogueSizeArg(int argc, char** argv, int fallback = 100000) {
  return countArg(argc, argv, 1, fallback);
}

// The machine's load average over 1, 5 and 15 minutes, as printed beside a figure.
inline QString loadAverage() {
  QFile f("/proc/loadavg");
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() >= 3 ? QString("%1 %2 %3").arg(QString(parts[0]), QString(parts[1]), QString(parts[2]))
                           : QStringLiteral("unknown");
}

}  // namespace tvdbench
