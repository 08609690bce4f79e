#pragma once
// The per-user settings store: INI files in the config folder, one per
// application name. Sections and keys match without regard to letter case.
#include <QString>

namespace tvd {

inline constexpr const char* kAppTarvoVesk = "TarvoVesk";
inline constexpr const char* kAppTarvoPro = "TarvoPro";

// The stored text, or the default when the key is missing. Reading never stores.
QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
// Stores the text, creating the file, section and key as needed; a key that
// holds the text already leaves the file untouched.
void SaveSetting(const QString& app, const QString& section, const QString& key, const QString& value);
// True when the key is stored (any letter case).
bool HasSetting(const QString& app, const QString& section, const QString& key);

// Stores the text and says whether it was stored: 0, or the system's error
// number for what refused it (a full disk gives ENOSPC, EDQUOT or EFBIG).
// A file the disk no longer lets be rewritten still takes a value as long as
// the one it holds, written over it in place; the error is returned all the
// same, so that it can be said; `inPlace` then tells whether the value was
// written so.
int SaveSettingChecked(const QString& app, const QString& section, const QString& key, const QString& value,
                       bool* inPlace = nullptr);

// Shorthands for the application "TarvoVesk", which holds nearly every setting.
QString setting(const QString& section, const QString& key, const QString& defaultValue = QString());
void saveSetting(const QString& section, const QString& key, const QString& value);

// The settings file of an application name.
QString settingsFile(const QString& app);

// Why the settings file of the application cannot be read as settings
// (bytes that are no text, a line that is neither a section nor a setting, as
// a file cut short leaves it); empty when it can, or when there is none.
QString settingsFileProblem(const QString& app);
// Moves the settings file aside under a new name beside it (never over
// another file), so the next write starts a new one; returns that name.
// Empty when it could not be moved.
QString setSettingsFileAside(const QString& app);

}  // namespace tvd
