#include "platform/displayguard.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <vector>

#include "platform/display.h"
#include "platform/paths.h"

namespace tvd {
namespace {

QString displayName() { return QString::fromLocal8Bit(qgetenv("DISPLAY")); }

// The write end of the pipe the watcher reads: it sees the end of the file
// when this process is gone, however it ended.
int g_watchFd = -1;

}  // namespace

QString displayWatcherProgram() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/tarvovesk-displayguard");
}

bool leftoverDisplayMode(int& width, int& height) {
  QFile f(Paths::displayModeFile());
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QStringList lines = QString::fromUtf8(f.read(4096)).split('\n');
  const QStringList size = lines.value(0).split(' ', Qt::SkipEmptyParts);
  // A file of another X display is not this screen's.
  if (size.size() != 2 || lines.value(1).trimmed() != displayName()) return false;
  bool okW = false, okH = false;
  width = size[0].toInt(&okW);
  height = size[1].toInt(&okH);
  return okW && okH && width > 0 && height > 0;
}

bool restoreLeftoverDisplayMode() {
  int w = 0, h = 0;
  if (!leftoverDisplayMode(w, h)) return false;
  const int result = display().changeMode(w, h, 32);
  if (result != kDispChanged) return false;
  QFile::remove(Paths::displayModeFile());
  return true;
}

bool guardDisplayMode(int width, int height) {
  if (!Paths::ensureDir(Paths::stateDir())) return false;
  QSaveFile f(Paths::displayModeFile());
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QStringLiteral("%1 %2\n%3\n").arg(width).arg(height).arg(displayName()).toUtf8());
  if (!f.commit()) return false;

  // One watcher per run, and none where no mode can be switched (no X server).
  if (g_watchFd >= 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  const QString program = displayWatcherProgram();
  if (!QFileInfo(program).isExecutable()) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return true;
  // Everything the child needs is made before the fork: after it only calls
  // that are safe in a child of a threaded process run.
  const QByteArray prog = QFile::encodeName(program);
  const QByteArray fdText = QByteArray::number(fds[0]);
  const QByteArray file = QFile::encodeName(Paths::displayModeFile());
  std::vector<char*> argv{const_cast<char*>(prog.constData()), const_cast<char*>(fdText.constData()),
                          const_cast<char*>(file.constData()), nullptr};
  // Forked twice: the watcher is nobody's child to wait for, and outlives
  // the program's session and process group.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    ::fcntl(fds[0], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    return true;
  }
  ::waitpid(pid, nullptr, 0);
  g_watchFd = fds[1];
  return true;
}

void releaseDisplayGuard() { QFile::remove(Paths::displayModeFile()); }

}  // namespace tvd
