#pragma once
// The program's side of the tempo library: loads libpulsmet.so by name at the
// first measurement, binds BeatGetBpmFromFileXAudio by name and keeps both
// until the program ends. A load that fails is tried again at the next call.
#include <QMutex>
#include <QString>
#include <QStringList>

namespace tvd {

struct PulsmetResult {
  bool ok = false;       // the library was called
  int errNumber = 0;     // when not ok: the error for the trap (53, file not found)
  QString errText;
  double bpm = 0;        // the tempo; 0 when nothing could be measured
};

class PulsmetLoader {
 public:
  // Looks for libpulsmet.so beside the executable (as it is when the first
  // measurement runs), then through the system's library search.
  PulsmetLoader();
  // Looks for libraryName in each folder of searchDirs, then through the
  // system's library search.
  PulsmetLoader(QString libraryName, QStringList searchDirs);
  ~PulsmetLoader();
  PulsmetLoader(const PulsmetLoader&) = delete;
  PulsmetLoader& operator=(const PulsmetLoader&) = delete;

  // Measures the tempo of fileName between lowBpm and highBpm. The library
  // writes progress and confidence into the two doubles while it works.
  PulsmetResult getBpmFromFileXAudio(const QString& fileName, double lowBpm, double highBpm, double* progress,
                                     double* confidence);

  bool isLoaded() const;
  QString loadedPath() const;     // the file that was opened, empty before
  QString lastLoadError() const;  // why the last load failed, for the log

  static QStringList defaultSearchDirs();

 private:
  using BpmFn = double (*)(const char*, double, double, double*, double*);
  bool ensureLoaded();

  QString libraryName_;
  QStringList searchDirs_;
  bool besideProgram_ = false;
  mutable QMutex mutex_;
  void* handle_ = nullptr;
  BpmFn bpmFromFile_ = nullptr;
  QString loadedPath_;
  QString lastLoadError_;
};

// The program's one loader.
PulsmetLoader& pulsmetLoader();

}  // namespace tvd
