#include "platform/burn/burnbackend.h"

#include "platform/burn/burnheaders.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/apperror.h"
#include "platform/burn/dataimage.h"

namespace tvd::burner {

namespace {
constexpr double kCdSpeedKb = 176.4;  // 1x CD in 1000 bytes per second

QString lastBurnMessage() {
  // The newest message of the queue is the most telling one.
  QString text;
  char msg[BURN_MSGS_MESSAGE_LEN];
  char severity[80];
  int code = 0, osErrno = 0;
  while (burn_msgs_obtain(const_cast<char*>("SORRY"), &code, msg, &osErrno, severity) > 0)
    text = QString::fromLocal8Bit(msg);
  return text;
}
}  // namespace

struct LibburnBackend::Impl {
  QStringList addresses;
  QList<bool> isFile;
  burn_drive_info* info = nullptr;
  burn_drive* drive = nullptr;
  int selected = -1;

  enum class Op { None, Write, Close, Erase, FileErase } op = Op::None;
  bool fileEraseOk = false;
  QString filePath() const { return addresses[selected].mid(6); }
  qint64 fileBytes() const { return QFileInfo(filePath()).isFile() ? QFileInfo(filePath()).size() : 0; }
  burn_source* fifo = nullptr;
  burn_source* source = nullptr;
  burn_disc* disc = nullptr;
  bool cancelRequested = false;
  bool sawBusy = false;
  int idlePolls = 0;
  std::thread worker;               // for the synchronous close
  std::atomic<bool> workerDone{false};
  std::atomic<int> workerResult{0};
  BurnStatus::Phase closePhase = BurnStatus::ClosingSession;

  void release() {
    if (drive) burn_drive_release(drive, 0);
    if (info) burn_drive_info_free(info);
    drive = nullptr;
    info = nullptr;
    selected = -1;
  }
  void freeWrite() {
    if (disc) burn_disc_free(disc);
    if (fifo) burn_source_free(fifo);
    if (source) burn_source_free(source);
    disc = nullptr;
    fifo = nullptr;
    source = nullptr;
  }
};

LibburnBackend::LibburnBackend(const QStringList& stdioFiles, bool scanDrives) : d_(new Impl) {
  initBurnLibraries();
  if (scanDrives) {
    burn_drive_info* infos = nullptr;
    unsigned int n = 0;
    while (burn_drive_scan(&infos, &n) == 0) {
    }
    for (unsigned int i = 0; infos && i < n; ++i) {
      char adr[BURN_DRIVE_ADR_LEN] = {};
      if (burn_drive_get_adr(&infos[i], adr) <= 0) continue;
      drives_.append({QString::fromLocal8Bit(adr), QString::fromLatin1(infos[i].vendor).trimmed(),
                      QString::fromLatin1(infos[i].product).trimmed()});
      d_->addresses.append(QString::fromLocal8Bit(adr));
      d_->isFile.append(false);
    }
    if (infos) burn_drive_info_free(infos);
  }
  for (const QString& f : stdioFiles) {
    if (f.trimmed().isEmpty()) continue;
    const QString path = QFileInfo(f.trimmed()).absoluteFilePath();
    drives_.append({"stdio:" + path, "File", "Image"});
    d_->addresses.append("stdio:" + path);
    d_->isFile.append(true);
  }
}

LibburnBackend::~LibburnBackend() {
  if (d_->op != Impl::Op::None) {
    cancel();
    BurnStatus s;
    BurnOutcome o;
    for (int i = 0; i < 600 && !poll(&s, &o); ++i) usleep(50000);
  }
  if (d_->worker.joinable()) d_->worker.join();
  d_->freeWrite();
  d_->release();
  delete d_;
}

bool LibburnBackend::select(int index) {
  if (d_->op != Impl::Op::None) return false;
  d_->release();
  return grab(index, true);
}

bool LibburnBackend::grab(int index, bool load) {
  if (index < 0 || index >= d_->addresses.size()) return false;
  QByteArray adr = d_->addresses[index].toLocal8Bit();
  burn_drive_info* info = nullptr;
  if (burn_drive_scan_and_grab(&info, adr.data(), load ? 1 : 0) != 1 || !info) {
    lastBurnMessage();
    return false;
  }
  d_->info = info;
  d_->drive = info[0].drive;
  d_->selected = index;
  return true;
}

int LibburnBackend::maxWriteSpeed() {
  if (!d_->drive) return 0;
  const int kb = burn_drive_get_write_speed(d_->drive);
  if (kb <= 0 || d_->isFile[d_->selected]) return 0;
  return static_cast<int>(kb / kCdSpeedKb + 0.5);
}

void LibburnBackend::setWriteSpeed(int factor) {
  if (d_->drive) burn_drive_set_speed(d_->drive, 0, factor > 0 ? static_cast<int>(factor * kCdSpeedKb + 1) : 0);
}

bool LibburnBackend::burnProofSupported() {
  // libburn asks MMC drives for buffer under-run protection itself.
  return d_->drive && !d_->isFile[d_->selected];
}

bool LibburnBackend::writesRewritable() {
  if (!d_->drive) return false;
  return d_->isFile[d_->selected] || d_->info[0].write_cdrw || d_->info[0].write_dvdram;
}

DiscState LibburnBackend::discState() {
  DiscState s;
  if (!d_->drive) return s;
  if (d_->isFile[d_->selected]) {
    // A file stands in for a disc: empty, or one closed session, and it can
    // always be written anew.
    const bool empty = d_->fileBytes() <= 0;
    s.mediaReady = true;
    s.discStatus = empty ? 0 : 2;
    s.discType = 0;
    s.sessionCount = empty ? 0 : 1;
    s.lastSessionStatus = empty ? 0 : 3;
    s.freeBlocks = burn_disc_available_space(d_->drive, nullptr) / 2048;
    s.rewritable = true;
    return s;
  }
  const burn_disc_status st = burn_disc_get_status(d_->drive);
  s.mediaReady = st != BURN_DISC_EMPTY && st != BURN_DISC_UNREADY;
  switch (st) {
    case BURN_DISC_BLANK: s.discStatus = 0; break;
    case BURN_DISC_APPENDABLE: s.discStatus = 1; break;
    case BURN_DISC_FULL: s.discStatus = 2; break;
    default: s.discStatus = 3; break;
  }
  char type[80] = {}, barCode[9] = {};
  unsigned int discId = 0;
  int appCode = 0, valid = 0;
  if (burn_disc_get_cd_info(d_->drive, type, &discId, barCode, &appCode, &valid) > 0) {
    const QString t = QString::fromLatin1(type);
    if (t.contains("CD-I", Qt::CaseInsensitive)) s.discType = 16;
    else if (t.contains("XA", Qt::CaseInsensitive)) s.discType = 32;
    else if (t.contains("CD-DA") || t.contains("CD-ROM")) s.discType = 0;
  }
  if (burn_disc* disc = burn_drive_get_disc(d_->drive)) {
    int complete = 0;
    burn_disc_get_sessions(disc, &complete);
    const int incomplete = burn_disc_get_incomplete_sessions(disc);
    s.sessionCount = complete + incomplete;
    s.lastSessionStatus = incomplete > 0 ? 1 : complete > 0 ? 3 : 0;
    burn_disc_free(disc);
  } else if (st == BURN_DISC_BLANK) {
    s.lastSessionStatus = 0;
  }
  if (burn_disc_next_track_is_damaged(d_->drive, 0) & 1) s.lastSessionStatus = 1;
  s.freeBlocks = burn_disc_available_space(d_->drive, nullptr) / 2048;
  s.rewritable = burn_disc_erasable(d_->drive) == 1;
  return s;
}

void LibburnBackend::eject() {
  // libburn ejects when it lets a drive go; the drive is taken again without
  // loading, so the tray stays open.
  if (!d_->drive || d_->isFile[d_->selected] || d_->op != Impl::Op::None) return;
  const int index = d_->selected;
  burn_drive_release(d_->drive, 1);
  burn_drive_info_free(d_->info);
  d_->drive = nullptr;
  d_->info = nullptr;
  d_->selected = -1;
  grab(index, false);
}

void LibburnBackend::closeTray() {
  // Taking the drive with loading closes the tray.
  if (d_->drive && !d_->isFile[d_->selected] && d_->op == Impl::Op::None) {
    const int index = d_->selected;
    d_->release();
    grab(index, true);
  }
}

bool LibburnBackend::nextWritableBlock(uint32_t* block) {
  if (!d_->drive) return false;
  if (d_->isFile[d_->selected]) {
    *block = 0;  // a file is written anew from its start
    return true;
  }
  const burn_disc_status st = burn_disc_get_status(d_->drive);
  if (st == BURN_DISC_BLANK) {
    *block = 0;
    return true;
  }
  if (st != BURN_DISC_APPENDABLE) return false;
  int lba = 0, nwa = 0;
  burn_write_opts* o = burn_write_opts_new(d_->drive);
  const int rc = burn_disc_track_lba_nwa(d_->drive, o, 0, &lba, &nwa);
  burn_write_opts_free(o);
  if (rc <= 0) return false;
  *block = static_cast<uint32_t>(nwa);
  return true;
}

bool LibburnBackend::lastSessionStart(uint32_t* block) {
  if (!d_->drive) return false;
  if (d_->isFile[d_->selected]) {
    // A file holds one session from its start, when it holds anything.
    if (d_->fileBytes() < 17 * 2048) return false;
    *block = 0;
    return true;
  }
  const burn_disc_status st = burn_disc_get_status(d_->drive);
  if (st != BURN_DISC_APPENDABLE && st != BURN_DISC_FULL) return false;
  int lba = 0;
  if (burn_disc_get_msc1(d_->drive, &lba) <= 0) return false;
  *block = static_cast<uint32_t>(lba);
  return true;
}

bool LibburnBackend::readBlock(uint32_t lba, uint8_t* buffer) {
  if (!d_->drive) return false;
  if (d_->isFile[d_->selected]) {
    // A file drive is read directly, only when it is a regular file.
    const int fd = ::open(QFile::encodeName(d_->filePath()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ::pread(fd, buffer, 2048, static_cast<off_t>(lba) * 2048) == 2048;
    ::close(fd);
    return ok;
  }
  off_t count = 0;
  return burn_read_data(d_->drive, static_cast<off_t>(lba) * 2048, reinterpret_cast<char*>(buffer), 2048, &count,
                        2) == 1 &&
         count == 2048;
}

bool LibburnBackend::startWrite(burn_source* source, const WriteSettings& settings, QString* error) {
  if (!d_->drive || d_->op != Impl::Op::None) {
    if (source) burn_source_free(source);
    if (error) *error = "No recorder";
    return false;
  }
  lastBurnMessage();
  takeImageMessages();  // only this write's messages count at its end
  if (d_->isFile[d_->selected]) {
    // The file takes the new image alone, with nothing of an older one after it.
    QFile f(d_->filePath());
    if (f.exists() && !settings.testWrite) f.resize(0);
  }
  d_->source = source;
  // A fifo between image and drive evens out reading and gives the read buffer level.
  d_->fifo = burn_fifo_source_new(source, 2048, 2048, 0);
  burn_track* track = burn_track_create();
  burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
  burn_session* session = burn_session_create();
  d_->disc = burn_disc_create();
  if (!d_->fifo || burn_track_set_source(track, d_->fifo) != BURN_SOURCE_OK) {
    burn_track_free(track);
    burn_session_free(session);
    d_->freeWrite();
    if (error) *error = "Cannot read the image";
    return false;
  }
  burn_session_add_track(session, track, BURN_POS_END);
  burn_disc_add_session(d_->disc, session, BURN_POS_END);
  burn_track_free(track);
  burn_session_free(session);

  burn_write_opts* opts = burn_write_opts_new(d_->drive);
  burn_write_opts_set_perform_opc(opts, 0);
  burn_write_opts_set_multi(opts, settings.finalize ? 0 : 1);
  burn_write_opts_set_simulate(opts, settings.testWrite ? 1 : 0);
  burn_write_opts_set_underrun_proof(opts, settings.burnProof ? 1 : 0);
  char reasons[BURN_REASONS_LEN] = {};
  if (burn_write_opts_auto_write_type(opts, d_->disc, reasons, 0) == BURN_WRITE_NONE) {
    burn_write_opts_free(opts);
    d_->freeWrite();
    if (error) *error = QString::fromLocal8Bit(reasons);
    return false;
  }
  d_->op = Impl::Op::Write;
  d_->cancelRequested = false;
  d_->sawBusy = false;
  d_->idlePolls = 0;
  burn_disc_write(opts, d_->disc);
  burn_write_opts_free(opts);
  return true;
}

bool LibburnBackend::startClose(bool closeDisc) {
  if (!d_->drive || d_->op != Impl::Op::None) return false;
  const int damaged = burn_disc_next_track_is_damaged(d_->drive, 0);
  // An open session that is not damaged can only be closed with the disc.
  if (!(damaged & 1) && !closeDisc) return false;
  if (burn_disc_get_status(d_->drive) != BURN_DISC_APPENDABLE && !(damaged & 1)) return false;
  lastBurnMessage();
  if (d_->worker.joinable()) d_->worker.join();
  d_->op = Impl::Op::Close;
  d_->closePhase = closeDisc ? BurnStatus::ClosingDisc : BurnStatus::ClosingSession;
  d_->workerDone = false;
  burn_drive* drive = d_->drive;
  d_->worker = std::thread([this, drive, closeDisc] {
    burn_write_opts* o = burn_write_opts_new(drive);
    burn_write_opts_set_write_type(o, BURN_WRITE_TAO, BURN_BLOCK_MODE1);
    burn_write_opts_set_simulate(o, 0);
    burn_write_opts_set_multi(o, closeDisc ? 0 : 1);
    d_->workerResult = burn_disc_close_damaged(o, closeDisc ? 1 : 0);
    burn_write_opts_free(o);
    d_->workerDone = true;
  });
  return true;
}

bool LibburnBackend::startErase(bool quick) {
  if (!d_->drive || d_->op != Impl::Op::None) return false;
  if (d_->isFile[d_->selected]) {
    // Erasing a file drive empties the file; it ends at the next poll.
    QFile f(d_->filePath());
    d_->op = Impl::Op::FileErase;
    d_->fileEraseOk = !f.exists() || f.resize(0);
    return true;
  }
  if (burn_disc_erasable(d_->drive) != 1) return false;
  lastBurnMessage();
  d_->op = Impl::Op::Erase;
  d_->sawBusy = false;
  d_->idlePolls = 0;
  burn_disc_erase(d_->drive, quick ? 1 : 0);
  return true;
}

void LibburnBackend::cancel() {
  if (d_->op == Impl::Op::Write && d_->drive) {
    d_->cancelRequested = true;
    burn_drive_cancel(d_->drive);
  }
}

bool LibburnBackend::poll(BurnStatus* status, BurnOutcome* outcome) {
  if (d_->op == Impl::Op::None) return false;
  if (d_->op == Impl::Op::FileErase) {
    d_->op = Impl::Op::None;
    outcome->kind = d_->fileEraseOk ? BurnOutcome::Complete : BurnOutcome::Failed;
    outcome->errorClass = 3;
    outcome->extendedCode = 1036;
    return true;
  }
  if (d_->op == Impl::Op::Close) {
    status->phase = d_->closePhase;
    if (!d_->workerDone) return false;
    d_->worker.join();
    d_->op = Impl::Op::None;
    if (d_->workerResult == 1) {
      outcome->kind = BurnOutcome::Complete;
    } else {
      outcome->kind = BurnOutcome::Failed;
      outcome->errorClass = 3;
      outcome->extendedCode = 1042;
      outcome->text = lastBurnMessage();
    }
    return true;
  }
  burn_progress p{};
  const burn_drive_status st = burn_drive_get_status(d_->drive, &p);
  if (st != BURN_DRIVE_IDLE) {
    d_->sawBusy = true;
    if (d_->op == Impl::Op::Erase) {
      status->phase = BurnStatus::Erasing;
      return false;
    }
    switch (st) {
      case BURN_DRIVE_CLOSING_TRACK: status->phase = BurnStatus::ClosingTrack; break;
      case BURN_DRIVE_CLOSING_SESSION:
      case BURN_DRIVE_WRITING_LEADOUT: status->phase = BurnStatus::ClosingSession; break;
      case BURN_DRIVE_WRITING:
      case BURN_DRIVE_WRITING_SYNC:
      case BURN_DRIVE_WRITING_LEADIN:
      case BURN_DRIVE_WRITING_PREGAP: status->phase = BurnStatus::Writing; break;
      default: status->phase = BurnStatus::Preparing; break;
    }
    status->track = p.track + 1;
    status->trackBytes = static_cast<int64_t>(p.sectors) * 2048;
    status->bytesWritten = static_cast<int64_t>(p.sector) * 2048;
    status->driveBuffer =
        p.buffer_capacity > 0 ? static_cast<int>((p.buffer_capacity - p.buffer_available) * 100.0 / p.buffer_capacity)
                              : 0;
    if (d_->fifo) {
      int size = 0, freeBytes = 0;
      char* text = nullptr;
      if (burn_fifo_inquire_status(d_->fifo, &size, &freeBytes, &text) >= 0 && size > 0)
        status->readBuffer = static_cast<int>((size - freeBytes) * 100.0 / size);
    }
    return false;
  }
  // Idle: the operation has ended, unless libburn has not yet got going.
  if (!d_->sawBusy && ++d_->idlePolls < 10) return false;
  const Impl::Op op = d_->op;
  d_->op = Impl::Op::None;
  if (op == Impl::Op::Erase) {
    const burn_disc_status ds = burn_disc_get_status(d_->drive);
    if (ds == BURN_DISC_BLANK) {
      outcome->kind = BurnOutcome::Complete;
    } else {
      outcome->kind = BurnOutcome::Failed;
      outcome->errorClass = 3;
      outcome->extendedCode = 1036;
      outcome->text = lastBurnMessage();
    }
    return true;
  }
  int fifoState = -1;
  if (d_->fifo) {
    int size = 0, freeBytes = 0;
    char* text = nullptr;
    fifoState = burn_fifo_inquire_status(d_->fifo, &size, &freeBytes, &text);
  }
  const bool well = burn_drive_wrote_well(d_->drive) == 1;
  const QString message = lastBurnMessage();
  // The image library stops at a file it cannot read and the recorder would
  // pad the rest of the track: any such message fails the write.
  const QString imageTrouble = takeImageMessages();
  d_->freeWrite();
  if (d_->cancelRequested) {
    outcome->kind = BurnOutcome::Cancelled;
  } else if (!imageTrouble.isEmpty()) {
    outcome->kind = BurnOutcome::Failed;
    outcome->errorClass = 2;
    outcome->text = imageReadFailure(imageTrouble);
  } else if (well) {
    outcome->kind = BurnOutcome::Complete;
  } else if (fifoState == 3 || fifoState == 7) {
    outcome->kind = BurnOutcome::Failed;  // the image could not be read
    outcome->errorClass = 2;
    outcome->text = QStringLiteral("A file of the image could not be read");
  } else {
    outcome->kind = BurnOutcome::Failed;
    outcome->errorClass = 3;
    outcome->extendedCode = 1051;
    outcome->text = message.isEmpty() ? QStringLiteral("The recorder reported a failed write.") : message;
  }
  return true;
}

namespace {

// Writes all of `data`; false with errno set when the file refuses.
bool writeAll(int fd, const unsigned char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t w = ::write(fd, data, bytes);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    data += w;
    bytes -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool writeSourceToFile(burn_source* source, const QString& path, const std::function<void(int64_t)>& progress,
                       const std::function<bool()>& cancelled, QString* error) {
  const QString part = path + ".part";
  const QByteArray partName = QFile::encodeName(part);
  const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = isDiskFullErrno(errno) ? "The disk is full: " + path : "Cannot create " + part;
    return false;
  }
  // Sequential blocks of 256 KB: one read and one write each, not one per
  // 2 KB sector. A block of this size is still in the processor's cache when
  // it is copied on into the file; blocks of 1-4 MB measured slower. An image
  // stream answers a request in full or not at all, so a request never
  // reaches past the image's known size; a stream of unknown size is read a
  // sector at a time.
  constexpr int kChunk = 256 * 1024;
  // The image is durable before it is said to be done, and that is paid for
  // while it is written: every 32 MB the disk is told to start writing what
  // came since, and what came more than 64 MB before is waited for, so the
  // unwritten part stays small and the final flush finds little left to do.
  constexpr int64_t kWriteback = 32 * 1024 * 1024;
  const int64_t size = source->get_size ? static_cast<int64_t>(source->get_size(source)) : 0;
  std::vector<unsigned char> buf(size > 0 ? kChunk : 2048);
  int64_t total = 0;
  int64_t startedTo = 0;  // writeback started up to here
  int64_t waitedTo = 0;   // written to the disk up to here
  bool ok = true;
  for (;;) {
    if (cancelled && cancelled()) {
      ok = false;
      if (error) *error = "Cancelled";
      break;
    }
    int want = static_cast<int>(buf.size());
    if (size > 0) {
      if (total >= size) break;
      want = static_cast<int>(std::min<int64_t>(want, size - total));
    }
    const int n = source->read_xt ? source->read_xt(source, buf.data(), want) : source->read(source, buf.data(), want);
    if (n < 0) {
      ok = false;
      if (error) *error = imageReadFailure();
      break;
    }
    if (n == 0) {
      // A stream that ends before its size was stopped by a file it could
      // not read.
      if (size > 0 && total < size) {
        ok = false;
        if (error) *error = imageReadFailure();
      }
      break;
    }
    if (!writeAll(fd, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      if (error) *error = isDiskFullErrno(errno) ? "The disk is full: " + path : "Cannot write " + part;
      break;
    }
    total += n;
    if (total - startedTo >= kWriteback) {
      ::sync_file_range(fd, startedTo, total - startedTo, SYNC_FILE_RANGE_WRITE);
      startedTo = total;
      const int64_t settled = startedTo - 2 * kWriteback;
      if (settled > waitedTo) {
        ::sync_file_range(fd, waitedTo, settled - waitedTo,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        waitedTo = settled;
      }
    }
    if (progress) progress(total);
  }
  if (!ok) source->cancel(source);
  // The flush is where a disk that takes writes lazily (a network share, a
  // quota counted late) says it is full.
  if (ok && ::fdatasync(fd) != 0) {
    ok = false;
    if (error) *error = isDiskFullErrno(errno) ? "The disk is full: " + path : "Cannot write " + part;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    if (error) *error = isDiskFullErrno(errno) ? "The disk is full: " + path : "Cannot write " + part;
  }
  if (ok && ::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) {
    ok = false;
    if (error) *error = "Cannot move the image into place: " + path;
  }
  if (!ok) {
    ::unlink(partName.constData());
    return false;
  }
  // The new name itself survives a power cut once its folder is flushed.
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace tvd::burner
