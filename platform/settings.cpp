#include "platform/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "platform/paths.h"

#include <cerrno>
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
    if (was.typeId() == QMetaType::QString && was.toString() == value) return;
  }
  s.setValue(stored, value);
  s.endGroup();
  s.sync();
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
