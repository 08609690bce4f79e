#pragma once
// Text and number conventions shared by every file and setting the program
// reads or writes.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tvd {

// Numeric value of the leading part of a text: blanks skipped, optional sign,
// digits with at most one decimal point; stops at the first other character;
// no digits gives 0.
double lenientNumber(const QString& text);

// Whole number, halves to even (2.5 -> 2, 3.5 -> 4).
int64_t roundHalfEven(double value);

// lenientNumber rounded half to even, for settings that hold a whole number.
int64_t lenientWhole(const QString& text);

// Number in the C locale, shortest exact form ("128.5", "90").
QString formatNumber(double value);

// Windows-1252 <-> Unicode, for ID3v1 fields and old files.
QByteArray toCp1252(const QString& text);
QString fromCp1252(const QByteArray& bytes);

// Text files: UTF-8 when valid, Windows-1252 otherwise.
QString decodeText(const QByteArray& bytes);

// Decimal colour numbers are blue-green-red (red + 256*green + 65536*blue).
struct Rgb {
  int r, g, b;
};
Rgb colourFromNumber(int64_t number);
int64_t colourToNumber(Rgb rgb);

// 15 twips make one logical pixel.
inline int twipsToPixels(int twips) { return twips / 15; }
inline int pixelsToTwips(int pixels) { return pixels * 15; }

}  // namespace tvd
