#pragma once
// Deleting the titles grid's current title: its file goes to the
// deleted-files folder, its genre links and catalogue row go with it.
#include <QString>
#include <cstdint>

void subDeleteCurrentTitle();

namespace tvd {
// "<music folder>/Deleted Files".
QString deletedFilesFolder();
// A name in folder for fileName that no file holds yet: the name itself, else
// "name (2).ext", "name (3).ext", ...
QString freeNameIn(const QString& folder, const QString& fileName);
// Moves a file into folder under a free name, also across volumes (copied,
// flushed to disk and only then removed). Returns the new path; throws
// AppError and leaves the file where it was when it cannot be moved.
QString moveFileInto(const QString& fileName, const QString& folder);
// True when either deck holds this catalogue title, or its file opened from disk.
bool titleOnDeck(int64_t titleId, const QString& fileName = QString());
// Deletes a title's genre links and its row together.
void deleteTitleRows(int64_t titleId);
}  // namespace tvd
