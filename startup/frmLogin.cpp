/*
 * Shows the login and change-password dialogs and decides whether supervisor functions are open.
 * Each dialog is a lone instance behind get(), unload() and a file-level pointer; its answer is
 * kept in a separate flag, because the dialog may be up for deletion when ask() returns. Both OK
 * handlers refuse while their PasswordThrottle is locked, and repeated wrong passwords lengthen
 * the lock. supervisorAllows picks the path: no question, a forced change of the default password,
 * or a login.
 */
#include "startup/frmLogin.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/apperror.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlPassword.h"

using namespace tvd;

namespace {
bool g_lastChange = false;  // the last change dialog changed the password
}  // namespace

namespace {
frmLogin* g_login = nullptr;
bool g_lastLogin = false;  // the last answer, also once the dialog is gone
frmChangePWD* g_change = nullptr;
const QString kCaseNote = QStringLiteral("\r(Password is case sensative)");

QLineEdit* passwordBox(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// The text stays selected unless cleared, so typing replaces it.
void refocus(QLineEdit* box, bool clearNew = false, QLineEdit* other = nullptr) {
  if (clearNew) {
    box->clear();
    if (other) other->clear();
  }
  box->setFocus();
  box->selectAll();
}
}  // namespace

// ---- throttle ----

PasswordThrottle::PasswordThrottle(QPushButton* ok) : ok_(ok), timer_(new QTimer(ok)) {
  timer_->setSingleShot(true);
  QObject::connect(timer_, &QTimer::timeout, ok, [this] { release(); });
}

void PasswordThrottle::failed() {
  ++failures_;
  // The wait doubles from 1 s: 1, 2, 4, 8, 16, then 32 cut to 30. Capping the shift at 5 keeps
  // later failures from overflowing. release() leaves failures_ alone, so the next failure goes on
  // from there.
  lastDelayMs_ = std::min(30000, 1000 << std::min(failures_ - 1, 5));
  ok_->setEnabled(false);
  timer_->start(lastDelayMs_);
}

bool PasswordThrottle::locked() const { return timer_->isActive(); }

void PasswordThrottle::release() {
  timer_->stop();
  ok_->setEnabled(true);
}

// ---- frmLogin ----

frmLogin& frmLogin::get() {
  if (!g_login) g_login = new frmLogin();
  return *g_login;
}
frmLogin* frmLogin::loaded() { return g_login; }
void frmLogin::unload() {
  // Deferred: the dialog may be inside its own button's click.
  if (g_login) {
    g_login->hide();
    g_login->deleteLater();
  }
  // Cleared at once, so the next get() builds a new dialog while the old one awaits deletion.
  g_login = nullptr;
}

frmLogin::frmLogin() : QDialog(nullptr) {
  setObjectName("frmLogin");
  setWindowTitle(" Tarvo Vesk Login");
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  txtPassword = passwordBox(this, "txtPassword");
  auto* label = new QLabel("&Password:", this);
  label->setBuddy(txtPassword);
  form->addRow(label, txtPassword);
  lay->addLayout(form);
  auto* buttons = new QHBoxLayout();
  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  lay->addLayout(buttons);
  throttle = new PasswordThrottle(cmdOK);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Form_Load();
}

// The throttle is no child of the dialog: it goes with it.
frmLogin::~frmLogin() { delete throttle; }

void frmLogin::Form_Load() {
  step("frmLogin", "Form_Load", [] { ensureAdminPassword(); });
}

void frmLogin::cmdOK_Click() {
  // The button is disabled as well; this covers a call that does not come through it.
  if (throttle->locked()) return;
  bool ok = false;
  step("frmLogin", "cmdOK_Click", [&] {
    const QString entered = txtPassword->text();
    ok = checkSystemPassword(entered) || loginMasterMatches(entered);
  });
  if (ok) {
    blnLoginSucceeded = true;
    g_lastLogin = true;
    hide();
    unload();
    return;
  }
  // Started before the message box, so the time it stays open counts towards the wait.
  throttle->failed();
  MsgBox("Invalid Password, try again!" + kCaseNote, vbExclamation, kCaption);
  refocus(txtPassword);
}

void frmLogin::cmdCancel_Click() {
  step("frmLogin", "cmdCancel_Click", [&] {
    blnLoginSucceeded = false;
    g_lastLogin = false;
    // The dialog is hidden but kept, so its throttle keeps the count of failures for the next
    // ask().
    hide();
  });
}

bool frmLogin::ask(QWidget* parent) {
  // Kept without a parent: it outlives no window and no window outlives it.
  (void)parent;
  frmLogin& d = get();
  // Reset first, so closing the dialog in any way but a good OK gives false.
  g_lastLogin = false;
  d.setModal(true);
  d.exec();
  return g_lastLogin;
}

bool supervisorSecurityOn() { return tvd::lenientNumber(tvd::setting("System", "UseSupervisorMode", "0")) == 1; }

// Security off lets everyone through. Otherwise a default password must be changed, and a
// successful change counts as permission; with an own password the login decides.
bool supervisorAllows(QWidget* parent) {
  if (!supervisorSecurityOn()) return true;
  bool isDefault = false;
  step("frmLogin", "supervisorAllows", [&] { isDefault = systemPasswordIsDefault(); });
  // A password anyone can read guards nothing: the site sets its own first.
  if (isDefault) return frmChangePWD::askForOwnPassword(parent);
  return frmLogin::ask(parent);
}

// ---- frmChangePWD ----

bool frmChangePWD::ask(QWidget* parent) {
  (void)parent;
  frmChangePWD& d = get();
  g_lastChange = false;
  d.blnLoginSucceeded = false;
  d.setModal(true);
  d.exec();
  // A changed password unloads the dialog; its answer is kept apart.
  return g_lastChange;
}

bool frmChangePWD::askForOwnPassword(QWidget* parent) {
  // ask() fetches the same instance through get(), so the note and the filled-in current password
  // show up in the dialog it runs.
  frmChangePWD& d = get();
  d.lblNote->setText(
      "The system password is still the one every installation starts with, which anyone can read.\n"
      "Supervisor security needs a password of your own: type it twice below.");
  d.lblNote->setVisible(true);
  d.txtPassword->setText(defaultSystemPassword());
  d.txtNewPWD1->setFocus();
  const bool changed = ask(parent);
  // Looked up afresh, because a changed password or a closed dialog has unloaded d, and d must not
  // be used after ask(). After Cancel the dialog is kept, and its note has to go.
  if (frmChangePWD* still = loaded()) still->lblNote->setVisible(false);
  return changed;
}

frmChangePWD& frmChangePWD::get() {
  if (!g_change) g_change = new frmChangePWD();
  return *g_change;
}
frmChangePWD* frmChangePWD::loaded() { return g_change; }
void frmChangePWD::unload() {
  // Deferred: the dialog may be inside its own button's click.
  if (g_change) {
    g_change->hide();
    g_change->deleteLater();
  }
  g_change = nullptr;
}

frmChangePWD::frmChangePWD() : QDialog(nullptr) {
  setObjectName("frmChangePWD");
  setWindowTitle(" Change System Password");
  auto* lay = new QVBoxLayout(this);
  lblNote = new QLabel(this);
  lblNote->setObjectName("lblNote");
  lblNote->setWordWrap(true);
  lblNote->setVisible(false);
  lay->addWidget(lblNote);
  auto* form = new QFormLayout();
  txtPassword = passwordBox(this, "txtPassword");
  txtNewPWD1 = passwordBox(this, "txtNewPWD1");
  txtNewPWD2 = passwordBox(this, "txtNewPWD2");
  form->addRow("Current Password:", txtPassword);
  form->addRow("New Password:", txtNewPWD1);
  form->addRow("Retype New Password:", txtNewPWD2);
  lay->addLayout(form);
  auto* buttons = new QHBoxLayout();
  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  lay->addLayout(buttons);
  setTabOrder(txtPassword, txtNewPWD1);
  setTabOrder(txtNewPWD1, txtNewPWD2);
  throttle = new PasswordThrottle(cmdOK);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Form_Load();
}

frmChangePWD::~frmChangePWD() { delete throttle; }

void frmChangePWD::Form_Load() {
  step("frmChangePWD", "Form_Load", [] { ensureAdminPassword(); });
}

// Checks run in order: current password, empty fields, match, length, and the first to fail ends
// the click with the dialog left open. A wrong current password is the one case that feeds the
// throttle.
void frmChangePWD::cmdOK_Click() {
  if (throttle->locked()) return;
  bool currentOk = false;
  step("frmChangePWD", "cmdOK_Click", [&] {
    const QString current = txtPassword->text();
    currentOk = checkSystemPassword(current) || changeMasterMatches(current);
  });
  if (!currentOk) {
    throttle->failed();
    MsgBox("Invalid Current Password, try again!" + kCaseNote, vbExclamation, kCaption);
    refocus(txtPassword);
    return;
  }
  const QString n1 = txtNewPWD1->text();
  const QString n2 = txtNewPWD2->text();
  if (n1.isEmpty() || n2.isEmpty()) {
    MsgBox("New Password is empty or does not match Retyped Password, try again!" + kCaseNote, vbExclamation,
           kCaption);
    refocus(txtNewPWD1);
    return;
  }
  if (n1 != n2) {
    MsgBox("New Password does not match Retyped Password, try again!" + kCaseNote, vbExclamation, kCaption);
    // Either entry may be the mistyped one, so both are cleared.
    refocus(txtNewPWD1, true, txtNewPWD2);
    return;
  }
  // Three characters are turned down, four pass.
  if (n1.size() < 4) {
    MsgBox("New Password must be at least 4 characters, try again!", vbExclamation, kCaption);
    refocus(txtNewPWD1, true, txtNewPWD2);
    return;
  }
  // Stays false when storeSystemPassword does not return normally, so no success is reported for a
  // password that was not stored.
  bool stored = false;
  step("frmChangePWD", "cmdOK_Click", [&] {
    storeSystemPassword(n1);
    stored = true;
  });
  if (!stored) return;
  MsgBox("System Password has been successfully changed!", vbExclamation, kCaption);
  blnLoginSucceeded = true;
  g_lastChange = true;
  hide();
  unload();
}

// Hides without unloading; ask() has already set g_lastChange to false, so Cancel returns that.
void frmChangePWD::cmdCancel_Click() {
  blnLoginSucceeded = false;
  hide();
}

// QDialog calls this for Escape and for closing the window. Unlike Cancel it unloads, so the next
// get() builds a dialog with empty fields.
void frmChangePWD::reject() {
  blnLoginSucceeded = false;
  hide();
  unload();
}
