// Title editing tools: the artist name turned round (stored by ID, written
// to the file's tag), all day parts toggled, music folders and folder paths.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "catalogue/mdlTitleTools.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "ingestfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/paths.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;
using tvdtest::ScriptedPrompts;

namespace {

// Checks a plain name-turning function without any set-up, then drives the grid and folder tools
// through a fixture that gives each test a fresh catalogue, a scratch folder and a shown main
// window. The grid tests insert rows, open a view, select a row and run the tool, then read the
// result back from the database and the grid. The folder tests queue the expected prompts with
// their answers before the call and look at the disk afterwards.
TEST(ReverseArtist, Names) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: left unchanged
  };
  // The split is at the first run of blanks: "Abc Def Ghi" gives "Def Ghi, Abc", and the double
  // blank in "Abc  Def" leaves no extra blank behind. A blank at either end of a single word does
  // not count as a split.
  const Case cases[] = {{"Abc Def", "Def, Abc"},   {"Abc Def Ghi", "Def Ghi, Abc"}, {"Abc  Def", "Def, Abc"},
                        {"Def, Abc", nullptr},     {"Madonna", nullptr},             {"", nullptr},
                        {"Abc ", nullptr},         {" Abc", nullptr},                {"Émile Zola", "Zola, Émile"}};
  for (const Case& c : cases) {
    const std::optional<QString> r = reversedArtistName(QString::fromUtf8(c.in));
    if (c.out)
      EXPECT_EQ(r.value_or("<none>"), QString::fromUtf8(c.out)) << c.in;
    else
      EXPECT_FALSE(r.has_value()) << c.in;
  }
}

class TitleToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ingest::freshCatalogue();
    // Trapped errors are collected as "procedure: description", so a test can assert that the list
    // is empty and print what arrived.
    setErrorTrap([this](const QString&, const QString& proc, int32_t, const QString& d) { errors << proc + ": " + d; });
    dir = tvdtest::scratchDir("titletools");
    frmMain::get().show();
  }
  void TearDown() override {
    frmMain::unload();
    cnDatabase().close();
    // The trap captures this fixture, so it must be removed before the fixture is destroyed.
    // Coming last, it still covers the unloading and closing above.
    setErrorTrap(nullptr);
  }
  // The column name is pasted into the statement because SQL cannot bind identifiers, so pass only
  // literal column names.
  static QVariant col(int64_t id, const QString& name) {
    return cnDatabase().scalar("SELECT " + name + " FROM Titles WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
  }
  QString dir;
  QStringList errors;
};

TEST_F(TitleToolsTest, ReversedArtistIsStoredByIdAndWrittenToTheTag) {
  const QString path = ingest::mp3At(dir + "/song.mp3");
  // This title takes ID 1 but sorts after "Abc Def", so grid row 1 and ID 1 are different titles.
  // A write that mistook the row for an ID would change Zed Zulu.
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('Zed Zulu', 'Last', '/m/z.mp3')");
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, CueStart, CueEnd) VALUES ('Abc Def', 'First', ?, 100, 200)",
                    {path});
  const int64_t id = cnDatabase().lastInsertId();
  subShowAllTitles();
  DataGrid* g = frmMain::get().grdTitles;
  g->setRow(1);
  ASSERT_EQ(g->TextMatrix(1, kColArtist), QString("Abc Def"));
  subReverseArtistName();
  EXPECT_EQ(col(id, "Artist").toString(), QString("Def, Abc"));
  EXPECT_EQ(col(1, "Artist").toString(), QString("Zed Zulu"));
  EXPECT_EQ(g->TextMatrix(1, kColArtist), QString("Def, Abc"));
  TagEditor e;
  // Read back from the file itself, which shows that the new name reached the tag and not just the
  // catalogue.
  e.readV1Tag(path);
  EXPECT_EQ(e.artist(), QString("Def, Abc"));
  // A second run finds the comma and changes nothing.
  subReverseArtistName();
  EXPECT_EQ(col(id, "Artist").toString(), QString("Def, Abc"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(TitleToolsTest, DayPartsToggleTogether) {
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, Dp01) VALUES ('A', 'S', '/m/a.mp3', 1)");
  const int64_t id = cnDatabase().lastInsertId();
  subShowAllTitles();
  frmMain::get().grdTitles->setRow(1);
  auto dps = [&] {
    // In SQL, joining with a NULL gives NULL, so a flag left unset would fail the comparison as
    // well.
    return cnDatabase().scalar("SELECT Dp01 || Dp02 || Dp03 || Dp04 || Dp05 FROM Titles WHERE ID = ?",
                               {QVariant::fromValue<qlonglong>(id)}).toString();
  };
  subToggleAllDayParts();
  EXPECT_EQ(dps(), QString("00000"));
  subToggleAllDayParts();
  EXPECT_EQ(dps(), QString("11111"));
  EXPECT_EQ(frmMain::get().grdTitles->TextMatrix(1, kColDp01 + 4), QString("True"));
  subToggleAllDayParts();
  EXPECT_EQ(dps(), QString("00000"));
  // An empty grid: nothing.
  subOpenRSBindGrids(TitleQuery::when("ID < 0", {}, "Artist"));
  // The flags stand at 00000, so a toggle that still reached the title would turn them to 11111.
  subToggleAllDayParts();
  EXPECT_EQ(dps(), QString("00000"));
}

TEST_F(TitleToolsTest, MusicFolderNames) {
  const QString base = Paths::musicDir();
  QDir().mkpath(base + "/Existing");
  struct Case {
    const char* name;
    bool created;
  };
  const Case cases[] = {{"New Folder", true}, {"Rock & Roll (70's)", true}, {".hidden", true},
                        {"a/b", false},       {"../escape", false},          {"..", false},
                        {".", false},         {"/abs", false}};
  // The parent folder is listed too, because "../escape" would appear there and not in the music
  // folder.
  auto listing = [&] {
    return QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) +
           QDir(base + "/..").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  for (const Case& c : cases) {
    const QStringList before = listing();
    const QString name = QString::fromUtf8(c.name);
    const QString folder = Paths::join(base, name);
    ScriptedPrompts prompts;
    prompts.expect("Enter name of folder to create:", vbOK, name);
    if (c.created) {
      prompts.expect("Create folder " + folder + "?", vbYes).expect(folder + " has been created!", vbOK);
    } else {
      // A refused name gets no "Create folder" question. The tool asks for a name again, and the
      // empty answer ends it.
      prompts.expect("Invalid directory name!", vbOK).expect("Enter name of folder to create:", vbOK, QString());
    }
    subCreateFolder();
    EXPECT_EQ(prompts.remaining(), 0) << c.name;
    if (c.created) {
      EXPECT_TRUE(QFileInfo(folder).isDir()) << c.name;
    } else {
      EXPECT_EQ(listing(), before) << c.name;
    }
    EXPECT_EQ(prompts.seen().first().caption, QString("Create A Music Storage Folder"));
  }
  EXPECT_FALSE(QFileInfo(QFileInfo(base).absolutePath() + "/escape").exists());
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(TitleToolsTest, MusicFolderExistsNoAndCancel) {
  const QString base = Paths::musicDir();
  QDir().mkpath(base + "/Existing");
  ScriptedPrompts prompts;
  prompts.expect("Enter name of folder to create:", vbOK, "Existing")
      .expect(base + "/Existing already exists!", vbOK)
      .expect("Enter name of folder to create:", vbOK, "Later")
      .expect("Create folder " + base + "/Later?", vbNo)
      .expect("Enter name of folder to create:", vbOK, QString());
  subCreateFolder();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_FALSE(QFileInfo::exists(base + "/Later"));
  // Prompt 2 is the second request for a name: the refused "Existing" is not offered again as its
  // default.
  EXPECT_EQ(prompts.seen()[2].defaultText, QString());
}

TEST_F(TitleToolsTest, MissingMusicFolderIsAnInvalidName) {
  QDir(Paths::musicDir()).removeRecursively();
  ScriptedPrompts prompts;
  // Here the refusal comes only after the Yes, when creating the folder fails. The missing music
  // folder is not created along the way.
  prompts.expect("Enter name of folder to create:", vbOK, "New")
      .expect("Create folder ", vbYes)
      .expect("Invalid directory name!", vbOK)
      .expect("Enter name of folder to create:", vbOK, QString());
  subCreateFolder();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_FALSE(QFileInfo::exists(Paths::musicDir()));
}

TEST_F(TitleToolsTest, FolderPaths) {
  // Two levels below an existing folder, without a trailing "/".
  QString p = dir + "/one/two";
  QDir().mkpath(dir + "/one");
  // The path is changed in place: the caller's string gains the closing "/".
  subCreateFolderPath(p);
  EXPECT_EQ(p, dir + "/one/two/");
  EXPECT_TRUE(QFileInfo(dir + "/one/two").isDir());
  // Several missing levels; an existing path changes nothing.
  QString deep = dir + "/a/b/c/";
  subCreateFolderPath(deep);
  EXPECT_TRUE(QFileInfo(dir + "/a/b/c").isDir());
  QString again = dir + "/a/b/c";
  subCreateFolderPath(again);
  EXPECT_EQ(again, dir + "/a/b/c/");
  // A level that cannot be made (a file stands in its way) raises "path not found".
  ingest::writeAllText(dir + "/file", "x");
  QString blocked = dir + "/file/sub";
  try {
    subCreateFolderPath(blocked);
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.number(), err::kPathNotFound);
  }
}

}  // namespace
