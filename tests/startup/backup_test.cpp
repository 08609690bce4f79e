// The catalogue's start-up backup copies: checked before they are named,
// pruned by the time in their names, never made of a damaged catalogue, and
// never left broken by a kill.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/backupcopies.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "startup/programwindow.h"
#include "support/scriptedprompts.h"
#include "startupfixtures.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

QString makeCopyAt(const QString& source, const QString& folder, const QDateTime& at, int keep = 100) {
  BackupJob job;
  job.source = source;
  job.folder = folder;
  job.at = at;
  job.keep = keep;
  const BackupResult r = makeBackupCopy(job);
  EXPECT_EQ(r.outcome, BackupOutcome::Made) << r.detail.toStdString();
  return r.copy;
}

QStringList namesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

bool allCopiesGood(const QString& folder, const QString& catalogue, QString* bad = nullptr) {
  for (const BackupCopy& c : backupCopies(folder, catalogue)) {
    if (!catalogueFileProblem(c.path).isEmpty()) {
      if (bad) *bad = c.path;
      return false;
    }
  }
  return true;
}

}  // namespace

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    cnDatabase().close();
    installErrorTrap();
    dir = tvdtest::scratchDir("backup");
    catalogue = dir + "/TaVesk.db";
    folder = dir + "/copies";
    tvdtest::makeCatalogueOf(catalogue, 600);
  }
  QString dir, catalogue, folder;
};

TEST_F(BackupTest, NamesOfTheCatalogueAreReadBackAsTimesOthersAreNot) {
  struct Case {
    const char* name;
    const char* stem;
    QDateTime at;  // invalid: not a copy of this catalogue
  } cases[] = {
      {"TaVesk_2026_0309_1205AM.db", "TaVesk", QDateTime(QDate(2026, 3, 9), QTime(0, 5))},
      {"TaVesk_2026_0309_1205PM.db", "TaVesk", QDateTime(QDate(2026, 3, 9), QTime(12, 5))},
      {"TaVesk_2026_0309_1159AM.db", "TaVesk", QDateTime(QDate(2026, 3, 9), QTime(11, 59))},
      {"TaVesk_2026_1231_0100PM.db", "TaVesk", QDateTime(QDate(2026, 12, 31), QTime(13, 0))},
      {"My.Music_2026_0102_0907AM.db", "My.Music", QDateTime(QDate(2026, 1, 2), QTime(9, 7))},
      {"Other_2026_0309_1205AM.db", "TaVesk", {}},
      {"TaVesk_old_2026_0309_1205AM.db", "TaVesk", {}},
      {"TaVesk_2026_0309_1205AM.db.bak", "TaVesk", {}},
      {"TaVesk_2026_0309_1205AM.db.partial", "TaVesk", {}},
      {"TaVesk_2026_1309_1205AM.db", "TaVesk", {}},  // month 13
      {"TaVesk_2026_0309_0005AM.db", "TaVesk", {}},  // hour 0 on a 12-hour clock
      {"tavesk_2026_0309_1205AM.db", "TaVesk", {}},
  };
  for (const Case& c : cases) {
    const std::optional<QDateTime> at = backupTimeFromName(c.name, c.stem);
    if (c.at.isValid()) {
      ASSERT_TRUE(at.has_value()) << c.name;
      EXPECT_EQ(*at, c.at) << c.name;
    } else {
      EXPECT_FALSE(at.has_value()) << c.name;
    }
  }
  // The name the copy gets reads back as its own minute.
  const QDateTime t(QDate(2026, 7, 4), QTime(23, 59));
  EXPECT_EQ(backupTimeFromName(backupFileName(catalogue, t), backupStem(catalogue)), t);
}

TEST_F(BackupTest, ACopyIsCheckedNamedAndNothingPartialStays) {
  // A partial copy a killed run left goes with the next copy.
  QDir().mkpath(folder);
  QFile stale(folder + "/TaVesk_2026_0101_0101AM.db.partial");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("half");
  stale.close();
  const QString copy = makeCopyAt(catalogue, folder, QDateTime(QDate(2026, 3, 9), QTime(14, 30)));
  EXPECT_EQ(QFileInfo(copy).fileName(), "TaVesk_2026_0309_0230PM.db");
  EXPECT_EQ(namesIn(folder), QStringList{"TaVesk_2026_0309_0230PM.db"});
  EXPECT_EQ(catalogueFileProblem(copy), QString());
  Database db;
  db.open(copy, Database::Mode::ReadOnly);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Titles").toInt(), 600);
  EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

// Pruning: the newest good copies by the time in their names (12-hour names
// do not sort as text), failed copies never count, other names untouched.
TEST_F(BackupTest, PruningKeepsTheNewestGoodCopiesByTheirTimesAndTouchesNoOtherName) {
  QDir().mkpath(folder);
  const QDate d(2026, 3, 9);
  // Good copies at 11:59 AM, 12:05 PM, 01:00 PM and 12:05 AM of the next day:
  // as text, 0100PM < 1159AM < 1205AM < 1205PM.
  const QDateTime times[] = {QDateTime(d, QTime(11, 59)), QDateTime(d, QTime(12, 5)), QDateTime(d, QTime(13, 0)),
                             QDateTime(d.addDays(1), QTime(0, 5))};
  for (const QDateTime& t : times) makeCopyAt(catalogue, folder, t);
  // Foreign files that look alike.
  const QStringList foreign = {"Other_2026_0301_0100PM.db", "TaVesk_old.db", "TaVesk_2026_0301_0100PM.db.bak",
                               "notes.txt", "TaVesk_2026_0301_0000AM.db"};
  for (const QString& n : foreign) {
    QFile f(folder + "/" + n);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not ours");
  }
  pruneBackupCopies(folder, catalogue, 2);
  QStringList expected = foreign;
  expected << "TaVesk_2026_0309_0100PM.db" << "TaVesk_2026_0310_1205AM.db";
  expected.sort();
  EXPECT_EQ(namesIn(folder), expected);
}

TEST_F(BackupTest, FailedNewerCopiesNeverCostAGoodOne) {
  QDir().mkpath(folder);
  const QDate d(2026, 3, 9);
  makeCopyAt(catalogue, folder, QDateTime(d, QTime(9, 0)));
  makeCopyAt(catalogue, folder, QDateTime(d, QTime(10, 0)));
  // What older runs left: a 0-byte copy (full disk), a cut one (kill) and
  // one with a page of garbage, all newer than the good ones.
  QFile::copy(folder + "/TaVesk_2026_0309_1000AM.db", folder + "/TaVesk_2026_0309_1100AM.db");
  QFile::resize(folder + "/TaVesk_2026_0309_1100AM.db", 3 * 4096 + 100);
  QFile empty(folder + "/TaVesk_2026_0309_1200PM.db");
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  QFile::copy(folder + "/TaVesk_2026_0309_1000AM.db", folder + "/TaVesk_2026_0309_0100PM.db");
  tvdtest::damageLeafOf(folder + "/TaVesk_2026_0309_0100PM.db", "Titles");

  pruneBackupCopies(folder, catalogue, 2);
  EXPECT_EQ(namesIn(folder).size(), 5) << "both good copies stay; the failed ones count for nothing";
  EXPECT_EQ(newestGoodBackup(folder, catalogue), folder + "/TaVesk_2026_0309_1000AM.db");

  // A new good copy: the failed ones older than it go, and of the good ones
  // the newest two stay.
  makeCopyAt(catalogue, folder, QDateTime(d, QTime(14, 0)), 2);
  EXPECT_EQ(namesIn(folder), QStringList({"TaVesk_2026_0309_0200PM.db", "TaVesk_2026_0309_1000AM.db"}));
}

// A catalogue that fails its check is never copied over anything, and
// nothing is pruned because of it.
TEST_F(BackupTest, ADamagedCatalogueIsNeverBackedUpAndPrunesNothing) {
  QDir().mkpath(folder);
  const QDate d(2026, 3, 9);
  for (int h = 8; h < 11; ++h) makeCopyAt(catalogue, folder, QDateTime(d, QTime(h, 0)));
  const QStringList before = namesIn(folder);
  const QByteArray sameMinute = [&] {
    QFile f(folder + "/TaVesk_2026_0309_1000AM.db");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  tvdtest::damageLeafOf(catalogue, "Titles");
  BackupJob job;
  job.source = catalogue;
  job.folder = folder;
  job.at = QDateTime(d, QTime(10, 0));  // the name of an existing good copy
  job.keep = 1;
  const BackupResult r = makeBackupCopy(job);
  EXPECT_EQ(r.outcome, BackupOutcome::SourceDamaged);
  EXPECT_FALSE(r.detail.isEmpty());
  EXPECT_EQ(namesIn(folder), before);
  QFile f(folder + "/TaVesk_2026_0309_1000AM.db");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), sameMinute);
}

// The copy runs in steps through a connection of its own: another
// connection writes between the steps, and the copy starts over and holds
// every write, whole.
namespace {
Database* g_writer = nullptr;
int g_steps = 0;
void writeBetweenSteps(const char* stage) {
  if (std::string(stage) != "step") return;
  ++g_steps;
  if (g_steps % 5 == 0 && g_steps <= 15)
    g_writer->exec("INSERT INTO Genre (GenreName) VALUES (?)", {QString("G%1").arg(g_steps)});
}
}  // namespace

TEST_F(BackupTest, WritesBetweenTheStepsGoOnAndTheCopyHoldsThem) {
  tvdtest::makeCatalogueOf(catalogue, 3000);
  Database writer;
  writer.open(catalogue);
  g_writer = &writer;
  g_steps = 0;
  setBackupStageHook(writeBetweenSteps);
  BackupJob job;
  job.source = catalogue;
  job.folder = folder;
  job.at = QDateTime(QDate(2026, 3, 9), QTime(8, 0));
  job.pagesPerStep = 4;
  const BackupResult r = makeBackupCopy(job);
  setBackupStageHook(nullptr);
  ASSERT_EQ(r.outcome, BackupOutcome::Made) << r.detail.toStdString();
  EXPECT_GT(g_steps, 15);
  EXPECT_EQ(catalogueFileProblem(r.copy), QString());
  Database copy;
  copy.open(r.copy, Database::Mode::ReadOnly);
  EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM Titles").toInt(), 3000);
  EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM Genre").toInt(), 3);
}

// Killed anywhere in the copy, the folder never holds a copy under a backup
// name that fails its check, and the next copy leaves nothing partial.
TEST_F(BackupTest, KilledAnywhereTheFolderHoldsOnlyGoodCopies) {
  tvdtest::makeCatalogueOf(catalogue, 3000);
  QDir().mkpath(folder);
  // Three good copies of earlier minutes, so that pruning has work.
  const QDate d(2020, 1, 1);
  for (int h = 1; h <= 3; ++h) makeCopyAt(catalogue, folder, QDateTime(d, QTime(h, 0)));
  struct Point {
    const char* stage;
    int n;
  } points[] = {{"step", 1}, {"step", 3}, {"step", 20}, {"check", 1}, {"rename", 1}, {"prune", 1}, {"prune", 2}};
  for (const Point& p : points) {
    SCOPED_TRACE(std::string(p.stage) + " " + std::to_string(p.n));
    QProcess child;
    child.start(QStringLiteral(TVD_DBSAFETY_RUNNER),
                {"backup", catalogue, folder, "1", "4", p.stage, QString::number(p.n)});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    bool paused = false;
    while (!paused && child.state() == QProcess::Running) {
      if (!child.canReadLine() && !child.waitForReadyRead(30000)) break;
      while (child.canReadLine()) {
        const QByteArray line = child.readLine().trimmed();
        out += line + ' ';
        if (line == "PAUSED") paused = true;
      }
    }
    ASSERT_TRUE(paused) << out.toStdString() << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    QString bad;
    EXPECT_TRUE(allCopiesGood(folder, catalogue, &bad)) << bad.toStdString();
  }
  // The next copy clears what the kills left.
  makeCopyAt(catalogue, folder, QDateTime(QDate(2030, 1, 1), QTime(1, 0)), 2);
  QString bad;
  EXPECT_TRUE(allCopiesGood(folder, catalogue, &bad)) << bad.toStdString();
  for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    EXPECT_FALSE(n.contains(".partial")) << n.toStdString();
  EXPECT_EQ(backupCopies(folder, catalogue).size(), 2);
}

// A good copy is put in the place of a damaged catalogue; the damaged file
// is kept beside it under a new name, with its journal.
TEST_F(BackupTest, AGoodCopyReplacesADamagedCatalogueWhichIsKept) {
  const QString copy = makeCopyAt(catalogue, folder, QDateTime(QDate(2026, 3, 9), QTime(8, 0)));
  tvdtest::damageLeafOf(catalogue, "Titles");
  QFile journal(catalogue + "-journal");
  ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
  journal.write("belongs to the damaged file");
  journal.close();
  const QByteArray damaged = [&] {
    QFile f(catalogue);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  const QString kept = putBackupInPlace(catalogue, copy);
  EXPECT_TRUE(kept.startsWith(dir + "/TaVesk.damaged-")) << kept.toStdString();
  EXPECT_TRUE(kept.endsWith(".db"));
  QFile k(kept);
  ASSERT_TRUE(k.open(QIODevice::ReadOnly));
  EXPECT_EQ(k.readAll(), damaged);
  EXPECT_TRUE(QFile::exists(kept + "-journal"));
  EXPECT_FALSE(QFile::exists(catalogue + "-journal"));
  EXPECT_EQ(catalogueFileProblem(catalogue), QString());
  // A second damage keeps both damaged files.
  tvdtest::damageLeafOf(catalogue, "Titles");
  const QString kept2 = putBackupInPlace(catalogue, copy);
  EXPECT_NE(kept2, kept);
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_TRUE(QFile::exists(kept2));
}

// The main window above this floor is asked through its interface only: a
// copy put in place while the window is up has every view read the
// catalogue again; a window not shown, or none registered, is asked nothing.
namespace {
class FakeProgramWindow : public ProgramWindow {
 public:
  bool up = false;
  int shownAgain = 0;
  bool isUp() const override { return up; }
  void showCatalogueAgain() override { ++shownAgain; }
};
}  // namespace

TEST_F(BackupTest, ACopyPutInPlaceIsShownAgainOnlyInAWindowThatIsUp) {
  struct Case {
    bool registered;
    bool up;
    int shownAgain;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, false, 0}};
  saveSetting("Database", "BackupFolder", folder);
  makeCopyAt(catalogue, folder, QDateTime(QDate(2026, 3, 9), QTime(8, 0)));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.registered ? "registered" : "none") + (c.up ? ", up" : ""));
    tvdtest::damageLeafOf(catalogue, "Titles");
    ASSERT_FALSE(catalogueFileProblem(catalogue).isEmpty());
    FakeProgramWindow window;
    window.up = c.up;
    setProgramWindow(c.registered ? &window : nullptr);
    EXPECT_EQ(programWindowUp(), c.up);
    cnDatabase().open(catalogue);
    resetCatalogueDamage();
    noteCatalogueDamage("a bad page", catalogue, false);
    {
      tvdtest::ScriptedPrompts prompts;
      prompts.expect("The newest good backup copy is " + folder + "/TaVesk_2026_0309_0800AM.db", vbYes);
      prompts.expect("is in place.");
      EXPECT_TRUE(handleCatalogueDamage());
      EXPECT_EQ(prompts.remaining(), 0);
    }
    setProgramWindow(nullptr);
    EXPECT_EQ(window.shownAgain, c.shownAgain);
    EXPECT_EQ(catalogueFileProblem(catalogue), QString());
    EXPECT_EQ(cnDatabase().scalar("SELECT COUNT(*) FROM Titles").toInt(), 600);
    cnDatabase().close();
  }
  resetCatalogueDamage();
}
