/*
 * Gives a test process its private folders and some helpers: repeatable noise, a count of bytes
 * read and a runner for outside programs. One temporary root is made on first use and shared by
 * the home, the run-time folder and the scratch folders. The scratch folders lie beside the home,
 * so resetHome() leaves them alone. It has to run before code that looks up its folders in the
 * environment.
 */
#include "support/testenv.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace tvdtest {
namespace {
QTemporaryDir& rootDir() {
  // Being static, the folder lasts until the process exits; its destructor then removes it.
  static QTemporaryDir dir(QDir::tempPath() + "/tvdtest-XXXXXX");
  return dir;
}

// Removes a tree by its bytes: QDir cannot name (and so leaves behind) files
// whose names are not valid UTF-8, which a test may have made on purpose.
void removeTree(const QString& dir) {
  const QByteArray path = QFile::encodeName(dir);
  ::nftw(
      path.constData(),
      [](const char* p, const struct stat*, int type, struct FTW*) {
        // FTW_DEPTH brings a folder after its contents, so rmdir() finds it empty, and FTW_PHYS
        // reports links themselves, so their targets stay. The 0 after the comma keeps the walk
        // going when one removal fails.
        return type == FTW_DP ? ::rmdir(p) : ::unlink(p), 0;
      },
      32, FTW_DEPTH | FTW_PHYS);
}

void setEnv(const char* name, const QString& value) {
  ::setenv(name, value.toLocal8Bit().constData(), 1);
}
}  // namespace

QString homeRoot() { return rootDir().path() + "/home"; }

void resetHome() {
  const QString home = homeRoot();
  QDir(home).removeRecursively();
  QDir().mkpath(home);
  setEnv("HOME", home);
  setEnv("XDG_DATA_HOME", home + "/.local/share");
  setEnv("XDG_CONFIG_HOME", home + "/.config");
  setEnv("XDG_STATE_HOME", home + "/.local/state");
  setEnv("XDG_CACHE_HOME", home + "/.cache");
  setEnv("XDG_MUSIC_DIR", home + "/Music");
  setEnv("XDG_DOCUMENTS_DIR", home + "/Documents");
  setEnv("TVD_SHARE_DIR", home + "/share/tarvovesk");
  setEnv("XDG_RUNTIME_DIR", rootDir().path() + "/run");
  QDir().mkpath(rootDir().path() + "/run");
  // The XDG rules want the run-time folder open to its owner alone.
  QFile::setPermissions(rootDir().path() + "/run",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const char* sub : {"/.local/share", "/.config", "/.local/state", "/.cache"})
    QDir().mkpath(home + sub);
}

QByteArray noiseBytes(int bytes) {
  QByteArray noise;
  // The start value must not be 0: shifts and XORs would then give 0 for ever.
  uint32_t x = 2463534242u;  // xorshift32
  for (int i = 0; i < bytes; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise.append(static_cast<char>(x & 0xFF));
  }
  return noise;
}

QString scratchDir(const QString& name) {
  const QString dir = rootDir().path() + "/scratch/" + name;
  removeTree(dir);
  QDir().mkpath(dir);
  return dir;
}

long long bytesReadSoFar() {
  // The kernel counts this function's own reads of the file too: they are
  // taken off again, so that two calls with nothing between differ by 0.
  static long long ownReads = 0;
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  long long got = 0;
  for (ssize_t n; (n = ::read(fd, text + got, sizeof text - 1 - static_cast<size_t>(got))) > 0;) got += n;
  ::close(fd);
  text[got] = '\0';
  const char* at = std::strstr(text, "rchar:");
  if (!at) return -1;
  const long long rchar = std::strtoll(at + 6, nullptr, 10) - ownReads;
  // The figure just read does not yet count this read. If it says 5000 and the text took 100
  // bytes, the next call finds 5100, takes off 100 and gives 5000 again.
  ownReads += got;
  return rchar;
}

int runTool(const QString& program, const QStringList& args, QString* output) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  p.waitForFinished(300000);
  if (output) *output = QString::fromLocal8Bit(p.readAll());
  // A program that crashed has no exit code of its own and gives -1 like one that never started.
  if (p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

}  // namespace tvdtest
