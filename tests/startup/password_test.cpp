// The system password: the scrambler, the login and change dialogs against a
// real catalogue, and the move from scrambled values to salted hashes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "mainwindow/frmMain.h"
#include "mainwindow/frmSysOpts.h"

#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/passwordhash.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/frmLogin.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPassword.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

namespace {
class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    resetPublicVariables();
    setErrorTrap([this](const QString&, const QString& proc, int32_t, const QString& d) { errors << proc + ": " + d; });
    const QString path = tvdtest::scratchDir("pw") + "/cat.db";
    createEmptyCatalogue(path);
    cnDatabase().open(path);
  }
  void TearDown() override {
    frmLogin::unload();
    frmChangePWD::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cnDatabase().close();
    setErrorTrap(nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  }
  static QString stored() { return cnDatabase().scalar("SELECT Password FROM Admin").toString(); }
  static bool login(const QString& text) {
    frmLogin& d = frmLogin::get();
    d.throttle->release();
    d.txtPassword->setText(text);
    d.cmdOK_Click();
    return frmLogin::loaded() == nullptr && d.blnLoginSucceeded;
  }
  QStringList errors;
};
}  // namespace

TEST(Scrambler, IsItsOwnInverseAndCyclesTheKey) {
  const QString key = "ab1";
  for (const QString& text : {QString("kestrelo"), QString(""), QString("Ünïcödé €uro"), QString("abcabcabc")}) {
    EXPECT_EQ(fncScrambleText(fncScrambleText(text, key), key), text);
    EXPECT_EQ(fncScrambleText(text, key).size(), text.size());
  }
  // A character equal to the key's at its place becomes code 0; the key restarts after its end.
  const QString s = fncScrambleText("ab1ab1", key);
  for (QChar c : s) EXPECT_EQ(c.unicode(), 0);
  EXPECT_EQ(fncScrambleText("A", "A").at(0).unicode(), 0);
  // Every 8-bit code survives a round trip, also those Windows-1252 leaves undefined.
  QByteArray codes;
  for (int c = 1; c < 256; ++c) codes += static_cast<char>(c);
  const QString all = fromCp1252(codes);
  EXPECT_EQ(fncScrambleText(fncScrambleText(all, "q7tarvo4kd"), "q7tarvo4kd"), all);
}

TEST_F(PasswordTest, AnEmptyAdminGetsTheDefaultAsAHashAndLogsIn) {
  cnDatabase().exec("DELETE FROM Admin");
  frmLogin::get();
  EXPECT_TRUE(isPasswordHash(stored()));
  EXPECT_FALSE(stored().contains("kestrelo"));
  EXPECT_TRUE(login("kestrelo"));
}

TEST_F(PasswordTest, WrongPasswordIsRefusedSelectedAndSlowsTheNextTry) {
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Invalid Password, try again!\r(Password is case sensative)");
  frmLogin& d = frmLogin::get();
  d.txtPassword->setText("KESTRELO");  // the stored password is case-sensitive
  d.cmdOK_Click();
  EXPECT_FALSE(d.blnLoginSucceeded);
  EXPECT_EQ(d.txtPassword->selectedText(), "KESTRELO");
  EXPECT_TRUE(d.throttle->locked());
  EXPECT_FALSE(d.cmdOK->isEnabled());
  EXPECT_EQ(d.throttle->lastDelayMs(), 1000);
  // While it waits, OK does nothing (no second message).
  d.cmdOK_Click();
  EXPECT_EQ(prompts.seen().size(), 1);
  d.throttle->release();
  prompts.expect("Invalid Password");
  d.cmdOK_Click();
  EXPECT_EQ(d.throttle->lastDelayMs(), 2000);
}

TEST_F(PasswordTest, TheLoginMasterPasswordCountsInAnyLetterCase) {
  EXPECT_TRUE(login("brestivan"));
  EXPECT_TRUE(login("BrEsTiVaN"));
}

TEST_F(PasswordTest, ALegacyScrambledPasswordLogsInOnceThenBecomesAHash) {
  frmLogin::get();
  frmLogin::unload();
  cnDatabase().exec("UPDATE Admin SET Password = ?", {fncScrambleText("oldsecret", scramblerKey())});
  EXPECT_FALSE(isPasswordHash(stored()));
  EXPECT_TRUE(login("oldsecret"));
  EXPECT_TRUE(isPasswordHash(stored()));
  EXPECT_TRUE(verifyPassword(stored(), "oldsecret"));
  EXPECT_TRUE(login("oldsecret"));
}

TEST_F(PasswordTest, BuiltInPasswordsAreSettings) {
  saveSetting("System", "LoginMasterPassword", hashPassword("OTHERMASTER"));
  EXPECT_TRUE(login("othermaster"));
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Invalid Password");
  EXPECT_FALSE(login("brestivan"));
}

TEST_F(PasswordTest, ChangeChecksInOrder) {
  frmChangePWD& d = frmChangePWD::get();
  tvdtest::ScriptedPrompts prompts;
  auto ok = [&](const QString& cur, const QString& n1, const QString& n2) {
    d.throttle->release();
    d.txtPassword->setText(cur);
    d.txtNewPWD1->setText(n1);
    d.txtNewPWD2->setText(n2);
    d.cmdOK_Click();
  };
  // A wrong current password is reported before the empty new ones.
  prompts.expect("Invalid Current Password, try again!");
  ok("wrong", "", "");
  EXPECT_EQ(d.txtPassword->selectedText(), "wrong");
  prompts.expect("New Password is empty or does not match Retyped Password");
  ok("kestrelo", "", "abcd");
  prompts.expect("New Password does not match Retyped Password");
  ok("kestrelo", "abcd", "abce");
  EXPECT_TRUE(d.txtNewPWD1->text().isEmpty());
  EXPECT_TRUE(d.txtNewPWD2->text().isEmpty());
  EXPECT_EQ(d.txtPassword->text(), "kestrelo");  // never emptied
  prompts.expect("New Password must be at least 4 characters");
  ok("kestrelo", "abc", "abc");
  EXPECT_TRUE(verifyPassword(stored(), "kestrelo"));
  // The change master password counts only in its exact case.
  prompts.expect("Invalid Current Password");
  ok("2047MANDOLIN", "abcd", "abcd");
  prompts.expect("System Password has been successfully changed!");
  ok("2047mandolin", "abcd", "abcd");
  EXPECT_TRUE(d.blnLoginSucceeded);
  EXPECT_EQ(frmChangePWD::loaded(), nullptr);
  EXPECT_TRUE(verifyPassword(stored(), "abcd"));
  EXPECT_FALSE(verifyPassword(stored(), "kestrelo"));
}

TEST_F(PasswordTest, CancelHidesAndKeepsTheTexts) {
  frmLogin& d = frmLogin::get();
  d.txtPassword->setText("half");
  d.cmdCancel_Click();
  EXPECT_FALSE(d.blnLoginSucceeded);
  EXPECT_EQ(frmLogin::loaded(), &d);
  EXPECT_EQ(frmLogin::get().txtPassword->text(), "half");
}

TEST_F(PasswordTest, SupervisorSecurityAsksThePasswordBeforeTheOptions) {
  saveSetting("System", "UseSupervisorMode", "1");
  frmMain& m = frmMain::get();
  // Cancelled: the options dialog does not open.
  QTimer::singleShot(0, [] {
    if (frmLogin* d = frmLogin::loaded()) d->cmdCancel_Click();
  });
  m.cmdOpts_Click(3);
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "System", "BufferSize"));
  // The right password: the dialog opens (and saves when it closes).
  // Closes the options dialog as soon as it is open.
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&closer] {
    if (frmSysOpts* o = frmSysOpts::loaded(); o && o->isVisible()) {
      closer.stop();
      o->mnuExit_Click(0);
    }
  });
  QTimer::singleShot(0, [&closer] {
    frmLogin* d = frmLogin::loaded();
    ASSERT_NE(d, nullptr);
    d->txtPassword->setText("kestrelo");
    closer.start();
    d->cmdOK_Click();
  });
  m.cmdOpts_Click(3);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(setting("System", "BufferSize"), "8192");
  frmMain::unload();
}
