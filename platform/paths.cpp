/*
 * Works out the program's folders from environment variables, with fallbacks mostly under the home
 * folder. The data, config and state folders are computed anew at each call, so a changed
 * environment takes effect at once, and asking for one does not create it: callers use ensureDir()
 * before writing. The temporary folder is the exception. One shared holder keeps it: tempDir()
 * fills the holder, isOwnTempDir() compares with it and removeTempDir() empties it.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace tvd {
namespace {

// A relative value counts as unset: "data" gives the fallback, while "/srv//data/" gives
// "/srv/data".
QString envDir(const char* name, const QString& fallback) {
  const QByteArray v = qgetenv(name);
  if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v))) return QDir::cleanPath(QString::fromLocal8Bit(v));
  return fallback;
}

// Being a static, the holder is destroyed at a normal exit, and QTemporaryDir then removes its
// folder.
std::unique_ptr<QTemporaryDir>& tempHolder() {
  static std::unique_ptr<QTemporaryDir> holder;
  return holder;
}

}  // namespace

QString Paths::homeDir() { return envDir("HOME", QDir::homePath()); }

QString Paths::join(const QString& dir, const QString& name) {
  if (dir.endsWith('/')) return dir + name;
  return dir + "/" + name;
}

QString Paths::dataDir() {
  return join(envDir("XDG_DATA_HOME", homeDir() + "/.local/share"), "tarvovesk");
}

QString Paths::configDir() {
  return join(envDir("XDG_CONFIG_HOME", homeDir() + "/.config"), "tarvovesk");
}

QString Paths::stateDir() {
  return join(envDir("XDG_STATE_HOME", homeDir() + "/.local/state"), "tarvovesk");
}

QString Paths::shareDir() {
  // TVD_SHARE_DIR names another folder (tests point it into their private home,
  // so parallel test processes never share files in the build tree).
  const QString over = qEnvironmentVariable("TVD_SHARE_DIR");
  if (!over.isEmpty()) return QDir::cleanPath(over);
  // Installed: <prefix>/bin/tarvovesk -> <prefix>/share/tarvovesk. Built tree: bin/../share.
  const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString(".");
  return QDir::cleanPath(appDir + "/../share/tarvovesk");
}

QString Paths::musicDir() {
  QString base = envDir("XDG_MUSIC_DIR", QString());
  if (base.isEmpty()) base = homeDir() + "/Music";
  return join(base, "TAPro Music");
}

QString Paths::documentsDir() {
  QString base = envDir("XDG_DOCUMENTS_DIR", QString());
  if (base.isEmpty()) base = homeDir() + "/Documents";
  return base;
}

QString Paths::defaultDatabase() { return join(dataDir(), "TaVesk.db"); }
QString Paths::defaultBackupFolder() { return join(dataDir(), "TaPro Database Backup"); }
QString Paths::errorLog() { return join(stateDir(), "TarvoVesk.Log"); }
QString Paths::displayModeFile() { return join(stateDir(), "display-mode"); }
QString Paths::spinLog() { return join(stateDir(), "TaProSpin.log"); }
QString Paths::playListsDir() { return join(dataDir(), "PlayLists"); }

// A missing or invalid holder is replaced, so a failed creation is tried again at the next call.
// The result ends in "/" and is empty when no folder could be made.
QString Paths::tempDir() {
  auto& holder = tempHolder();
  if (!holder || !holder->isValid()) {
    holder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tarvovesk-XXXXXX");
  }
  return holder->isValid() ? holder->path() + "/" : QString();
}

// This deletes the folder with its contents; a later tempDir() makes a new one, so paths kept from
// before no longer hold.
void Paths::removeTempDir() { tempHolder().reset(); }

bool Paths::isOwnTempDir(const QString& path) {
  auto& holder = tempHolder();
  // Before the first tempDir() and after removeTempDir() no folder counts as our own.
  if (!holder || !holder->isValid() || path.isEmpty()) return false;
  return QFileInfo(path).canonicalFilePath() == QFileInfo(holder->path()).canonicalFilePath();
}

bool Paths::ensureDir(const QString& path) { return QDir().mkpath(path); }

}  // namespace tvd
