#pragma once
// The two sample sources that feed the analyser one block at a time: frames
// of the MP3 decoder cut into blocks, and PCM blocks read from a WAVE file.
// Both end a block that the input cannot fill with silence and count the
// frames that really came from the input.
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "XAudSync.h"
#include "pulsmet.h"

namespace pulsmet {

// Decoding runs on a thread of its own, a few dozen frames ahead of the
// analyser, so that the two share the time a measurement takes; the frames
// reach the analyser in the decoder's order, byte for byte.
struct DecodedSource {
  unsigned char FrameBuffer[4608];  // one decoded frame
  int32_t ReadIndex = 0;            // next byte of FrameBuffer to copy
  int32_t BytesLeft = 0;            // bytes of FrameBuffer not yet copied
  std::unique_ptr<TXASDecoder> Decoder;
  TBeatAnalyserParams Params{};
  int64_t framesDelivered = 0;

  DecodedSource() = default;
  DecodedSource(const DecodedSource&) = delete;
  DecodedSource& operator=(const DecodedSource&) = delete;
  ~DecodedSource() { stopDecoding(); }

  // Starts decoding ahead; the decoder belongs to that thread until the
  // source goes. Without a thread (none could be made) frames are decoded as
  // they are asked for.
  void startDecoding();
  // The next decoded frame into FrameBuffer: its bytes, 0 at the end.
  int32_t nextFrame();

 private:
  void stopDecoding();
  // Frames travel in slots of many, so that the threads meet a few hundred
  // times a measurement rather than at every frame.
  static constexpr int kAhead = 4;
  static constexpr int32_t kSlotBytes = 1 << 16;
  struct Slot {
    unsigned char bytes[kSlotBytes];
    int32_t size = 0;
  };
  void decodeAhead();
  std::unique_ptr<Slot[]> slots_;
  int head_ = 0;         // next slot to read
  int count_ = 0;        // decoded slots not yet read
  int32_t readAt_ = 0;   // bytes of the head slot already read
  bool finished_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};

struct WaveSource {
  std::FILE* Stream = nullptr;
  char Buffer[4096];  // the reader's buffer
  int64_t BytesLeft = 0;  // of the data chunk: what follows it is no sound
  TBeatAnalyserParams Params{};
  int64_t framesDelivered = 0;

  WaveSource() = default;
  WaveSource(const WaveSource&) = delete;
  WaveSource& operator=(const WaveSource&) = delete;
  ~WaveSource() {
    if (Stream) std::fclose(Stream);
  }
};

void XAudioReadBlock(void* Buffer, void* UserData);
void WaveReadBlock(void* Buffer, void* UserData);

}  // namespace pulsmet
