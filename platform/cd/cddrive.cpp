/*
 * Lists CD drives and disc images, and reads the selected drive's track table, state and speeds.
 * select() only records the drive; readToc() opens the libcdio handle and fills the tracks, and
 * setReadSpeed() acts on that handle. The presence check, closing the tray and the top speed work
 * without it, through the device node or a kernel table. Selecting another drive, ejecting or
 * destroying the object releases the handle.
 */
#include "platform/cd/cddrive.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include "platform/settings.h"

namespace tvd::cd {

namespace {
// libcdio prints its complaints about unreadable images to stderr; the
// ripper reports failures itself.
void quietLog(cdio_log_level_t, const char*) {}
struct QuietLog {
  QuietLog() { cdio_log_set_handler(quietLog); }
};
// The static object installs the handler on the first call only, so callers may repeat it freely.
void quiet() { static QuietLog once; }
}  // namespace

QStringList configuredImages() {
  QStringList out;
  const QString v = setting("CDRipper", "DiscImages", QString());
  for (const QString& p : v.split('|', Qt::SkipEmptyParts)) {
    const QString t = p.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

std::vector<DriveInfo> listDrives() {
  quiet();
  std::vector<DriveInfo> out;
  if (char** devs = cdio_get_devices(DRIVER_DEVICE)) {
    for (char** d = devs; *d; ++d) {
      DriveInfo info;
      info.device = QString::fromLocal8Bit(*d);
      // A drive that cannot be opened is still listed, just without vendor and product.
      if (CdIo_t* c = cdio_open(*d, DRIVER_UNKNOWN)) {
        cdio_hwinfo_t hw{};
        if (cdio_get_hwinfo(c, &hw)) {
          info.vendor = QString::fromLatin1(hw.psz_vendor).trimmed();
          info.product = QString::fromLatin1(hw.psz_model).trimmed();
        }
        cdio_destroy(c);
      }
      out.push_back(info);
    }
    cdio_free_device_list(devs);
  }
  for (const QString& img : configuredImages()) {
    DriveInfo info;
    info.device = img;
    info.vendor = "Disc image";
    info.product = QFileInfo(img).fileName();
    info.image = true;
    out.push_back(info);
  }
  return out;
}

QString framesToTime(int64_t frames) {
  if (frames < 0) frames = 0;
  // 4600 frames give 61 full seconds and so "01:01"; minutes run past 59 instead of turning into
  // hours.
  const int64_t secs = frames / kFramesPerSecond;
  return QString("%1:%2").arg(secs / 60, 2, 10, QChar('0')).arg(secs % 60, 2, 10, QChar('0'));
}

std::vector<SpeedEntry> speedList(int maxSpeed) {
  std::vector<SpeedEntry> out{{"AUTO", 0}};
  int s = 1;
  while (s <= maxSpeed) {
    out.push_back({QString::number(s) + "X", s});
    // Doubles up to 8, then adds 4: a maximum of 10 gives 1, 2, 4, 8, and a maximum of 0 leaves
    // only AUTO.
    s = s > 4 ? s + 4 : s * 2;
  }
  return out;
}

CdDrive::~CdDrive() { close(); }

void CdDrive::close() {
  if (cdio_) cdio_destroy(cdio_);
  cdio_ = nullptr;
  ready_ = false;
  tracks_.clear();
  leadOut_ = 0;
}

bool CdDrive::select(const DriveInfo& drive) {
  quiet();
  close();
  // Cleared first, so a rejected image leaves no drive selected.
  drive_ = DriveInfo{};
  if (drive.image) {
    // An image must be a regular file; libcdio opens it by its extension.
    struct stat st {};
    if (::stat(QFile::encodeName(drive.device).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  drive_ = drive;
  return true;
}

bool CdDrive::readToc() {
  quiet();
  // The old state goes first, so each call looks at the disc now in the drive and a failure cannot
  // leave the old tracks behind.
  if (cdio_) cdio_destroy(cdio_);
  cdio_ = nullptr;
  ready_ = false;
  tracks_.clear();
  leadOut_ = 0;
  if (drive_.device.isEmpty()) return false;
  if (!mediaPresent()) return false;  // an image must still be a regular file
  cdio_ = cdio_open(QFile::encodeName(drive_.device).constData(), DRIVER_UNKNOWN);
  if (!cdio_) return false;
  const track_t first = cdio_get_first_track_num(cdio_);
  const track_t count = cdio_get_num_tracks(cdio_);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return false;
  for (int i = 0; i < count; ++i) {
    const track_t t = static_cast<track_t>(first + i);
    TrackInfo ti;
    // Counted from 1 in this list, even when the disc's own first track number is higher.
    ti.number = i + 1;
    ti.start = cdio_get_track_lsn(cdio_, t);
    // A track ends where the next begins, the last one at the lead-out: starts of 0 and 15000 give
    // a length of 15000.
    const track_t nextTrack = i + 1 < count ? static_cast<track_t>(t + 1) : static_cast<track_t>(CDIO_CDROM_LEADOUT_TRACK);
    const lsn_t next = cdio_get_track_lsn(cdio_, nextTrack);
    ti.length = next > ti.start ? next - ti.start : 0;
    ti.audio = cdio_get_track_format(cdio_, t) == TRACK_FORMAT_AUDIO;
    // ready_ is still false here, so discReady() stays false even if earlier tracks are already in
    // the list.
    if (ti.start == CDIO_INVALID_LSN) return false;
    tracks_.push_back(ti);
  }
  leadOut_ = cdio_get_track_lsn(cdio_, CDIO_CDROM_LEADOUT_TRACK);
  ready_ = true;
  return true;
}

bool CdDrive::mediaPresent() const {
  if (drive_.device.isEmpty()) return false;
  if (drive_.image) {
    struct stat st {};
    return ::stat(QFile::encodeName(drive_.device).constData(), &st) == 0 && S_ISREG(st.st_mode);
  }
  // O_NONBLOCK lets the open succeed with no disc in the drive, so the status can be asked.
  const int fd = ::open(QFile::encodeName(drive_.device).constData(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const int s = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  ::close(fd);
  return s == CDS_DISC_OK;
}

int CdDrive::maxReadSpeed() const {
  if (drive_.device.isEmpty() || drive_.image) return 0;
  // The kernel lists each drive's speed in one table; the columns follow the
  // order of the "drive name:" line.
  QFile f("/proc/sys/dev/cdrom/info");
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  QStringList names, speeds;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith("drive name:")) names = line.mid(11).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    if (line.startsWith("drive speed:")) speeds = line.mid(12).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  }
  // Links are resolved first because the kernel lists bare names: a link to /dev/sr0 becomes sr0.
  const QString base = QFileInfo(QFileInfo(drive_.device).canonicalFilePath()).fileName();
  for (int i = 0; i < names.size() && i < speeds.size(); ++i)
    if (names[i] == base) return speeds[i].toInt();
  return 0;
}

bool CdDrive::setReadSpeed(int speed) {
  // Images have no speed to set, and before readToc() there is no handle; both count as success.
  if (drive_.image || !cdio_) return true;
  return cdio_set_speed(cdio_, speed > 0 ? speed : -1) == DRIVER_OP_SUCCESS;
}

bool CdDrive::eject() {
  if (drive_.image || drive_.device.isEmpty()) return false;
  // Our own handle is closed before the tray opens; the eject call below takes the device by name.
  if (cdio_) cdio_destroy(cdio_);
  cdio_ = nullptr;
  ready_ = false;
  return cdio_eject_media_drive(QFile::encodeName(drive_.device).constData()) == DRIVER_OP_SUCCESS;
}

bool CdDrive::closeTray() {
  if (drive_.image || drive_.device.isEmpty()) return false;
  // Non-blocking again, since an open tray holds no disc.
  const int fd = ::open(QFile::encodeName(drive_.device).constData(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = ::ioctl(fd, CDROMCLOSETRAY, 0) == 0;
  ::close(fd);
  return ok;
}

}  // namespace tvd::cd
