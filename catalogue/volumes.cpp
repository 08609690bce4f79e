/*
 * Lists the mounted volumes a user may pick from and classifies them, reading mounts through
 * QStorageInfo and the removable flag from sysfs. userVolumes() filters the mounts and adds the
 * home folder's volume through volumeOf(); mountedVolumeRoots() reduces that list to its ready
 * mount points. Nothing is kept between calls, so each result reflects the mounts at that moment.
 */
#include "catalogue/volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>

namespace tvd {

namespace {

bool pseudoFileSystem(const QString& type) {
  static const QSet<QString> kPseudo = {
      QStringLiteral("proc"),      QStringLiteral("sysfs"),     QStringLiteral("devtmpfs"),
      QStringLiteral("devpts"),    QStringLiteral("cgroup"),    QStringLiteral("cgroup2"),
      QStringLiteral("securityfs"), QStringLiteral("pstore"),   QStringLiteral("debugfs"),
      QStringLiteral("tracefs"),   QStringLiteral("configfs"),  QStringLiteral("fusectl"),
      QStringLiteral("mqueue"),    QStringLiteral("hugetlbfs"), QStringLiteral("bpf"),
      QStringLiteral("autofs"),    QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
      QStringLiteral("nsfs"),      QStringLiteral("squashfs"),  QStringLiteral("rpc_pipefs"),
      QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal")};
  return kPseudo.contains(type);
}

bool systemMount(const QString& mountPoint) {
  for (const char* prefix : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot", "/var/lib", "/tmp"}) {
    const QString p = QString::fromLatin1(prefix);
    // Matches whole path components: "/dev/shm" falls under "/dev", "/devices" does not.
    if (mountPoint == p || mountPoint.startsWith(p + u'/')) {
      // Removable media are mounted under /run/media/<user>.
      return !mountPoint.startsWith(QStringLiteral("/run/media/"));
    }
  }
  return false;
}

Volume fromStorage(const QStorageInfo& s) {
  Volume v;
  v.mountPoint = s.rootPath();
  v.device = QString::fromLocal8Bit(s.device());
  v.fsType = QString::fromLatin1(s.fileSystemType());
  v.ready = s.isValid() && s.isReady();
  return v;
}

}  // namespace

QList<Volume> userVolumes() {
  QList<Volume> out;
  QSet<QString> seen;
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    const Volume v = fromStorage(s);
    if (v.mountPoint.isEmpty() || seen.contains(v.mountPoint)) continue;
    // The root stays whatever its type, so a system running from a squashfs root still lists it.
    if (v.mountPoint != QStringLiteral("/") && (pseudoFileSystem(v.fsType) || systemMount(v.mountPoint))) continue;
    // Recorded only once accepted, so a home volume the filters turned away is still added below.
    seen.insert(v.mountPoint);
    out.append(v);
  }
  // The home folder's volume is always offered.
  const Volume home = volumeOf(QDir::homePath());
  if (!seen.contains(home.mountPoint)) out.append(home);
  std::sort(out.begin(), out.end(), [](const Volume& a, const Volume& b) { return a.mountPoint < b.mountPoint; });
  return out;
}

Volume volumeOf(const QString& path) {
  QString p = path;
  // QStorageInfo needs a path that exists: climb to the nearest one.
  while (!p.isEmpty() && !QFileInfo::exists(p)) {
    // "/media/usb/new/a.mp3" climbs to "/media/usb" if "new" is missing. The parent of "/" is "/"
    // itself, which ends the climb.
    const QString up = QFileInfo(p).path();
    if (up == p) break;
    p = up;
  }
  const QStorageInfo s(p.isEmpty() ? QStringLiteral("/") : p);
  Volume v = fromStorage(s);
  if (v.mountPoint.isEmpty()) v.mountPoint = QStringLiteral("/");
  return v;
}

bool isRemovableVolume(const Volume& v, const QString& sysRoot) {
  const QString type = v.fsType.toLower();
  if (type == QStringLiteral("iso9660") || type == QStringLiteral("udf")) return true;
  if (!v.device.startsWith(QStringLiteral("/dev/"))) return false;
  // sysfs uses kernel names, so a link such as /dev/mapper/data must become its target, perhaps
  // dm-0. An unresolvable device keeps its own name.
  QString name = QFileInfo(v.device).fileName();
  const QString resolved = QFileInfo(v.device).canonicalFilePath();
  if (!resolved.isEmpty()) name = QFileInfo(resolved).fileName();
  if (name.startsWith(QStringLiteral("sr"))) return true;
  // /sys/class/block/<name> leads to the device; a partition's "removable"
  // flag sits on its disk, one folder up.
  const QString link = sysRoot + QStringLiteral("/class/block/") + name;
  QString dev = QFileInfo(link).canonicalFilePath();
  if (dev.isEmpty()) dev = link;
  for (const QString& folder : {dev, QFileInfo(dev).path()}) {
    QFile f(folder + QStringLiteral("/removable"));
    // The first flag that opens decides, the device's own before its parent's; with neither, the
    // volume counts as fixed.
    if (f.open(QIODevice::ReadOnly)) return f.read(8).trimmed() == "1";
  }
  return false;
}

QStringList mountedVolumeRoots() {
  // The same volumes the import window offers, by mount point, "/" always first.
  QStringList roots;
  // "/" is skipped here because it is prepended below, ready or not.
  for (const Volume& v : userVolumes())
    if (v.ready && v.mountPoint != QLatin1String("/")) roots << v.mountPoint;
  roots.removeDuplicates();
  roots.prepend(QStringLiteral("/"));
  return roots;
}

bool volumeReady(const QString& root) {
  // For a folder with nothing mounted on it, QStorageInfo reports the enclosing volume. A leftover
  // "/media/usb" then gives another root path and fails the comparison.
  const QStorageInfo v(root);
  return v.isValid() && v.isReady() && v.rootPath() == root;
}

// The closing slash keeps "/media/usb" from matching paths under "/media/usb2"; "/" stays as it
// is.
QString volumePrefix(const QString& root) { return root.endsWith(u'/') ? root : root + u'/'; }

}  // namespace tvd
