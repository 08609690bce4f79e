#pragma once
// File-level services the catalogue needs of an audio file besides its tag.
#include <QString>
#include <cstdint>

namespace tvd {

struct AudioProperties {
  int bitRate = 0;        // kbit/s (the average of a variable-rate file)
  int64_t lengthMs = 0;   // playing time in milliseconds
};

// Bit rate and length of an MP3 file. Error 53 for a missing file, 70 for
// an unreadable one, err::kCorruptAudio when no MPEG audio is found.
AudioProperties readAudioProperties(const QString& fileName);

// "Normal attributes": the owner may read and write the file. Error 53 for
// a missing file, 70 when the permissions cannot be changed.
void setAttributesNormal(const QString& fileName);

}  // namespace tvd
