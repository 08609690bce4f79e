#pragma once
// The login dialog and the change-password dialog of the system password.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// Wrong entries make the next try wait longer (1 s, 2 s, 4 s ... up to 30 s),
// so the password cannot be guessed at the speed of a script.
class PasswordThrottle {
 public:
  explicit PasswordThrottle(QPushButton* ok);
  void failed();
  bool locked() const;
  int failures() const { return failures_; }
  int lastDelayMs() const { return lastDelayMs_; }
  // Ends the wait now (the timer calls it; tests too).
  void release();

 private:
  QPushButton* ok_;
  QTimer* timer_;
  int failures_ = 0;
  int lastDelayMs_ = 0;
};

class frmLogin : public QDialog {
  Q_OBJECT
 public:
  static frmLogin& get();
  static frmLogin* loaded();
  static void unload();
  // Shows the dialog modally and returns whether it accepted a password.
  static bool ask(QWidget* parent = nullptr);
  ~frmLogin() override;

  bool blnLoginSucceeded = false;
  QLineEdit* txtPassword = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;
  PasswordThrottle* throttle = nullptr;

  void cmdOK_Click();
  void cmdCancel_Click();

 protected:
  void reject() override { cmdCancel_Click(); }

 private:
  frmLogin();
  void Form_Load();
};

class frmChangePWD : public QDialog {
  Q_OBJECT
 public:
  // Shows the dialog modally; true when the password was changed.
  static bool ask(QWidget* parent = nullptr);
  // Asks for a password of the site's own while the stored one is still the
  // default: the current password is filled in and a note says why.
  static bool askForOwnPassword(QWidget* parent = nullptr);
  static frmChangePWD& get();
  static frmChangePWD* loaded();
  static void unload();
  ~frmChangePWD() override;

  bool blnLoginSucceeded = false;
  QLineEdit* txtPassword = nullptr;
  QLineEdit* txtNewPWD1 = nullptr;
  QLineEdit* txtNewPWD2 = nullptr;
  QLabel* lblNote = nullptr;  // shown when a password of the site's own is asked for
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;
  PasswordThrottle* throttle = nullptr;

  void cmdOK_Click();
  void cmdCancel_Click();

 protected:
  // Esc reaching the dialog hides and unloads it.
  void reject() override;

 private:
  frmChangePWD();
  void Form_Load();
};

// Supervisor security (System/UseSupervisorMode 1) guards the options, the
// password, the deletion of titles with their files and the emptying of the
// catalogue behind the system password.
bool supervisorSecurityOn();
// True when the step may go on: security is off, or the login dialog
// accepted the system password. While the system password is still the
// default one, a password of the site's own is asked for instead.
bool supervisorAllows(QWidget* parent = nullptr);
