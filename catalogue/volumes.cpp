#include "catalogue/volumes.h"

#include <QSet>
#include <QStorageInfo>
#include <algorithm>

namespace tvd {

QStringList mountedVolumeRoots() {
  static const QSet<QByteArray> kPseudo = {"proc",     "sysfs",     "devtmpfs", "devpts",      "cgroup",
                                           "cgroup2",  "securityfs", "pstore",  "debugfs",     "tracefs",
                                           "mqueue",   "hugetlbfs", "configfs", "fusectl",     "bpf",
                                           "autofs",   "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
                                           "ramfs",    "squashfs",  "overlay",  "tmpfs"};
  QStringList roots;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    const QString root = v.rootPath();
    if (root == QLatin1String("/")) continue;
    if (kPseudo.contains(v.fileSystemType())) continue;
    if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
        root.startsWith(QLatin1String("/dev")) || root.startsWith(QLatin1String("/boot")) ||
        root.startsWith(QLatin1String("/snap")) || root == QLatin1String("/run") ||
        root.startsWith(QLatin1String("/run/user")) || root.startsWith(QLatin1String("/run/lock")))
      continue;
    roots << root;
  }
  std::sort(roots.begin(), roots.end());
  roots.removeDuplicates();
  roots.prepend(QStringLiteral("/"));
  return roots;
}

bool volumeReady(const QString& root) {
  const QStorageInfo v(root);
  return v.isValid() && v.isReady() && v.rootPath() == root;
}

QString volumePrefix(const QString& root) { return root.endsWith(u'/') ? root : root + u'/'; }

}  // namespace tvd
