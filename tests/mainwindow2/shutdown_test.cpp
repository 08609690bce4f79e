// The exit sequence against a real catalogue: a real process that ends with
// code 16, the compacted catalogue, the temporary folders, and a catalogue
// another program holds locked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>

#include "../catalogue/ingestfixture.h"
#include "mw2fixture.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "support/testenv.h"

namespace {

using namespace mw2;

ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class ShutdownTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    tvd::setEndProcessHandler([this](int code) { endCodes << code; });
    catalogue = tvd::cnDatabase().path();
    tvd::saveSetting("Database", "MDB_Name", catalogue);
    tvd::saveSetting("System", "IsRunning", "1");
  }
  void TearDown() override {
    tvd::setEndProcessHandler({});
    tvd::clearEndRequest();
    MainWindowTest::TearDown();
  }
  QString catalogue;
  QList<int> endCodes;
};

// A catalogue with some weight and most of its pages free, so the exit
// compacts it.
void fillAndThin(tvd::Database& db) {
  tvd::Transaction t(db);
  for (int i = 0; i < 400; ++i)
    db.exec("INSERT INTO Titles (Artist, Song, FileName, Bpm) VALUES (?, ?, ?, ?)",
            {QString("Artist %1").arg(i), QString(200, QChar('s')), QString("/music/%1.mp3").arg(i), 120.5});
  db.exec("DELETE FROM Titles WHERE ID > 100");
  t.commit();
}

TEST_F(ShutdownTest, RealProcessEndsWithCode16AndACompactedCatalogue) {
  // The catalogue the child opens: closed here first.
  fillAndThin(tvd::cnDatabase());
  const int64_t titles = ingest::countOf("SELECT COUNT(*) FROM Titles");
  tvd::cnDatabase().close();
  const qint64 before = QFileInfo(catalogue).size();

  // The child's temporary folders live here, beside a file that is not its own.
  const QString tmp = tvdtest::scratchDir("tmp");
  QFile sentinel(tmp + "/sentinel.txt");
  ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));
  sentinel.write("keep me");
  sentinel.close();

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", tmp);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.start(QStringLiteral(TVD_SHUTDOWN_RUNNER), {catalogue});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString ownTemp = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 16) << child.readAllStandardError().toStdString();

  // The catalogue: compacted, whole, and nothing beside it left over.
  EXPECT_LT(QFileInfo(catalogue).size(), before);
  tvd::Database db;
  db.open(catalogue);
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles").toLongLong(), titles);
  db.close();
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(catalogue).absolutePath() + "/TaVeskTemp.db"));
  // The own temporary folder is gone, the file beside it stays.
  ASSERT_TRUE(ownTemp.startsWith(tmp)) << ownTemp.toStdString();
  EXPECT_FALSE(QFileInfo::exists(ownTemp));
  EXPECT_TRUE(QFileInfo::exists(tmp + "/sentinel.txt"));
  EXPECT_EQ(tvd::setting("System", "IsRunning", "1"), "0");
}

TEST_F(ShutdownTest, CatalogueLockedByAnotherProgramIsLeftUntouched) {
  fillAndThin(tvd::cnDatabase());  // a compaction is due
  const ino_t inode = inodeOf(catalogue);
  tvd::Database other;
  other.open(catalogue);
  other.execScript("BEGIN IMMEDIATE; INSERT INTO Genre (GenreName) VALUES ('Held');");
  prompts->expect(
      "The system database has been opened by another application\rand cannot be backed up at this time!");
  main().cmdOpts_Click(0);
  ASSERT_FALSE(prompts->seen().isEmpty());
  EXPECT_EQ(prompts->seen().last().style, tvd::vbCritical);
  // The sequence still ends the program, in order.
  EXPECT_EQ(endCodes, QList<int>({16}));
  EXPECT_EQ(tvd::setting("System", "IsRunning", "1"), "0");
  // Same file, and the other program's work reaches it.
  EXPECT_EQ(inodeOf(catalogue), inode);
  other.execScript("COMMIT");
  other.close();
  tvd::Database db;
  db.open(catalogue);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Genre WHERE GenreName = 'Held'").toLongLong(), 1);
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
}

TEST_F(ShutdownTest, ReadOnlyOrMissingCatalogueIsPassedOverSilently) {
  // A read-only catalogue is not replaced; the sequence goes on without a message.
  const ino_t inode = inodeOf(catalogue);
  QFile::setPermissions(catalogue, QFile::ReadOwner);
  main().cmdOpts_Click(0);
  EXPECT_EQ(inodeOf(catalogue), inode);
  EXPECT_EQ(endCodes, QList<int>({16}));
  QFile::setPermissions(catalogue, QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_TRUE(prompts->seen().isEmpty());
}

TEST_F(ShutdownTest, AForeignTemporaryFolderIsNeverPurged) {
  const QString foreign = tvdtest::scratchDir("not-ours");
  QFile f(foreign + "/precious.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  tvd::saveSetting("System", "TEMP_Path", foreign);
  main().cmdOpts_Click(0);
  EXPECT_EQ(endCodes, QList<int>({16}));
  EXPECT_TRUE(QFileInfo::exists(foreign + "/precious.txt"));
}

TEST_F(ShutdownTest, AutoPlayOnWithStoppedDecksStillExits) {
  pv().blnAutoPlayOn = true;
  main().cmdOpts_Click(0);
  EXPECT_EQ(endCodes, QList<int>({16}));
}

}  // namespace
