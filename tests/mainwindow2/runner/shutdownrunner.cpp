// A program that opens a catalogue, loads the main window and presses Exit:
// the shutdown test watches it end as a real process.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "mainwindow/frmMain.h"
#include "platform/audio/audioengine.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString db = QString::fromLocal8Bit(argv[1]);
  tvd::audio::AudioEngineConfig config;
  config.backend = tvd::audio::AudioEngineConfig::Backend::Virtual;
  tvd::audio::AudioEngine::setShared(std::make_shared<tvd::audio::AudioEngine>(config));
  tvd::saveSetting("Database", "MDB_Name", db);
  tvd::saveSetting("System", "IsRunning", "1");
  tvd::cnDatabase().open(db);
  // The program's own temporary folder, with a file in it, as start-up records it.
  const QString temp = tvd::Paths::tempDir();
  QFile scratch(temp + "scratch.tmp");
  if (!scratch.open(QIODevice::WriteOnly)) return 3;
  scratch.write("x");
  scratch.close();
  tvd::saveSetting("System", "TEMP_Path", temp);
  std::printf("%s\n", qPrintable(temp));
  std::fflush(stdout);
  frmMain& m = frmMain::get();
  m.show();
  QCoreApplication::processEvents();
  m.cmdOpts_Click(0);
  return 1;  // the exit did not end the process
}
