#pragma once
// The mounted volumes a drive list offers: real file systems, by mount point.
#include <QString>
#include <QStringList>

namespace tvd {

// Mount points of the mounted volumes that can hold music, in name order;
// kernel and runtime file systems are left out. "/" is always among them.
QStringList mountedVolumeRoots();
// True when the volume at that mount point is mounted and can be read.
bool volumeReady(const QString& root);
// A volume's prefix in a full path: its mount point with one trailing "/".
QString volumePrefix(const QString& root);

}  // namespace tvd
