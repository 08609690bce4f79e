#pragma once
// Shared helpers of the writer tests: a scripted recorder, waiting for the
// end of a disc operation, sparse files and xorriso listings.
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <deque>

#include "platform/burn/burnbackend.h"
#include "platform/burn/discwriter.h"

namespace writertest {

// A recorder that answers from a script: its disc state, and how the next
// close or erase ends.
class ScriptedBackend : public tvd::burner::BurnBackend {
 public:
  QList<tvd::burner::DriveEntry> driveList{{"/dev/sr9", "TEST", "Recorder"}};
  // A blank 700 MB CD-R unless a test says otherwise.
  tvd::burner::DiscState state = [] {
    tvd::burner::DiscState s;
    s.freeBlocks = 359844;
    return s;
  }();
  int maxSpeed = 24;
  bool burnProof = true;
  bool rewritableDrive = true;
  bool closeStarts = true, eraseStarts = true;
  bool writeStarts = false;
  // What each poll of a running write reports, in order; then it ends.
  QList<tvd::burner::BurnStatus> writeScript;
  tvd::burner::WriteSettings lastSettings;
  tvd::burner::BurnOutcome nextOutcome;
  int pollsUntilEnd = 2;
  QStringList calls;  // what the writer asked for

  QList<tvd::burner::DriveEntry> drives() override { return driveList; }
  bool select(int index) override {
    calls << QString("select %1").arg(index);
    return index >= 0 && index < driveList.size();
  }
  int maxWriteSpeed() override { return maxSpeed; }
  void setWriteSpeed(int f) override { calls << QString("speed %1").arg(f); }
  bool burnProofSupported() override { return burnProof; }
  bool writesRewritable() override { return rewritableDrive; }
  tvd::burner::DiscState discState() override { return state; }
  void eject() override { calls << "eject"; }
  void closeTray() override { calls << "closeTray"; }
  bool nextWritableBlock(uint32_t* b) override {
    *b = 0;
    return true;
  }
  bool lastSessionStart(uint32_t*) override { return false; }
  bool readBlock(uint32_t, uint8_t*) override { return false; }
  bool startWrite(burn_source* source, const tvd::burner::WriteSettings& s, QString*) override;
  bool startClose(bool disc) override {
    calls << QString("close %1").arg(disc ? "disc" : "session");
    if (!closeStarts) return false;
    running_ = true;
    polls_ = 0;
    return true;
  }
  bool startErase(bool quick) override {
    calls << QString("erase %1").arg(quick ? "quick" : "full");
    if (!eraseStarts) return false;
    running_ = true;
    polls_ = 0;
    return true;
  }
  void cancel() override {
    calls << "cancel";
    cancelled_ = true;
  }
  bool poll(tvd::burner::BurnStatus* status, tvd::burner::BurnOutcome* outcome) override {
    if (!running_) return false;
    if (writing_) {
      if (cancelled_ || script_.isEmpty()) {
        running_ = writing_ = false;
        *outcome = nextOutcome;
        if (cancelled_) outcome->kind = tvd::burner::BurnOutcome::Cancelled;
        return true;
      }
      *status = script_.takeFirst();
      return false;
    }
    status->phase = tvd::burner::BurnStatus::ClosingSession;
    if (++polls_ < pollsUntilEnd) return false;
    running_ = false;
    *outcome = nextOutcome;
    return true;
  }

 private:
  bool writing_ = false, cancelled_ = false;
  QList<tvd::burner::BurnStatus> script_;
  bool running_ = false;
  int polls_ = 0;
};

// Runs the writer's timer and events until an operation has ended.
// Returns the names of the end events seen (normally exactly one).
class EndWatcher {
 public:
  explicit EndWatcher(tvd::burner::DiscWriter& w);
  QStringList ends;
  QStringList events;
  // The default bound guards against an operation that never ends; the
  // tests' operations end within a few seconds even on a loaded machine.
  bool wait(int ms = 60000);

 private:
  QObject context_;  // the connections end with the watcher
};

// A sparse file of the given size (no disk space used).
bool makeSparseFile(const QString& path, qint64 bytes);
// A small file with the given text.
bool makeFile(const QString& path, const QByteArray& bytes);
// xorriso's listing of an image: every path, one a line, sorted.
QStringList isoTree(const QString& isoPath);
// The same from the Joliet names only.
QStringList jolietTree(const QString& isoPath);
QString isoVolumeId(const QString& isoPath);

}  // namespace writertest
