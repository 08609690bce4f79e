/*
 * Fills the analyser's blocks with interleaved sample bytes from one of two inputs, through
 * callbacks that get their source object as UserData. Decoded audio passes from a worker thread
 * through a ring of slots into FrameBuffer, and is cut from there into blocks; PCM goes from the
 * stream straight into the block. The ring's count and end flags are shared under one mutex, with
 * one condition variable for both directions. Params must be set before the first callback,
 * because block and frame sizes come from it.
 */
#include "samplesources.h"

#include <algorithm>
#include <cstring>

namespace pulsmet {

void DecodedSource::startDecoding() {
  if (worker_.joinable() || !Decoder) return;
  try {
    slots_ = std::make_unique<Slot[]>(kAhead);
    worker_ = std::thread([this] { decodeAhead(); });
  } catch (...) {
    slots_.reset();  // decoded on demand instead
  }
}

void DecodedSource::stopDecoding() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that the worker cannot miss it between testing its wait condition
    // and going to sleep.
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void DecodedSource::decodeAhead() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || count_ < kAhead; });
    if (stop_) return;
    Slot& slot = slots_[(head_ + count_) % kAhead];
    lock.unlock();
    // Only this thread writes a free slot; the reader takes it once counted.
    slot.size = 0;
    bool ended = false;
    // Each call needs room for a whole FrameBuffer: with full reads of 4608 bytes, 14 of them
    // (64512 bytes) fill a slot of 65536.
    while (slot.size + static_cast<int32_t>(sizeof FrameBuffer) <= kSlotBytes) {
      const auto n = static_cast<int32_t>(Decoder->DecodeFrame(slot.bytes + slot.size, sizeof FrameBuffer));
      if (n == 0) {
        ended = true;
        break;
      }
      slot.size += n;
    }
    lock.lock();
    // A part-filled last slot is counted under the same lock that sets finished_, so the reader
    // never sees the end before the data.
    if (slot.size > 0) ++count_;
    if (ended) finished_ = true;
    lock.unlock();
    changed_.notify_all();
    if (ended) return;
  }
}

int32_t DecodedSource::nextFrame() {
  if (!worker_.joinable())
    return Decoder ? static_cast<int32_t>(Decoder->DecodeFrame(FrameBuffer, sizeof FrameBuffer)) : 0;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return count_ > 0 || finished_; });
  // Empty here means finished as well; slots still counted after the end are read first.
  if (count_ == 0) return 0;
  const Slot& slot = slots_[head_];
  lock.unlock();
  // The head slot stays the reader's until it is handed back below.
  const int32_t size = std::min<int32_t>(slot.size - readAt_, sizeof FrameBuffer);
  std::memcpy(FrameBuffer, slot.bytes + readAt_, static_cast<size_t>(size));
  readAt_ += size;
  if (readAt_ >= slot.size) {
    readAt_ = 0;
    lock.lock();
    head_ = (head_ + 1) % kAhead;
    --count_;
    lock.unlock();
    changed_.notify_all();
  }
  return size;
}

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
      source->BytesLeft = source->nextFrame();
      if (source->BytesLeft == 0) break;  // the stream ended early
    }
    const int64_t n = std::min<int64_t>(source->BytesLeft, blockBytes - filled);
    std::memcpy(out + filled, source->FrameBuffer + source->ReadIndex, static_cast<size_t>(n));
    source->ReadIndex += static_cast<int32_t>(n);
    source->BytesLeft -= static_cast<int32_t>(n);
    filled += n;
  }
  if (filled < blockBytes) std::memset(out + filled, 0, static_cast<size_t>(blockBytes - filled));
  // Counts whole input frames without the padding, which is how commonAnalysis notices that the
  // input ran dry.
  source->framesDelivered += filled / frameBytes;
}

void WaveReadBlock(void* Buffer, void* UserData) {
  auto* source = static_cast<WaveSource*>(UserData);
  const TBeatAnalyserParams& p = source->Params;
  const int32_t frameBytes = p.Channels * p.BytesPerSample;
  const size_t blockBytes = (size_t{1} << p.Log2BlockSize) * static_cast<size_t>(frameBytes);
  auto* out = static_cast<unsigned char*>(Buffer);

  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(blockBytes), source->BytesLeft));
  const size_t got = source->Stream && want > 0 ? std::fread(out, 1, want, source->Stream) : 0;
  source->BytesLeft -= static_cast<int64_t>(got);
  if (got < blockBytes) std::memset(out + got, 0, blockBytes - got);  // the file ended early
  source->framesDelivered += static_cast<int64_t>(got / static_cast<size_t>(frameBytes));
}

}  // namespace pulsmet
