#pragma once
// One extraction run as the extraction window drives it: queueing the ticked
// rows, following the ripping job's events with status lines and progress,
// and the tags and normalisation after the run. No widgets: the window shows
// what the signals say.
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "platform/tags/tageditor.h"
#include "ripper/extractionjob.h"
#include "ripper/tracklist.h"

namespace tvd::ripper {

struct RipOptions {
  bool wave = false;             // "Rip To Wave File Only"
  bool beginWithNumber = false;  // "Start Filename With Track Number"
  bool createID3Tag = false;     // "Create ID3 Tag During Extract"
  int bitRate = 192;             // kbit/s
  QString device;                // drive or image to read
};

class ExtractionRun : public QObject {
  Q_OBJECT
 public:
  ExtractionRun(TrackList& list, RipOptions options, TagEditor& tag, QObject* parent = nullptr);
  ~ExtractionRun() override;

  // "&Start": queues the ticked rows and starts the job. False when the
  // window is to close (nothing ticked).
  bool cmdGo_Click();
  // "&Cancel"/"Exit": true when the window is to close.
  bool cmdCancel_Click();
  // The window closes: a running extraction is aborted.
  void formUnload();

  bool m_RippingCancelled = false;
  bool ExtractRunning = false;
  bool DeletePartialFile = false;
  int CurrentTrack = 0;
  QString CurrentFile;
  int TrackStartFrame = 0;
  int TrackEndFrame = 0;
  int totalValue() const { return totalValue_; }
  int totalMax() const { return totalMax_; }
  bool finished() const { return finished_; }
  ExtractionJob& job() { return job_; }
  // Elapsed time text "hh:mm:ss" since the run started.
  QString elapsedText() const;
  // Percent of a track done, 0 for a track of no length.
  static int trackPercent(int64_t value, int64_t start, int64_t end);

 signals:
  void statusLine(const QString& line);
  void clearStatus();
  void panel1(const QString& text);
  void panel2(const QString& text);
  void trackProgress(int percent);
  void totalProgress(int value, int max);
  void busy(bool on);            // hourglass, Start disabled
  void rowActivated(int row);    // the ripper window shows this row
  void runFinished();            // Start hidden, Cancel becomes "Exit"
  void cancelledDuringRun();     // Start shown again, Cancel moves left

 private:
  void onStarted();
  void onTrackStarted(const QString& file, int startFrame, int endFrame, int track);
  void onStatus(int status, qint64 value);
  void onTrackFinished();
  void onFinished();
  void onFileError(const QString& text, bool diskFull);
  // The lines that end a run: how many tracks were ripped and why the others were not.
  QStringList endLines(bool* failed) const;

  TrackList& list_;
  RipOptions opt_;
  TagEditor& tag_;
  ExtractionJob job_;
  int64_t startMs_ = 0;
  int totalValue_ = 0;
  int totalMax_ = 0;
  bool finished_ = false;
  // Why the track being ripped fails, once something went wrong with it.
  QString pendingReason_;
  // Tracks not ripped, with the reason.
  QVector<QPair<int, QString>> notRipped_;
  int dataTracks_ = 0;
  bool driveFailed_ = false;
  bool aborted_ = false;
};

}  // namespace tvd::ripper
