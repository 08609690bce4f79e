#pragma once
// File access shared by the tag editor and the audio file services: turns
// system errors into the program's error numbers.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/apperror.h"

namespace tvd::tagio {

inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kDeviceIoError = 57;
inline constexpr int32_t kDiskFull = 61;
inline constexpr int32_t kPathFileAccess = 75;
// A tag rewrite that could not be done without moving the file's audio: the
// file was left as it was.
inline constexpr int32_t kTagNotWritten = 17;

// Name of the copy a tag rewrite makes beside the file: ".tvtag.XXXXXX", of
// a fixed length whatever the file's own name (a name of 255 bytes leaves no
// room for anything added to it). A copy left by a kill is removed by
// removeStaleTagCopies, which also knows the older ".NAME.tvdtag-XXXXXX".
inline constexpr const char* kTagCopyPrefix = ".tvtag.";
inline constexpr const char* kTagCopyMarker = ".tvdtag-";

// The error for a failed system call on a file (from errno).
AppError fileError(const QString& fileName, int errnoValue);

QByteArray nativeName(const QString& fileName);

// Opens a regular file (POSIX flags); raises the fitting error on failure.
// A FIFO, a device or a folder raises error 53, as a missing file does, at
// once: the open never waits. The caller closes the descriptor.
int openFile(const QString& fileName, int flags);

// Raises the fitting error unless the file is a regular file that this
// process may open for writing.
void requireWritable(const QString& fileName);

// Removes the copies that tag rewrites killed half-way left in the folder
// (our own files only). Returns how many went.
// A copy this process made (still being written, waiting in a batch, or
// kept as a batch's spare) is never taken.
int removeStaleTagCopies(const QString& folder);
// Makes a new copy's file from the mkstemp template, known as this
// process's own from that moment.
int makeTagCopy(QByteArray& templ);

// The folders tag rewrites made copies in are kept, one a line, in this
// file (empty: not kept), so that the next start clears what a kill left in
// exactly those folders instead of searching every music folder.
void setTagCopyRecord(const QString& path);
// Called before a copy is made in the folder: the first time per folder and
// process, the folder is added to the record.
void noteTagCopyFolder(const QByteArray& folder);

}  // namespace tvd::tagio
