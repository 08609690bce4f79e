// The system password: the scrambler, the login and change dialogs against a
// real catalogue, and the move from scrambled values to salted hashes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "mainwindow/frmMain.h"
#include "mainwindow/frmSysOpts.h"

#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/passwordhash.h"
#include "platform/paths.h"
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
    if (frmSysOpts::loaded()) frmSysOpts::unload();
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

// Typed as a person types it: into the box, then a click on OK.
static bool loginByHand(const QString& text) {
  frmLogin& d = frmLogin::get();
  d.throttle->release();
  d.txtPassword->clear();
  QTest::keyClicks(d.txtPassword, text);
  QTest::mouseClick(d.cmdOK, Qt::LeftButton);
  return frmLogin::loaded() == nullptr && d.blnLoginSucceeded;
}

static QString settingsText() {
  QFile f(settingsFile(kAppTarvoVesk));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// No installation shares a master password: the words older versions
// accepted everywhere open nothing on a fresh settings file.
TEST_F(PasswordTest, TheOldBuiltInMasterWordsOpenNothingOnAFreshSettingsFile) {
  const QStringList words = {"BRESTIVAN", "brestivan", "BrEsTiVaN", "2047mandolin"};
  {
    tvdtest::ScriptedPrompts prompts;
    for (const QString& w : words) {
      prompts.expect("Invalid Password, try again!");
      EXPECT_FALSE(loginByHand(w)) << w.toStdString();
    }
    EXPECT_EQ(prompts.seen().size(), words.size());
  }
  frmChangePWD& c = frmChangePWD::get();
  for (const QString& w : words) {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Invalid Current Password, try again!");
    c.throttle->release();
    c.txtPassword->clear();
    QTest::keyClicks(c.txtPassword, w);
    QTest::keyClicks(c.txtNewPWD1, "taken1");
    QTest::keyClicks(c.txtNewPWD2, "taken1");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    EXPECT_EQ(prompts.seen().size(), 1);
    c.txtNewPWD1->clear();
    c.txtNewPWD2->clear();
  }
  EXPECT_TRUE(verifyPassword(stored(), "kestrelo"));
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "System", "LoginMasterPassword"));
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "System", "ChangeMasterPassword"));
  // Only the system password opens the login.
  EXPECT_TRUE(loginByHand("kestrelo"));
}

// A site sets its own master passwords in the settings file; they work, and
// the clear text is replaced by its hash at the first read, with a log line.
TEST_F(PasswordTest, ASiteSetMasterPasswordWorksAndIsKeptAsAHash) {
  saveSetting("System", "LoginMasterPassword", "Night0wl");
  saveSetting("System", "ChangeMasterPassword", "Sesame-42");
  secureMasterPasswords();
  const QString text = settingsText();
  EXPECT_FALSE(text.contains("Night0wl")) << text.toStdString();
  EXPECT_FALSE(text.contains("Sesame-42"));
  EXPECT_TRUE(isPasswordHash(setting("System", "LoginMasterPassword")));
  EXPECT_TRUE(isPasswordHash(setting("System", "ChangeMasterPassword")));
  QFile log(Paths::errorLog());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString logged = QString::fromUtf8(log.readAll());
  EXPECT_EQ(logged.count("held a password in clear text"), 2) << logged.toStdString();
  EXPECT_FALSE(logged.contains("Night0wl"));

  // The login master counts in any letter case.
  EXPECT_TRUE(loginByHand("night0wl"));
  EXPECT_TRUE(loginByHand("NIGHT0WL"));
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Invalid Password");
    EXPECT_FALSE(loginByHand("Night0w"));
  }
  // The change master only as set; it replaces the system password.
  frmChangePWD& c = frmChangePWD::get();
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Invalid Current Password");
  prompts.expect("System Password has been successfully changed!");
  for (const QString& current : {QString("SESAME-42"), QString("Sesame-42")}) {
    c.throttle->release();
    c.txtPassword->setText(current);
    c.txtNewPWD1->setText("venue99");
    c.txtNewPWD2->setText("venue99");
    c.cmdOK_Click();
  }
  EXPECT_TRUE(verifyPassword(stored(), "venue99"));
  // A clear value read once more is not hashed twice.
  const QString hash = setting("System", "LoginMasterPassword");
  secureMasterPasswords();
  EXPECT_EQ(setting("System", "LoginMasterPassword"), hash);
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

TEST_F(PasswordTest, AMasterPasswordSetAsAHashIsTakenAsItIs) {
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
  // A change master password set by the site counts only in its exact case.
  saveSetting("System", "ChangeMasterPassword", hashPassword("Site-Key7"));
  prompts.expect("Invalid Current Password");
  ok("SITE-KEY7", "abcd", "abcd");
  prompts.expect("System Password has been successfully changed!");
  ok("Site-Key7", "abcd", "abcd");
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
  ensureAdminPassword();
  storeSystemPassword("kestrel-own");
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
    d->txtPassword->setText("kestrel-own");
    closer.start();
    d->cmdOK_Click();
  });
  m.cmdOpts_Click(3);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(setting("System", "BufferSize"), "8192");
  frmMain::unload();
}

// Supervisor security never goes on with the password every installation
// starts with: ticking it asks for a password of the site's own first, and
// without one the box stays clear.
TEST_F(PasswordTest, SwitchingSecurityOnWithTheDefaultPasswordAsksForANewOne) {
  frmSysOpts& o = frmSysOpts::get();
  o.show();
  QCheckBox* box = o.chkUseSupervisorMode;
  o.tabSysOpts->setCurrentWidget(box->parentWidget());
  ASSERT_FALSE(box->isChecked());
  auto tick = [&] {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
  };

  // Cancelled: security stays off.
  bool asked = false;
  QTimer::singleShot(0, [&] {
    frmChangePWD* d = frmChangePWD::loaded();
    ASSERT_NE(d, nullptr);
    asked = d->isVisible();
    EXPECT_TRUE(d->lblNote->isVisible());
    EXPECT_TRUE(d->lblNote->text().contains("needs a password of your own"));
    EXPECT_EQ(d->txtPassword->text(), "kestrelo");
    QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
  });
  tick();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(box->isChecked());

  // A new password typed twice: security goes on with it.
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("System Password has been successfully changed!");
  QTimer::singleShot(0, [&] {
    frmChangePWD* d = frmChangePWD::loaded();
    ASSERT_NE(d, nullptr);
    QTest::keyClicks(d->txtNewPWD1, "Bar-Night-9");
    QTest::keyClicks(d->txtNewPWD2, "Bar-Night-9");
    QTest::mouseClick(d->cmdOK, Qt::LeftButton);
  });
  tick();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(prompts.seen().size(), 1);
  EXPECT_TRUE(verifyPassword(stored(), "Bar-Night-9"));
  EXPECT_FALSE(systemPasswordIsDefault());
  o.mnuExit_Click(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(setting("System", "UseSupervisorMode"), "1");
}

// Security switched on by hand in the settings file while the password is
// still the default: the first guarded step asks for a new one, not a login.
TEST_F(PasswordTest, SecurityFromAnOldSettingsFileWithTheDefaultPasswordAsksForANewOne) {
  saveSetting("System", "UseSupervisorMode", "1");
  QTimer::singleShot(0, [] {
    ASSERT_EQ(frmLogin::loaded(), nullptr);
    frmChangePWD* d = frmChangePWD::loaded();
    ASSERT_NE(d, nullptr);
    d->cmdCancel_Click();
  });
  EXPECT_FALSE(supervisorAllows());
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("System Password has been successfully changed!");
  QTimer::singleShot(0, [] {
    frmChangePWD* d = frmChangePWD::loaded();
    ASSERT_NE(d, nullptr);
    d->txtNewPWD1->setText("Own-Word-1");
    d->txtNewPWD2->setText("Own-Word-1");
    d->cmdOK_Click();
  });
  EXPECT_TRUE(supervisorAllows());
  // From now on the login dialog guards, and the default opens nothing.
  tvdtest::ScriptedPrompts refused;
  refused.expect("Invalid Password");
  QTimer::singleShot(0, [] {
    frmLogin* d = frmLogin::loaded();
    ASSERT_NE(d, nullptr);
    d->txtPassword->setText("kestrelo");
    d->cmdOK_Click();
    d->cmdCancel_Click();
  });
  EXPECT_FALSE(supervisorAllows());
}
