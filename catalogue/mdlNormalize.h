#pragma once
// Loudness normalisation through the outside normaliser (mp3gain), and the
// catalogue-wide resets of the Normalized marks and the AutoPlay cue points.
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

namespace tvd {

// The normaliser program, looked up on the PATH.
QString normalizerProgram();
// True when the normaliser can be started.
bool normalizerAvailable();

struct NormalizeItem {
  int64_t id = 0;
  QString path;
};

struct NormalizeOutcome {
  bool programMissing = false;  // the normaliser could not be found
  bool startFailed = false;     // it was found but would not start
  QString errorText;
  bool cancelled = false;
  QVector<int64_t> succeeded;   // titles whose files it processed with success
  QVector<int64_t> failed;      // titles whose files it could not process
};

// Runs the normaliser over files in batches. A batch that fails is run again
// file by file, so each title is known to have succeeded or failed; a file
// already normalised is left unchanged by a second run.
class Normalizer {
 public:
  using Pump = std::function<void()>;
  using Cancelled = std::function<bool()>;
  using Progress = std::function<void(int done, int total)>;

  Normalizer(Pump pump = {}, Cancelled cancelled = {}, Progress progress = {})
      : pump_(std::move(pump)), cancelled_(std::move(cancelled)), progress_(std::move(progress)) {}

  NormalizeOutcome run(const QVector<NormalizeItem>& items, int batchSize = 8);

  // The normaliser's arguments for a list of files: track gain, lowered
  // where it would clip; the gain is kept in the file's own APE tag.
  static QStringList arguments(const QStringList& files);

 private:
  enum class BatchResult { Ok, Failed, Missing, NotStarted };
  BatchResult runBatch(const QStringList& files, QString* errorText);

  Pump pump_;
  Cancelled cancelled_;
  Progress progress_;
};

// Marks titles as normalised, by ID, in one transaction.
void markNormalized(const QVector<int64_t>& ids);

}  // namespace tvd

// Normalises the files of the rows selected in the titles grid.
void subNormalizeMultiTitles();
// Normalises the files of every title not yet marked Normalized.
void subNormalizeAllTitles();
// Catalogue-wide resets, each after one question.
void subMarkAllNormalized();
void subMarkAllNotNormalized();
void subResetAllCuePoints();
