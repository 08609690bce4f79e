/*
 * Delivers audio one CD sector at a time by one of two paths chosen in open(): plain sector reads
 * for a regular file, paranoia for a drive or when secure is asked. After open() succeeds, seek()
 * sets the place and each successful read() moves on by one frame.
 */
#include "platform/cd/cdreader.h"

#include <cdio/cdio.h>
#include <cdio/read.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <sys/stat.h>

#include <QFile>
#include <QtEndian>

namespace tvd::cd {

namespace {
// The paranoia callback takes no user pointer, so read() leaves the caller's function here for the
// length of one call; being per thread, it keeps readers on different threads apart.
thread_local const CdReader::EventFn* t_onEvent = nullptr;

void paranoiaCallback(long inpos, paranoia_cb_mode_t mode) {
  if (!t_onEvent || !*t_onEvent) return;
  // The position counts 16-bit samples, 1176 to a sector: 11760 is sector 10.
  const long sector = inpos / (CDIO_CD_FRAMESIZE_RAW / 2);
  switch (mode) {
    case PARANOIA_CB_DRIFT: (*t_onEvent)(CdReader::Event::JitterUncorrected, sector); break;
    case PARANOIA_CB_OVERLAP: break;
    case PARANOIA_CB_BACKOFF: (*t_onEvent)(CdReader::Event::SpeedAdjusted, sector); break;
    case PARANOIA_CB_READERR: (*t_onEvent)(CdReader::Event::ReadFailed, sector); break;
    case PARANOIA_CB_SCRATCH:
    case PARANOIA_CB_REPAIR: (*t_onEvent)(CdReader::Event::Retrying, sector); break;
    case PARANOIA_CB_SKIP: (*t_onEvent)(CdReader::Event::RetryFailed, sector); break;
    default: break;
  }
}
}  // namespace

CdReader::~CdReader() { close(); }

void CdReader::close() {
  // Freed from the top down, as paranoia uses the drive and the drive uses the handle; the drive's
  // close call leaves the handle for cdio_destroy().
  if (paranoia_) cdio_paranoia_free(paranoia_);
  paranoia_ = nullptr;
  if (drive_) cdio_cddap_close_no_free_cdio(drive_);
  drive_ = nullptr;
  if (cdio_) cdio_destroy(cdio_);
  cdio_ = nullptr;
  pos_ = 0;
}

bool CdReader::open(const QString& device, bool secure) {
  close();
  struct stat st {};
  image_ = !secure && ::stat(QFile::encodeName(device).constData(), &st) == 0 && S_ISREG(st.st_mode);
  cdio_ = cdio_open(QFile::encodeName(device).constData(), DRIVER_UNKNOWN);
  if (!cdio_) return false;
  if (image_) return true;
  drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
  if (!drive_ || cdio_cddap_open(drive_) != 0) {
    close();
    return false;
  }
  paranoia_ = cdio_paranoia_init(drive_);
  if (!paranoia_) {
    close();
    return false;
  }
  // The full mode includes the never-skip bit, and the XOR clears it so that a bad sector can be
  // given up.
  cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
  return true;
}

bool CdReader::seek(int32_t frame) {
  if (image_) {
    pos_ = frame;
    return cdio_ != nullptr && frame >= 0;
  }
  if (!paranoia_) return false;
  return cdio_paranoia_seek(paranoia_, frame, SEEK_SET) >= 0;
}

const int16_t* CdReader::read(const EventFn& onEvent) {
  if (image_) {
    if (!cdio_ || cdio_read_audio_sectors(cdio_, frame_, pos_, 1) != DRIVER_OP_SUCCESS) {
      if (onEvent) onEvent(Event::ReadFailed, pos_);
      return nullptr;
    }
    // Advanced only on success, so a read after a failure tries the same frame again.
    ++pos_;
    for (int16_t& v : frame_) v = qFromLittleEndian(v);  // images store little-endian samples
    return frame_;
  }
  if (!paranoia_) return nullptr;
  t_onEvent = &onEvent;
  // The last argument caps the retries; the buffer belongs to paranoia and must not be freed by
  // the caller.
  const int16_t* buf = cdio_paranoia_read_limited(paranoia_, paranoiaCallback, 5);
  t_onEvent = nullptr;
  return buf;
}

}  // namespace tvd::cd
