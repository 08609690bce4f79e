#pragma once
// Decoding of the audio files a deck plays: MP3 through libmpg123, WAVE
// through libsndfile. Every decoder hands out interleaved stereo float
// frames at the file's own sample rate; mono files are doubled and extra
// channels are dropped.
#include <QString>
#include <cstdint>
#include <memory>

namespace tvd::audio {

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual int sampleRate() const = 0;
  virtual int64_t lengthFrames() const = 0;  // exact, in frames at sampleRate()
  virtual int bitRateKbps() const = 0;
  // Moves to an exact frame; the next read starts there.
  virtual bool seek(int64_t frame) = 0;
  // Reads up to `frames` stereo frames into `out`; 0 at the end of the file.
  virtual int read(float* out, int frames) = 0;

  double lengthMs() const { return sampleRate() > 0 ? lengthFrames() * 1000.0 / sampleRate() : 0.0; }
};

enum class OpenError {
  None,
  NotFound,     // no such file or folder
  NotRegular,   // a folder, device, pipe or socket
  Unreadable,   // no permission or a read error
  TooLarge,     // beyond what we hold in memory
  Corrupt,      // not an audio file we can play
};

struct OpenResult {
  std::unique_ptr<Decoder> decoder;
  OpenError error = OpenError::None;
  QString message;  // why, for the error log
};

// Opens a regular file and picks the decoder by its content (RIFF/RF64 is
// WAVE, anything else is tried as MPEG audio). The file is read whole into
// memory, so a deck never waits on the disk and a tag written into the file
// while it plays cannot disturb the decoder.
OpenResult openDecoder(const QString& path);

}  // namespace tvd::audio
