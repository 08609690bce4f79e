#include "samplesources.h"

#include <algorithm>
#include <cstring>

namespace pulsmet {

void XAudioReadBlock(void* Buffer, void* UserData) {
  auto* source = static_cast<DecodedSource*>(UserData);
  const TBeatAnalyserParams& p = source->Params;
  const int32_t frameBytes = p.Channels * p.BytesPerSample;
  const int64_t blockBytes = (int64_t{1} << p.Log2BlockSize) * frameBytes;
  auto* out = static_cast<unsigned char*>(Buffer);

  int64_t filled = 0;
  while (filled < blockBytes) {
    if (source->BytesLeft == 0) {
      source->ReadIndex = 0;
      source->BytesLeft = static_cast<int32_t>(
          source->Decoder->DecodeFrame(source->FrameBuffer, sizeof source->FrameBuffer));
      if (source->BytesLeft == 0) break;  // the stream ended early
    }
    const int64_t n = std::min<int64_t>(source->BytesLeft, blockBytes - filled);
    std::memcpy(out + filled, source->FrameBuffer + source->ReadIndex, static_cast<size_t>(n));
    source->ReadIndex += static_cast<int32_t>(n);
    source->BytesLeft -= static_cast<int32_t>(n);
    filled += n;
  }
  if (filled < blockBytes) std::memset(out + filled, 0, static_cast<size_t>(blockBytes - filled));
  source->framesDelivered += filled / frameBytes;
}

void WaveReadBlock(void* Buffer, void* UserData) {
  auto* source = static_cast<WaveSource*>(UserData);
  const TBeatAnalyserParams& p = source->Params;
  const int32_t frameBytes = p.Channels * p.BytesPerSample;
  const size_t blockBytes = (size_t{1} << p.Log2BlockSize) * static_cast<size_t>(frameBytes);
  auto* out = static_cast<unsigned char*>(Buffer);

  const size_t got = source->Stream ? std::fread(out, 1, blockBytes, source->Stream) : 0;
  if (got < blockBytes) std::memset(out + got, 0, blockBytes - got);  // the file ended early
  source->framesDelivered += static_cast<int64_t>(got / static_cast<size_t>(frameBytes));
}

}  // namespace pulsmet
