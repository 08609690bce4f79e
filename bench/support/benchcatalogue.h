#pragma once
// The generated catalogue the benchmarks measure: titles spread over artists,
// genres and tempos, two of every three approved for day part 5, every tenth
// without a genre.
#include <QString>
#include <QVariant>
#include <cstdlib>

#include "platform/db.h"
#include "startup/mdlDatabase.h"

namespace tvdbench {

inline void makeCatalogue(const QString& path, int kTitles = 100000, int kGenres = 300) {
  using namespace tvd;
  createEmptyCatalogue(path);
  Database db;
  db.open(path);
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

}  // namespace tvdbench
