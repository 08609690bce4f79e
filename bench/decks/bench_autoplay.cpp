// Times one AutoPlay waitlist fill (both passes when the first queues
// nothing): the candidates, 25 draws with their file checks and the queue
// look-ups. The catalogue is a fresh import: titles never played, except one
// in fifty played this evening, in 300 genres of which 150 are marked for
// AutoPlay. Goal: under 50 ms at 100,000 and at 1,000,000 titles.
//
//   bench_autoplay [titles] [runs]     titles: 100k (default) or 1M
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "../support/benchcatalogue.h"
#include "decks/autoplayselection.h"
#include "decks/waitlist.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"
#include "bench/support/benchargs.h"

using namespace tvd;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  const tvdbench::LoadReport load;
  const int titles = tvdbench::catalogueSizeArg(argc, argv);
  const int runs = tvdbench::countArg(argc, argv, 2, 21);

  // A copy of the generated catalogue made ready once: every title's file
  // stands on disk (one file stands for all).
  const QString base = tvdbench::cachedCatalogue(titles);
  const QString path = base + ".autoplay.db";
  const QString file = base + ".title.mp3";
  if (!QFile::exists(file)) {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("ID3");
  }
  if (!QFile::exists(path)) {
    QFile::copy(base, path + ".partial");
    Database db;
    db.open(path + ".partial");
    db.exec("UPDATE Titles SET FileName = ?, LastPlayed = CASE WHEN ID % 50 = 0 THEN '2026-03-14 20:00:00' END",
            {file});
    db.close();
    QFile::rename(path + ".partial", path);
  }
  Database& db = cnDatabase();
  db.open(path);

  std::mt19937 gen(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const AutoPlaySelection::Random random = [&] { return unit(gen); };
  const QDateTime now(QDate(2026, 3, 14), QTime(21, 0));
  std::vector<double> ms;
  FillResult r;
  int passes = 0;
  for (int run = 0; run < runs; ++run) {
    WaitlistRows list;
    AutoPlaySelection sel(db, list);
    QElapsedTimer t;
    t.start();
    passes = 0;
    for (int pass = 1; pass >= 0 && list.Rows() == 1; --pass, ++passes) r = sel.fill(now, pass, FillRules(), {}, random);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("| measure (%d titles, 300 genres, 150 for AutoPlay, never played) | value | goal |\n|---|---|---|\n",
              titles);
  std::printf("| candidates of the first pass%s | %d | - |\n", r.sampled ? " (estimated from the sample)" : "",
              r.candidates);
  std::printf("| title IDs looked at by the last fill | %d | - |\n", r.probes);
  std::printf("| passes / titles added by one fill | %d / %d | 1 / 25 |\n", passes, r.added);
  std::printf("| one fill, median of %d | %.1f ms | < 50 ms |\n", runs, median);
  std::printf("| one fill, worst of %d | %.1f ms | - |\n", runs, ms.back());
  db.close();
  return median < 50 && r.added == 25 ? 0 : 1;
}
