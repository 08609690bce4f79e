#pragma once
// Small title editing tools (artist name turned round, all day parts
// switched together) and the making of music folders.
#include <QString>
#include <optional>

namespace tvd {

// "First Last" turned into "Last, First" at the first blank; nothing for a
// name that holds a comma or has no blank to split at.
std::optional<QString> reversedArtistName(const QString& artist);

// Why a typed folder name cannot be one new folder inside the music folder
// (empty text: it can). It must be one path component: not empty, no "/",
// not "." or "..".
QString musicFolderNameProblem(const QString& name);

}  // namespace tvd

// Turns the current title's artist round and writes the title's tag.
void subReverseArtistName();
// Switches all five day parts of the current title on when all are off, else off.
void subToggleAllDayParts();
// Asks for a name and makes a folder of that name in the music folder.
void subCreateFolder();
// Makes every missing level of a folder path; the path gets a trailing "/".
// Throws AppError (path not found) when a level cannot be made.
void subCreateFolderPath(QString& Path);
