#pragma once
// File access shared by the tag editor and the audio file services: turns
// system errors into the program's error numbers.
#include <QByteArray>
#include <QString>

#include "platform/apperror.h"

namespace tvd::tagio {

inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kDeviceIoError = 57;
inline constexpr int32_t kDiskFull = 61;
inline constexpr int32_t kPathFileAccess = 75;

// The error for a failed system call on a file (from errno).
AppError fileError(const QString& fileName, int errnoValue);

QByteArray nativeName(const QString& fileName);

// Opens a regular file (POSIX flags); raises the fitting error on failure.
// The caller closes the descriptor.
int openFile(const QString& fileName, int flags);

// Raises the fitting error unless the file is a regular file that this
// process may open for writing.
void requireWritable(const QString& fileName);

}  // namespace tvd::tagio
