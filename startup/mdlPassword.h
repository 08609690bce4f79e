#pragma once
// The system password of the catalogue (Admin.Password) and the text
// scrambler older catalogues stored it with.
#include <QString>

// Symmetric: scrambling the result again with the same key gives the text
// back. Each character's 8-bit code is XORed with the key's, cycling the key.
// An empty key returns the text unchanged.
QString fncScrambleText(const QString& Text, const QString& Key);

namespace tvd {

// Settings of section System: the password a new catalogue starts with and
// the scrambler key older catalogues used.
QString defaultSystemPassword();
QString scramblerKey();

// The master passwords (System/LoginMasterPassword, System/ChangeMasterPassword)
// exist only where a site sets them; there is none by default. They are kept
// as hashes: a clear value put into the settings file is replaced by its hash
// the first time it is read, with a line in the log. The login master counts
// in any letter case, the change master only as set.
QString loginMasterPassword();
QString changeMasterPassword();
bool loginMasterMatches(const QString& entered);
bool changeMasterMatches(const QString& entered);
// Replaces clear master passwords in the settings file by their hashes now.
void secureMasterPasswords();

// Makes sure Admin has its row and a password: an empty one becomes the
// default password's hash.
void ensureAdminPassword();
// True when the text is the stored system password. A password still kept
// in the old scrambled form is replaced by a hash once it has matched.
bool checkSystemPassword(const QString& text);
// Stores a new system password (as a hash).
void storeSystemPassword(const QString& text);
// True while the system password is still the one every new catalogue
// starts with (System/DefaultPassword), which anyone can read.
bool systemPasswordIsDefault();

}  // namespace tvd
