#pragma once
// Secure reading of audio sectors through libcdio-paranoia (jitter and
// read-error correction) on a drive; a disc image, which has no jitter to
// correct, is read sector by sector as it is stored, so a damaged image
// fails at once instead of sending paranoia into endless retries. One reader
// per thread; it opens its own handle on the drive or image.
#include <QString>
#include <cstdint>
#include <functional>

typedef struct _CdIo CdIo_t;
struct cdrom_drive_s;
struct cdrom_paranoia_s;

namespace tvd::cd {

class CdReader {
 public:
  // What paranoia reports while it reads.
  enum class Event { JitterUncorrected, SpeedAdjusted, ReadFailed, Retrying, RetryFailed };
  using EventFn = std::function<void(Event, long sector)>;

  CdReader() = default;
  ~CdReader();
  CdReader(const CdReader&) = delete;
  CdReader& operator=(const CdReader&) = delete;

  // `secure` reads an image through paranoia as well, as a drive is read.
  bool open(const QString& device, bool secure = false);
  bool isOpen() const { return paranoia_ != nullptr || (image_ && cdio_ != nullptr); }
  void close();

  // Positions the reader on a frame.
  bool seek(int32_t frame);
  // The next frame (588 stereo samples in host order), or null on a failure
  // the reader could not get past. The buffer stays valid until the next read.
  const int16_t* read(const EventFn& onEvent);

 private:
  CdIo_t* cdio_ = nullptr;
  cdrom_drive_s* drive_ = nullptr;
  cdrom_paranoia_s* paranoia_ = nullptr;
  bool image_ = false;
  int32_t pos_ = 0;          // next frame of an image
  int16_t frame_[588 * 2];   // the frame last read from an image
};

}  // namespace tvd::cd
