#pragma once
// Rips queued audio tracks of a drive or image into WAVE or MP3 files on a
// worker thread. Its events reach the GUI thread in order, as queued signals
// of this object (which lives there).
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tvd::ripper {

// Status codes of extractionStatus().
enum ExtractStatus : int {
  kJitter = 2,
  kSpeedAdjusted = 3,
  kReadFailed = 4,
  kRetrying = 5,
  kRetryFailed = 6,
  kProgress = 7,       // value = the frame just read
  kFileAborted = 8,
  kBufferFailed = 9,
  kCreateFailed = 10,
  kWriteFailed = 11,
  kCloseFailed = 12,
  kDriveFailed = 13,
  kCancelled = 14,
};

class ExtractionJob : public QObject {
  Q_OBJECT
 public:
  explicit ExtractionJob(QObject* parent = nullptr);
  ~ExtractionJob() override;

  // Output: WAVE when false, else MP3 at the bit rate.
  void setUseEncoder(bool on) { useEncoder_ = on; }
  void setBitRate(int kbps) { bitRate_ = kbps; }
  void setDevice(const QString& device) { device_ = device; }

  void clearExtractList();
  // Queues a track (frames of the disc); false for a track that cannot be queued.
  bool addExtractTrack(int track, const QString& path, int32_t startFrame, int32_t lengthFrames, bool audio);
  int queued() const { return static_cast<int>(queue_.size()); }
  // Starts the run; false when nothing is queued or a run is going on.
  bool startExtraction();
  // Stops a running extraction; the current file is dropped.
  void abortExtraction();
  bool running() const { return running_.load(); }
  bool abortRequested() const { return abort_.load(); }
  // Waits for the worker to end (tests and teardown).
  void wait();
  // Called on the worker after each frame is written (tests hold a run
  // mid-track with it).
  void setFrameHook(std::function<void(int32_t frame)> hook) { frameHook_ = std::move(hook); }

 signals:
  void extractionStarted();
  void trackStarted(const QString& fileName, int startFrame, int endFrame, int track);
  void extractionStatus(int status, qint64 value);
  // Comes before a create, write or close failure's status: what the system
  // said about the file, and whether its disk was full.
  void fileError(const QString& text, bool diskFull);
  void trackFinished();
  void extractionFinished();

 private:
  struct Item {
    int track;
    QString path;
    int32_t start;
    int32_t length;
  };
  void run(std::vector<Item> items);

  std::vector<Item> queue_;
  QString device_;
  bool useEncoder_ = true;
  int bitRate_ = 192;
  std::atomic<bool> abort_{false};
  std::atomic<bool> running_{false};
  std::thread worker_;
  std::function<void(int32_t)> frameHook_;
};

}  // namespace tvd::ripper
