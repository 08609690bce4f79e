#pragma once
// Tags and loudness normalisation of ripped files: the ID3v1 fields of each
// finished track, the described ID3v2 text items of every ripped MP3 after
// the run, and one normaliser run over the files.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/tags/tageditor.h"
#include "ripper/tracklist.h"

namespace tvd::ripper {

// The 17 user text items a ripped file carries (description, value).
QList<UserTextItem> rippedItems(const TrackRow& row, const QString& fileName, const QString& v1Album);

// Writes the ID3v1 tag of one ripped file from its row. Throws AppError.
void subWriteID3v1Tag(TagEditor& tag, const QString& FileName, const TrackRow& row);

// Writes the ID3v2 items into the ripped MP3 of every ticked row. `status`
// receives the window's status lines. A file that cannot be tagged is
// reported and the others are still done.
void subWriteID3v2Tags(TagEditor& tag, const TrackList& list, bool beginWithNumber,
                       const std::function<void(const QString&)>& status);

// The ripped files of the ticked rows that exist.
QStringList rippedFiles(const TrackList& list, bool beginWithNumber, bool wave);

// Runs the normaliser over the ripped MP3 files of the ticked rows and waits.
// Returns false when there was nothing to do or it could not run.
bool subNormalizeFiles(const TrackList& list, bool beginWithNumber);

// The normaliser program and its arguments for a list of files.
QString normaliserProgram();
QStringList normaliserArguments(const QStringList& files);

}  // namespace tvd::ripper
