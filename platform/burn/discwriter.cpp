/*
 * Runs one recorder operation at a time and records it in op_, which busy() tests. A start call
 * refuses while op_ is set; otherwise it hands the work to the backend or to a cache thread, sets
 * op_ and starts the timer. Each tick runs pump, which compares the new state with the last one
 * seen, emits signals for the changes and passes an ending to finish. finish clears op_ before it
 * emits the end signal. A cached write is one operation in two states, Caching and then Writing,
 * and the cache thread reports to pump through atomic flags.
 */
#include "platform/burn/discwriter.h"

#include "platform/burn/burnheaders.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <sys/stat.h>

#include "platform/paths.h"
#include "platform/settings.h"

namespace tvd::burner {

namespace {
// The function-local static is built on first use, so a factory can be set during start-up
// whatever the order in which static objects are constructed. An empty function means the default
// backend.
DiscWriter::BackendFactory& factoryHook() {
  static DiscWriter::BackendFactory f;
  return f;
}
}  // namespace

QStringList DiscWriter::stdioDriveFiles() {
  // One value separated by ";" (quoted in the file, since an unquoted ";"
  // starts a comment there), and any number of keys StdioDrive1, StdioDrive2 ...
  QStringList files;
  // "a; ;b" gives a and b, because parts that are blank after trimming are dropped.
  for (const QString& f : setting("CDWriter", "StdioDrives", QString()).split(';', Qt::SkipEmptyParts))
    if (!f.trimmed().isEmpty()) files << f.trimmed();
  // Runs through all the numbers, so a gap between keys does not hide the later ones. A path
  // already in the list is skipped: "a;b" above with StdioDrive1=b and StdioDrive4=c gives a, b,
  // c.
  for (int i = 1; i <= kMaxStdioDriveKeys; ++i) {
    const QString f = setting("CDWriter", QStringLiteral("StdioDrive%1").arg(i), QString()).trimmed();
    if (!f.isEmpty() && !files.contains(f)) files << f;
  }
  return files;
}

std::unique_ptr<BurnBackend> DiscWriter::defaultBackend() {
  const QStringList files = stdioDriveFiles();
  // Only the exact value 0 turns scanning off; any other text leaves it on.
  const bool scan = setting("CDWriter", "ScanDrives", "1").trimmed() != "0";
  return std::make_unique<LibburnBackend>(files, scan);
}

void DiscWriter::setBackendFactory(BackendFactory factory) { factoryHook() = std::move(factory); }

std::unique_ptr<BurnBackend> DiscWriter::makeBackend() {
  return factoryHook() ? factoryHook()() : defaultBackend();
}

DiscWriter::DiscWriter(std::unique_ptr<BurnBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
  // The slot answers by writing to the reference, so it has to run directly inside the emit; a
  // queued slot would answer too late. With no slot connected the answer stays false and the
  // imported file is kept.
  image_.setReplaceQuestion([this](const QString& existing, const QString& source) {
    bool replace = false;
    emit ReplaceImportedFile(existing, source, QString(), replace);
    return replace;
  });
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &DiscWriter::pump);
}

DiscWriter::~DiscWriter() {
  timer_.stop();
  if (cacheThread_.joinable()) {
    // The flag is set before the join, so the worker can stop early instead of finishing the whole
    // image. Destroying a thread that is still joinable would end the program.
    cacheCancel_ = true;
    cacheThread_.join();
  }
  // Only after the join, since until then the worker may still be writing this file.
  if (!cacheFile_.isEmpty()) QFile::remove(cacheFile_);
  // Reset by hand because members are destroyed in reverse order of declaration, which would take
  // image_ away before the backend had stopped using it.
  backend_.reset();  // waits for a running write to end
}

int DiscWriter::DeviceCount() const { return static_cast<int>(backend_->drives().size()); }
// value() gives an empty entry for an index out of range, so with nothing selected (-1) the id is
// "" and selectedIsFileDrive() is false.
QString DiscWriter::DeviceId(int i) const { return backend_->drives().value(i).id; }
QString DiscWriter::DeviceVendor(int i) const { return backend_->drives().value(i).vendor; }
QString DiscWriter::DeviceProduct(int i) const { return backend_->drives().value(i).product; }
bool DiscWriter::SelectDevice(int index) {
  if (busy()) return false;
  // A failed selection also drops the previous one. That stops the reads of an imported session,
  // which compare selected_ with the recorder they came from.
  selected_ = backend_->select(index) ? index : -1;
  return selected_ >= 0;
}
int DiscWriter::MaxWriteSpeed() { return backend_->maxWriteSpeed(); }
void DiscWriter::SetWriteSpeed(int factor) { backend_->setWriteSpeed(factor); }
bool DiscWriter::BurnProofSupported() { return backend_->burnProofSupported(); }
bool DiscWriter::MediaReady() { return !busy() && backend_->discState().mediaReady; }
void DiscWriter::Eject() {
  if (!busy()) backend_->eject();
}
void DiscWriter::CloseTray() {
  if (!busy()) backend_->closeTray();
}

QString DiscWriter::AboutText() {
  return QStringLiteral("Disc writing through libburn and libisofs\nlibburn %1.%2.%3")
      .arg(burn_header_version_major)
      .arg(burn_header_version_minor)
      .arg(burn_header_version_micro);
}

void DiscWriter::ClearImage() {
  image_.clear();
  // clear() keeps the volume identifier, so the default name is put back here.
  image_.setVolumeIdentifier("New Disc");
  emit ImageCleared();
}

void DiscWriter::emitAdded(const QList<ImageItem>& items) {
  for (const ImageItem& item : items) emit ItemAdded(item.parentKey, item.key, item.name, item.isDirectory);
}

bool DiscWriter::AddFile(const QString& imagePath, const QString& sourceFile) {
  if (busy()) return false;
  QList<ImageItem> added;
  const bool ok = image_.addFile(imagePath, sourceFile, &added, nullptr);
  // Announced even when the call failed, so listeners also learn of folders made before the
  // failure. AddFolder does the same for a tree that was added in part.
  emitAdded(added);
  return ok;
}

bool DiscWriter::AddFolder(const QString& imagePath, const QString& sourceFolder) {
  if (busy()) return false;
  QList<ImageItem> added;
  const bool ok = image_.addFolder(imagePath, sourceFolder, &added, nullptr);
  emitAdded(added);
  return ok;
}

bool DiscWriter::RemoveItem(const QString& key) {
  if (busy()) return false;
  ImageItem removed;
  if (!image_.removeItem(key, &removed)) return false;
  emit ItemRemoved(removed.key, QString(), removed.isDirectory);
  return true;
}

bool DiscWriter::rename(const QString& key, const QString& newName, bool directory) {
  const QString k = DataImage::normaliseKey(key);
  // The kind has to match as well as the key: RenameFile on a folder, or RenameDirectory on a
  // file, changes nothing and emits nothing.
  if (busy() || !image_.exists(k) || image_.isDirectory(k) != directory) return false;
  QString newKey;
  if (!image_.rename(k, newName, &newKey)) return false;
  emit ItemRenamed(k, newKey, directory);
  return true;
}

bool DiscWriter::RenameFile(const QString& key, const QString& newName) { return rename(key, newName, false); }
bool DiscWriter::RenameDirectory(const QString& key, const QString& newName) { return rename(key, newName, true); }

void DiscWriter::ListDirectory(const QString& key) {
  // The loop runs over a list returned by value, so a handler that changes the image does not
  // disturb it. Only direct children are sent; deeper levels need a further call with the folder's
  // key.
  for (const ImageItem& item : image_.list(key))
    emit DirectoryEntry(item.parentKey, item.key, item.name, QString(), item.isDirectory, item.date, item.bytes);
}

// The start block stays 0 for measuring and for ISO files, and also when the backend reports no
// writable block.
ImageOptions DiscWriter::imageOptions(bool forWrite) {
  ImageOptions o;
  o.joliet = joliet_;
  o.isoLevel1 = isoLevel1_;
  uint32_t start = 0;
  // A new session on an open disc starts where the disc's free space begins.
  if (forWrite && backend_->nextWritableBlock(&start)) o.startBlock = start;
  return o;
}

int64_t DiscWriter::ImageSizeBlocks() { return image_.sizeBlocks(imageOptions(false)); }

bool DiscWriter::ImportLastSession(bool) {
  if (busy()) return false;
  uint32_t start = 0;
  if (!backend_->lastSessionStart(&start)) return false;
  BurnBackend* b = backend_.get();
  QString error;
  // The imported files are read from this recorder whenever the image is
  // written; once another one is chosen they cannot be, and the write fails
  // instead of reading another disc's blocks.
  const int from = selected_;
  // The pointer b stays valid because backend_ is set once and lives as long as this object.
  // Selecting the first recorder again makes the comparison pass again.
  const bool ok = image_.importSession(
      [this, b, from](uint32_t lba, uint8_t* buf) { return selected_ == from && b->readBlock(lba, buf); }, start,
      [this](const QString& existing, const QString& source) {
        bool replace = false;
        emit ReplaceImportedFile(existing, source, QString(), replace);
        return replace;
      },
      &error);
  if (!ok) extendedError_ = error;
  return ok;
}

// Puts the change detection of pump back to its start. The value -2 differs from every level pump
// reports, as those are 0 or more, so the first level is always sent.
void DiscWriter::startTimer() {
  announced_ = false;
  lastTrack_ = 0;
  lastPhase_ = BurnStatus::Preparing;
  lastReadBuffer_ = -2;
  if (autoPoll_) timer_.start();
}

bool DiscWriter::startBackendWrite(burn_source* source) {
  QString error;
  WriteSettings s;
  s.testWrite = testWrite_;
  s.finalize = finalize_;
  s.burnProof = burnProof_;
  if (!backend_->startWrite(source, s, &error)) {
    extendedError_ = error;
    return false;
  }
  return true;
}

bool DiscWriter::selectedIsFileDrive() const { return DeviceId(selected_).startsWith("stdio:"); }

bool DiscWriter::sourcesReadable() {
  // Drops messages left from earlier work, so that finish does not blame an old file for a failure
  // of this write.
  takeImageMessages();
  const QString bad = image_.unreadableSource();
  if (bad.isEmpty()) return true;
  extendedError_ = "Error reading file: " + bad;
  return false;
}

bool DiscWriter::fitsOnDisc(int64_t bytes) {
  // Rounds up to whole blocks: 2048 bytes need (2048 + 2047) / 2048 = 1 block, 2049 bytes need 2.
  const int64_t needed = (bytes + 2047) / 2048;
  const int64_t free = backend_->discState().freeBlocks;
  if (needed <= free) return true;
  // A fixed locale keeps the message the same on every system. MB are decimal: 1000 blocks are
  // 2,048,000 bytes, shown as 2.05.
  const QLocale c(QLocale::English, QLocale::UnitedStates);
  auto mb = [&](int64_t blocks) { return c.toString(BlocksToBytes(blocks) / 1000000.0, 'f', 2); };
  extendedError_ = QStringLiteral("%1the image needs %2 MB (%3 blocks), the disc has %4 MB (%5 blocks) free. "
                                  "Nothing was written.")
                       .arg(QLatin1String(kDoesNotFit), mb(needed), c.toString(qint64(needed)), mb(free),
                            c.toString(qint64(free)));
  return false;
}

bool DiscWriter::WriteImage() {
  if (busy() || !writeFlag_) return false;
  // Every file is checked before the recorder is touched: one that has gone
  // or changed would otherwise be written as zeros.
  if (!sourcesReadable()) return false;
  QString error;
  burn_source* source = image_.createSource(imageOptions(true), &error);
  if (!source) {
    extendedError_ = error;
    return false;
  }
  // A medium filled past its end loses what it held: refused before it is touched.
  if (!fitsOnDisc(source->get_size(source))) {
    burn_source_free(source);
    return false;
  }
  // A file drive is written anew from its start, emptying it first; files
  // imported from it are read from it while the image is made. They are
  // read into the cache before the drive is touched.
  const bool mustCache = !testWrite_ && selectedIsFileDrive() && image_.hasImportedFiles();
  if (cacheImage_ || mustCache) {
    // The whole image goes into a file first; the write starts from it.
    cacheFile_ = Paths::join(Paths::tempDir(), QStringLiteral("cache-%1.iso").arg(reinterpret_cast<quintptr>(this)));
    // Read before the thread starts, because the thread frees the source. The flags below are
    // reset here for the same reason of order: afterwards the worker sets them.
    cacheSize_ = source->get_size(source);
    cacheBytes_ = 0;
    cacheDone_ = false;
    cacheOk_ = false;
    cacheCancel_ = false;
    const QString file = cacheFile_;
    // Assigning to a thread that is still joinable would end the program.
    if (cacheThread_.joinable()) cacheThread_.join();
    cacheThread_ = std::thread([this, source, file] {
      QString err;
      cacheOk_ = writeSourceToFile(
          source, file, [this](int64_t n) { cacheBytes_ = n; }, [this] { return cacheCancel_.load(); }, &err);
      burn_source_free(source);
      cacheError_ = err;
      // Set last, so that once pump sees it, cacheOk_ and cacheError_ already hold their final
      // values.
      cacheDone_ = true;
    });
    op_ = Op::Caching;
    startTimer();
    return true;
  }
  if (!startBackendWrite(source)) return false;
  op_ = Op::Writing;
  startTimer();
  return true;
}

bool DiscWriter::WriteIsoFile(const QString& path) {
  if (busy() || !writeFlag_) return false;
  // Only a regular file is read; a FIFO or device never blocks us.
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted. An empty file is refused.
  if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    extendedError_ = "Not an image file: " + path;
    return false;
  }
  // A file drive never takes the image it is reading from: it would empty it first.
  const QString target = DeviceId(selected_);
  // "stdio:" is six characters, so "stdio:/tmp/a.iso" gives "/tmp/a.iso". Canonical paths also
  // catch the same file reached through a link. A drive file that does not exist yet gives "",
  // which cannot equal the path of the existing image.
  if (target.startsWith("stdio:") &&
      QFileInfo(target.mid(6)).canonicalFilePath() == QFileInfo(path).canonicalFilePath()) {
    extendedError_ = "The image file is the recorder's own file: " + path;
    return false;
  }
  if (!fitsOnDisc(st.st_size)) return false;
  burn_source* source = burn_file_source_new(name.constData(), nullptr);
  if (!source) return false;
  if (!startBackendWrite(source)) return false;
  op_ = Op::Writing;
  startTimer();
  return true;
}

bool DiscWriter::SaveImageAsIso(const QString& path) {
  if (busy() || path.isEmpty()) return false;
  if (!sourcesReadable()) return false;
  QString error;
  burn_source* source = image_.createSource(imageOptions(false), &error);
  if (!source) {
    extendedError_ = error;
    return false;
  }
  std::atomic<bool> done{false}, ok{false};
  // The worker uses this function's locals by reference, so it has to be joined before they go out
  // of scope. error is read only after that join.
  std::thread worker([&] {
    ok = writeSourceToFile(source, path, {}, {}, &error);
    done = true;
  });
  // Keep the window alive while the file is written.
  QEventLoop loop;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  poll.start(20);
  if (!done) loop.exec();
  worker.join();
  burn_source_free(source);
  if (!ok) extendedError_ = error;
  return ok;
}

// Only a request: op_ stays set until pump sees the operation end, and WriteCancelled comes from
// there. Closing and erasing ignore it.
void DiscWriter::CancelWrite() {
  if (op_ == Op::Caching) cacheCancel_ = true;
  else if (op_ == Op::Writing) backend_->cancel();
}

int DiscWriter::DiscStatus() { return backend_->discState().discStatus; }
int DiscWriter::DiscType() { return backend_->discState().discType; }
int DiscWriter::SessionCount() { return backend_->discState().sessionCount; }
int DiscWriter::LastSessionStatus() { return backend_->discState().lastSessionStatus; }
int64_t DiscWriter::FreeBlocks(int) { return backend_->discState().freeBlocks; }
bool DiscWriter::DiscRewritable() { return backend_->discState().rewritable; }
// Only number 7 is answered from the backend; any other gives false.
bool DiscWriter::HasCapability(int capability) { return capability == 7 && backend_->writesRewritable(); }

bool DiscWriter::CloseSession(bool closeDisc) {
  // op_ is set only after the backend has accepted, so a refusal emits no events and leaves the
  // object idle. EraseDisc works the same way.
  if (busy() || !backend_->startClose(closeDisc)) return false;
  op_ = Op::Closing;
  startTimer();
  return true;
}

bool DiscWriter::EraseDisc(bool quick) {
  if (busy() || !backend_->startErase(quick)) return false;
  op_ = Op::Erasing;
  startTimer();
  return true;
}

void DiscWriter::finish(const BurnOutcome& outcome) {
  // State is cleared before any signal, so a handler of the end event finds busy() false and can
  // start the next operation. The old cache file is gone by then too, and cannot be confused with
  // a new one.
  const Op op = op_;
  op_ = Op::None;
  timer_.stop();
  // The write reads from the cache file until it ends. Endings during caching have already removed
  // it in pump.
  if (!cacheFile_.isEmpty() && op != Op::Caching) {
    QFile::remove(cacheFile_);
    cacheFile_.clear();
  }
  switch (outcome.kind) {
    case BurnOutcome::Complete:
      if (op == Op::Erasing) emit EraseComplete();
      else emit OperationComplete();
      break;
    case BurnOutcome::Cancelled:
      if (op == Op::Erasing) emit DeviceError(3, 1036);  // erasing cannot be cancelled
      else emit WriteCancelled();
      break;
    case BurnOutcome::Failed:
      extendedError_ = outcome.text;
      // A file of the image that could not be read names itself.
      if (outcome.errorClass == 2) {
        // A text that already names a file is kept. Otherwise the library's messages are asked,
        // and their answer wins if it names a file or if there was no text at all; a general
        // answer never replaces a text from the backend.
        if (outcome.text.isEmpty() || !outcome.text.startsWith("Error reading file: ")) {
          const QString why = imageReadFailure();
          if (why.startsWith("Error reading file: ") || outcome.text.isEmpty()) extendedError_ = why;
        }
        // The prefix is 20 characters long, so "Error reading file: /a/b.mp3" sends "/a/b.mp3".
        // FileError comes before DeviceError, which remains the one end event.
        if (extendedError_.startsWith("Error reading file: ")) emit FileError(1, extendedError_.mid(20));
      }
      emit DeviceError(outcome.errorClass, outcome.extendedCode);
      break;
  }
}

void DiscWriter::pump() {
  if (op_ == Op::None) {
    timer_.stop();
    return;
  }
  // Handlers let pending events run; the timer must not re-enter meanwhile.
  if (pumping_) return;
  pumping_ = true;
  // Clears the flag on every way out, including the early returns; left set, it would make each
  // later tick do nothing.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{pumping_};
  // The opening events come with the first pump rather than the start call, so the caller already
  // has its return value when they arrive.
  if (!announced_) {
    announced_ = true;
    if (op_ == Op::Caching || op_ == Op::Writing) {
      emit PreparingToWrite();
      emit CreatingDirectories();
      if (op_ == Op::Caching) emit CachingStarted(1, cacheSize_);
    } else if (op_ == Op::Erasing) {
      emit EraseStarted();
    } else if (op_ == Op::Closing) {
      emit ClosingSession();
    }
    if (op_ == Op::None) return;  // a handler ended it
  }
  if (op_ == Op::Caching) {
    emit CachingProgress(cacheBytes_.load());
    if (!cacheDone_) return;
    // The worker has finished its work, so this hardly waits, and afterwards cacheError_ can be
    // read without a race.
    cacheThread_.join();
    // Tested before the result, so a cancel counts even when the file was completed in the
    // meantime.
    if (cacheCancel_) {
      QFile::remove(cacheFile_);
      cacheFile_.clear();
      finish({BurnOutcome::Cancelled, 0, 0, QString()});
      return;
    }
    if (!cacheOk_) {
      QFile::remove(cacheFile_);
      cacheFile_.clear();
      finish({BurnOutcome::Failed, 2, 0, cacheError_});
      return;
    }
    // From here the write reads the cache file instead of the image tree, so a file drive that
    // held imported files can be emptied.
    burn_source* source = burn_file_source_new(QFile::encodeName(cacheFile_).constData(), nullptr);
    if (!source || !startBackendWrite(source)) {
      QFile::remove(cacheFile_);
      cacheFile_.clear();
      finish({BurnOutcome::Failed, 1, 0, extendedError_});
      return;
    }
    // startTimer is not called again: the timer is still running, and resetting announced_ would
    // send the opening events twice.
    op_ = Op::Writing;
    return;
  }

  BurnStatus status;
  BurnOutcome outcome;
  const bool ended = backend_->poll(&status, &outcome);
  if (op_ == Op::Writing) {
    // A negative level is not passed on, and an unchanged one is not repeated.
    if (status.readBuffer >= 0 && status.readBuffer != lastReadBuffer_) {
      lastReadBuffer_ = status.readBuffer;
      emit ReadBufferLevel(status.readBuffer);
    }
    if (status.phase == BurnStatus::Writing) {
      // TrackStarted comes once per change of track number, TrackProgress on every tick of the
      // writing phase.
      if (status.track != lastTrack_) {
        lastTrack_ = status.track;
        emit TrackStarted(status.track, status.trackBytes);
      }
      emit TrackProgress(status.track, status.bytesWritten, status.driveBuffer);
    } else if (status.phase != lastPhase_) {
      if (status.phase == BurnStatus::ClosingTrack) emit ClosingTrack();
      // When the disc is being finalized, closing the session is announced as closing the disc.
      if (status.phase == BurnStatus::ClosingSession) emit(finalize_ ? ClosingDisc() : ClosingSession());
    }
    lastPhase_ = status.phase;
  } else if (op_ == Op::Closing && status.phase != lastPhase_) {
    lastPhase_ = status.phase;
    if (status.phase == BurnStatus::ClosingDisc) emit ClosingDisc();
  }
  // Comes last, so the events of the final status arrive before the end event.
  if (ended) finish(outcome);
}

}  // namespace tvd::burner
