#pragma once
// The system password of the catalogue (Admin.Password) and the text
// scrambler older catalogues stored it with.
#include <QString>

// Symmetric: scrambling the result again with the same key gives the text
// back. Each character's 8-bit code is XORed with the key's, cycling the key.
// An empty key returns the text unchanged.
QString fncScrambleText(const QString& Text, const QString& Key);

namespace tvd {

// Settings that hold the built-in passwords and the scrambler key (section
// System); their defaults are the values the program always shipped with.
QString defaultSystemPassword();
QString loginMasterPassword();
QString changeMasterPassword();
QString scramblerKey();

// Makes sure Admin has its row and a password: an empty one becomes the
// default password's hash.
void ensureAdminPassword();
// True when the text is the stored system password. A password still kept
// in the old scrambled form is replaced by a hash once it has matched.
bool checkSystemPassword(const QString& text);
// Stores a new system password (as a hash).
void storeSystemPassword(const QString& text);
// True when `text` matches a master password setting, which may hold the
// password itself or a hash of it.
bool matchesMasterSetting(const QString& setting, const QString& text);

}  // namespace tvd
