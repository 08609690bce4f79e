/*
 * Reads a CD track's sectors and hands them out as interleaved stereo floats. Positions count
 * samples per channel, and read() turns them into sectors, fetching a chunk into a cache that
 * later calls draw on. seek() only moves the position; a failed open or disc read sets a flag that
 * ends the track for good.
 */
#include "platform/cd/cdaudiodecoder.h"

#include <cdio/cdio.h>
#include <cdio/read.h>

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace tvd::cd {

namespace {
constexpr int kChunkSectors = 16;
}

CdAudioDecoder::CdAudioDecoder(QString device, int32_t startFrame, int32_t lengthFrames)
    : device_(std::move(device)), start_(startFrame), length_(std::max(0, lengthFrames)) {}

CdAudioDecoder::~CdAudioDecoder() {
  if (cdio_) cdio_destroy(cdio_);
}

bool CdAudioDecoder::seek(int64_t frame) {
  pos_ = std::clamp<int64_t>(frame, 0, lengthFrames());
  return true;
}

int CdAudioDecoder::read(float* out, int frames) {
  if (failed_) return 0;
  if (!cdio_) {
    cdio_ = cdio_open(QFile::encodeName(device_).constData(), DRIVER_UNKNOWN);
    if (!cdio_) {
      failed_ = true;
      return 0;
    }
  }
  int done = 0;
  while (done < frames && pos_ < lengthFrames()) {
    const int32_t sector = static_cast<int32_t>(pos_ / 588);
    if (cachedSector_ < 0 || sector < cachedSector_ || sector >= cachedSector_ + cachedCount_) {
      // The count stops at the track's end, so the next track is not read.
      const int count = std::min<int32_t>(kChunkSectors, length_ - sector);
      cache_.resize(static_cast<size_t>(count) * 588 * 2);
      if (cdio_read_audio_sectors(cdio_, cache_.data(), start_ + sector, static_cast<uint32_t>(count)) !=
          DRIVER_OP_SUCCESS) {
        failed_ = true;  // a disc that cannot be read ends the track here
        break;
      }
      cachedSector_ = sector;
      cachedCount_ = count;
    }
    // At position 1000 with an empty cache, sector 1 is loaded first: inCache is 1000 - 588 = 412,
    // and a full chunk leaves 9408 - 412 = 8996.
    const int64_t inCache = pos_ - int64_t(cachedSector_) * 588;
    const int64_t avail = int64_t(cachedCount_) * 588 - inCache;
    const int n = static_cast<int>(std::min<int64_t>(avail, frames - done));
    for (int i = 0; i < n; ++i) {
      const int16_t l = qFromLittleEndian(cache_[static_cast<size_t>((inCache + i) * 2)]);
      const int16_t r = qFromLittleEndian(cache_[static_cast<size_t>((inCache + i) * 2 + 1)]);
      // Dividing by 32768 maps -32768 to -1.0 and keeps 32767 just below 1.0.
      out[(done + i) * 2] = l / 32768.0f;
      out[(done + i) * 2 + 1] = r / 32768.0f;
    }
    done += n;
    pos_ += n;
  }
  return done;
}

}  // namespace tvd::cd
