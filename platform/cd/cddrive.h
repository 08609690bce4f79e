#pragma once
// Audio CD drives through libcdio: the computer's CD devices plus the disc
// images (.cue/.toc/.nrg) named in the setting CDRipper/DiscImages, which
// libcdio opens as drives. Frames are CD sectors (75 per second, 588 stereo
// samples each).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _CdIo CdIo_t;

namespace tvd::cd {

inline constexpr int kFramesPerSecond = 75;
inline constexpr int kBytesPerFrame = 2352;
inline constexpr int kSamplesPerFrame = 588;

struct DriveInfo {
  QString device;   // device path (/dev/sr0) or image file
  QString vendor;
  QString product;
  bool image = false;
};

struct TrackInfo {
  int number = 0;        // 1..count
  int32_t start = 0;     // first frame
  int32_t length = 0;    // frames
  bool audio = false;
};

// The drives of this computer, devices first, then the configured images.
// The setting lists image paths separated by "|".
std::vector<DriveInfo> listDrives();
QStringList configuredImages();

// "mm:ss" of a frame count (the last partial second is dropped).
QString framesToTime(int64_t frames);

// The read-speed list of a drive: "AUTO" (0), then 1, 2, 4, 8, 12, 16, ...
// up to the highest speed.
struct SpeedEntry {
  QString text;
  int speed = 0;
};
std::vector<SpeedEntry> speedList(int maxSpeed);

// Player states as the ripper window shows them.
enum PlayerStatus : int { Playing = 0, Paused = 1, NoDisc = 2, DiscLoaded = 4, NoStatus = 5 };

// One opened drive: its table of contents and its tray. Not thread-safe: one
// thread uses it at a time.
class CdDrive {
 public:
  CdDrive() = default;
  ~CdDrive();
  CdDrive(const CdDrive&) = delete;
  CdDrive& operator=(const CdDrive&) = delete;

  // Makes the drive current. False when it cannot be opened at all.
  bool select(const DriveInfo& drive);
  const DriveInfo& drive() const { return drive_; }
  bool isSelected() const { return !drive_.device.isEmpty(); }

  // Reads the table of contents; false when no readable disc is in the drive.
  bool readToc();
  bool discReady() const { return ready_; }
  const std::vector<TrackInfo>& tracks() const { return tracks_; }
  int32_t leadOut() const { return leadOut_; }

  // Whether a disc is in the drive right now (cheap; polled by the window).
  bool mediaPresent() const;

  int maxReadSpeed() const;
  bool setReadSpeed(int speed);  // 0 = let the drive choose
  bool eject();
  bool closeTray();

 private:
  void close();
  DriveInfo drive_;
  CdIo_t* cdio_ = nullptr;
  bool ready_ = false;
  std::vector<TrackInfo> tracks_;
  int32_t leadOut_ = 0;
};

}  // namespace tvd::cd
