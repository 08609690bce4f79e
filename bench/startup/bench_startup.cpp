// Start-up to the main window shown, on a generated catalogue of 100,000
// titles, and the start-up backup copy of that catalogue. Prints a table.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/frmSplash.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlProcedures.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
class Screen1024 : public DisplayBackend {
 public:
  ScreenInfo screen() override { return {1024, 768, 32}; }
  int changeMode(int, int, int) override { return kDispChanged; }
};

void makeCatalogue(const QString& path, int titles, int genres) {
  createEmptyCatalogue(path);
  Database db;
  db.open(path);
  Transaction tx(db);
  Statement g = db.prepare("INSERT INTO Genre (GenreName, AP) VALUES (?, ?)");
  for (int i = 0; i < genres; ++i) {
    g.reset();
    g.bindAll({QString("Genre %1").arg(i, 3, 10, QChar('0')), i % 2});
    g.run();
  }
  Statement t = db.prepare(
      "INSERT INTO Titles (Artist, Song, Version, Bpm, FileName, DriveLetter, PathName, PlayLength, Dp01, Dp02, Dp03, "
      "Dp04, Dp05, CueStart, CueEnd) VALUES (?, ?, ?, ?, ?, '/', ?, ?, 1, 1, 1, 1, 1, 50, 200000)");
  Statement l = db.prepare("INSERT INTO GenreLink (GenreName, TitleID) VALUES (?, ?)");
  std::srand(7);
  for (int i = 0; i < titles; ++i) {
    const QString artist = QString("Artist %1").arg(std::rand() % 20000, 5, 10, QChar('0'));
    const QString song = QString("Song %1").arg(i);
    t.reset();
    t.bindAll({artist, song, QString("Radio Edit"), 90.0 + (i % 1000) / 10.0,
               QString("/music/%1/%2.mp3").arg(i % 300).arg(i), QString("/music/%1/").arg(i % 300), 200000 + i});
    t.run();
    l.reset();
    l.bindAll({QString("Genre %1").arg(i % genres, 3, 10, QChar('0')), QVariant::fromValue<qlonglong>(db.lastInsertId())});
    l.run();
  }
  tx.commit();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_MUSIC_DIR"}) qunsetenv(v);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Screen1024 screen;
  setDisplayBackend(&screen);
  setPromptHandler([](const PromptRequest& r) { return PromptAnswer{defaultButton(r.style), QString()}; });
  setEndProcessHandler([](int) {});

  Paths::ensureDir(Paths::dataDir());
  Paths::ensureDir(Paths::musicDir());
  std::printf("generating a catalogue of 100,000 titles ...\n");
  makeCatalogue(Paths::defaultDatabase(), 100000, 300);
  const double sizeMb = QFile(Paths::defaultDatabase()).size() / 1048576.0;

  std::vector<double> startTimes;
  std::vector<double> backupTimes;
  for (int run = 0; run < 5; ++run) {
    resetPublicVariables();
    saveSetting("System", "IsRunning", "0");
    QElapsedTimer t;
    t.start();
    Main();
    app.processEvents();
    startTimes.push_back(t.nsecsElapsed() / 1e6);
    if (!frmMain::loaded() || !frmMain::loaded()->isVisible()) {
      std::fprintf(stderr, "the main window was not shown\n");
      return 1;
    }
    QElapsedTimer b;
    b.start();
    subCreateMDBBackup();
    backupTimes.push_back(b.nsecsElapsed() / 1e6);
    frmMain::unload();
    cnDatabase().close();
    instanceLock().unlock();
  }
  std::printf("\n| measure (100,000 titles, %.0f MB catalogue) | median of 5 | goal |\n", sizeMb);
  std::printf("|---|---|---|\n");
  std::printf("| start-up to the main window shown | %.0f ms | < 1500 ms |\n", median(startTimes));
  std::printf("| start-up backup copy | %.0f ms | < 500 ms |\n", median(backupTimes));
  return 0;
}
