#pragma once
// The recorders behind the disc writer: a small interface with the libburn
// implementation (real drives and "stdio:" files that stand in for discs).
// Tests put a scripted one in its place.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

struct burn_source;

namespace tvd::burner {

struct DriveEntry {
  QString id;       // device path or "stdio:" address
  QString vendor;
  QString product;
};

// The disc in the selected recorder, in the codes MMC recorders report.
struct DiscState {
  bool mediaReady = false;
  int discStatus = 3;          // 0 empty, 1 open, 2 closed, 3 unknown
  int discType = 255;          // 0 CD-DA/CD-ROM, 16 CD-I, 32 CD-ROM XA, 255 unknown
  int sessionCount = 0;
  int lastSessionStatus = 2;   // 0 empty, 1 incomplete, 2 unknown, 3 closed
  int64_t freeBlocks = 0;
  bool rewritable = false;
};

struct WriteSettings {
  bool testWrite = false;
  bool finalize = true;
  bool burnProof = false;
};

// What a running operation is doing, read at each poll.
struct BurnStatus {
  enum Phase { Preparing, Writing, ClosingTrack, ClosingSession, ClosingDisc, Erasing } phase = Preparing;
  int track = 1;
  int64_t trackBytes = 0;
  int64_t bytesWritten = 0;
  int driveBuffer = 0;  // percent
  int readBuffer = -1;  // percent, -1 when unknown
};

// How an operation ended.
struct BurnOutcome {
  enum Kind { Complete, Cancelled, Failed } kind = Complete;
  int errorClass = 3;     // device error class (see the writer error texts)
  int extendedCode = 1051;
  QString text;           // the recorder's own words
};

class BurnBackend {
 public:
  virtual ~BurnBackend() = default;
  virtual QList<DriveEntry> drives() = 0;
  virtual bool select(int index) = 0;
  virtual int maxWriteSpeed() = 0;  // speed factor, 0 when unknown
  virtual void setWriteSpeed(int factor) = 0;
  virtual bool burnProofSupported() = 0;
  virtual bool writesRewritable() = 0;
  virtual DiscState discState() = 0;
  virtual void eject() = 0;
  virtual void closeTray() = 0;
  // Where a new session would start (0 on an empty disc); false when none can.
  virtual bool nextWritableBlock(uint32_t* block) = 0;
  // Start of the last complete session; false when there is none.
  virtual bool lastSessionStart(uint32_t* block) = 0;
  virtual bool readBlock(uint32_t lba, uint8_t* buffer) = 0;

  // Operations run in the background; each one that starts ends exactly once
  // in poll(). The source is taken over whether or not the write starts.
  virtual bool startWrite(burn_source* source, const WriteSettings& settings, QString* error) = 0;
  virtual bool startClose(bool closeDisc) = 0;
  virtual bool startErase(bool quick) = 0;
  virtual void cancel() = 0;
  // True once the running operation has ended; `outcome` says how.
  virtual bool poll(BurnStatus* status, BurnOutcome* outcome) = 0;
};

// libburn: the drives the system lists (when `scanDrives`) and one pseudo
// drive per "stdio:" file path.
class LibburnBackend : public BurnBackend {
 public:
  LibburnBackend(const QStringList& stdioFiles, bool scanDrives);
  ~LibburnBackend() override;
  QList<DriveEntry> drives() override { return drives_; }
  bool select(int index) override;
  int maxWriteSpeed() override;
  void setWriteSpeed(int factor) override;
  bool burnProofSupported() override;
  bool writesRewritable() override;
  DiscState discState() override;
  void eject() override;
  void closeTray() override;
  bool nextWritableBlock(uint32_t* block) override;
  bool lastSessionStart(uint32_t* block) override;
  bool readBlock(uint32_t lba, uint8_t* buffer) override;
  bool startWrite(burn_source* source, const WriteSettings& settings, QString* error) override;
  bool startClose(bool closeDisc) override;
  bool startErase(bool quick) override;
  void cancel() override;
  bool poll(BurnStatus* status, BurnOutcome* outcome) override;

 private:
  bool grab(int index, bool load);
  struct Impl;
  Impl* d_;
  QList<DriveEntry> drives_;
};

// Reads an image stream (DataImage::createSource) into a file: written beside
// it, flushed to the disk and moved into place only when complete, so a
// failure, a cancel or a power cut never leaves a half file under `path`.
// `progress` receives the bytes written so far; `cancel` stops it. A full
// disk fails with "The disk is full: " and the path.
bool writeSourceToFile(burn_source* source, const QString& path, const std::function<void(int64_t)>& progress,
                       const std::function<bool()>& cancelled, QString* error);

}  // namespace tvd::burner
