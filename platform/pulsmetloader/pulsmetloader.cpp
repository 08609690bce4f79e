/*
 * Loads the tempo library when first needed and calls one function in it. Each measurement runs
 * ensureLoaded() under the mutex, copies the function pointer and then measures with the mutex
 * released. The handle, pointer and path are set only after both library and function are found,
 * so a non-null bpmFromFile_ marks a finished load.
 */
#include "platform/pulsmetloader/pulsmetloader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "beatanalysis/pulsmet.h"
#include "platform/apperror.h"

namespace tvd {

// Only the flag is set here, because the program's folder cannot be asked for until the
// QCoreApplication exists.
PulsmetLoader::PulsmetLoader() : libraryName_(QStringLiteral("libpulsmet.so")), besideProgram_(true) {}

PulsmetLoader::PulsmetLoader(QString libraryName, QStringList searchDirs)
    : libraryName_(std::move(libraryName)), searchDirs_(std::move(searchDirs)) {}

// The library stays loaded until the program ends: a measurement may still be
// running on a worker when the loader goes away.
PulsmetLoader::~PulsmetLoader() = default;

QStringList PulsmetLoader::defaultSearchDirs() {
  if (!QCoreApplication::instance()) return {};
  return {QCoreApplication::applicationDirPath()};
}

// The caller must hold mutex_; it is not recursive, so locking it again here would deadlock.
bool PulsmetLoader::ensureLoaded() {
  if (bpmFromFile_) return true;

  void* handle = nullptr;
  QString path;
  QStringList failures;
  const QStringList dirs = besideProgram_ ? defaultSearchDirs() : searchDirs_;
  for (const QString& dir : dirs) {
    const QString candidate = QDir(dir).filePath(libraryName_);
    // Missing files are passed over without a note, so the error text tells of files that exist
    // but would not load, and of the last, bare-name try.
    if (!QFileInfo::exists(candidate)) continue;
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a measurement;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    handle = ::dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      path = candidate;
      break;
    }
    failures << QString::fromLocal8Bit(::dlerror());
  }
  if (!handle) {
    // Bare name: the system's ordinary library search.
    handle = ::dlopen(QFile::encodeName(libraryName_).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle)
      path = libraryName_;
    else
      failures << QString::fromLocal8Bit(::dlerror());
  }
  if (!handle) {
    lastLoadError_ = failures.join(QStringLiteral("; "));
    return false;
  }

  ::dlerror();
  void* symbol = ::dlsym(handle, "BeatGetBpmFromFileXAudio");
  if (!symbol) {
    lastLoadError_ = QString::fromLocal8Bit(::dlerror());
    ::dlclose(handle);
    return false;
  }
  handle_ = handle;
  bpmFromFile_ = reinterpret_cast<BeatGetBpmFromFileXAudioFn>(symbol);
  loadedPath_ = path;
  lastLoadError_.clear();
  return true;
}

PulsmetResult PulsmetLoader::getBpmFromFileXAudio(const QString& fileName, double lowBpm, double highBpm,
                                                  double* progress, double* confidence) {
  PulsmetResult result;
  BpmFn fn = nullptr;
  {
    // The lock covers the loading only. Held through the measurement, it would block isLoaded()
    // and other measurements until the end. The copied pointer stays valid because a bound library
    // is never closed.
    QMutexLocker lock(&mutex_);
    if (!ensureLoaded()) {
      // A library without the wanted function is reported as not found too; lastLoadError() has
      // the real reason.
      result.errNumber = err::kFileNotFound;
      result.errText = QStringLiteral("File not found: %1").arg(libraryName_);
      return result;
    }
    fn = bpmFromFile_;
  }
  const QByteArray name = QFile::encodeName(fileName);
  result.bpm = fn(name.constData(), lowBpm, highBpm, progress, confidence);
  result.ok = true;
  return result;
}

bool PulsmetLoader::isLoaded() const {
  QMutexLocker lock(&mutex_);
  return bpmFromFile_ != nullptr;
}

QString PulsmetLoader::loadedPath() const {
  QMutexLocker lock(&mutex_);
  return loadedPath_;
}

QString PulsmetLoader::lastLoadError() const {
  QMutexLocker lock(&mutex_);
  return lastLoadError_;
}

PulsmetLoader& pulsmetLoader() {
  static PulsmetLoader loader;
  return loader;
}

}  // namespace tvd
