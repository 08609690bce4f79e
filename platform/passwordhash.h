#pragma once
// Salted, deliberately slow password hashes (libsodium's Argon2id string
// form). Only hashes are ever stored; the text typed is never kept.
#include <QString>

namespace tvd {

// A new hash of the text, with its own random salt.
QString hashPassword(const QString& text);
// True when `stored` is one of our hashes.
bool isPasswordHash(const QString& stored);
// True when the text matches the hash (false for anything that is no hash).
bool verifyPassword(const QString& stored, const QString& text);

}  // namespace tvd
