// The titles export: the file's lines (CR LF, TAB fields, tempo form), the
// refusals, the cancel, and write failures that must never be announced as
// an export sent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>

#include "catalogue/mdlExport.h"
#include "catalogue/mdlTitleViews.h"
#include "platform/paths.h"
#include "support/scriptedprompts.h"
#include "viewsfixture.h"

using namespace tvd;
using tvdtest::ScriptedPrompts;

namespace {

const char* kAsk = "This utility will create a delimited text file";
const char* kEscape = "To cancel this routine, press <ESCAPE>.";
const char* kSent = "The selected titles were sent to:   ";

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ExportFormat, TempoForms) {
  struct Case {
    std::optional<double> bpm;
    const char* text;
  };
  const Case cases[] = {{95.5, "095.5"},  {120, "120.0"},  {128.25, "128.25"}, {0, "000.0"},
                        {7.05, "007.05"}, {1280.5, "1280.5"}, {99.999, "100.0"}, {std::nullopt, ""}};
  for (const Case& c : cases) EXPECT_EQ(formatExportBpm(c.bpm), QString(c.text)) << c.text;
}

TEST(ExportFormat, FieldsKeepTheirPlaces) {
  // A TAB, CR or LF inside a field would shift or split the line.
  EXPECT_EQ(titlesExportLine("A\tB", "Line1\r\nLine2", "", 120), QString("A B\tLine1  Line2\t\t120.0"));
  EXPECT_EQ(titlesExportLine("Abba", "Waterloo", "", std::nullopt), QString("Abba\tWaterloo\t\t"));
  EXPECT_EQ(titlesExportLine("Émile", "Chanson", "Remix", 95.5), QString("Émile\tChanson\tRemix\t095.5"));
}

class ExportTest : public tvdtest::ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    // Null fields and a TAB inside a field.
    db().exec("UPDATE Titles SET Version = NULL, Bpm = 95.5 WHERE ID = ?", {QVariant::fromValue<qlonglong>(tvdtest::kAbbaWaterloo)});
    db().exec("UPDATE Titles SET Song = 'Dancing\tQueen' WHERE ID = ?", {QVariant::fromValue<qlonglong>(tvdtest::kAbbaQueen)});
    subShowAllTitles();
  }
  static QString exportPath() { return titlesExportPath(); }
};

TEST_F(ExportTest, WritesTheListInItsOrderWithCrLfAndTabs) {
  // Only two titles in the list: the filter of the grid is what is exported.
  subOpenRSBindGrids(genreTitlesQuery("Pop"));
  ASSERT_EQ(pv().rsTitles->recordCount(), 2);
  ScriptedPrompts prompts;
  prompts.expect(kAsk, vbYes).expect(kEscape).expect(kSent + exportPath());
  subOutputToFile();
  EXPECT_EQ(prompts.remaining(), 0);
  const QByteArray expected =
      "Artist\tTitle\tVersion\tBpm\r\n"
      "\r\n"
      "50% Off\tSale\t\t128.25\r\n"
      "abba\tDancing Queen\tRemix\t100.5\r\n";
  EXPECT_EQ(readFile(exportPath()), expected);
  EXPECT_EQ(titles().Row(), 1);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(ExportTest, WholeCatalogueEveryLineHasFourFields) {
  ScriptedPrompts prompts;
  prompts.expect(kAsk, vbYes).expect(kEscape).expect(kSent);
  subOutputToFile();
  const QList<QByteArray> lines = readFile(exportPath()).split('\n');
  ASSERT_EQ(lines.size(), 2 + 11 + 1);  // header, empty line, 11 titles, nothing after the last CR LF
  for (int i = 0; i < lines.size() - 1; ++i) {
    EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    if (i >= 2) {
      EXPECT_EQ(lines[i].count('\t'), 3) << lines[i].constData();
    }
  }
  EXPECT_EQ(lines[2], QByteArray("50% Off\tSale\t\t128.25\r"));
  EXPECT_TRUE(lines.contains(QByteArray("Abba\tWaterloo\t\t095.5\r")));
}

TEST_F(ExportTest, RefusalsLeaveTheFileAlone) {
  QDir().mkpath(Paths::documentsDir());
  QFile f(exportPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("earlier export");
  f.close();
  {
    // AutoPlay running: no question, no file; it says why.
    ScriptedPrompts prompts;
    prompts.expect("The titles are not exported while AutoPlay runs: stop AutoPlay first.");
    pv().blnAutoPlayOn = true;
    subOutputToFile();
    pv().blnAutoPlayOn = false;
    EXPECT_EQ(prompts.seen().size(), 1);
  }
  {
    ScriptedPrompts prompts;
    prompts.expect(kAsk, vbNo);
    subOutputToFile();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  {
    // An empty list: nothing written, and said.
    ScriptedPrompts prompts;
    prompts.expect("There are no titles in the list to export!");
    subOpenRSBindGrids(TitleQuery::when("ID < 0", {}, "Artist"));
    subOutputToFile();
    EXPECT_EQ(prompts.seen().size(), 1);
  }
  EXPECT_EQ(readFile(exportPath()), QByteArray("earlier export"));
}

TEST_F(ExportTest, CancelKeepsTheHeaderAndStillCloses) {
  ScriptedPrompts prompts;
  prompts.expect(kAsk, vbYes).expect(kSent);
  // The user presses Esc while the notice is up: the loop stops before the first title.
  PromptHandler scripted = promptHandler();
  setPromptHandler([&](const PromptRequest& r) {
    if (r.text == kEscape) {
      pv().blnCancel = false;  // the export clears it after this notice ...
      QMetaObject::invokeMethod(
          qApp, [] { pv().blnCancel = true; }, Qt::QueuedConnection);  // ... and Esc comes with the next events
      return PromptAnswer{vbOK, QString()};
    }
    return scripted(r);
  });
  subOutputToFile();
  setPromptHandler(scripted);
  EXPECT_EQ(readFile(exportPath()), QByteArray("Artist\tTitle\tVersion\tBpm\r\n\r\n"));
  EXPECT_EQ(titles().Row(), 1);
  EXPECT_EQ(prompts.remaining(), 0);
  pv().blnCancel = false;
}

TEST_F(ExportTest, AFolderThatCannotHoldTheFileIsReported) {
  // The documents "folder" is a file: the export cannot be created.
  QDir(Paths::documentsDir()).removeRecursively();
  QFile f(Paths::documentsDir());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ScriptedPrompts prompts;
  prompts.expect(kAsk, vbYes).expect("is currently in use by another program!", vbOK);
  subOutputToFile();
  EXPECT_EQ(prompts.remaining(), 0);
  for (const QString& t : prompts.texts()) EXPECT_FALSE(t.startsWith(kSent));
}

TEST_F(ExportTest, AFullDiskStopsTheExportAndKeepsTheEarlierFile) {
  QDir().mkpath(Paths::documentsDir());
  QFile f(exportPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("earlier");
  f.close();
  // A file size limit makes writes fail past 100 bytes, as a full disk does.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ScriptedPrompts prompts;
  prompts.expect(kAsk, vbYes).expect(kEscape).expect("The export was stopped.", vbOK);
  subOutputToFile();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(prompts.remaining(), 0);
  for (const QString& t : prompts.texts()) EXPECT_FALSE(t.startsWith(kSent));
  EXPECT_EQ(readFile(exportPath()), QByteArray("earlier"));
  // No half-written file is left beside it.
  EXPECT_EQ(QDir(Paths::documentsDir()).entryList(QDir::Files), QStringList{"TarvoVeskTitles.txt"});
}

}  // namespace
