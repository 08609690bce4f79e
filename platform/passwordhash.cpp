/*
 * Turns typed text into libsodium hash strings and checks text against them. Both directions
 * encode the text as UTF-8 and initialise the library first. The hash string carries its own salt
 * and cost limits, so checking needs only the stored string and the text.
 */
#include "platform/passwordhash.h"

#include <sodium.h>

#include <QByteArray>
#include <stdexcept>

namespace tvd {

namespace {
void ensureSodium() {
  // The static runs sodium_init() once; it returns 1 when the library was already initialised, so
  // only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}
// Interactive limits: a login costs a fraction of a second, a guess as much.
constexpr unsigned long long kOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
}  // namespace

QString hashPassword(const QString& text) {
  ensureSodium();
  const QByteArray utf8 = text.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), kOps, kMem) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return QString::fromLatin1(out);
}

bool isPasswordHash(const QString& stored) { return stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX)); }

bool verifyPassword(const QString& stored, const QString& text) {
  if (!isPasswordHash(stored)) return false;
  ensureSodium();
  const QByteArray hash = stored.toLatin1();
  // The hash needs room for its closing zero in buf, because it is read there as a C string.
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  char buf[crypto_pwhash_STRBYTES] = {};
  memcpy(buf, hash.constData(), static_cast<size_t>(hash.size()));
  const QByteArray utf8 = text.toUtf8();
  return crypto_pwhash_str_verify(buf, utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
}

}  // namespace tvd
