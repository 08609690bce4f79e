/*
 * Copies queued stretches of a disc into sound files on one worker thread and reports by signals.
 * Starting a run hands the worker a copy of the queue; for each item it opens a sink, seeks once,
 * then moves frame after frame from reader to sink. A failed file is dropped and the run goes on
 * with the next, while an abort ends the whole run. Two atomics, the abort request and the running
 * mark, link the threads. Device, encoder and bit rate are read by the worker directly, so they
 * must be set before the start.
 */
#include "ripper/extractionjob.h"

#include <memory>

#include "platform/cd/audiosink.h"
#include "platform/cd/cddrive.h"
#include "platform/cd/cdreader.h"

namespace tvd::ripper {

ExtractionJob::ExtractionJob(QObject* parent) : QObject(parent) {}

ExtractionJob::~ExtractionJob() {
  // The request comes first so that the join is short; destroying a std::thread still joinable
  // would end the program.
  abort_ = true;
  wait();
}

void ExtractionJob::wait() {
  if (worker_.joinable()) worker_.join();
}

void ExtractionJob::clearExtractList() { queue_.clear(); }

bool ExtractionJob::addExtractTrack(int track, const QString& path, int32_t startFrame, int32_t lengthFrames, bool audio) {
  // A length of 0 is accepted; run() then makes a file without frames.
  if (running_ || !audio || path.isEmpty() || lengthFrames < 0 || startFrame < 0) return false;
  queue_.push_back(Item{track, path, startFrame, lengthFrames});
  return true;
}

bool ExtractionJob::startExtraction() {
  if (running_ || queue_.empty()) return false;
  // A worker that has finished stays joinable until joined, and assigning over a joinable
  // std::thread terminates the program.
  wait();
  abort_ = false;
  running_ = true;
  worker_ = std::thread([this, items = queue_] { run(items); });
  return true;
}

void ExtractionJob::abortExtraction() { abort_ = true; }

void ExtractionJob::run(std::vector<Item> items) {
  emit extractionStarted();
  cd::CdReader reader;
  if (!reader.open(device_)) {
    emit extractionStatus(kDriveFailed, 0);
  } else {
    for (const Item& it : items) {
      if (abort_) break;
      // The end is exclusive: start 150 and length 300 cover frames 150 to 449, with end 450.
      const int32_t end = it.start + it.length;
      emit trackStarted(it.path, it.start, end, it.track);
      std::unique_ptr<cd::AudioSink> sink;
      if (useEncoder_) sink = std::make_unique<cd::Mp3Sink>(bitRate_);
      else sink = std::make_unique<cd::WaveSink>();
      if (!sink->open(it.path)) {
        // Sent ahead of the statuses, so the receiver knows the reason when kFileAborted arrives.
        emit fileError(sink->errorText(), sink->diskFull());
        emit extractionStatus(kCreateFailed, 0);
        emit extractionStatus(kFileAborted, 0);
        continue;
      }
      if (!reader.seek(it.start)) {
        sink->abort();
        emit extractionStatus(kReadFailed, it.start);
        emit extractionStatus(kFileAborted, 0);
        continue;
      }
      const auto onEvent = [this](cd::CdReader::Event e, long sector) {
        switch (e) {
          case cd::CdReader::Event::JitterUncorrected: emit extractionStatus(kJitter, sector); break;
          case cd::CdReader::Event::SpeedAdjusted: emit extractionStatus(kSpeedAdjusted, sector); break;
          case cd::CdReader::Event::ReadFailed: emit extractionStatus(kReadFailed, sector); break;
          case cd::CdReader::Event::Retrying: emit extractionStatus(kRetrying, sector); break;
          case cd::CdReader::Event::RetryFailed: emit extractionStatus(kRetryFailed, sector); break;
        }
      };
      bool failed = false;
      int lastPercent = -1;
      for (int32_t f = it.start; f < end; ++f) {
        if (abort_) break;
        const int16_t* buf = reader.read(onEvent);
        if (!buf) {
          emit extractionStatus(kReadFailed, f);
          failed = true;
          break;
        }
        if (!sink->write(buf, cd::kSamplesPerFrame)) {
          emit fileError(sink->errorText(), sink->diskFull());
          emit extractionStatus(kWriteFailed, f);
          failed = true;
          break;
        }
        if (frameHook_) frameHook_(f);
        // About a hundred progress events per track, whatever its length.
        const int percent = it.length > 0 ? static_cast<int>((int64_t(f + 1 - it.start) * 100) / it.length) : 100;
        // For 300 frames the first gives 0 and is reported, the second is still 0 and is not, the
        // third gives 1.
        if (percent != lastPercent) {
          lastPercent = percent;
          emit extractionStatus(kProgress, f + 1);
        }
      }
      // Checked before finish(), so an abort after the last frame still drops the file. kCancelled
      // follows after the loop in place of kFileAborted.
      if (abort_) {
        sink->abort();
        break;
      }
      if (failed) {
        sink->abort();
        emit extractionStatus(kFileAborted, 0);
        continue;
      }
      // The sink is finished before trackFinished goes out, because the receiver may then write a
      // tag into the file.
      if (!sink->finish()) {
        emit fileError(sink->errorText(), sink->diskFull());
        emit extractionStatus(sink->error() == cd::AudioSink::Error::Write ? kWriteFailed : kCloseFailed, 0);
        emit extractionStatus(kFileAborted, 0);
        continue;
      }
      // A track without frames never entered the loop, so its one progress event is sent here.
      if (lastPercent < 0) emit extractionStatus(kProgress, end);
      emit trackFinished();
    }
  }
  if (abort_) emit extractionStatus(kCancelled, 0);
  // Cleared before the last signal, so a receiver of that signal can start the next run.
  running_ = false;
  emit extractionFinished();
}

}  // namespace tvd::ripper
