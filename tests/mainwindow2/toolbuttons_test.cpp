// The tool buttons (help, minimise, index 6, normaliser; exit's refusals),
// their hover colours and the genre tab's command buttons.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QFileInfo>
#include <QUrl>

#include "../catalogue/ingestfixture.h"
#include "catalogue/mdlTitleViews.h"
#include "mainwindow/frmMainTools.h"
#include "mw2fixture.h"
#include "platform/apperror.h"
#include "platform/paths.h"
#include "support/testenv.h"

namespace {

using namespace mw2;

// Clicks the main window's tool buttons and the genre tab's buttons and checks what follows:
// messages, opened documents, started programs, colours and database rows. The fixture takes over
// the program's ways out of the process, so opened documents land in openedDocs and end codes in
// endCodes, while PATH points at a folder the tests fill with scripts or links. Expected prompts
// are queued before the click that raises them. SetUp and TearDown bracket the base fixture's own,
// so the window and catalogue exist for as long as these handlers do.
class ToolButtonsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Returning true tells the caller that the document was shown; the help test swaps in an
    // opener that returns false.
    tvd::setDocumentOpener([this](const QUrl& url) {
      openedDocs << url.toLocalFile();
      return true;
    });
    tvd::setEndProcessHandler([this](int code) { endCodes << code; });
    // The old PATH has to be read before it is replaced, since TearDown puts it back for the rest
    // of the process. From here a lookup through PATH reaches only binDir; the scripts still start
    // because they name /bin/sh in full.
    savedPath = qgetenv("PATH");
    binDir = tvdtest::scratchDir("bin");
    qputenv("PATH", binDir.toLocal8Bit());
  }
  void TearDown() override {
    qputenv("PATH", savedPath);
    tvd::setDocumentOpener({});
    tvd::setEndProcessHandler({});
    tvd::clearEndRequest();
    // The guide is written outside binDir, at the program's own location, so it would outlast the
    // test and break the one that expects no guide. Removing a file that is not there does no
    // harm.
    QFile::remove(tvd::helpFile());
    MainWindowTest::TearDown();
  }
  // A property that was never set also reads as 0, the same number as black.
  qlonglong back(int i) { return main().cmdOpts[i]->property("BackColor").toLongLong(); }
  qlonglong fore(int i) { return main().cmdOpts[i]->property("ForeColor").toLongLong(); }
  void hover(int i) {
    QEvent e(QEvent::Enter);
    QCoreApplication::sendEvent(main().cmdOpts[i], &e);
  }
  void unhover(int i) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(main().cmdOpts[i], &e);
  }
  // A program on the test's PATH; a shell script unless it links a real one.
  void program(const QString& name, const QString& script) {
    // The file is closed before it is made executable, because Linux refuses to run a file that is
    // still open for writing. A failed ASSERT leaves only this helper, not the test that called
    // it.
    const QString p = binDir + "/" + name;
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script.toUtf8());
    f.close();
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void helpFileExists() {
    // The guide's folder may not exist yet, and opening a file does not create it. The text
    // reaches the disk when f is destroyed at the end.
    QDir().mkpath(QFileInfo(tvd::helpFile()).absolutePath());
    QFile f(tvd::helpFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("help");
  }

  QStringList openedDocs;
  QList<int> endCodes;
  QByteArray savedPath;
  QString binDir;
};

TEST_F(ToolButtonsTest, ButtonsAgainstFlags) {
  helpFileExists();
  program("mp3gain", "#!/bin/sh\nexit 0\n");
  program("easymp3gain", "#!/bin/sh\necho ran >> \"$HOME/gui-ran\"\n");
  const QString guiRan = tvdtest::homeRoot() + "/gui-ran";
  enum Flag { None, Busy, Utility, Playing, UtilityPlaying };
  struct Case {
    int index;
    Flag flag;
    const char* message;  // expected prompt, or nullptr
    bool acts;            // the action happened
    bool finishes;        // colours reset (the button did not end early)
  } cases[] = {
      {0, Busy, nullptr, false, false},
      // Exit ends a cue point run, then acts as without it.
      {0, UtilityPlaying, "You must stop all players before exiting Tarvo Vesk Didu!", false, false},
      {0, Playing, "You must stop all players before exiting Tarvo Vesk Didu!", false, false},
      {1, Busy, nullptr, false, false},
      {1, Utility, nullptr, true, true},
      {1, Playing, nullptr, true, true},
      {2, Busy, nullptr, false, false},
      {2, Utility, nullptr, false, false},
      {2, Playing, nullptr, true, true},
      {2, None, nullptr, true, true},
      {6, Busy, nullptr, false, false},
      {6, Utility, nullptr, false, true},
      {6, None, nullptr, false, true},
      {10, Busy, nullptr, false, false},
      {10, Utility, nullptr, false, false},
      {10, Playing, "You must stop all players before normalizing audio files!", false, false},
      {10, None, nullptr, true, true},
  };
  frmMain& m = main();
  for (const Case& c : cases) {
    // The flag prints as its number: exit during a cue point run with a deck playing is "button 0,
    // flag 4".
    const QString label = QString("button %1, flag %2").arg(c.index).arg(c.flag);
    // Traces of the row before are wiped first: a window left minimised by {1, Utility} would let
    // {1, Playing} pass without its click doing anything.
    m.setWindowState(Qt::WindowNoState);
    openedDocs.clear();
    QFile::remove(guiRan);
    // The hover moves the colours off their resting values, so finding them at rest later proves
    // that the click reset them.
    hover(c.index);
    PublicVariables& p = pv();
    p.blnBusy = c.flag == Busy;
    p.blnCuePointUtilityOn = c.flag == Utility || c.flag == UtilityPlaying;
    deck(0).Playing = c.flag == Playing || c.flag == UtilityPlaying ? kTrue : kFalse;
    if (c.message) prompts->expect(c.message);
    m.cmdOpts_Click(c.index);
    // This has to be read before the next statement clears the flag for every row.
    if (c.flag == UtilityPlaying) {
      EXPECT_FALSE(p.blnCuePointUtilityOn) << label.toStdString();
    }
    p.blnBusy = p.blnCuePointUtilityOn = false;
    deck(0).Playing = kFalse;
    // Buttons 0 and 6 have no check of their own here, so acted stays false for them; exit is
    // covered by endCodes and index 6 by its colours.
    bool acted = false;
    if (c.index == 1) acted = m.windowState() & Qt::WindowMinimized;
    if (c.index == 2) acted = openedDocs == QStringList({tvd::helpFile()});
    if (c.index == 10) acted = QFileInfo::exists(guiRan);
    EXPECT_EQ(acted, c.acts) << label.toStdString();
    EXPECT_EQ(back(c.index) == 0xC0 && fore(c.index) == 0xE0E0E0, c.finishes) << label.toStdString();
    EXPECT_EQ(prompts->remaining(), 0) << label.toStdString();
    EXPECT_TRUE(endCodes.isEmpty());
  }
  m.setWindowState(Qt::WindowNoState);
}

TEST_F(ToolButtonsTest, HelpSaysWhereTheGuideIsWhenItCannotShowIt) {
  // No guide installed: the message names where it belongs.
  prompts->expect("The user's guide is not installed.\rIt belongs at " + tvd::helpFile());
  main().cmdOpts_Click(2);
  EXPECT_TRUE(openedDocs.isEmpty());
  EXPECT_EQ(back(2), 0xC0);
  // A guide that no program can open: the message names the file.
  helpFileExists();
  tvd::setDocumentOpener([this](const QUrl& url) {
    // The attempt is still recorded, which shows that the file was offered before the message
    // came.
    openedDocs << url.toLocalFile();
    return false;
  });
  prompts->expect("No program could open the user's guide.\rOpen it in a web browser: " + tvd::helpFile());
  main().cmdOpts_Click(2);
  EXPECT_EQ(openedDocs, QStringList({tvd::helpFile()}));
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(ToolButtonsTest, NormaliserNeedsBothPrograms) {
  frmMain& m = main();
  // The button names what it looks for on this system.
  prompts->expect("Cannot find mp3gain, the loudness normalizer that this button and the command list's \"Normalize "
                  "Audio Files\" use: it is not installed.\r\rInstall the package \"mp3gain\", then try again.");
  QTest::mouseClick(m.cmdOpts[10], Qt::LeftButton);
  EXPECT_EQ(prompts->seen().last().style, tvd::vbCritical);
  // The real mp3gain, but no interface for it: the command list's command works.
  ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/mp3gain"), binDir + "/mp3gain"));
  prompts->expect("Cannot find easymp3gain, the normalizer's own window that this button opens: it is not "
                  "installed.\r\rmp3gain is installed: double-click \"Normalize Audio Files\" in the command list");
  QTest::mouseClick(m.cmdOpts[10], Qt::LeftButton);
  // One message for each of the two clicks so far.
  ASSERT_EQ(prompts->seen().size(), 2);
  // With its interface, the button waits until the interface ends.
  program("easymp3gain", "#!/bin/sh\nsleep 0.3\necho done > \"$HOME/gui-done\"\n");
  m.cmdOpts_Click(10);
  EXPECT_TRUE(QFileInfo::exists(tvdtest::homeRoot() + "/gui-done"));
  EXPECT_EQ(prompts->remaining(), 0);
}

// The button's message sends the user to the titles menu: the item it names
// is there and normalizes the highlighted titles' files, and marks them.
TEST_F(ToolButtonsTest, TheMenuItemTheNormaliserNamesNormalizesTheHighlightedTitles) {
  threeTitles();
  ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/mp3gain"), binDir + "/mp3gain"));
  frmMain& m = main();
  // Only the opening of the message is expected here; the rest is taken apart below.
  prompts->expect("Cannot find easymp3gain, the normalizer's own window that this button opens");
  QTest::mouseClick(m.cmdOpts[10], Qt::LeftButton);
  ASSERT_EQ(prompts->seen().size(), 1);
  const QString said = prompts->texts().first();
  const qsizetype at = said.indexOf("right-click selected titles and choose \"");
  ASSERT_GE(at, 0) << said.toStdString();
  // The search text ends in its only quote, so the first quote from its start opens the item's
  // name. That quote is at + 39, from is at + 40, and the 35-character name runs up to the closing
  // quote at + 75.
  const qsizetype from = said.indexOf('"', at) + 1;
  const QString item = said.mid(from, said.indexOf('"', from) - from);
  EXPECT_EQ(item, "Normalize Highlighted Audio File(s)");

  selectRows({1, 3});
  rightClick(m.grdTitles);
  // The base fixture's popup handler collects the menu, so its items can be read and triggered
  // here without a menu waiting for input.
  ASSERT_EQ(opened.size(), 1);
  QAction* action = nullptr;
  for (QAction* a : opened[0]->actions())
    if (a->text() == item) action = a;
  ASSERT_NE(action, nullptr) << "the menu has no item " << item.toStdString();
  EXPECT_TRUE(action->isVisible());
  EXPECT_TRUE(action->isEnabled());
  // Selected again so that the action gets rows 1 and 3 whatever the right click did to the
  // selection.
  selectRows({1, 3});
  prompts->expect("Normalize selected audio file(s)?", tvd::vbYes).expect("Mark these titles as Normalized?", tvd::vbYes);
  action->trigger();
  EXPECT_EQ(prompts->remaining(), 0) << prompts->texts().join("|").toStdString();
  // Asks the database rather than the grid, so the mark must have been stored. Row 2, never
  // selected, is the counter-check.
  auto normalized = [](int32_t id) {
    return tvd::cnDatabase().scalar("SELECT Normalized FROM Titles WHERE ID = ?", {id}).toInt() != 0;
  };
  EXPECT_TRUE(normalized(ids[0]));
  EXPECT_FALSE(normalized(ids[1]));
  EXPECT_TRUE(normalized(ids[2]));  // marked only where mp3gain processed the file
}

TEST_F(ToolButtonsTest, HoverColours) {
  hover(5);
  EXPECT_EQ(back(5), 0xFFFF);
  EXPECT_EQ(fore(5), 0);
  unhover(5);
  EXPECT_EQ(back(5), 0xC0);
  EXPECT_EQ(fore(5), 0xE0E0E0);
  // Any other button turns black and keeps its caption colour.
  for (int i : {0, 3, 9}) {
    // Starts each button from its resting colours, whatever happened to it before.
    unhover(i);
    hover(i);
    EXPECT_EQ(back(i), 0);
    EXPECT_EQ(fore(i), 0xE0E0E0);
    unhover(i);
    EXPECT_EQ(back(i), 0xC0);
  }
}

TEST_F(ToolButtonsTest, GenreButtons) {
  threeTitles();
  genres({"Disco"});
  frmMain& m = main();
  // findChild gives nullptr for an unknown name, so the buttons used below are asserted first.
  auto button = [&](int i) { return m.findChild<QPushButton*>(QString("cmdGenre_%1").arg(i)); };
  for (int i : {0, 1, 2, 3, 4, 7}) ASSERT_NE(button(i), nullptr) << i;
  EXPECT_EQ(button(3)->text(), "Add Title(s) To Waitlist");

  selectRows({1, 3});
  button(3)->click();
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Cher"}));
  // The first added title is the current row, and button 4 then removes just that one: Abba goes,
  // Cher stays.
  EXPECT_EQ(wl().Row(), 1);
  button(4)->click();
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher"}));

  selectRows({1, 2});
  prompts->expect("Add All Selected Titles To Genre [ Disco ] ?", tvd::vbYes);
  prompts->expect("All selected titles were added to genre [ DISCO ].");
  button(0)->click();
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM GenreLink WHERE GenreName = 'Disco'"), 2);
  prompts->expect("Delete All Selected Titles From Genre [ Disco ] ?", tvd::vbYes);
  prompts->expect("All selected titles were deleted from genre [ DISCO ].");
  // Rows 1 and 2 are not selected again, so a count of 0 also shows that the selection outlived
  // the adding.
  button(1)->click();
  EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM GenreLink WHERE GenreName = 'Disco'"), 0);

  subSelectTitlesByGenre("Disco");
  // Disco has just lost its links, so its list is empty; without this check the 3 records after
  // button 2 could simply be the list from before.
  ASSERT_EQ(pv().rsTitles->recordCount(), 0);
  button(2)->click();
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);

  deck(0).Playing = kTrue;
  prompts->expect("You must stop all players beforing importing new titles!");
  // The import is refused while a deck plays. The deck is stopped again before TearDown, and the
  // last check covers the prompts of the whole test.
  button(7)->click();
  deck(0).Playing = kFalse;
  EXPECT_EQ(prompts->remaining(), 0);
}

}  // namespace
