#pragma once
// Tempo tools of the titles grid: doubling and halving the current title's
// tempo, and the tempo's copy in the year field of the file's ID3v1 tag.
#include <QString>
#include <cstdint>

// Doubles / halves the tempo of the titles grid's current title, in the
// catalogue and in the file's ID3v1 year field. Nothing happens on an empty grid.
void subBpmTimes2();
void subBpmDividedBy2();

namespace tvd {
// A tempo as the catalogue keeps it: one decimal, an exact half to the even digit.
double roundBpm(double bpm);
// Writes the tempo times ten into the file's ID3v1 year field, the other
// fields as they were. A tempo whose text does not fit the four characters of
// the field leaves the field alone and is logged (error 6, log only). A tag
// that cannot be read or written is passed over: the catalogue value stands.
// Stores a title's tempo by ID and refreshes what the titles grid shows of it.
void storeBpm(int64_t titleId, double bpm);
void writeBpmToYear(const QString& fileName, double bpm, const char* module, const char* procedure);
}  // namespace tvd
