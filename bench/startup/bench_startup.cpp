// Start-up to the main window shown, the start-up backup copy and the exit,
// on a generated catalogue whose number of titles is the argument (default
// 100,000; the README table uses 100,000 and 1,000,000). Prints a table.
//   bench_startup [100k|1M]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/support/benchcatalogue.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/backupcopies.h"
#include "startup/frmSplash.h"
#include "startup/mdlDatabase.h"
#include "mainwindow/startupmain.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
class Screen1024 : public DisplayBackend {
 public:
  ScreenInfo screen() override { return {1024, 768, 32}; }
  int changeMode(int, int, int) override { return kDispChanged; }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The longest a small write of another connection waits while the copy runs.
double longestWriteWaitDuringCopy(const QString& catalogue, const QString& folder, double* copyMs) {
  Database writer;
  writer.open(catalogue);
  std::atomic<bool> done{false};
  BackupJob job;
  job.source = catalogue;
  job.folder = folder;
  job.at = QDateTime(QDate(2001, 1, 1), QTime(1, 0));
  job.keep = 100;
  QElapsedTimer copy;
  copy.start();
  std::thread t([&] {
    makeBackupCopy(job);
    *copyMs = ms(copy);
    done = true;
  });
  double longest = 0;
  // A write every 50 ms or so, as play counts and edits come: each restarts
  // the copy, so they are spaced.
  for (int i = 0; i < 6 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QElapsedTimer w;
    w.start();
    writer.exec("UPDATE Titles SET TimesPlayed = TimesPlayed + 1 WHERE ID = ?", {i + 1});
    longest = std::max(longest, ms(w));
  }
  t.join();
  QFile::remove(folder + "/" + backupFileName(catalogue, job.at));
  return longest;
}
}  // namespace

int main(int argc, char** argv) {
  const int titles = tvdbench::catalogueSizeArg(argc, argv);
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_MUSIC_DIR"}) qunsetenv(v);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const tvdbench::LoadReport load;
  Screen1024 screen;
  setDisplayBackend(&screen);
  setPromptHandler([](const PromptRequest& r) {
    std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
    return PromptAnswer{defaultButton(r.style), QString()};
  });
  setEndProcessHandler([](int) {});

  Paths::ensureDir(Paths::dataDir());
  Paths::ensureDir(Paths::musicDir());
  // A copy of the catalogue kept between runs in $TVD_BENCH_CACHE.
  const QString catalogue = Paths::defaultDatabase();
  if (!QFile::copy(tvdbench::cachedCatalogue(titles, 300), catalogue)) {
    std::fprintf(stderr, "cannot copy the catalogue\n");
    return 1;
  }
  QFile::setPermissions(catalogue, QFile::ReadOwner | QFile::WriteOwner);
  const QString loadAtStart = tvdbench::loadAverage();
  const double sizeMb = QFile(catalogue).size() / 1048576.0;

  const int runs = titles > 300000 ? 3 : 5;
  std::vector<double> startTimes, backupTimes, exitTimes;
  for (int run = 0; run < runs; ++run) {
    resetPublicVariables();
    QElapsedTimer t;
    t.start();
    Main();
    app.processEvents();
    startTimes.push_back(ms(t));
    if (!frmMain::loaded() || !frmMain::loaded()->isVisible()) {
      std::fprintf(stderr, "the main window was not shown\n");
      return 1;
    }
    // The copy started as the window showed: the time until it is checked and named.
    QElapsedTimer b;
    b.start();
    waitForBackgroundMDBBackup();
    backupTimes.push_back(startTimes.back() + ms(b));
    QElapsedTimer e;
    e.start();
    frmMain::loaded()->cmdOpts_Click(0);
    exitTimes.push_back(ms(e));
    clearEndRequest();
  }
  // The copy alone, and the longest wait of a write meanwhile.
  std::vector<double> copyTimes, waits;
  for (int run = 0; run < runs; ++run) {
    double copyMs = 0;
    waits.push_back(longestWriteWaitDuringCopy(catalogue, Paths::defaultBackupFolder(), &copyMs));
    copyTimes.push_back(copyMs);
  }
  // A compaction when it is due (a fifth of the titles deleted first).
  double compactMs = 0;
  {
    Database db;
    db.open(catalogue);
    db.exec("DELETE FROM Titles WHERE ID > ?", {titles - titles / 2});
    db.close();
    QElapsedTimer c;
    c.start();
    compactDatabaseFile(catalogue);
    compactMs = ms(c);
  }

  std::printf("\n| measure (%d titles, %.0f MB catalogue) | median of %d | goal |\n", titles, sizeMb, runs);
  std::printf("|---|---|---|\n");
  std::printf("| start-up to the main window shown | %.0f ms | < 1500 ms |\n", median(startTimes));
  std::printf("| start-up backup copy checked and named, from the start | %.0f ms | off the window's path |\n",
              median(backupTimes));
  std::printf("| backup copy alone (copy, check, name) | %.0f ms | - |\n", median(copyTimes));
  std::printf("| longest wait of a write while the copy runs | %.1f ms | < 100 ms |\n", median(waits));
  std::printf("| exit (no compaction due) | %.0f ms | < 2000 ms |\n", median(exitTimes));
  std::printf("| compaction when due (half the titles deleted) | %.0f ms | - |\n", compactMs);
  std::printf("\nload average (1, 5, 15 min): %s at the start, %s at the end, on %d cores\n", qPrintable(loadAtStart),
              qPrintable(tvdbench::loadAverage()), QThread::idealThreadCount());
  return 0;
}
