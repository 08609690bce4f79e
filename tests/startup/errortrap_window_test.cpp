// The error trap with the main window built: the cue point analyser's
// corrupt title is marked through the window's registration.
#include <gtest/gtest.h>

#include <QTimer>

#include "catalogue/titlerowsview.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

// Checks that a corrupt-audio error reported from the cue point timer is handled without a prompt.
// The fixture installs the error trap over a fresh home and cleared globals. The test then builds
// the main window, calls reportError directly, and reads the result from the timer and the Titles
// table.
class ErrorTrapWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    resetPublicVariables();
    clearEndRequest();
    setEndProcessHandler([this](int code) { endCode = code; });
    installErrorTrap();
  }
  void TearDown() override {
    frmMain::unload();
    cnDatabase().close();
    // The handler captures this fixture, so it must be removed before the fixture is destroyed.
    setEndProcessHandler(nullptr);
    clearEndRequest();
  }
  int endCode = -99;
};

TEST_F(ErrorTrapWindowTest, CorruptAudioDuringCuePointScanMarksTheTitle) {
  const QString path = tvdtest::scratchDir("trap") + "/cat.db";
  createEmptyCatalogue(path);
  cnDatabase().open(path);
  cnDatabase().exec("INSERT INTO Titles (Artist, Song) VALUES ('Prince', 'Song')");
  cnDatabase().exec("INSERT INTO Titles (Artist, Song) VALUES ('Other', 'Song')");
  // Positions count from zero: position 1 in the key list {2, 1} is the title with ID 1, Prince,
  // so ID 2 must stay untouched.
  auto view = std::make_shared<TitleRowsView>("SELECT * FROM Titles", QVector<int64_t>{2, 1});
  view->setAbsolutePosition(1);
  pv().rsTitles = pv().rsTitlesWork = view;
  frmMain& m = frmMain::get();
  tvdtest::ScriptedPrompts prompts;
  // The second round reports the same title again; the artist must still read "**Prince", with the
  // marker not added twice.
  for (int round = 1; round <= 2; ++round) {
    m.tmrCuePoint->start();
    reportError("mdlProcedures", "tmrCuePoint_Timer", err::kCorruptAudio, "Catastrophic failure");
    EXPECT_FALSE(m.tmrCuePoint->isActive());
  }
  EXPECT_TRUE(prompts.seen().isEmpty());
  Statement s = cnDatabase().prepare("SELECT Artist, CorruptFlag, CorruptNote FROM Titles WHERE ID = 1");
  ASSERT_TRUE(s.next());
  EXPECT_EQ(s.text(0), "**Prince");
  EXPECT_EQ(s.integer(1), 1);
  EXPECT_EQ(s.text(2), "Audio File Corrupt!");
  EXPECT_EQ(cnDatabase().scalar("SELECT Artist FROM Titles WHERE ID = 2").toString(), "Other");
}
