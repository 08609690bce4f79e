// Times one AutoPlay waitlist fill from a catalogue of 100,000 titles in 300
// genres (half of them marked for AutoPlay): the candidate query, 25 draws
// with their file checks and the queue look-ups. Goal: under 50 ms.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <vector>

#include "../support/benchcatalogue.h"
#include "decks/autoplayselection.h"
#include "decks/waitlist.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.path() + "/bench.db";
  tvdbench::makeCatalogue(path);
  const QString file = dir.path() + "/title.mp3";
  {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("ID3");
  }
  Database& db = cnDatabase();
  db.open(path);
  // Every title on disk (one file stands for all) and last played long ago.
  db.exec("UPDATE Titles SET FileName = ?, LastPlayed = '2020-01-01 00:00:00'", {file});

  std::mt19937 gen(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const AutoPlaySelection::Random random = [&] { return unit(gen); };
  const QDateTime now(QDate(2026, 3, 14), QTime(21, 0));
  std::vector<double> ms;
  int added = 0, candidates = 0;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  for (int run = 0; run < runs; ++run) {
    WaitlistRows list;
    AutoPlaySelection sel(db, list);
    QElapsedTimer t;
    t.start();
    FillResult r;
    for (int pass = 1; pass >= 0 && list.Rows() == 1; --pass) r = sel.fill(now, pass, FillRules(), {}, random);
    ms.push_back(t.nsecsElapsed() / 1e6);
    added = r.added;
    candidates = r.candidates;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("| measure (100,000 titles, 300 genres, 150 for AutoPlay) | value | goal |\n|---|---|---|\n");
  std::printf("| candidates of the first pass | %d | - |\n", candidates);
  std::printf("| titles added by one fill | %d | 25 |\n", added);
  std::printf("| one fill, median of %d | %.1f ms | < 50 ms |\n", runs, median);
  std::printf("| one fill, worst of %d | %.1f ms | - |\n", runs, ms.back());
  db.close();
  return median < 50 ? 0 : 1;
}
