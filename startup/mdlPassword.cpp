/*
 * Keeps passwords in two places: the system password in the Admin row with the lowest rowid, the
 * two master passwords in section System of the settings. New values are stored as hashes. An
 * older form is converted on the way: a clear master password when it is read, a scrambled system
 * password when it is first matched. isPasswordHash tells the forms apart, so it is asked before a
 * stored value is compared.
 */
#include "startup/mdlPassword.h"

#include <QVariant>

#include "platform/db.h"
#include "platform/noticelog.h"
#include "platform/passwordhash.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"

namespace {
// One 8-bit code per character. The five codes Windows-1252 leaves undefined
// map to themselves, so scrambling stays its own inverse for every code.
unsigned char ansiCode(QChar c) {
  const char16_t u = c.unicode();
  if (u >= 0x80 && u < 0xA0) return static_cast<unsigned char>(u);
  return static_cast<unsigned char>(tvd::toCp1252(QString(c)).at(0));
}
}  // namespace

QString fncScrambleText(const QString& Text, const QString& Key) {
  if (Key.isEmpty()) return Text;
  QByteArray out;
  out.reserve(Text.size());
  int p = 0;
  for (const QChar c : Text) {
    out.append(static_cast<char>(ansiCode(c) ^ ansiCode(Key.at(p))));
    // The index wraps, so with a key of three characters the fourth character of the text meets
    // the first of the key again. The early return for an empty key also keeps this from dividing
    // by zero.
    p = (p + 1) % Key.size();
  }
  return tvd::fromCp1252(out);
}

namespace tvd {

QString defaultSystemPassword() { return setting("System", "DefaultPassword", "kestrelo"); }
QString scramblerKey() { return setting("System", "ScramblerKey", "q7tarvo4kd"); }

namespace {

// The stored master password of the key; a clear value becomes its hash
// here (the login master's in upper case, as it is compared).
QString masterSetting(const char* key, bool upperCase) {
  const QString stored = setting("System", key, QString());
  // An empty setting stays empty instead of becoming the hash of an empty text; the match
  // functions take it as no master password and refuse.
  if (stored.isEmpty() || isPasswordHash(stored)) return stored;
  // A hash cannot be compared without regard to case, so the upper case used here has to agree
  // with the toUpper() in loginMasterMatches.
  const QString hash = hashPassword(upperCase ? stored.toUpper() : stored);
  saveSetting("System", key, hash);
  logNotice(QStringLiteral("System/%1 held a password in clear text; it is kept as a hash from now on").arg(key));
  return hash;
}

}  // namespace

QString loginMasterPassword() { return masterSetting("LoginMasterPassword", true); }
QString changeMasterPassword() { return masterSetting("ChangeMasterPassword", false); }

bool loginMasterMatches(const QString& entered) {
  const QString stored = loginMasterPassword();
  return !stored.isEmpty() && verifyPassword(stored, entered.toUpper());
}

bool changeMasterMatches(const QString& entered) {
  const QString stored = changeMasterPassword();
  return !stored.isEmpty() && verifyPassword(stored, entered);
}

// The results are dropped on purpose: reading a master password is what replaces a clear one.
void secureMasterPasswords() {
  loginMasterPassword();
  changeMasterPassword();
}

void ensureAdminPassword() {
  Database& db = cnDatabase();
  // The new row starts with a NULL password, which the check below then finds and fills, so both
  // cases end in the same update.
  if (db.scalar("SELECT COUNT(*) FROM Admin").toLongLong() == 0)
    db.exec("INSERT INTO Admin (ImportSeq, Password) VALUES (1, NULL)");
  const QVariant pw = db.scalar("SELECT Password FROM Admin ORDER BY rowid LIMIT 1");
  if (pw.isNull() || pw.toString().isEmpty())
    db.exec("UPDATE Admin SET Password = ? WHERE rowid = (SELECT MIN(rowid) FROM Admin)",
            {hashPassword(defaultSystemPassword())});
}

bool checkSystemPassword(const QString& text) {
  Database& db = cnDatabase();
  const QString stored = db.scalar("SELECT Password FROM Admin ORDER BY rowid LIMIT 1").toString();
  if (stored.isEmpty()) return false;
  if (isPasswordHash(stored)) return verifyPassword(stored, text);
  // Scrambling is its own inverse, so scrambling the stored form gives the clear text to compare.
  if (fncScrambleText(stored, scramblerKey()) != text) return false;
  storeSystemPassword(text);  // the old scrambled form goes at its first match
  return true;
}

void storeSystemPassword(const QString& text) {
  cnDatabase().exec("UPDATE Admin SET Password = ? WHERE rowid = (SELECT MIN(rowid) FROM Admin)",
                    {hashPassword(text)});
}

bool systemPasswordIsDefault() {
  // This must come first: on an empty Admin table there would be no stored password to compare.
  ensureAdminPassword();
  const QString stored = cnDatabase().scalar("SELECT Password FROM Admin ORDER BY rowid LIMIT 1").toString();
  const QString def = defaultSystemPassword();
  if (isPasswordHash(stored)) return verifyPassword(stored, def);
  return fncScrambleText(stored, scramblerKey()) == def;
}

}  // namespace tvd
