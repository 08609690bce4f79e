// The error trap: its log record, the corrupt-audio roads and the question.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

// The tests call reportError against a fresh home and check what it leaves behind: the questions
// asked, the text of the log file, the end request and the running flag. The end handler only
// stores the code, so a test in which the program ends keeps running and can look at the result.
class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    resetPublicVariables();
    clearEndRequest();
    setEndProcessHandler([this](int code) { endCode = code; });
    installErrorTrap();
  }
  void TearDown() override {
    cnDatabase().close();
    // The handler captures this fixture, so it is taken out before the fixture is destroyed.
    setEndProcessHandler(nullptr);
    clearEndRequest();
  }
  static QString log() {
    QFile f(Paths::errorLog());
    // A log that cannot be opened reads as empty text, so a missing record fails the comparison in
    // the test.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
  }
  int endCode = -99;
};

TEST_F(ErrorTrapTest, OverflowIsOnlyLoggedInSixLines) {
  // The record starts with the time, so the clock is fixed to let the whole text be compared
  // exactly.
  ScopedVirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(13, 2, 3)));
  tvdtest::ScriptedPrompts prompts;
  reportError("mdlProcedures", "Sub Main()", 6, "Overflow");
  EXPECT_TRUE(prompts.seen().isEmpty());
  EXPECT_EQ(log(),
            "*** Error Encountered 2026-05-04 13:02:03 ***\r\n"
            "Error:        6\r\n"
            "Description:  Overflow\r\n"
            "Procedure:    Sub Main()\r\n"
            "Module:       mdlProcedures\r\n"
            "\r\n");
}

TEST_F(ErrorTrapTest, QuestionYesGoesOnAndNoEndsTheProgram) {
  // Starting from "1" tells the two answers apart: Yes leaves the flag as it is, No sets it to
  // "0".
  saveSetting("System", "IsRunning", "1");
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Do you want to attempt to continue?", vbYes);
    reportError("frmMain", "cmdOpts_Click", 91, "Object variable not set");
    ASSERT_EQ(prompts.seen().size(), 1);
    const PromptRequest& q = prompts.seen().first();
    EXPECT_EQ(q.text,
              "Error: Object variable not set\r\n\r\nModule: frmMain\r\nProcedure: cmdOpts_Click\r\nError Number:  91"
              "\r\n\r\nDo you want to attempt to continue?\r\n\r\n(Always try YES first, if the problem persists, then "
              "select NO)");
    EXPECT_EQ(q.caption, "Unexpected Error!  Tarvo Vesk Didu Version Version:  1.04.208");
    EXPECT_EQ(q.style, vbYesNo | vbCritical);
    EXPECT_FALSE(endRequested());
    EXPECT_EQ(setting("System", "IsRunning"), "1");
  }
  {
    tvdtest::ScriptedPrompts prompts;
    // The sign takes the place of a space in the question: 91 is shown after two spaces,
    // -2147217900 after one. The log pads both alike.
    prompts.expect("Error Number: -2147217900", vbNo);
    reportError("mdlDatabase", "OpenDatabase", -2147217900, "Syntax error");
    EXPECT_TRUE(endRequested());
    EXPECT_EQ(setting("System", "IsRunning"), "0");
  }
  EXPECT_TRUE(log().contains("Error:        -2147217900\r\n"));
  EXPECT_TRUE(log().contains("Error:        91\r\n"));
}

TEST_F(ErrorTrapTest, CorruptAudioMessageUnlessAutoPlayOrUtilityRuns) {
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("This audio file appears to be corrupt and cannot be played!");
    reportError("mdlProcedures", "subLoadSong", err::kCorruptAudio, "Catastrophic failure");
  }
  // With this flag set the same error asks nothing, yet it is still logged, hence two records at
  // the end.
  pv().blnAutoPlayOn = true;
  {
    tvdtest::ScriptedPrompts prompts;
    reportError("mdlProcedures", "subLoadSong", err::kCorruptAudio, "Catastrophic failure");
    EXPECT_TRUE(prompts.seen().isEmpty());
  }
  EXPECT_EQ(log().count("*** Error Encountered"), 2);
}

TEST_F(ErrorTrapTest, ASecondQuestionIsNotStackedOnAnOpenOne) {
  int questions = 0;
  tvd::PromptHandler previous = promptHandler();
  // A handler of its own is needed here, because the second error must be raised while the first
  // question is still unanswered.
  setPromptHandler([&](const PromptRequest&) {
    ++questions;
    // The check for the first question stops endless recursion: if questions did stack, the count
    // would reach 2 and the test would fail.
    if (questions == 1) reportError("frmMain", "tmrClock_Timer", 5, "Invalid procedure call");  // a timer fails meanwhile
    return PromptAnswer{vbYes, QString()};
  });
  reportError("frmMain", "cmdOpts_Click", 91, "Object variable not set");
  // The handler refers to the local counter, so the previous one is put back before the test
  // returns.
  setPromptHandler(previous);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(log().count("*** Error Encountered"), 2);  // both are in the log
}
