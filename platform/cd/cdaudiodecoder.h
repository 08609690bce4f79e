#pragma once
// An audio track of a drive or image as a source for the deck sound engine,
// so disc tracks play through the same outputs as the decks. It opens its
// own handle on the reader thread's first read.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/decoder.h"

typedef struct _CdIo CdIo_t;

namespace tvd::cd {

class CdAudioDecoder : public audio::Decoder {
 public:
  CdAudioDecoder(QString device, int32_t startFrame, int32_t lengthFrames);
  ~CdAudioDecoder() override;
  int sampleRate() const override { return 44100; }
  int64_t lengthFrames() const override { return int64_t(length_) * 588; }
  int bitRateKbps() const override { return 1411; }
  bool seek(int64_t frame) override;
  int read(float* out, int frames) override;

 private:
  QString device_;
  int32_t start_;
  int32_t length_;
  int64_t pos_ = 0;  // in samples per channel from the track start
  CdIo_t* cdio_ = nullptr;
  bool failed_ = false;
  int32_t cachedSector_ = -1;
  int cachedCount_ = 0;
  std::vector<int16_t> cache_;
};

}  // namespace tvd::cd
