// Platform layers: the instance lock, the process runner and the paths.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/testenv.h"

using namespace tvd;

TEST(InstanceLockTest, ALockLeftByAProcessThatIsGoneIsTakenOver) {
  tvdtest::resetHome();
  const QString path = tvdtest::scratchDir("lock") + "/x.lock";
  // What a crashed run leaves behind: a lock naming a process that no longer exists.
  QProcess child;
  child.start("true", {});
  ASSERT_TRUE(child.waitForFinished());
  const qint64 deadPid = child.processId() ? child.processId() : 999999;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::number(deadPid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
          QSysInfo::machineHostName().toUtf8() + "\n");
  f.close();
  InstanceLock lock(path);
  EXPECT_TRUE(lock.tryLock());
  EXPECT_TRUE(lock.isLocked());
}

TEST(InstanceLockTest, ALiveHolderKeepsTheLock) {
  tvdtest::resetHome();
  const QString path = tvdtest::scratchDir("lock2") + "/x.lock";
  InstanceLock first(path);
  ASSERT_TRUE(first.tryLock());
  InstanceLock second(path);
  EXPECT_FALSE(second.tryLock());
  EXPECT_TRUE(second.heldByOther());
  first.unlock();
  EXPECT_FALSE(QFile::exists(path));
}

TEST(ProcessRunner, ReportsExitStatusAndMissingPrograms) {
  ProcessResult ok = runAndWait("sh", {"-c", "exit 3"});
  EXPECT_TRUE(ok.started);
  EXPECT_EQ(ok.exitCode, 3);
  ProcessResult missing = runAndWait("/no/such/program", {});
  EXPECT_FALSE(missing.started);
  EXPECT_TRUE(missing.notFound);
  // Arguments travel as they are: no shell sees them.
  const QString dir = tvdtest::scratchDir("proc");
  ProcessResult touch = runAndWait("touch", {dir + "/a b; rm -rf x"});
  EXPECT_EQ(touch.exitCode, 0);
  EXPECT_TRUE(QFile::exists(dir + "/a b; rm -rf x"));
}

TEST(PathsTest, FollowTheXdgFoldersAndTheTempFolderIsOwned) {
  tvdtest::resetHome();
  const QString home = tvdtest::homeRoot();
  EXPECT_EQ(Paths::dataDir(), home + "/.local/share/tarvovesk");
  EXPECT_EQ(Paths::configDir(), home + "/.config/tarvovesk");
  EXPECT_EQ(Paths::errorLog(), home + "/.local/state/tarvovesk/TarvoVesk.Log");
  EXPECT_EQ(Paths::musicDir(), home + "/Music/TAPro Music");
  EXPECT_EQ(Paths::defaultDatabase(), home + "/.local/share/tarvovesk/TaVesk.db");
  const QString temp = Paths::tempDir();
  EXPECT_TRUE(temp.endsWith('/'));
  EXPECT_TRUE(QDir(temp).exists());
  EXPECT_TRUE(Paths::isOwnTempDir(temp));
  EXPECT_FALSE(Paths::isOwnTempDir(home));
  EXPECT_FALSE(Paths::isOwnTempDir(QString()));
  Paths::removeTempDir();
  EXPECT_FALSE(QDir(temp).exists());
}
