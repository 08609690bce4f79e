#include "platform/settings.h"

#include <QDir>
#include <QSettings>

#include "platform/paths.h"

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
  if (stored.isEmpty()) stored = key;
  s.setValue(stored, value);
  s.endGroup();
  s.sync();
}

QString setting(const QString& section, const QString& key, const QString& defaultValue) {
  return GetSetting(kAppTarvoVesk, section, key, defaultValue);
}

void saveSetting(const QString& section, const QString& key, const QString& value) {
  SaveSetting(kAppTarvoVesk, section, key, value);
}

}  // namespace tvd
