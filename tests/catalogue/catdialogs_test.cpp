// The catalogue's small dialogs: the database chooser, the SQL window, the
// titles-since-date view, the volume rewrite and the history dialog; and the
// command list items that open them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "catalogue/frmDBDir.h"
#include "catalogue/frmDELHistory.h"
#include "catalogue/frmDriveUpdate.h"
#include "catalogue/frmSQL.h"
#include "catalogue/mdlImportAudio.h"
#include "catalogue/frmSelectSongsByDate.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/volumes.h"
#include "ingestfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;
using tvdtest::ScriptedPrompts;

namespace {

// A key pressed on a widget; an ignored key goes on to its parents.
void pressKey(QWidget* w, int key) {
  // sendEvent() delivers the event before it returns and does not take ownership, so the event can
  // live on the stack and the caller can check the effect on the next line.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
}

// Fixture for the dialogs. A test starts with a fresh catalogue, a scratch folder and the main
// window on screen, and errors that reach the trap are collected in errors. TearDown does not look
// at that list, so a test that expects no errors has to check it itself.
class CatDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue = ingest::freshCatalogue();
    // The trap keeps the procedure and the description and drops the error number. It captures
    // this, so it must not outlive the fixture; TearDown takes it out again.
    setErrorTrap([this](const QString&, const QString& proc, int32_t, const QString& d) { errors << proc + ": " + d; });
    dir = tvdtest::scratchDir("catdialogs");
    frmMain::get().show();
  }
  void TearDown() override {
    // The dialogs outlive the test body, so one left open would carry its state into the next
    // test. The list names all five, whether or not the test opened them.
    for (auto unload : {frmDBDir::unload, frmSQL::unload, frmSelectSongsByDate::unload, frmDriveUpdate::unload,
                        frmDELHistory::unload})
      unload();
    // Deletions queued with deleteLater() wait for an event loop, and none runs here. Sending them
    // now destroys those objects while the main window and the catalogue connection still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frmMain::unload();
    cnDatabase().close();
    // Removed last, so that an error raised while the windows and the catalogue close still lands
    // in a living list.
    setErrorTrap(nullptr);
  }
  // Adds a title whose song is always 'Song'. Without a file name, add("A") stores /m/A.mp3; the
  // file itself is not created. Dates are given as "yyyy-MM-dd HH:mm:ss" text, the same form the
  // default produces.
  static void add(const QString& artist, const QString& insertedDate = QString(), const QString& file = QString()) {
    // An empty date is bound as a null QVariant, which COALESCE replaces with the present local
    // time. The values are bound in the order artist, file, date.
    cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, InsertedDate) VALUES (?, 'Song', ?, "
                      "COALESCE(?, strftime('%Y-%m-%d %H:%M:%S','now','localtime')))",
                      {artist, file.isEmpty() ? "/m/" + artist + ".mp3" : file,
                       insertedDate.isEmpty() ? QVariant() : QVariant(insertedDate)});
  }
  static QStringList shownArtists() {
    QStringList out;
    // Counting starts at row 1 because row 0 holds no title. A grid without titles therefore gives
    // an empty list.
    DataGrid* g = frmMain::get().grdTitles;
    for (int r = 1; r < g->Rows(); ++r) out << g->TextMatrix(r, kColArtist);
    return out;
  }
  QString catalogue, dir;
  QStringList errors;
};

// ---- database chooser ----

class ChooserTest : public CatDialogsTest {
 protected:
  // Sets up three candidates next to the working catalogue: a good catalogue, a database with the
  // wrong layout and a file that is no database at all. The good one and the working one hold
  // different artists, so the grid tells which of them is open.
  void SetUp() override {
    CatDialogsTest::SetUp();
    add("In Working Catalogue");
    other = dir + "/Other.db";
    createEmptyCatalogue(other);
    // A connection of its own fills the file, so cnDatabase() stays on the working catalogue. It
    // is closed again before the chooser comes to the file.
    Database o;
    o.open(other);
    o.exec("INSERT INTO Titles (Artist, Song, FileName) VALUES ('In Other Catalogue', 'S', '/m/o.mp3')");
    o.close();
    foreign = dir + "/Foreign.db";
    Database f;
    f.open(foreign, Database::Mode::Create);
    // The table has the right name but lacks columns such as Song and FileName, so looking for a
    // table called Titles would not be enough to turn this file down.
    f.execScript("CREATE TABLE Titles (ID INTEGER PRIMARY KEY, Artist TEXT)");
    f.close();
    ingest::writeAllText(dir + "/Garbage.db", QByteArray(3000, 'g'));
    // Stored up front so the tests can see whether a change of database rewrites the setting or
    // leaves it alone.
    saveSetting("Database", "MDB_Name", catalogue);
    subShowAllTitlesAndGenres();
  }
  // Puts the chooser on the test folder with one file selected.
  frmDBDir& choose(const QString& name) {
    frmDBDir& w = frmDBDir::get();
    w.setDirPath(dir);
    const QList<QListWidgetItem*> items = w.Files->findItems(name, Qt::MatchExactly);
    // EXPECT is used because gtest's ASSERT macros need a function returning void. It does not
    // stop the function, so the check below keeps first() away from an empty list.
    EXPECT_EQ(items.size(), 1) << name.toStdString();
    if (!items.isEmpty()) w.Files->setCurrentItem(items.first());
    return w;
  }
  QString other, foreign;
};

TEST_F(ChooserTest, StartsOnTheCatalogueInUseWithoutATrailingBlank) {
  frmDBDir& w = frmDBDir::get();
  EXPECT_EQ(w.windowTitle(), QString("Select Directory For Tarvo Vesk Database"));
  EXPECT_EQ(w.dirPath(), QDir::cleanPath(Paths::dataDir()));
  ASSERT_NE(w.Files->currentItem(), nullptr);
  EXPECT_EQ(w.Files->currentItem()->text(), QString("TaVesk.db"));
  // The whole text is compared, so a blank after the mount point would fail here.
  EXPECT_EQ(w.Drive->currentText(), volumeMountPoint(Paths::dataDir()));
  // Only catalogue files are listed.
  w.setDirPath(dir);
  QStringList files;
  for (int i = 0; i < w.Files->count(); ++i) files << w.Files->item(i)->text();
  EXPECT_EQ(files, (QStringList{"Foreign.db", "Garbage.db", "Other.db"}));
}

TEST_F(ChooserTest, FolderAndDriveLists) {
  frmDBDir& w = frmDBDir::get();
  // The subfolder gets exactly one catalogue, while the folder above holds three files; the count
  // of 1 further down shows that the file list follows the folder.
  QDir().mkpath(dir + "/Sub");
  createEmptyCatalogue(dir + "/Sub/Inner.db");
  w.setDirPath(dir);
  // Into a subfolder and back up with "..".
  w.Dir->setCurrentItem(w.Dir->findItems("Sub", Qt::MatchExactly).first());
  // The handler works on the current item, so the item has to be set before the call.
  w.Dir_DblClick();
  EXPECT_EQ(w.dirPath(), dir + "/Sub");
  EXPECT_EQ(w.Files->count(), 1);
  w.Dir->setCurrentItem(w.Dir->findItems("..", Qt::MatchExactly).first());
  w.Dir_DblClick();
  EXPECT_EQ(w.dirPath(), dir);
  // A volume that is not mounted: the message, and the folder list stays.
  {
    ScriptedPrompts prompts;
    prompts.expect("Drive not ready!", vbOK);
    w.Drive->addItem("/no/such/volume");
    // Changing the index is what makes the window try the volume, so the expected message has to
    // be scripted before this line. The new entry is the last one, which makes the index change
    // for certain.
    w.Drive->setCurrentIndex(w.Drive->count() - 1);
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(w.dirPath(), dir);
  }
  // The root volume: the folder list goes to its root.
  w.Drive->setCurrentIndex(w.Drive->findText("/"));
  EXPECT_EQ(w.dirPath(), QString("/"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(ChooserTest, AGoodCatalogueReplacesTheWorkingOne) {
  frmDBDir& w = choose("Other.db");
  w.show();
  // The question is asked inside cmdOK_Click(), so the script has to exist before the click.
  ScriptedPrompts prompts;
  prompts.expect("Change database to [ " + other + " ] ?", vbYes);
  w.cmdOK_Click();
  EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
  EXPECT_EQ(cnDatabase().path(), other);
  EXPECT_EQ(setting("Database", "MDB_Name"), other);
  EXPECT_EQ(shownArtists(), QStringList{"In Other Catalogue"});
  // After a successful change the window is only hidden and stays loaded, with its button enabled
  // for the next use. Esc, by contrast, unloads it.
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(frmDBDir::isLoaded());
  EXPECT_TRUE(w.cmdOK->isEnabled());
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(ChooserTest, BadFilesLeaveTheWorkingCatalogueOpen) {
  struct Case {
    const char* file;
    QString firstMessage;
  };
  const QString missing = dir + "/Missing.db";
  // A bad file brings two messages after the question: first the reason, which differs by case,
  // then the same closing line. \r is the line break inside the message texts.
  const Case cases[] = {{"Foreign.db", foreign + " is not a Tarvo Vesk Didu Version database!"},
                        {"Garbage.db", dir + "/Garbage.db is not a Tarvo Vesk Didu Version database!"},
                        {"Missing.db", "The file: \r\r" + missing + "\rcannot be located!"}};
  for (const Case& c : cases) {
    // choose() can only select a name that is in the list, so the file has to exist while the
    // folder is read. It is removed again before OK is clicked.
    if (QString(c.file) == "Missing.db") createEmptyCatalogue(missing);
    frmDBDir& w = choose(c.file);
    if (QString(c.file) == "Missing.db") QFile::remove(missing);  // gone after the list was read
    ScriptedPrompts prompts;
    prompts.expect("Change database to [ " + dir + "/" + c.file + " ] ?", vbYes)
        .expect(c.firstMessage, vbOK)
        .expect("Cannot open this database!", vbOK);
    w.cmdOK_Click();
    EXPECT_EQ(prompts.remaining(), 0) << c.file << ": " << prompts.texts().join("|").toStdString();
    // Connection and setting are checked together: if only one of them had moved, the next start
    // would open a different catalogue from the one in use now.
    EXPECT_EQ(cnDatabase().path(), catalogue) << c.file;
    EXPECT_EQ(setting("Database", "MDB_Name"), catalogue) << c.file;
    // The working connection still answers.
    EXPECT_EQ(cnDatabase().scalar("SELECT Artist FROM Titles").toString(), QString("In Working Catalogue"));
    // The list must be usable again after a refusal, so that another file can be picked.
    EXPECT_TRUE(w.Files->isEnabled());
  }
  // The foreign file was not changed into a catalogue.
  Database f;
  f.open(foreign);
  EXPECT_EQ(f.tableNames(), QStringList{"Titles"});
}

TEST_F(ChooserTest, NoSelectionOrNoChangesNothing) {
  frmDBDir& w = frmDBDir::get();
  w.setDirPath(dir);
  // In Qt the current item and the selection are separate states, so both are cleared to have
  // nothing chosen.
  w.Files->setCurrentItem(nullptr);
  w.Files->clearSelection();
  {
    ScriptedPrompts prompts;
    prompts.expect("No database was selected!  Database location was not changed", vbOK);
    w.cmdOK_Click();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  // This selects the file in the same window that w refers to, since the refused OK above left it
  // loaded.
  choose("Other.db");
  {
    ScriptedPrompts prompts;
    // The start of the message is enough for the script; the path that follows is not spelled out.
    prompts.expect("Change database to [ ", vbNo);
    w.cmdOK_Click();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_EQ(cnDatabase().path(), catalogue);
  // Esc unloads the window.
  pressKey(&w, Qt::Key_Escape);
  EXPECT_FALSE(frmDBDir::isLoaded());
}

// ---- SQL window ----

TEST_F(CatDialogsTest, SqlWindowTable) {
  // In a fresh catalogue the five titles get the IDs 1 to 5, which the statements below rely on.
  for (const char* a : {"A", "B", "C", "D", "E"}) add(a);
  frmSQL& w = frmSQL::get();
  EXPECT_EQ(w.windowTitle(), QString(" SQL Command Window"));
  // The cases run in order on one catalogue, so a row may depend on those before it: the first
  // sets Bpm to 99 on three titles and the third finds those 3; the last deletes ID 5 and leaves
  // 4. cleared tells whether the text box is emptied: a command that ran keeps its text, a refused
  // one loses it.
  struct Case {
    const char* sql;
    const char* message;   // nullptr: no message at all
    bool cleared;
    const char* check;     // a query on the catalogue and its expected answer
    const char* expected;
  };
  // The checks of refused commands would show one that ran after all. After ATTACH the connection
  // still lists one database, and after the line with two statements no title has Bpm 7, so not
  // even its first half was carried out.
  const Case cases[] = {
      {"UPDATE Titles SET Bpm = 99 WHERE ID <= 3", "3 record(s) where updated by this query.", false,
       "SELECT COUNT(*) FROM Titles WHERE Bpm = 99", "3"},
      {"SELECT * FROM Titles", "5 record(s) where found by this query.\r\rThis window shows no records: it runs "
       "statements that change data (UPDATE, INSERT, DELETE).", false, "SELECT COUNT(*) FROM Titles", "5"},
      {"select artist from titles where bpm = 99;", "3 record(s) where found by this query.", false,
       "SELECT COUNT(*) FROM Titles", "5"},
      {"SELECT * FROM Titles WHERE Artist = 'Nobody'", "0 record(s) where found by this query.", false,
       "SELECT COUNT(*) FROM Titles", "5"},
      {"UPDATE Titles SET Bpm = 1 WHERE ID = 4; -- only a note follows", "1 record(s) where updated by this query.",
       false, "SELECT Bpm FROM Titles WHERE ID = 4", "1"},
      {"DELETE FROM Titles WHERE ID = 999", "0 record(s) where updated by this query.", false,
       "SELECT COUNT(*) FROM Titles", "5"},
      {"SELEC * FROM Titles", "Invalid SQL command!", true, "SELECT COUNT(*) FROM Titles", "5"},
      {"UPDATE NoSuchTable SET x = 1", "Invalid SQL command!", true, "SELECT COUNT(*) FROM Titles", "5"},
      {"ATTACH DATABASE 'elsewhere.db' AS other", "This SQL command is not allowed here!", true,
       "SELECT COUNT(*) FROM pragma_database_list", "1"},
      {"DETACH DATABASE main", "This SQL command is not allowed here!", true, "SELECT COUNT(*) FROM Titles", "5"},
      {"SELECT load_extension('libnothing.so')", "This SQL command is not allowed here!", true,
       "SELECT COUNT(*) FROM Titles", "5"},
      {"BEGIN TRANSACTION", "This SQL command is not allowed here!", true, "SELECT COUNT(*) FROM Titles", "5"},
      {"UPDATE Titles SET Bpm = 7; DELETE FROM Titles", "Enter one SQL command at a time!", true,
       "SELECT COUNT(*) FROM Titles WHERE Bpm = 7", "0"},
      {"DELETE FROM Titles WHERE ID = 5", "1 record(s) where updated by this query.", false,
       "SELECT COUNT(*) FROM Titles", "4"},
  };
  for (const Case& c : cases) {
    w.txtSQL->setText(QString::fromUtf8(c.sql));
    ScriptedPrompts prompts;
    if (c.message) prompts.expect(c.message, vbOK);
    w.cmdSQL_Click();
    EXPECT_EQ(prompts.remaining(), 0) << c.sql;
    if (!c.message) {
      EXPECT_TRUE(prompts.seen().isEmpty()) << c.sql;
    }
    EXPECT_EQ(w.txtSQL->text().isEmpty(), c.cleared) << c.sql;
    // The answer is compared as text, so that counts and field values can share one column of the
    // table.
    EXPECT_EQ(cnDatabase().scalar(c.check).toString(), QString(c.expected)) << c.sql;
    EXPECT_TRUE(frmSQL::isLoaded()) << c.sql;
  }
  // The name in the ATTACH case is relative, so a database made by it would turn up in the working
  // directory.
  EXPECT_FALSE(QFileInfo::exists("elsewhere.db"));
  // The connection is still in autocommit: the program's own transactions work.
  { Transaction tx(cnDatabase()); tx.commit(); }
  // Enter runs the command; an empty command closes the window.
  w.txtSQL->setText("UPDATE Titles SET Bpm = 3 WHERE ID = 1");
  {
    ScriptedPrompts prompts;
    prompts.expect("1 record(s) where updated by this query.", vbOK);
    pressKey(w.txtSQL, Qt::Key_Return);
    EXPECT_EQ(prompts.remaining(), 0);
  }
  w.txtSQL->clear();
  w.cmdSQL_Click();
  EXPECT_FALSE(frmSQL::isLoaded());
}

// A valid SELECT typed and run by Enter, as a person does: the window says
// what it found, keeps the text and changes nothing; the PROCESS button
// then runs a change and says how many records it changed.
TEST_F(CatDialogsTest, SqlWindowSaysWhatASelectFound) {
  for (const char* a : {"A", "B", "C"}) add(a);
  frmSQL& w = frmSQL::get();
  w.show();
  // The keys arrive one at a time at the line edit, as typing does. Of the artists A, B and C, two
  // differ from 'B', hence the count of 2 below.
  QTest::keyClicks(w.txtSQL, "SELECT Artist, Song FROM Titles WHERE Artist <> 'B' ORDER BY Artist");
  {
    ScriptedPrompts prompts;
    prompts.expect("2 record(s) where found by this query.", vbOK);
    QTest::keyClick(w.txtSQL, Qt::Key_Return);
    EXPECT_EQ(prompts.remaining(), 0);
    ASSERT_EQ(prompts.seen().size(), 1);
    EXPECT_FALSE(prompts.texts().first().contains("Invalid"));
    EXPECT_EQ(prompts.seen().first().style, int(vbInformation));
  }
  EXPECT_FALSE(w.txtSQL->text().isEmpty());
  // The SELECT is still in the box after it ran, so without this the next command would be typed
  // onto its end.
  w.txtSQL->clear();
  QTest::keyClicks(w.txtSQL, "UPDATE Titles SET Bpm = 128 WHERE Artist = 'B'");
  {
    ScriptedPrompts prompts;
    prompts.expect("1 record(s) where updated by this query.", vbOK);
    QTest::mouseClick(w.cmdSQL, Qt::LeftButton);
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_EQ(cnDatabase().scalar("SELECT Bpm FROM Titles WHERE Artist = 'B'").toInt(), 128);
  // A count past the limit is said as such, without reading every row.
  const TypedSqlResult many =
      runTypedSql(cnDatabase(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n");
  // The statement begins with WITH and not with SELECT, yet it has to be recognised as one that
  // only reads.
  EXPECT_EQ(many.kind, TypedSqlResult::ReadOnly);
  // The recursion has no end, so the call returns only because counting stops one row past the
  // limit. A result of kRowsCounted + 1 thus means "more than kRowsCounted" and is not an exact
  // count.
  EXPECT_EQ(many.rows, kRowsCounted + 1);
}

TEST_F(CatDialogsTest, SqlWindowEscCloses) {
  frmSQL& w = frmSQL::get();
  w.show();
  pressKey(&w, Qt::Key_Escape);
  EXPECT_FALSE(frmSQL::isLoaded());
}

// ---- titles added since a date ----

TEST_F(CatDialogsTest, SinceDateMidnightBoundaryAndTheStoredDate) {
  // With the clock held at 17 March, the date offered on first use is 17 - 7 = 10 March, whatever
  // day the test runs on.
  ScopedVirtualClock clock(QDateTime(QDate(2026, 3, 17), QTime(15, 30)));
  add("Before Midnight", "2026-03-09 23:59:59");
  add("At Midnight", "2026-03-10 00:00:00");
  add("Later That Day", "2026-03-10 18:45:00");
  add("Next Week", "2026-03-17 09:00:00");
  {
    // First use: seven days before today.
    frmSelectSongsByDate& w = frmSelectSongsByDate::get();
    EXPECT_EQ(w.windowTitle(), QString(" Display Songs Added Since Selected Date"));
    EXPECT_EQ(w.dtpDate->date(), QDate(2026, 3, 10));
    // OK unloads the window, so w must not be used after the check below. For the same reason each
    // block fetches the window anew.
    w.cmdOK_Click();
    EXPECT_FALSE(frmSelectSongsByDate::isLoaded());
  }
  // The chosen day counts from its first second: 10 March 00:00:00 is in, 9 March 23:59:59 is out.
  EXPECT_EQ(shownArtists(), (QStringList{"At Midnight", "Later That Day", "Next Week"}));
  EXPECT_EQ(setting("Database", "LastPullDate"), QString("2026-03-10"));
  EXPECT_EQ(frmMain::get().lblDBTitle->text(), titleCountCaption(3, 0));
  {
    frmSelectSongsByDate& w = frmSelectSongsByDate::get();
    w.dtpDate->setDate(QDate(2026, 3, 9));
    w.cmdOK_Click();
  }
  // Moving the date back one day takes in "Before Midnight" as well, so all four titles show.
  EXPECT_EQ(shownArtists().size(), 4);
  {
    // The date chosen last comes back; a date after every title shows none.
    frmSelectSongsByDate& w = frmSelectSongsByDate::get();
    EXPECT_EQ(w.dtpDate->date(), QDate(2026, 3, 9));
    w.dtpDate->setDate(QDate(2026, 3, 18));
    w.cmdOK_Click();
  }
  EXPECT_TRUE(shownArtists().isEmpty());
  EXPECT_EQ(pv().TitleView.blnGenreView, kFalse);
}

// The parser needs neither catalogue nor window, so this is a plain TEST. A time after the date is
// dropped, and the form with slashes is read month first: 3/10/2026 is 10 March, not 3 October.
// Text that is no date gives an invalid QDate, which the caller has to test for.
TEST(LastPullDate, StoredForms) {
  EXPECT_EQ(parseLastPullDate("2026-03-10"), QDate(2026, 3, 10));
  EXPECT_EQ(parseLastPullDate("2026-03-10 14:22:00"), QDate(2026, 3, 10));
  EXPECT_EQ(parseLastPullDate("3/10/2026 2:22:00 PM"), QDate(2026, 3, 10));
  EXPECT_FALSE(parseLastPullDate("next tuesday").isValid());
  EXPECT_EQ(lastPullDateText(QDate(2026, 1, 2)), QString("2026-01-02"));
}

// ---- volume rewrite ----

class DriveUpdateTest : public CatDialogsTest {
 protected:
  void SetUp() override {
    CatDialogsTest::SetUp();
    // The first two titles are the ones a move of /media/old should change: one in a subfolder,
    // one directly on the volume.
    title("/media/old", "/media/old/Music/Rock/a.mp3", "/media/old/Music/Rock/");
    title("/media/old", "/media/old/b.mp3", "/media/old/");
    title("/media/other", "/media/other/Music/c.mp3", "/media/other/Music/");
    // /media/older begins with the same characters as /media/old. A comparison that ignored the
    // end of the folder name would move this title too.
    title("/media/older", "/media/older/d.mp3", "/media/older/");
    title("/media/old", "/elsewhere/e.mp3", "/elsewhere/");  // a path not on its volume is left alone
    // For the root volume the mount point is itself the slash that begins the path, so swapping
    // the prefix must neither lose nor double it.
    title("/", "/home/u/f.mp3", "/home/u/");
  }
  static void title(const QString& volume, const QString& file, const QString& folder) {
    // The columns are bound as file, folder, volume, while the function takes the volume first.
    cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, PathName, DriveLetter) VALUES ('A', 'S', ?, ?, ?)",
                      {file, folder, volume});
  }
  static QStringList rows() {
    QStringList out;
    // Sorting by ID gives the order of insertion, so the lists can be compared line by line with
    // SetUp.
    Statement s = cnDatabase().prepare("SELECT DriveLetter, FileName, PathName FROM Titles ORDER BY ID");
    while (s.next()) out << s.text(0) + "|" + s.text(1) + "|" + s.text(2);
    return out;
  }
};

TEST_F(DriveUpdateTest, OnlyTitlesOnTheOldVolumeMove) {
  // Each volume appears once and in sorted order, although three titles name /media/old.
  EXPECT_EQ(cataloguedVolumes(cnDatabase()), (QStringList{"/", "/media/old", "/media/older", "/media/other"}));
  // Three titles name /media/old but the result is 2: the one whose file lies under /elsewhere
  // does not count and keeps its old volume.
  EXPECT_EQ(rewriteVolumePrefix(cnDatabase(), "/media/old", "/media/new"), 2);
  EXPECT_EQ(rows(), (QStringList{"/media/new|/media/new/Music/Rock/a.mp3|/media/new/Music/Rock/",
                                 "/media/new|/media/new/b.mp3|/media/new/",
                                 "/media/other|/media/other/Music/c.mp3|/media/other/Music/",
                                 "/media/older|/media/older/d.mp3|/media/older/",
                                 "/media/old|/elsewhere/e.mp3|/elsewhere/",
                                 "/|/home/u/f.mp3|/home/u/"}));
  // From the root volume and back.
  EXPECT_EQ(rewriteVolumePrefix(cnDatabase(), "/", "/media/usb"), 1);
  // Every path starts with "/", yet only the title whose volume is "/" moves. Its path
  // /home/u/f.mp3 becomes /media/usb/home/u/f.mp3, and the way back restores it exactly.
  EXPECT_TRUE(rows().contains("/media/usb|/media/usb/home/u/f.mp3|/media/usb/home/u/"));
  EXPECT_EQ(rewriteVolumePrefix(cnDatabase(), "/media/usb", "/"), 1);
  EXPECT_TRUE(rows().contains("/|/home/u/f.mp3|/home/u/"));
  // Moving a volume onto itself counts as 0 changes, although one title lies there.
  EXPECT_EQ(rewriteVolumePrefix(cnDatabase(), "/media/other", "/media/other"), 0);
}

TEST_F(DriveUpdateTest, TheWindowAsksRewritesAndRemembersTheDrive) {
  frmDriveUpdate& w = frmDriveUpdate::get();
  EXPECT_EQ(w.windowTitle(), QString(" Update Drive Location For All Titles"));
  // findText() gives -1 for an entry that is not there, and the combo box would then have nothing
  // selected; the test stops here instead.
  ASSERT_GE(w.drvUpdate->findText("/"), 0);
  w.cboFrom->setCurrentIndex(w.cboFrom->findText("/media/other"));
  w.drvUpdate->setCurrentIndex(w.drvUpdate->findText("/"));
  ScriptedPrompts prompts;
  prompts.expect("This will update the location for all files on /media/other to Drive /\r\rDo you want to continue?",
                 vbYes)
      .expect("All Filenames have been updated to Drive /", vbOK);
  w.cmdUpdate_Click();
  EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
  EXPECT_EQ(prompts.seen().last().caption, QString("Tarvo Vesk Didu"));
  EXPECT_EQ(prompts.seen().last().style, int(vbOKOnly));
  // Moving to the root drops the whole mount point: /media/other/Music/c.mp3 becomes /Music/c.mp3,
  // with a single leading slash.
  EXPECT_TRUE(rows().contains("/|/Music/c.mp3|/Music/"));
  EXPECT_EQ(setting("System", "UpdateDrive"), QString("/"));
  EXPECT_FALSE(frmDriveUpdate::isLoaded());
  // After the rewrite the main window's title set still covers all six titles, not just the one
  // that moved.
  EXPECT_EQ(pv().rsTitles->recordCount(), 6);
  // The next opening starts on the drive chosen last.
  EXPECT_EQ(frmDriveUpdate::get().drvUpdate->currentText(), QString("/"));
}

// A move onto the volume the titles are already on, a volume no title's file
// lies on, and an empty catalogue each say so and change nothing.
TEST_F(DriveUpdateTest, NothingToChangeIsSaidAsSuch) {
  // This title puts /media/gone into the list of volumes, but its file is not there. The volume
  // can thus be chosen, while the rewrite finds nothing to move.
  title("/media/gone", "/elsewhere/g.mp3", "/elsewhere/");
  const QStringList before = rows();
  frmDriveUpdate& w = frmDriveUpdate::get();
  w.show();
  w.cboFrom->setCurrentIndex(w.cboFrom->findText("/"));
  w.drvUpdate->setCurrentIndex(w.drvUpdate->findText("/"));
  {
    ScriptedPrompts prompts;
    prompts.expect("The titles on / are already on Drive /: there is nothing to change.", vbOK);
    QTest::mouseClick(w.cmdUpdate, Qt::LeftButton);
    EXPECT_EQ(prompts.remaining(), 0);
    ASSERT_EQ(prompts.seen().size(), 1);  // no question, no "updated"
  }
  EXPECT_TRUE(frmDriveUpdate::isLoaded());  // another volume can be chosen
  w.cboFrom->setCurrentIndex(w.cboFrom->findText("/media/gone"));
  {
    ScriptedPrompts prompts;
    prompts.expect("This will update the location for all files on /media/gone to Drive /", vbYes)
        .expect("No title's file lies on /media/gone: nothing was changed.", vbOK);
    QTest::mouseClick(w.cmdUpdate, Qt::LeftButton);
    EXPECT_EQ(prompts.remaining(), 0);
    ASSERT_EQ(prompts.seen().size(), 2);
  }
  EXPECT_EQ(rows(), before);
  // The drive is remembered only after titles have moved; neither of the two attempts above did
  // that.
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "System", "UpdateDrive"));
  cnDatabase().exec("DELETE FROM Titles");
  // The window is unloaded so that the next get() builds a new one, which starts from the empty
  // catalogue.
  frmDriveUpdate::unload();
  frmDriveUpdate& empty = frmDriveUpdate::get();
  empty.show();
  {
    ScriptedPrompts prompts;
    prompts.expect("There are no titles on file: there is no drive location to change.", vbOK);
    QTest::mouseClick(empty.cmdUpdate, Qt::LeftButton);
    EXPECT_EQ(prompts.remaining(), 0);
  }
  // With no titles there is nothing else to choose, so the window closes, unlike after the message
  // about the same drive.
  EXPECT_FALSE(frmDriveUpdate::isLoaded());
}

TEST_F(DriveUpdateTest, NoChangesNothing) {
  const QStringList before = rows();
  frmDriveUpdate& w = frmDriveUpdate::get();
  ScriptedPrompts prompts;
  prompts.expect("This will update the location for all files on ", vbNo);
  w.cmdUpdate_Click();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(rows(), before);
  // Answering No closes the window too, and the drive picked in it is not stored.
  EXPECT_FALSE(frmDriveUpdate::isLoaded());
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "System", "UpdateDrive"));
}

// ---- history dialog ----

TEST_F(CatDialogsTest, HistoryDialogOffersToday) {
  // One minute before midnight, the date offered must still be the current day and not the next.
  ScopedVirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(23, 59)));
  frmDELHistory& w = frmDELHistory::get();
  EXPECT_EQ(w.windowTitle(), QString(" Delete Playlist History"));
  EXPECT_EQ(w.Label1->text(), QString("Delete Playlist History Prior To:"));
  EXPECT_EQ(w.dtpDate->date(), QDate(2026, 5, 4));
  EXPECT_EQ(w.cmdDelete->text(), QString("Delete History"));
}

// ---- command list ----

TEST_F(CatDialogsTest, CommandListOffersAndRunsTheCatalogueCommands) {
  add("Fresh Title");
  subFillMenuList();
  QListWidget* list = frmMain::get().lstMenu[0];
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  EXPECT_TRUE(items.contains("Export Titles To File"));
  EXPECT_TRUE(items.contains("Normalize Audio Files"));
  EXPECT_TRUE(items.contains("Show Songs Added Since"));
  // Selects an entry by its full text and calls the double-click handler directly. first() needs a
  // match, so the checks above come before the first use.
  auto run = [&](const QString& text) {
    list->setCurrentItem(list->findItems(text, Qt::MatchExactly).first());
    frmMain::get().lstMenu_DblClick(0);
  };
  // While a deck plays the since-date window does not open.
  pv().Player[0].Playing = kTrue;
  run("Show Songs Added Since");
  EXPECT_FALSE(frmSelectSongsByDate::isLoaded());
  // The player state is shared by the whole program, so it has to be reset or the next run of the
  // command would be refused as well.
  pv().Player[0].Playing = kFalse;
  // No title has a negative ID, so this empties the grid. The title seen at the end must then come
  // from the dialog.
  subOpenRSBindGrids(TitleQuery::when("ID < 0", {}, "Artist"));
  bool shown = false;
  // The dialog is modal, so run() does not return until it closes. The timer is queued beforehand
  // and fires inside the dialog's own event loop, where it notes the state and clicks OK. Queued
  // after run(), it would come too late and the test would hang.
  QTimer::singleShot(0, [&] {
    // isLoaded() is asked first because get() would create the window and so hide the fact that
    // the command had not opened it.
    shown = frmSelectSongsByDate::isLoaded() && frmSelectSongsByDate::get().isModal() &&
            frmSelectSongsByDate::get().isVisible();
    frmSelectSongsByDate::get().cmdOK_Click();
  });
  run("Show Songs Added Since");
  EXPECT_TRUE(shown);
  EXPECT_EQ(shownArtists(), QStringList{"Fresh Title"});
  {
    ScriptedPrompts prompts;
    // The question alone proves that the entry reaches its command; answering No keeps the export
    // from running. The normalizing command below is tested the same way.
    prompts.expect("This utility will create a delimited text file", vbNo);
    run("Export Titles To File");
    EXPECT_EQ(prompts.remaining(), 0);
  }
  {
    ScriptedPrompts prompts;
    prompts.expect("This utility will normalize the audio on all titles", vbNo);
    run("Normalize Audio Files");
    EXPECT_EQ(prompts.remaining(), 0);
  }
}

}  // namespace
