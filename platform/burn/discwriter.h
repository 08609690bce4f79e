#pragma once
// The disc writer: the data image, the recorders, writing, ISO files, the
// session import, disc information, closing and erasing, with its progress
// and end events. Every operation that starts ends in exactly one of
// OperationComplete, WriteCancelled or DeviceError (erasing: EraseComplete or
// DeviceError). Calls and events run on the thread that owns it.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/burn/burnbackend.h"
#include "platform/burn/dataimage.h"

namespace tvd::burner {

class DiscWriter : public QObject {
  Q_OBJECT
 public:
  // The recorders the program uses: the system's drives and one pseudo drive
  // per file named in CDWriter/StdioDrives (paths separated by ";", the value
  // quoted) or in CDWriter/StdioDrive1, StdioDrive2 ...
  static std::unique_ptr<BurnBackend> defaultBackend();
  static QStringList stdioDriveFiles();
  static constexpr int kMaxStdioDriveKeys = 32;
  // ExtendedErrorText of a write refused because the image is larger than
  // the disc's free space; the sizes follow.
  static constexpr const char* kDoesNotFit = "The image does not fit on the disc: ";
  // Tests put their own recorders in place of defaultBackend().
  using BackendFactory = std::function<std::unique_ptr<BurnBackend>()>;
  static void setBackendFactory(BackendFactory factory);
  static std::unique_ptr<BurnBackend> makeBackend();

  explicit DiscWriter(std::unique_ptr<BurnBackend> backend, QObject* parent = nullptr);
  ~DiscWriter() override;

  // Recorders.
  int DeviceCount() const;
  QString DeviceId(int index) const;
  QString DeviceVendor(int index) const;
  QString DeviceProduct(int index) const;
  bool SelectDevice(int index);
  int MaxWriteSpeed();
  void SetWriteSpeed(int factor);
  bool BurnProofSupported();
  void EnableBurnProof(bool on) { burnProof_ = on; }
  bool MediaReady();
  void Eject();
  void CloseTray();
  static QString AboutText();

  // The image.
  void ClearImage();
  QString VolumeIdentifier() const { return image_.volumeIdentifier(); }
  void setVolumeIdentifier(const QString& id) { image_.setVolumeIdentifier(id.left(32)); }
  bool UseJoliet() const { return joliet_; }
  void setUseJoliet(bool on) { joliet_ = on; }
  bool IsoLevel1() const { return isoLevel1_; }
  void setIsoLevel1(bool on) { isoLevel1_ = on; }
  bool AddFile(const QString& imagePath, const QString& sourceFile);
  bool AddFolder(const QString& imagePath, const QString& sourceFolder);
  bool RemoveItem(const QString& key);
  bool RenameFile(const QString& key, const QString& newName);
  bool RenameDirectory(const QString& key, const QString& newName);
  void ListDirectory(const QString& key);
  int64_t ImageSizeBlocks();
  static int64_t BlocksToBytes(int64_t blocks, int mode = 1) { return mode == 1 ? blocks * 2048 : blocks * 2352; }
  int ImageFileCount() const { return image_.fileCount(); }
  int ImageDirectoryCount() const { return image_.directoryCount(); }
  bool ImportLastSession(bool keepAdded = true);
  DataImage& image() { return image_; }

  // Write options, set before a write.
  bool TestWrite() const { return testWrite_; }
  void setTestWrite(bool on) { testWrite_ = on; }
  bool CacheImage() const { return cacheImage_; }
  void setCacheImage(bool on) { cacheImage_ = on; }
  bool FinalizeDisc() const { return finalize_; }
  void setFinalizeDisc(bool on) { finalize_ = on; }
  void setWriteFlag(bool on) { writeFlag_ = on; }
  void setWriteMode(int mode) { writeMode_ = mode; }

  // Writing. The starts return true when the operation runs.
  bool WriteImage();
  bool WriteIsoFile(const QString& path);
  // Writes the image into an ISO file and returns when done (events keep running).
  bool SaveImageAsIso(const QString& path);
  void CancelWrite();
  bool busy() const { return op_ != Op::None; }

  // The disc.
  int DiscStatus();
  int DiscType();
  int SessionCount();
  int LastSessionStatus();
  int64_t FreeBlocks(int mode = 1);
  bool DiscRewritable();
  bool HasCapability(int capability);
  bool CloseSession(bool closeDisc);
  bool EraseDisc(bool quick);
  QString ExtendedErrorText() const { return extendedError_; }

  // Advances a running operation; the timer calls it every 100 ms. A call
  // made from inside an event handler of a running pump does nothing.
  void pump();
  // Off: no timer runs and the caller pumps (tests on a virtual clock).
  void setAutoPoll(bool on) { autoPoll_ = on; }

 signals:
  void PreparingToWrite();
  void CreatingDirectories();
  void CachingStarted(int track, qint64 bytes);
  void CachingProgress(qint64 bytes);
  void TrackStarted(int track, qint64 bytes);
  void TrackProgress(int track, qint64 bytesWritten, int driveBufferPercent);
  void ReadBufferLevel(int percent);
  void ReadingFile(int number);
  void ClosingTrack();
  void ClosingSession();
  void ClosingDisc();
  void OperationComplete();
  void WriteCancelled();
  void DeviceError(int code, int extendedCode);
  void FileError(int code, const QString& file);
  void EraseStarted();
  void EraseComplete();
  void ItemAdded(const QString& parentKey, const QString& key, const QString& name, bool isDirectory);
  void DirectoryEntry(const QString& parentKey, const QString& key, const QString& name, const QString& text,
                      bool isDirectory, const QDateTime& date, qint64 bytes);
  void ItemRemoved(const QString& key, const QString& text, bool isDirectory);
  void ItemRenamed(const QString& oldKey, const QString& newKey, bool isDirectory);
  void ReplaceImportedFile(const QString& existing, const QString& newFile, const QString& text, bool& replace);
  void ImageCleared();
  void ItemNotify(const QString& text);

 private:
  enum class Op { None, Caching, Writing, Closing, Erasing };
  ImageOptions imageOptions(bool forWrite);
  bool startBackendWrite(burn_source* source);
  // False, with both sizes in ExtendedErrorText, when `bytes` exceed the free space.
  bool fitsOnDisc(int64_t bytes);
  bool selectedIsFileDrive() const;
  // False, with the file named in ExtendedErrorText, when a file of the
  // image can no longer be read as it was added.
  bool sourcesReadable();
  void finish(const BurnOutcome& outcome);
  void emitAdded(const QList<ImageItem>& items);
  bool rename(const QString& key, const QString& newName, bool directory);
  void startTimer();

  std::unique_ptr<BurnBackend> backend_;
  DataImage image_;
  QTimer timer_;
  bool autoPoll_ = true;
  int selected_ = -1;
  bool pumping_ = false;
  Op op_ = Op::None;
  bool joliet_ = true, isoLevel1_ = false;
  bool testWrite_ = false, cacheImage_ = false, finalize_ = true, burnProof_ = false, writeFlag_ = true;
  int writeMode_ = 1;
  QString extendedError_;

  // Progress of the running write, so each event comes once per change.
  bool announced_ = false;
  int lastTrack_ = 0;
  BurnStatus::Phase lastPhase_ = BurnStatus::Preparing;
  int lastReadBuffer_ = -2;

  // Caching the image into a file before writing.
  std::thread cacheThread_;
  std::atomic<int64_t> cacheBytes_{0};
  std::atomic<bool> cacheDone_{false}, cacheOk_{false}, cacheCancel_{false};
  QString cacheFile_, cacheError_;
  int64_t cacheSize_ = 0;
  QString writtenIsoFile_;  // a cache file removed once written
};

}  // namespace tvd::burner
