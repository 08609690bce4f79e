#pragma once
// Small shared functions: deck time text, the playing test, display forms of
// names, title case, hours between two times, the import session number.
#include <QDateTime>
#include <QString>
#include <cstdint>

// Minutes, ":", seconds, "." and the fraction, as the deck displays show time.
QString helperFormatTime(int32_t Milliseconds);
QString fncFormatTime(int32_t Milliseconds);
bool fncIsSystemPlaying();
QString fncFormatString(const QString& Text, const QString& Field);
QString fncProper(QString Text);
double fncHoursBetween(const QDateTime& Date1, const QDateTime& Date2);
int32_t fncGetImportSeq();
// True when that deck's tag editor, as last read, holds the program's own tag.
bool fncHasTagMarker(int16_t Index);

