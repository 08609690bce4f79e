#include "XAudSync.h"

#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "regularfile.h"

namespace pulsmet {
namespace {
std::atomic<bool> gDecoderReady{false};
constexpr long kLeastRate = 11025;

// The decoder reads through a buffered stream: while it looks for the first
// frame in a file that holds none it goes byte by byte, which on the bare
// descriptor is one system call per byte.
mpg123_ssize_t readStream(void* handle, void* buffer, size_t bytes) {
  auto* file = static_cast<std::FILE*>(handle);
  const size_t got = std::fread(buffer, 1, bytes, file);
  if (got == 0 && std::ferror(file)) return -1;
  return static_cast<mpg123_ssize_t>(got);
}

off_t seekStream(void* handle, off_t offset, int whence) {
  auto* file = static_cast<std::FILE*>(handle);
  if (::fseeko(file, offset, whence) != 0) return -1;
  return ::ftello(file);
}
}  // namespace

bool decoderAvailable() {
  if (!gDecoderReady.load()) gDecoderReady.store(mpg123_init() == MPG123_OK);
  return gDecoderReady.load();
}

TXASDecoder::TXASDecoder() {
  int error = MPG123_OK;
  Decoder = mpg123_new(nullptr, &error);
  LastStatus = Decoder ? error : MPG123_ERR;
  if (!Decoder) return;
  // One channel, the mix of the stream's: an instrument panned to one side
  // keeps its beats.
  const long flags = MPG123_MONO_MIX | MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN;
  LastStatus = mpg123_param(Decoder, MPG123_FLAGS, flags, 0.0);
  if (LastStatus == MPG123_OK) LastStatus = mpg123_format_none(Decoder);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount && LastStatus == MPG123_OK; ++i)
    LastStatus = mpg123_format(Decoder, rates[i], MPG123_MONO, MPG123_ENC_SIGNED_16);
}

TXASDecoder::~TXASDecoder() {
  if (Decoder) {
    mpg123_close(Decoder);
    mpg123_delete(Decoder);
  }
  if (file_) std::fclose(file_);
  else if (fd_ >= 0) ::close(fd_);
}

bool TXASDecoder::OpenFile(const char* name) {
  if (!Decoder || LastStatus != MPG123_OK || !name || fd_ >= 0) return false;
  fd_ = openRegularFile(name, &fileSize_);
  if (fd_ < 0) {
    LastStatus = MPG123_ERR;
    return false;
  }
  file_ = ::fdopen(fd_, "rb");
  if (!file_) {
    LastStatus = MPG123_ERR;
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
  LastStatus = mpg123_replace_reader_handle(Decoder, readStream, seekStream, nullptr);
  if (LastStatus != MPG123_OK) return false;
  // A quarter of 44.1 or 48 kHz, a half of 22.05 to 32 kHz: the decoder
  // takes the setting only when it opens a stream, and the stream's rate is
  // known once its first frame is read. Opening again costs one frame.
  LastStatus = mpg123_open_handle(Decoder, file_);
  if (LastStatus != MPG123_OK) return false;
  {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_frameinfo stream{};
    if (mpg123_getformat(Decoder, &rate, &channels, &encoding) == MPG123_OK &&
        mpg123_info(Decoder, &stream) == MPG123_OK) {
      int shift = 2;
      while (shift > 0 && stream.rate >> shift < kLeastRate) --shift;
      if (shift > 0) {
        mpg123_close(Decoder);
        LastStatus = mpg123_param(Decoder, MPG123_DOWN_SAMPLE, shift, 0.0);
        if (LastStatus != MPG123_OK) return false;
        if (::fseeko(file_, 0, SEEK_SET) != 0) {
          LastStatus = MPG123_ERR;
          return false;
        }
        LastStatus = mpg123_open_handle(Decoder, file_);
        if (LastStatus != MPG123_OK) return false;
        downShift_ = shift;
      }
    }
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  LastStatus = mpg123_getformat(Decoder, &rate, &channels, &encoding);
  if (LastStatus != MPG123_OK) return false;
  if (rate <= 0 || channels != 1 || encoding != MPG123_ENC_SIGNED_16) {
    LastStatus = MPG123_BAD_OUTFORMAT;
    return false;
  }
  rate_ = static_cast<int32_t>(rate);
  channels_ = channels;
  // MPEG 1 has no rate below 32 kbit/s, 4000 bytes a second; MPEG 2 and 2.5
  // go down to 8 kbit/s, 1000 bytes a second.
  mpg123_frameinfo info{};
  if (mpg123_info(Decoder, &info) == MPG123_OK && info.version == MPG123_1_0) leastBytesPerSecond_ = 4000;
  return true;
}

size_t TXASDecoder::DecodeFrame(unsigned char* buffer, size_t capacity) {
  if (!Decoder || ended_) return 0;
  // A frame may decode to nothing (the encoder's delay is cut off at the
  // start); go on to the next, within reason.
  for (int attempt = 0; attempt < 64; ++attempt) {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    LastStatus = mpg123_decode_frame(Decoder, &frameNumber, &audio, &bytes);
    if (LastStatus == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      if (mpg123_getformat(Decoder, &rate, &channels, &encoding) != MPG123_OK || rate != rate_ ||
          channels != channels_ || encoding != MPG123_ENC_SIGNED_16)
        break;
      continue;
    }
    if (LastStatus != MPG123_OK) break;
    if (bytes == 0 || !audio) continue;
    const size_t n = bytes < capacity ? bytes : capacity;
    std::memcpy(buffer, audio, n);
    return n;
  }
  ended_ = true;
  return 0;
}

bool TXASDecoder::SeekToOffset(int64_t offset) {
  if (!Decoder) return false;
  const off_t at = mpg123_seek(Decoder, static_cast<off_t>(offset), SEEK_SET);
  LastStatus = at < 0 ? static_cast<int>(at) : MPG123_OK;
  if (at >= 0) ended_ = false;
  return at >= 0;
}

int64_t TXASDecoder::durationSeconds() const {
  if (!Decoder || rate_ <= 0) return -1;
  const off_t samples = mpg123_length(Decoder);
  if (samples < 0) return -1;
  // At the lowest bit rate of its version a file cannot play longer than
  // this; a header that says more is wrong.
  const int64_t mostSeconds = fileSize_ / leastBytesPerSecond_ + 1;
  return std::min(static_cast<int64_t>(samples) / rate_, mostSeconds);
}

}  // namespace pulsmet
