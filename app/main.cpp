#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/apperror.h"
#include "platform/promptdialogs.h"
#include "platform/starttrace.h"
#include "startup/mdlDatabase.h"
#include "mainwindow/startupmain.h"

int main(int argc, char** argv) {
  tvd::startMark("process started");
  QApplication app(argc, argv);
  tvd::startMark("application made");
  QApplication::setApplicationName("tarvovesk");
  QApplication::setQuitOnLastWindowClosed(false);
  tvd::installDialogPrompts();
  bool loopRunning = false;
  tvd::setEndProcessHandler([&loopRunning](int code) {
    // The catalogue is closed before the program ends, whatever ends it.
    tvd::cnDatabase().close();
    // Once the main window runs, the end is at once: no step of the
    // procedure that asked for it runs after it. Main unwinds by itself.
    if (loopRunning) {
      std::fflush(nullptr);
      std::_Exit(code);
    }
  });
  Main();
  if (tvd::endRequested()) return tvd::requestedExitCode();
  loopRunning = true;
  const int code = app.exec();
  tvd::cnDatabase().close();
  return code;
}
