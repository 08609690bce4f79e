#pragma once
// The mounted volumes the import window offers as its drives, and the test
// that refuses removable and optical ones.
#include <QList>
#include <QString>
#include <QStringList>

namespace tvd {

struct Volume {
  QString mountPoint;  // "/", "/media/usb", ...
  QString device;      // "/dev/sda1"; empty for volumes without a device
  QString fsType;      // "ext4", "vfat", "iso9660", ...
  bool ready = false;
};

// Mounted volumes that hold user files, by mount point; the system's own
// pseudo file systems are left out.
QList<Volume> userVolumes();
// The volume that holds a path (the root volume when none is found).
Volume volumeOf(const QString& path);
// True for a CD/DVD or a removable device (USB stick, card). sysRoot is "/sys"
// except in tests.
bool isRemovableVolume(const Volume& v, const QString& sysRoot = QStringLiteral("/sys"));

// Mount points of the ready volumes of userVolumes(), in name order, with
// "/" always first.
QStringList mountedVolumeRoots();
// True when the volume at that mount point is mounted and can be read.
bool volumeReady(const QString& root);
// A volume's prefix in a full path: its mount point with one trailing "/".
QString volumePrefix(const QString& root);

}  // namespace tvd
