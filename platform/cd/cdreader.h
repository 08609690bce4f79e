#pragma once
// Secure reading of audio sectors through libcdio-paranoia (jitter and
// read-error correction). One reader per thread; it opens its own handle on
// the drive or image.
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

  bool open(const QString& device);
  bool isOpen() const { return paranoia_ != nullptr; }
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
};

}  // namespace tvd::cd
