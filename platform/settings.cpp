#include "platform/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace tvd {
namespace {

// QSettings is case-sensitive on Linux, so we find the stored spelling first.
QString findChild(const QStringList& names, const QString& wanted) {
  for (const QString& n : names)
    if (n.compare(wanted, Qt::CaseInsensitive) == 0) return n;
  return QString();
}

}  // namespace

namespace {
bool storeSetting(const QString& app, const QString& section, const QString& key, const QString& value);
}  // namespace

QString settingsFile(const QString& app) { return Paths::join(Paths::configDir(), app + ".ini"); }

bool HasSetting(const QString& app, const QString& section, const QString& key) {
  QSettings s(settingsFile(app), QSettings::IniFormat);
  const QString group = findChild(s.childGroups(), section);
  if (group.isEmpty()) return false;
  s.beginGroup(group);
  return !findChild(s.childKeys(), key).isEmpty();
}

QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& defaultValue) {
  QSettings s(settingsFile(app), QSettings::IniFormat);
  const QString group = findChild(s.childGroups(), section);
  if (group.isEmpty()) return defaultValue;
  s.beginGroup(group);
  const QString stored = findChild(s.childKeys(), key);
  if (stored.isEmpty()) return defaultValue;
  const QVariant v = s.value(stored);
  // An unquoted value with commas comes back as a list: it is still one text.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(", ");
  return v.toString();
}

void SaveSetting(const QString& app, const QString& section, const QString& key, const QString& value) {
  storeSetting(app, section, key, value);
}

namespace {

// SaveSetting's work; false when the file could not be written.
bool storeSetting(const QString& app, const QString& section, const QString& key, const QString& value) {
  Paths::ensureDir(Paths::configDir());
  QSettings s(settingsFile(app), QSettings::IniFormat);
  QString group = findChild(s.childGroups(), section);
  if (group.isEmpty()) group = section;
  s.beginGroup(group);
  QString stored = findChild(s.childKeys(), key);
  if (stored.isEmpty()) {
    stored = key;
  } else {
    // A value stored as it stands is not written again: each write syncs the
    // whole file to the disk, which a busy disk makes slow.
    const QVariant was = s.value(stored);
    if (was.typeId() == QMetaType::QString && was.toString() == value) return true;
  }
  s.setValue(stored, value);
  s.endGroup();
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace

namespace {

// Why nothing more can be written in the folder: 0 when a page can.
int writeRefusal(const QString& folder) {
  QByteArray name = QFile::encodeName(folder) + "/.tvd-probe-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  const QByteArray page(4096, '\0');
  int refused = 0;
  if (::write(fd, page.constData(), page.size()) != page.size() || ::fsync(fd) != 0) refused = errno ? errno : EIO;
  ::close(fd);
  ::unlink(name.constData());
  return refused;
}

// Writes the value over the one the key holds, in place, when both are as
// long: no new room is needed. True when the file then holds it.
bool overwriteInPlace(const QString& file, const QString& section, const QString& key, const QString& value) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  f.close();
  const QByteArray wanted = value.toUtf8();
  qsizetype at = 0;
  bool inSection = false;
  while (at < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', at);
    if (end < 0) end = bytes.size();
    const QByteArray line = bytes.mid(at, end - at);
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[')) {
      inSection = QString::fromUtf8(trimmed.mid(1, trimmed.size() - 2)).compare(section, Qt::CaseInsensitive) == 0;
    } else if (inSection) {
      const qsizetype eq = line.indexOf('=');
      if (eq > 0 && QString::fromUtf8(line.left(eq).trimmed()).compare(key, Qt::CaseInsensitive) == 0) {
        qsizetype from = eq + 1;
        while (from < line.size() && line[from] == ' ') ++from;
        qsizetype to = line.size();
        while (to > from && (line[to - 1] == '\r' || line[to - 1] == ' ')) --to;
        if (to - from != wanted.size()) return false;
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY);
        if (fd < 0) return false;
        const bool ok = ::pwrite(fd, wanted.constData(), static_cast<size_t>(wanted.size()), at + from) == wanted.size() &&
                        ::fsync(fd) == 0;
        ::close(fd);
        return ok;
      }
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

int SaveSettingChecked(const QString& app, const QString& section, const QString& key, const QString& value,
                       bool* inPlace) {
  if (inPlace) *inPlace = false;
  if (storeSetting(app, section, key, value)) return 0;
  const QString file = settingsFile(app);
  int refused = writeRefusal(QFileInfo(file).absolutePath());
  if (refused == 0) refused = EIO;
  const bool written = overwriteInPlace(file, section, key, value);
  if (inPlace) *inPlace = written;
  return refused;
}

QString settingsFileProblem(const QString& app) {
  QFile f(settingsFile(app));
  if (!f.exists()) return QString();
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("it cannot be opened");
  // A settings file is a few kilobytes; one far larger is no settings file.
  if (f.size() > 16 * 1024 * 1024) return QStringLiteral("it is far too large");
  const QByteArray bytes = f.readAll();
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
      return QStringLiteral("it holds bytes that are no text");
  }
  const QList<QByteArray> lines = bytes.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') ? line.endsWith(']') : line.contains('=')) continue;
    return QStringLiteral("line %1 is neither a section nor a setting").arg(i + 1);
  }
  return QString();
}

QString setSettingsFileAside(const QString& app) {
  const QString file = settingsFile(app);
  const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  for (int n = 1; n < 1000; ++n) {
    const QString aside = file + ".unreadable-" + stamp + (n > 1 ? "-" + QString::number(n) : QString());
    if (QFileInfo::exists(aside)) continue;
    // link + unlink: the new name is never put over a file that appeared meanwhile.
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0) {
      if (errno == EEXIST) continue;
      return QFile::rename(file, aside) ? aside : QString();
    }
    ::unlink(QFile::encodeName(file).constData());
    return aside;
  }
  return QString();
}

QString setting(const QString& section, const QString& key, const QString& defaultValue) {
  return GetSetting(kAppTarvoVesk, section, key, defaultValue);
}

void saveSetting(const QString& section, const QString& key, const QString& value) {
  SaveSetting(kAppTarvoVesk, section, key, value);
}

}  // namespace tvd
