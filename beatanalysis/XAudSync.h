#pragma once
// The MP3 decoder behind the measurement: libmpg123, set to give 16-bit
// samples of the channels' mix at a half or a quarter of the stream's rate
// (down to no less than 11025 Hz): all the analyser needs, and the decoder
// then synthesises only the lower subbands.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct mpg123_handle_struct;

namespace pulsmet {

// True once the decoder library has been initialised; a failed start is
// tried again at the next call.
bool decoderAvailable();

class TXASDecoder {
 public:
  TXASDecoder();
  ~TXASDecoder();  // releases the decoder and its input
  TXASDecoder(const TXASDecoder&) = delete;
  TXASDecoder& operator=(const TXASDecoder&) = delete;

  // Opens the file and reads its format; false when it is no stream the
  // decoder can read.
  bool OpenFile(const char* name);

  // Decodes the next frame into buffer; returns the bytes written (at most
  // capacity). 0 with ended() true at the end of the stream or on an error.
  size_t DecodeFrame(unsigned char* buffer, size_t capacity);

  // Puts the decoder back at the given sample of the stream (0: the start).
  bool SeekToOffset(int64_t offset);

  // Duration of the input in whole seconds, -1 when the decoder cannot tell.
  // Never more than the file can hold at the lowest bit rate MP3 has: a
  // header that claims more is cut to the file.
  int64_t durationSeconds() const;
  int32_t outputRate() const { return rate_; }
  // The output keeps one frame in 2^downShift() of the stream's.
  int downShift() const { return downShift_; }
  int32_t outputChannels() const { return channels_; }
  int32_t outputBytesPerSample() const { return 2; }
  bool ended() const { return ended_; }

  int LastStatus = 0;

 private:
  mpg123_handle_struct* Decoder = nullptr;
  int fd_ = -1;
  std::FILE* file_ = nullptr;  // the buffered stream on fd_, which it owns once made
  int64_t fileSize_ = 0;
  int64_t leastBytesPerSecond_ = 1000;
  int32_t rate_ = 0;
  int32_t channels_ = 0;
  int downShift_ = 0;
  bool ended_ = false;
};

}  // namespace pulsmet
