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

#include "bench/support/benchcatalogue.h"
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
  tvdbench::makeCatalogue(Paths::defaultDatabase(), 100000, 300);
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
