#pragma once
// The two sample sources that feed the analyser one block at a time: frames
// of the MP3 decoder cut into blocks, and PCM blocks read from a WAVE file.
// Both end a block that the input cannot fill with silence and count the
// frames that really came from the input.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "XAudSync.h"
#include "pulsmet.h"

namespace pulsmet {

struct DecodedSource {
  unsigned char FrameBuffer[4608];  // one decoded frame
  int32_t ReadIndex = 0;            // next byte of FrameBuffer to copy
  int32_t BytesLeft = 0;            // bytes of FrameBuffer not yet copied
  std::unique_ptr<TXASDecoder> Decoder;
  TBeatAnalyserParams Params{};
  int64_t framesDelivered = 0;
};

struct WaveSource {
  std::FILE* Stream = nullptr;
  char Buffer[4096];  // the reader's buffer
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
