// displayprobe exit|kill: the start-up's display switch on a real X server,
// then an orderly end that puts the mode back, or a kill that leaves it to
// the watcher. Prints "ORIG WIDTHxHEIGHT SWITCHED WIDTH QT WIDTH".
#include <signal.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "platform/display.h"
#include "platform/displayguard.h"

using namespace tvd;

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const char* how = argc > 1 ? argv[1] : "exit";
  restoreLeftoverDisplayMode();
  const ScreenInfo orig = display().screen();
  int switched = 0, qtWidth = 0;
  if (orig.width != 1024) {
    guardDisplayMode(orig.width, orig.height);
    display().changeMode(1024, 768, 32);
    switched = display().screen().width;
    qtWidth = QGuiApplication::primaryScreen()->size().width();
    if (switched == orig.width) releaseDisplayGuard();
  }
  std::printf("ORIG %dx%d SWITCHED %d QT %d\n", orig.width, orig.height, switched, qtWidth);
  std::fflush(stdout);
  if (std::strcmp(how, "kill") == 0) ::raise(SIGKILL);
  if (switched != 0 && switched != orig.width) {
    display().changeMode(orig.width, orig.height, 32);
    if (display().screen().width == orig.width) releaseDisplayGuard();
  }
  return 16;
}
