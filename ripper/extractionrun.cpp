/*
 * Drives one ripping run for the window: it queues the ticked rows with an ExtractionJob, turns
 * the job's signals into status lines and progress, and tags the results. The signals come from
 * the worker but are handled on this object's thread in the order sent, so trackStarted sets the
 * current track and file that the later handlers rely on. Failures are collected per track with a
 * reason and summed up at the end. Rows are looked up by number during the run, so the track list
 * must keep its order and outlive this object.
 */
#include "ripper/extractionrun.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/prompts.h"
#include "ripper/rippedtags.h"

namespace tvd::ripper {

namespace {

// Why a file could not be made or written in its folder, in words a user can act on.
QString outputProblem(const QString& file, const QString& systemText, bool diskFull) {
  // The causes are tested from the most basic on. A missing folder also fails the write test, so
  // it must be ruled out before "read-only" is said; a full disk comes next, and the system's own
  // words are the last resort.
  const QString folder = QFileInfo(file).absolutePath();
  const QByteArray native = QFile::encodeName(folder);
  struct statvfs vfs {};
  // When the file system cannot be queried, its flags and free space are left out of the
  // judgement.
  const bool known = ::statvfs(native.constData(), &vfs) == 0;
  if (!QFileInfo(folder).isDir()) return "the folder " + folder + " does not exist";
  if ((known && (vfs.f_flag & ST_RDONLY)) || ::access(native.constData(), W_OK) != 0)
    return "the folder " + folder + " is read-only";
  if (diskFull || (known && vfs.f_bavail == 0)) return "the disk holding " + folder + " is full";
  return systemText.isEmpty() ? QStringLiteral("its file could not be written")
                              : "its file could not be written (" + systemText + ")";
}

}  // namespace

ExtractionRun::ExtractionRun(TrackList& list, RipOptions options, TagEditor& tag, QObject* parent)
    : QObject(parent), list_(list), opt_(std::move(options)), tag_(tag) {
  // The options are passed on once, here, so they hold for all runs of this object.
  job_.setDevice(opt_.device);
  job_.setUseEncoder(!opt_.wave);
  job_.setBitRate(opt_.bitRate);
  // The worker emits these signals from another thread than this object's, so Qt's default
  // connection queues them and the handlers need no lock.
  connect(&job_, &ExtractionJob::extractionStarted, this, &ExtractionRun::onStarted);
  connect(&job_, &ExtractionJob::trackStarted, this, &ExtractionRun::onTrackStarted);
  connect(&job_, &ExtractionJob::extractionStatus, this, &ExtractionRun::onStatus);
  connect(&job_, &ExtractionJob::trackFinished, this, &ExtractionRun::onTrackFinished);
  connect(&job_, &ExtractionJob::extractionFinished, this, &ExtractionRun::onFinished);
  connect(&job_, &ExtractionJob::fileError, this, &ExtractionRun::onFileError);
}

ExtractionRun::~ExtractionRun() {
  // The worker must have ended before the members its signals concern are destroyed.
  job_.abortExtraction();
  job_.wait();
}

int ExtractionRun::trackPercent(int64_t value, int64_t start, int64_t end) {
  // An empty range gives 0 and avoids a division by zero. Otherwise start 150, end 450 and value
  // 300 give 50, and values outside the range are held to 0 or 100.
  if (end <= start) return 0;
  const double p = double(value - start) * 100.0 / double(end - start);
  return static_cast<int>(std::lround(std::clamp(p, 0.0, 100.0)));
}

QString ExtractionRun::elapsedText() const {
  // The monotonic clock is not moved by changes of the system time. 3725 seconds come out as
  // "01:02:05".
  const int64_t s = std::max<int64_t>(0, (appClock().monotonicMs() - startMs_) / 1000);
  return QString("%1:%2:%3")
      .arg(s / 3600, 2, 10, QChar('0'))
      .arg((s / 60) % 60, 2, 10, QChar('0'))
      .arg(s % 60, 2, 10, QChar('0'));
}

bool ExtractionRun::cmdGo_Click() {
  if (ExtractRunning) return true;
  emit clearStatus();
  // Each run starts afresh: a cancelled run before it does not switch off
  // this run's tags and normalisation.
  m_RippingCancelled = false;
  DeletePartialFile = false;
  finished_ = false;
  notRipped_.clear();
  dataTracks_ = 0;
  pendingReason_.clear();
  driveFailed_ = false;
  aborted_ = false;
  const int count = list_.checkedCount();
  if (count == 0) {
    MsgBox("No Tracks Selected for Extraction.", vbInformation, kAppTitle);
    return false;
  }
  // The maximum counts ticked data tracks too; endLines() takes them off again through
  // dataTracks_.
  totalMax_ = count;
  totalValue_ = 0;
  emit totalProgress(0, totalMax_);
  emit panel1("Preparing to extract audio...");
  job_.clearExtractList();
  // The member itself is the loop counter here; once the job runs, onTrackStarted() sets it to the
  // track being ripped.
  for (CurrentTrack = 1; CurrentTrack <= list_.count(); ++CurrentTrack) {
    const TrackRow& row = *list_.row(CurrentTrack);
    if (!row.checked) continue;
    const QString name = outputFileName(row, opt_.beginWithNumber, opt_.wave);
    emit trackProgress(0);
    if (row.isAudio()) {
      if (!job_.addExtractTrack(CurrentTrack, name, row.startFrame, row.lengthFrames, true)) {
        emit statusLine("Track #" + twoDigits(CurrentTrack) + " could not be added for extraction!");
        // A refused track goes on the list of failures, so the closing summary names it even
        // though the job never sees it.
        notRipped_.append({CurrentTrack, QStringLiteral("it could not be added for extraction")});
      }
    } else {
      emit statusLine("Track #" + twoDigits(CurrentTrack) + " is a data track and cannot be extracted!");
      ++dataTracks_;
    }
  }
  // With only data tracks or refused tracks ticked the queue is empty: no signal follows, so
  // onFinished() is not reached and this message closes the attempt.
  if (!job_.startExtraction()) MsgBox("Extraction could not be started.", vbInformation, kAppTitle);
  return true;
}

bool ExtractionRun::cmdCancel_Click() {
  if (!ExtractRunning) {
    m_RippingCancelled = false;
    return true;
  }
  step("frmExtract", "cmdCancel_Click", [&] {
    // Set at once, so that onFinished() skips tags and normalisation; the job notices its own
    // request at the next frame or track.
    m_RippingCancelled = true;
    job_.abortExtraction();
    emit cancelledDuringRun();
    emit trackProgress(0);
    emit totalProgress(0, totalMax_);
    DeletePartialFile = true;
  });
  // False tells the caller that a run was going on and has been asked to stop; true, above, that
  // there was none.
  return false;
}

void ExtractionRun::formUnload() {
  if (ExtractRunning) {
    job_.abortExtraction();
    job_.wait();
  }
  // The job drops an aborted track's file itself; what is left under the
  // name is an older, complete file, which stays.
  DeletePartialFile = false;
}

void ExtractionRun::onStarted() {
  emit statusLine("Preparing for Audio Extraction!");
  // Elapsed time counts from the moment the worker reported its start, not from the click.
  startMs_ = appClock().monotonicMs();
  ExtractRunning = true;
  emit busy(true);
}

void ExtractionRun::onTrackStarted(const QString& file, int startFrame, int endFrame, int track) {
  TrackStartFrame = startFrame;
  TrackEndFrame = endFrame;
  emit statusLine("Ripping Track #" + twoDigits(track) + " to " + QFileInfo(file).fileName());
  // A reason left from the track before must not be given for this one.
  pendingReason_.clear();
  CurrentTrack = track;
  CurrentFile = file;
}

void ExtractionRun::onStatus(int status, qint64 value) {
  emit panel2("Elapsed Time: " + elapsedText());
  switch (status) {
    case kJitter: emit statusLine("Jitter Could Not Be Corrected.  " + QString::number(value)); break;
    case kSpeedAdjusted: emit statusLine("Speed Adjusted to Correct Error."); break;
    case kReadFailed:
      emit statusLine("Read Failed.");
      // The first cause is kept. It also stays after a retry that succeeds, but is used only if
      // the file is aborted, and a later file error replaces it.
      if (pendingReason_.isEmpty()) pendingReason_ = QStringLiteral("the disc could not be read");
      break;
    case kRetrying: emit statusLine("Retrying Read."); break;
    case kRetryFailed: emit statusLine("Retry Failed."); break;
    case kProgress:
      // The value is a disc frame, so the track's start is taken off to get the time within the
      // track.
      emit panel1("Track " + twoDigits(CurrentTrack) + "     " + cd::framesToTime(value - TrackStartFrame) + " / " +
                  cd::framesToTime(TrackEndFrame - TrackStartFrame));
      emit trackProgress(trackPercent(value, TrackStartFrame, TrackEndFrame));
      break;
    case kFileAborted:
      emit statusLine("File Aborted.");
      // One aborted file is enough to keep onFinished() from writing ID3v2 tags and normalising,
      // for the whole run.
      m_RippingCancelled = true;
      // By now onFileError() or the read failure above has normally supplied the reason, because
      // the job sends those first.
      notRipped_.append({CurrentTrack, pendingReason_.isEmpty() ? QStringLiteral("it was aborted") : pendingReason_});
      break;
    case kBufferFailed: emit statusLine("Buffer Could Not Be Initialized."); break;
    case kCreateFailed: emit statusLine("Error Creating File."); break;
    case kWriteFailed: emit statusLine("Error Writing File."); break;
    case kCloseFailed: emit statusLine("Error Closing File."); break;
    case kDriveFailed:
      emit statusLine("Drive Could Not Be Initialized.");
      driveFailed_ = true;
      break;
    case kCancelled:
      emit statusLine("Ripping Cancelled.");
      aborted_ = true;
      break;
    default: break;
  }
  emit rowActivated(CurrentTrack);
}

void ExtractionRun::onTrackFinished() {
  emit statusLine("Finished Ripping Track #" + twoDigits(CurrentTrack));
  // No ID3 tag goes into a WAVE file.
  if (opt_.createID3Tag && !opt_.wave) {
    if (const TrackRow* row = list_.row(CurrentTrack)) {
      try {
        subWriteID3v1Tag(tag_, CurrentFile, *row);
      } catch (const std::exception&) {
        // The tag is left out; the run goes on with the next track.
      }
    }
  }
  ++totalValue_;
  emit totalProgress(totalValue_, totalMax_);
}

void ExtractionRun::onFileError(const QString& text, bool diskFull) {
  // The folder is examined now, while the condition that stopped the file is likely still there.
  pendingReason_ = outputProblem(CurrentFile, text, diskFull);
}

QStringList ExtractionRun::endLines(bool* failed) const {
  *failed = false;
  // A ticked data track has its own line already: only audio tracks count here.
  const int audioTracks = totalMax_ - dataTracks_;
  // Five ticked rows with one data track leave four audio tracks. If three were ripped and one
  // failed, the text is "3 of 4 tracks ripped." and a line with that track's reason.
  if (totalValue_ >= audioTracks && notRipped_.isEmpty() && !driveFailed_ && !aborted_)
    return {QStringLiteral("Audio Ripping Complete!")};
  QStringList out;
  out << QStringLiteral("%1 of %2 tracks ripped.").arg(totalValue_).arg(audioTracks);
  for (const auto& [track, reason] : notRipped_) out << "Track #" + twoDigits(track) + " was not ripped: " + reason + ".";
  // If the drive never opened, no track was tried, so that cause takes precedence over a
  // cancellation.
  if (driveFailed_) out << QStringLiteral("The drive could not be read.");
  else if (aborted_) out << QStringLiteral("Ripping was cancelled before the other tracks.");
  // A run the user stopped needs no box: he knows why it ended.
  *failed = driveFailed_ || !notRipped_.isEmpty();
  return out;
}

void ExtractionRun::onFinished() {
  bool failed = false;
  // Composed before the tagging below, so the summary covers the extraction alone.
  const QStringList lines = endLines(&failed);
  for (const QString& l : lines) emit statusLine(l);
  ExtractRunning = false;
  // A WAVE run gets neither tags nor normalisation: the normaliser reads MP3 only.
  if (!m_RippingCancelled && !opt_.wave) {
    subWriteID3v2Tags(tag_, list_, opt_.beginWithNumber, [this](const QString& l) { emit statusLine(l); });
    subNormalizeFiles(list_, opt_.beginWithNumber);
  }
  finished_ = true;
  emit busy(false);
  emit runFinished();
  // The box comes last, after the window has been told that the run is over, and repeats the
  // summary lines.
  if (failed) MsgBox(lines.join(QStringLiteral("\r")), vbExclamation, kAppTitle);
}

}  // namespace tvd::ripper
