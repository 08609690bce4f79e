#pragma once
// Tempo tools of the titles grid: doubling and halving the current title's
// tempo, and the tempo's copies in the file's tags (the ID3v1 year field and
// the own tag's tempo item).
#include <QString>
#include <QStringList>
#include <cstdint>

// Doubles / halves the tempo of the titles grid's current title, in the
// catalogue and in the file's tags. Nothing happens on an empty grid.
void subBpmTimes2();
void subBpmDividedBy2();

namespace tvd {
// A tempo as the catalogue keeps it: one decimal, an exact half to the even digit.
double roundBpm(double bpm);
// Stores a title's tempo by ID and refreshes what the titles grid shows of it.
void storeBpm(int64_t titleId, double bpm);
// One notice naming the files whose tags did not take a new tempo (the
// catalogue holds it); nothing when the list is empty.
void reportTempoNotWritten(const QStringList& files);
}  // namespace tvd
