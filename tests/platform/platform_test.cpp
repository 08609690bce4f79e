// Platform layers: the instance lock, the process runner and the paths.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include "platform/db.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/testenv.h"

using namespace tvd;

// The lock file is built by hand as three lines: process id, application name, host name.
TEST(InstanceLockTest, ALockLeftByAProcessThatIsGoneIsTakenOver) {
  tvdtest::resetHome();
  const QString path = tvdtest::scratchDir("lock") + "/x.lock";
  // What a crashed run leaves behind: a lock naming a process that no longer exists.
  QProcess child;
  child.start("true", {});
  // The wait lets the child end and be reaped before the lock is tried, so its number stands for
  // no running process.
  ASSERT_TRUE(child.waitForFinished());
  // QProcess gives 0 as the id once its process has ended, and the fallback number then fills the
  // first line.
  const qint64 deadPid = child.processId() ? child.processId() : 999999;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::number(deadPid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
          QSysInfo::machineHostName().toUtf8() + "\n");
  // Closing writes out the buffered lines, so the lock finds the complete file.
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
  // Both objects use one path, and the holder is this running test process, so the second attempt
  // must fail, not take over.
  EXPECT_FALSE(second.tryLock());
  EXPECT_TRUE(second.heldByOther());
  first.unlock();
  // Releasing the lock also removes its file.
  EXPECT_FALSE(QFile::exists(path));
}

TEST(ProcessRunner, ReportsExitStatusAndMissingPrograms) {
  // A non-zero exit still counts as started; only a program that cannot be launched clears that
  // flag.
  ProcessResult ok = runAndWait("sh", {"-c", "exit 3"});
  EXPECT_TRUE(ok.started);
  EXPECT_EQ(ok.exitCode, 3);
  ProcessResult missing = runAndWait("/no/such/program", {});
  EXPECT_FALSE(missing.started);
  EXPECT_TRUE(missing.notFound);
  // Arguments travel as they are: no shell sees them.
  const QString dir = tvdtest::scratchDir("proc");
  // A shell would split this name at the blank and the semicolon; one file with the whole name
  // proves it arrived as one argument.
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
  // The ownership check must refuse a folder that exists but is not the temp folder, and also an
  // empty path.
  EXPECT_FALSE(Paths::isOwnTempDir(home));
  EXPECT_FALSE(Paths::isOwnTempDir(QString()));
  Paths::removeTempDir();
  EXPECT_FALSE(QDir(temp).exists());
}

// LIKE ignores letter case for all of Unicode; plain ASCII takes a path of
// its own that must agree with the general one.
TEST(DatabaseLike, CaseBlindWithWildcardsAndEscapes) {
  tvd::Database db;
  db.open(tvdtest::scratchDir("like") + "/like.db", tvd::Database::Mode::Create);
  // The doubled backslash is one in SQL: "%0\\%%" asks for a 0 followed by a real percent sign, so
  // "50% Off" matches and "500 Off" does not. "Straße" against "STRASSE" is false because one
  // letter is never matched with two.
  const struct {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"Dancing Queen", "%QUEEN", true},     {"Dancing Queen", "dancing%", true},
      {"Dancing Queen", "%cing q%", true},   {"Dancing Queen", "%quiet%", false},
      {"a_b", "a\\_b", true},                {"axb", "a\\_b", false},
      {"axb", "a_b", true},                  {"50% Off", "%0\\%%", true},
      {"500 Off", "%0\\%%", false},          {"O'Brien", "%o'b%", true},
      {"", "%", true},                       {"", "_", false},
      {"Émile", "%ÉMILE", true},             {"émilie", "%MILI%", true},
      {"Straße", "STRASSE", false},          {"ÆON", "æon", true},
  };
  for (const auto& c : cases) {
    const QVariant r = db.scalar("SELECT ? LIKE ? ESCAPE '\\'", {QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)});
    EXPECT_EQ(r.toInt() == 1, c.matches) << c.text << " LIKE " << c.pattern;
  }
  // A NULL operand gives NULL, not 0. This call also has no ESCAPE clause, unlike those in the
  // loop.
  EXPECT_TRUE(db.scalar("SELECT NULL LIKE 'a'").isNull());
}
