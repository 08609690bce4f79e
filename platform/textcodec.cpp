/*
 * Converts between text, numbers, byte encodings and colour values. Reading is forgiving: the
 * number parser takes what it can from the start of a text and feeds a half-to-even rounder for
 * whole settings, while text bytes are tried as UTF-8 before falling back to Windows-1252. One
 * table serves both Windows-1252 directions, so they agree on the characters it lists. Nothing is
 * kept between calls.
 */
#include "platform/textcodec.h"

#include <QStringDecoder>
#include <cmath>

namespace tvd {

double lenientNumber(const QString& text) {
  int i = 0;
  const int n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double whole = 0;
  double fraction = 0;
  double scale = 0.1;
  bool digits = false;
  bool point = false;
  for (; i < n; ++i) {
    const QChar c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      // For "-12.5kg" whole ends at 12 and fraction at 0.5, the k ends the loop and -12.5 is
      // returned.
      if (point) {
        fraction += (c.unicode() - '0') * scale;
        scale /= 10;
      } else {
        whole = whole * 10 + (c.unicode() - '0');
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  const double v = whole + fraction;
  return negative ? -v : v;
}

int64_t roundHalfEven(double value) {
  // NaN and the infinities have no integer value and casting them is undefined, so they become 0.
  if (!std::isfinite(value)) return 0;
  return static_cast<int64_t>(std::nearbyint(value));  // default rounding mode is to-nearest-even
}

int64_t lenientWhole(const QString& text) { return roundHalfEven(lenientNumber(text)); }

QString formatNumber(double value) {
  // Going through an integer prints -0.0 as "0"; from 1e15 on the 'g' form takes over and gives
  // "1e+15".
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return QString::number(static_cast<qint64>(value));
  return QString::number(value, 'g', 15);
}

namespace {
// Code points of bytes 0x80..0x9F in Windows-1252; 0 marks an unused byte.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

QByteArray toCp1252(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.append(static_cast<char>(u));
      continue;
    }
    // What the code page lacks becomes '?'; a character beyond U+FFFF is two QChars and so gives
    // two.
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == u && u != 0) mapped = static_cast<char>(0x80 + k);
    out.append(mapped);
  }
  return out;
}

QString fromCp1252(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b < 0xA0) {
      const char16_t u = kCp1252High[b - 0x80];
      // An unused byte such as 0x81 becomes the code point of the same value.
      out.append(QChar(u ? u : b));
    } else {
      out.append(QChar(b));
    }
  }
  return out;
}

QString decodeText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Storing into a QString runs the conversion, so hasError() has to be asked after this line.
  QString s = utf8.decode(bytes);
  if (!utf8.hasError()) {
    if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);
    return s;
  }
  return fromCp1252(bytes);
}

Rgb colourFromNumber(int64_t number) {
  // 33023 is 0x80FF, which gives red 255, green 128 and blue 0; bits above the lowest 24 are
  // ignored.
  return Rgb{static_cast<int>(number & 0xFF), static_cast<int>((number >> 8) & 0xFF),
             static_cast<int>((number >> 16) & 0xFF)};
}

int64_t colourToNumber(Rgb rgb) { return rgb.r + 256LL * rgb.g + 65536LL * rgb.b; }

}  // namespace tvd
