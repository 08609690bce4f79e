#include "platform/tags/tageditor.h"

#include <QFileInfo>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "platform/tags/fileio.h"
#include "platform/tags/id3frames.h"
#include "platform/tags/id3scan.h"
#include "platform/textcodec.h"

namespace tvd {

using namespace tagio;

namespace {

constexpr int kV1Size = 128;
// Offsets inside the 128-byte ID3v1 block.
constexpr int kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97, kGenreAt = 127;

TagLib::String toTag(const QString& s) {
  const QByteArray u = s.toUtf8();
  return TagLib::String(std::string(u.constData(), static_cast<size_t>(u.size())), TagLib::String::UTF8);
}

// Straight from TagLib's wide characters, without a UTF-8 copy between.
QString fromTag(const TagLib::String& s) {
  return QString::fromWCharArray(s.toCWString(), static_cast<qsizetype>(s.size()));
}

// A field ends at its first NUL; a field without one was padded with blanks
// by its writer (or filled to the last byte), so trailing blanks go.
QString decodeField(const char* bytes, int size) {
  int n = 0;
  while (n < size && bytes[n] != '\0') ++n;
  if (n == size)
    while (n > 0 && bytes[n - 1] == ' ') --n;
  return fromCp1252(QByteArray(bytes, n));
}

void encodeField(char* out, const QString& text, int size) {
  const QByteArray b = toCp1252(text).left(size);
  std::memset(out, 0, static_cast<size_t>(size));
  std::memcpy(out, b.constData(), static_cast<size_t>(b.size()));
}

bool readFully(int fd, char* buf, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, buf, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

bool writeFully(int fd, const char* buf, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, buf, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    buf += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

// Files up to this size are read whole with one call. Of a larger file only
// its start (the ID3v2 tag and the first audio frames after it) and its end
// (ID3v1 and APE tags) are read: a copy takes the audio from the file itself,
// inside the kernel, so no audio passes through this process's memory.
constexpr off_t kReadWholeForTags = 64 * 1024;
constexpr long kHeadRead = 64 * 1024;
constexpr long kReadAfterTag = 16 * 1024;  // the gap a writer may leave, and the first frames
constexpr long kLargestHead = 16L * 1024 * 1024;
constexpr long kTailRead = 4096;

// n bytes of the file from `at` (fewer where it ends).
QByteArray readRange(int fd, off_t at, off_t n, const QString& fileName) {
  QByteArray out(static_cast<qsizetype>(n), Qt::Uninitialized);
  off_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, static_cast<size_t>(n - got), at + got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw fileError(fileName, errno);
    if (r == 0) break;
    got += r;
  }
  out.resize(static_cast<qsizetype>(got));
  return out;
}

// The whole file, read through fd (size as fstat gave it).
// A file cut meanwhile gives what it still holds.
QByteArray readWhole(int fd, off_t size, const QString& fileName) { return readRange(fd, 0, size, fileName); }

}  // namespace

// The start and the end of a large file.
struct FileParts {
  QByteArray head, tail;
  long tailAt = 0;
  FileSource source(int fd) const { return FileSource{fd, nullptr, &head, &tail, tailAt}; }
};

namespace {

FileParts readParts(int fd, off_t size, const QString& fileName) {
  FileParts p;
  p.head = readRange(fd, 0, std::min<off_t>(size, kHeadRead), fileName);
  const Id3v2Place tag = placeAtStart(FileSource{-1, nullptr, &p.head});
  if (tag.offset == 0) {
    const long want = std::min<long>(static_cast<long>(size), tag.completeSize + kReadAfterTag);
    if (want > p.head.size() && want <= kLargestHead) p.head = readRange(fd, 0, want, fileName);
  }
  p.tailAt = static_cast<long>(std::max<off_t>(0, size - kTailRead));
  p.tail = readRange(fd, p.tailAt, size - p.tailAt, fileName);
  return p;
}

// Gives the first text frame of each ID its new text; IDs the tag lacks
// are passed over.
void applyFrameTexts(TagLib::ID3v2::Tag* tag, const QMap<QString, QString>& edits) {
  for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
    const QByteArray id = it.key().toLatin1();
    const TagLib::ID3v2::FrameList& list = tag->frameListMap()[TagLib::ByteVector(id.constData(), 4)];
    if (list.isEmpty()) continue;
    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(list.front())) {
      // Latin-1 where it suffices, as the items.
      text->setTextEncoding(TagLib::String::Latin1);
      text->setText(toTag(it.value()));
    }
  }
}

// Replaces the tag's TXXX frames by the items, in their order.
void applyItems(TagLib::ID3v2::Tag* tag, const QList<UserTextItem>& items) {
  tag->removeFrames("TXXX");
  for (const UserTextItem& item : items) {
    // Latin-1 where it suffices; TagLib moves to a Unicode encoding fitting
    // the tag version for any other text.
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
    frame->setDescription(toTag(item.description));
    frame->setText(toTag(item.value));
    tag->addFrame(frame);
  }
}

TagLib::ID3v2::Version versionFor(TagLib::MPEG::File& f) {
  if (f.hasID3v2Tag() && f.ID3v2Tag()->header()->majorVersion() == 4) return TagLib::ID3v2::v4;
  return TagLib::ID3v2::v3;
}

// A file the writers do not understand is left as it was.
AppError notTagged(const QString& fileName, const QString& why) {
  return AppError(kTagNotWritten, "Not tagged: " + fileName + ": " + why + "; the file was left as it was");
}

AppError writeFailed(const QString& fileName) {
  return AppError(kDeviceIoError, "Device I/O error: the ID3v2 tag could not be written to " + fileName);
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Removes a temporary file unless released.
struct TempFile {
  QByteArray path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.isEmpty()) ::unlink(path.constData());
  }
};

bool noRoomOrRight(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ENOSPC || e == EDQUOT; }

// Replaces the file by a copy that starts with head and goes on with the
// file's bytes from offset skip (its audio after the old tag). The copy is
// complete and on disk before it takes the file's place, so a failure or a
// kill at any point leaves the file as it was. Returns false, with the
// reason, when no copy can be made beside the file (no room or no right) or
// when replacing it would split its hard links.
bool replaceThroughCopy(const QString& fileName, const QByteArray& head, off_t skip, QString& why,
                        TagWriteBatch* batch = nullptr, off_t end = -1, const QByteArray& tail = QByteArray(),
                        const QByteArray* whole = nullptr) {
  // The copy goes beside the file a symbolic link names; a plain file's own
  // name is taken as it is (a rename through linked folders lands in the
  // same folder).
  struct stat st {};
  QString target = fileName;
  if (::lstat(nativeName(fileName).constData(), &st) != 0) throw fileError(fileName, errno);
  if (S_ISLNK(st.st_mode)) {
    target = QFileInfo(fileName).canonicalFilePath();  // through symbolic links
    if (target.isEmpty()) throw fileError(fileName, ENOENT);
    if (::stat(nativeName(target).constData(), &st) != 0) throw fileError(fileName, errno);
  }
  const QByteArray targetName = nativeName(target);
  if (st.st_nlink > 1) {
    why = QStringLiteral("the file has another hard link, which a copy would split off");
    return false;
  }

  const QFileInfo ti(target);
  const QByteArray folderName = nativeName(ti.absolutePath());
  TempFile tmp;
  noteTagCopyFolder(folderName);
  QByteArray templ = folderName + "/" + kTagCopyPrefix + "XXXXXX";
  // A walk writes its copy into a spare file of the folder where it has one.
  int64_t spareSize = 0;
  tmp.fd = batch ? batch->takeSpare(folderName, st.st_uid, st.st_gid, &templ, &spareSize) : -1;
  const bool spare = tmp.fd >= 0;  // already the file's owner and group
  if (!spare) tmp.fd = makeTagCopy(templ);
  if (tmp.fd < 0) {
    if (noRoomOrRight(errno)) {
      why = QStringLiteral("no copy can be made beside it (") + QString::fromLocal8Bit(std::strerror(errno)) + ")";
      return false;
    }
    throw fileError(fileName, errno);
  }
  tmp.path = templ;
  auto cannotCopy = [&](int e) {
    if (!noRoomOrRight(e)) throw fileError(fileName, e);
    why = QStringLiteral("no copy can be made beside it (") + QString::fromLocal8Bit(std::strerror(e)) + ")";
    return false;
  };

  off_t written = 0;
  if (whole) {
    // The new tag, the audio and the tail in one write.
    const off_t stop = end < 0 ? whole->size() : std::min<off_t>(end, whole->size());
    const off_t from = std::min<off_t>(skip, stop);
    QByteArray bytes;
    bytes.reserve(head.size() + (stop - from) + tail.size());
    bytes.append(head);
    bytes.append(whole->constData() + from, static_cast<qsizetype>(stop - from));
    bytes.append(tail);
    if (!writeFully(tmp.fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0)) return cannotCopy(errno);
    written = bytes.size();
  } else {
    if (!writeFully(tmp.fd, head.constData(), static_cast<size_t>(head.size()), 0)) return cannotCopy(errno);
    Fd in{openFile(target, O_RDONLY)};
    off_t from = skip;
    off_t to = head.size();
    // The audio goes from file to copy inside the kernel; a file system
    // that cannot do that gets it through a buffer.
    bool inKernel = true;
    while (inKernel) {
      const size_t want = end < 0 ? size_t{1} << 30 : static_cast<size_t>(std::max<off_t>(0, end - from));
      if (want == 0) break;
      const ssize_t n = ::copy_file_range(in.fd, &from, tmp.fd, &to, want, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
        inKernel = false;
        break;
      }
      if (noRoomOrRight(errno)) return cannotCopy(errno);
      throw fileError(fileName, errno);
    }
    std::vector<char> buf(inKernel ? 0 : 1 << 18);
    for (; !inKernel;) {
      const size_t want = end < 0 ? buf.size() : static_cast<size_t>(std::min<off_t>(buf.size(), end - from));
      if (want == 0) break;
      const ssize_t r = ::pread(in.fd, buf.data(), want, from);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw fileError(fileName, errno);
      if (r == 0) break;
      if (!writeFully(tmp.fd, buf.data(), static_cast<size_t>(r), to)) return cannotCopy(errno);
      from += r;
      to += r;
    }
    if (!tail.isEmpty() && !writeFully(tmp.fd, tail.constData(), static_cast<size_t>(tail.size()), to))
      return cannotCopy(errno);
    written = to + tail.size();
  }
  // A spare that held a larger file loses the rest.
  if (spareSize > written && ::ftruncate(tmp.fd, written) != 0) return cannotCopy(errno);

  // Same permissions (mkstemp made it 0600) and, where allowed, the same
  // owner as the original.
  if (spare || (st.st_mode & 07777) != 0600) ::fchmod(tmp.fd, st.st_mode & 07777);
  if (!spare) {
    // Only root may give a file away; otherwise the copy stays ours.
    const int owned = ::fchown(tmp.fd, st.st_uid, st.st_gid);
    static_cast<void>(owned);
  }
  if (batch) {
    // The batch flushes the copy on a thread of its own, together with the
    // others that wait, and renames it once it is on disk.
    const int fd = tmp.fd;
    tmp.fd = -1;
    tmp.keep = true;
    batch->add(fileName, fd, tmp.path, targetName, folderName, written, st);
    return true;
  }
  if (::fsync(tmp.fd) != 0) return cannotCopy(errno);
  const int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) return cannotCopy(errno);
  if (::rename(tmp.path.constData(), targetName.constData()) != 0) throw fileError(fileName, errno);
  tmp.keep = true;
  // The new name is on disk too.
  Fd folder{::open(nativeName(ti.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
  return true;
}

// The new tag in exactly `room` bytes: its frames, then padding. Empty when
// the frames need more room.
QByteArray fittedTag(const QByteArray& rendered, int version, long room) {
  QByteArray out;
  if (room < 10) return out;
  QByteArray frames;
  if (rendered.size() >= 10) {
    out = rendered.left(10);
    out[5] = static_cast<char>(static_cast<unsigned char>(out[5]) & ~0x10);  // padding, no footer
    frames = rendered.mid(10, renderedFramesSize(rendered));
  } else {
    out = QByteArray("ID3", 3);
    out.append(static_cast<char>(version));
    out.append(2, '\0');
    out.append(4, '\0');
  }
  if (10 + frames.size() > room) return QByteArray();
  const auto n = static_cast<unsigned int>(room - 10);
  out[6] = static_cast<char>((n >> 21) & 0x7f);
  out[7] = static_cast<char>((n >> 14) & 0x7f);
  out[8] = static_cast<char>((n >> 7) & 0x7f);
  out[9] = static_cast<char>(n & 0x7f);
  out.append(frames);
  out.append(room - out.size(), '\0');
  return out;
}

// Overwrites the old tag's bytes, and nothing else, with the new tag.
void writeTagInPlace(const QString& fileName, off_t at, const QByteArray& tag) {
  Fd fd{openFile(fileName, O_WRONLY)};
  if (!writeFully(fd.fd, tag.constData(), static_cast<size_t>(tag.size()), at) || ::fsync(fd.fd) != 0)
    throw fileError(fileName, errno);
  const int f = fd.fd;
  fd.fd = -1;
  if (::close(f) != 0) throw fileError(fileName, errno);
  Fd check{openFile(fileName, O_RDONLY)};
  std::vector<char> back(static_cast<size_t>(tag.size()));
  if (!readFully(check.fd, back.data(), back.size(), at) || std::memcmp(back.data(), tag.constData(), back.size()) != 0)
    throw writeFailed(fileName);
}

}  // namespace

// A file as the last full load read and parsed it.
struct TagEditor::Parsed {
  bool inMemory = false;
  QByteArray whole;  // a small file
  FileParts parts;   // of a large one
  struct stat st {};
  std::unique_ptr<BoundedFileView> view;      // over whole or parts
  std::unique_ptr<TagLib::MPEG::File> file;  // over view
  // The file as it was read: same file, size and change times.
  bool unchanged(const struct stat& now) const {
    return now.st_dev == st.st_dev && now.st_ino == st.st_ino && now.st_size == st.st_size &&
           now.st_mtim.tv_sec == st.st_mtim.tv_sec && now.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == st.st_ctim.tv_sec && now.st_ctim.tv_nsec == st.st_ctim.tv_nsec;
  }
};

const UserTextItem& TagEditor::userTextItem(int n) const {
  if (n < 1 || n > items_.size())
    throw AppError(kSubscriptOutOfRange, QStringLiteral("Subscript out of range: user text item %1 of %2")
                                             .arg(n)
                                             .arg(items_.size()));
  return items_[n - 1];
}

void TagEditor::loadV1(const QString& fileName) {
  const int fd = openFile(fileName, O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  char block[kV1Size];
  bool found = false;
  if (st.st_size >= kV1Size) {
    errno = 0;
    if (!readFully(fd, block, kV1Size, st.st_size - kV1Size)) {
      const int e = errno ? errno : EIO;
      ::close(fd);
      throw fileError(fileName, e);
    }
    found = std::memcmp(block, "TAG", 3) == 0;
  }
  ::close(fd);
  applyV1(found ? block : nullptr);
}

void TagEditor::applyV1(const char* block) {
  const bool found = block != nullptr;
  if (!found) {
    title_.clear();
    artist_.clear();
    album_.clear();
    year_.clear();
    comment_.clear();
    genre_ = kNoGenre;
    track_ = 0;
    return;
  }
  title_ = decodeField(block + kTitleAt, kTextFieldSize);
  artist_ = decodeField(block + kArtistAt, kTextFieldSize);
  album_ = decodeField(block + kAlbumAt, kTextFieldSize);
  year_ = decodeField(block + kYearAt, kYearSize);
  comment_ = decodeField(block + kCommentAt, kCommentSize);
  // ID3v1.1: a NUL before the last comment byte makes that byte a track number.
  track_ = (block[kCommentAt + 28] == '\0') ? static_cast<unsigned char>(block[kCommentAt + 29]) : 0;
  genre_ = static_cast<unsigned char>(block[kGenreAt]);
}

void TagEditor::readV1Tag(const QString& fileName) { loadV1(fileName); }

void TagEditor::readTags(const QString& fileName) {
  // One open for both tags; a small file is read whole at once, a large one
  // at its start and its end. The open also raises the errors of a missing
  // or unreadable file.
  parsed_.p.reset();
  Fd fd{openFile(fileName, O_RDONLY)};
  auto parsed = std::make_shared<Parsed>();
  struct stat& st = parsed->st;
  if (::fstat(fd.fd, &st) != 0) throw fileError(fileName, errno);
  const bool inMemory = st.st_size <= kReadWholeForTags;
  parsed->inMemory = inMemory;
  if (inMemory)
    parsed->whole = readWhole(fd.fd, st.st_size, fileName);
  else
    parsed->parts = readParts(fd.fd, st.st_size, fileName);
  const QByteArray& whole = parsed->whole;
  const QByteArray& tail = parsed->parts.tail;
  if (st.st_size < kV1Size) {
    applyV1(nullptr);
  } else if (inMemory) {
    const char* block = whole.constData() + whole.size() - kV1Size;
    applyV1(std::memcmp(block, "TAG", 3) == 0 ? block : nullptr);
  } else {
    // A file cut since its size was taken cannot be read as it stood.
    if (tail.size() < kV1Size || parsed->parts.tailAt + tail.size() != st.st_size) throw fileError(fileName, EIO);
    const char* block = tail.constData() + tail.size() - kV1Size;
    applyV1(std::memcmp(block, "TAG", 3) == 0 ? block : nullptr);
  }

  hasV2_ = false;
  v2Version_ = 0;
  frames_.clear();
  frameEdits_.clear();
  items_.clear();
  loadedItems_.clear();

  // TagLib reads through a bounded view of the file: frames that would
  // inflate past a sane size are left out.
  parsed->view = inMemory ? std::make_unique<BoundedFileView>(whole, fileName)
                          : std::make_unique<BoundedFileView>(parsed->parts.source(fd.fd),
                                                              static_cast<long>(st.st_size), fileName);
  parsed->file =
      std::make_unique<TagLib::MPEG::File>(parsed->view.get(), TagLib::ID3v2::FrameFactory::instance(), false);
  // The descriptor closes: the kept view reads nothing more through it.
  parsed->view->setDescriptor(-1);
  TagLib::MPEG::File& f = *parsed->file;
  // Kept for a rewrite that follows.
  parsed_.p = parsed;
  if (!f.isValid() || !f.hasID3v2Tag()) return;
  TagLib::ID3v2::Tag* tag = f.ID3v2Tag();
  hasV2_ = true;
  v2Version_ = static_cast<int>(tag->header()->majorVersion());
  for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
    const TagLib::ByteVector id = frame->frameID();
    const QString key = QString::fromLatin1(id.data(), static_cast<int>(id.size()));
    if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
      const TagLib::StringList fields = user->fieldList();
      UserTextItem item;
      auto it = fields.begin();
      if (it != fields.end()) item.description = fromTag(*it++);
      QStringList values;
      for (; it != fields.end(); ++it) values << fromTag(*it);
      item.value = values.join('/');
      items_.append(item);
    }
    if (!frames_.contains(key)) frames_.insert(key, fromTag(frame->toString()));
  }
  loadedItems_ = items_;
  loadedFile_ = fileName;
}

void TagEditor::setFrameText(const QString& frameId, const QString& text) {
  if (!frames_.contains(frameId) || frameId.size() != 4 || !frameId.startsWith(u'T') || frameId == "TXXX") return;
  if (frames_.value(frameId) == text && !frameEdits_.contains(frameId)) return;
  frames_[frameId] = text;
  frameEdits_[frameId] = text;
}

QByteArray TagEditor::v1Block() const {
  char block[kV1Size];
  std::memcpy(block, "TAG", 3);
  encodeField(block + kTitleAt, title_, kTextFieldSize);
  encodeField(block + kArtistAt, artist_, kTextFieldSize);
  encodeField(block + kAlbumAt, album_, kTextFieldSize);
  encodeField(block + kYearAt, year_, kYearSize);
  const QByteArray comment = toCp1252(comment_);
  if (track_ != 0 && comment.size() <= 28) {
    encodeField(block + kCommentAt, comment_, 28);
    block[kCommentAt + 28] = '\0';
    block[kCommentAt + 29] = static_cast<char>(track_);
  } else {
    encodeField(block + kCommentAt, comment_, kCommentSize);
  }
  block[kGenreAt] = static_cast<char>(genre_);
  return QByteArray(block, kV1Size);
}

void TagEditor::storedV1(const QByteArray& b) {
  const char* block = b.constData();
  title_ = decodeField(block + kTitleAt, kTextFieldSize);
  artist_ = decodeField(block + kArtistAt, kTextFieldSize);
  album_ = decodeField(block + kAlbumAt, kTextFieldSize);
  year_ = decodeField(block + kYearAt, kYearSize);
  comment_ = decodeField(block + kCommentAt, kCommentSize);
  if (block[kCommentAt + 28] != '\0') track_ = 0;
}

void TagEditor::writeV1Tag(const QString& fileName) {
  parsed_.p.reset();  // the file changes
  const QByteArray blockBytes = v1Block();
  const char* block = blockBytes.constData();

  const int fd = openFile(fileName, O_RDWR);
  struct stat st {};
  ::fstat(fd, &st);
  // A file the writers do not understand is not touched at all: an ID3v2
  // tag not followed by its audio (a size that lies, a cut tag), or a start
  // that is neither a tag nor MPEG audio (a damaged "ID3").
  if (const AudioStart audio = findAudioStart(fd, static_cast<long>(st.st_size), placeAtStart(fd));
      !audio.understood()) {
    ::close(fd);
    throw notTagged(fileName, audio.why);
  }
  char head[3] = {0, 0, 0};
  const bool hasTag = st.st_size >= kV1Size && readFully(fd, head, 3, st.st_size - kV1Size) &&
                      std::memcmp(head, "TAG", 3) == 0;
  const off_t at = hasTag ? st.st_size - kV1Size : st.st_size;
  if (!writeFully(fd, block, kV1Size, at)) {
    const int e = errno;
    if (!hasTag) {
      // An appended tag that did not fit is taken off again.
      const int rc = ::ftruncate(fd, st.st_size);
      static_cast<void>(rc);
    }
    ::close(fd);
    throw fileError(fileName, e);
  }
  if (::close(fd) != 0) throw fileError(fileName, errno);

  // The editor now holds what the file holds.
  storedV1(blockBytes);
}

// What a rewrite of the ID3v2 tag is to put where: TagLib renders the new
// tag from the file's tag with our items. The audio is found by its frames;
// a file whose tag is not followed by MPEG frames is not written at all.
struct TagEditor::V2Plan {
  QByteArray head;      // the new tag (empty: the old one is to go)
  Id3v2Place place;     // the old tag (offset -1: none)
  AudioStart audio;
  long fileSize = 0;
  long audioEnd = 0;    // before an ID3v1 tag
  int version = 3;
  bool nothing = false;  // no tag before, none to store
  QByteArray whole;      // the file's bytes, when read whole
  bool inMemory = false;
  FileParts parts;       // else its start and end
  struct stat st {};     // the file as it was read
};

TagEditor::V2Plan TagEditor::planV2(const QString& fileName) const {
  V2Plan plan;
  // Opened for writing: a file this process may not write fails here.
  Fd fd{openFile(fileName, O_RDWR)};
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) throw fileError(fileName, errno);
  plan.st = st;
  // The load just before, if the file is unchanged since, spares reading
  // and parsing it again (taken: its tag is changed below).
  std::shared_ptr<Parsed> parsed = std::move(parsed_.p);
  parsed_.p.reset();
  if (parsed && !parsed->unchanged(st)) parsed.reset();
  // A small file is read once, whole, and its copy made from these bytes;
  // of a large one its start and end, and its copy takes the audio from the
  // file itself.
  if (parsed) {
    plan.inMemory = parsed->inMemory;
    plan.whole = parsed->whole;
    plan.parts = parsed->parts;
    parsed->view->setDescriptor(fd.fd);
  } else if (st.st_size <= kReadWholeForTags) {
    plan.whole = readWhole(fd.fd, st.st_size, fileName);
    plan.inMemory = true;
  } else {
    plan.parts = readParts(fd.fd, st.st_size, fileName);
  }
  const FileSource src = plan.inMemory ? FileSource{fd.fd, &plan.whole} : plan.parts.source(fd.fd);
  plan.fileSize = plan.inMemory ? static_cast<long>(plan.whole.size()) : static_cast<long>(st.st_size);
  plan.audioEnd = plan.fileSize;
  if (plan.fileSize >= kV1Size) {
    char v1[3] = {0, 0, 0};
    const bool hasV1 = plan.inMemory ? std::memcmp(plan.whole.constData() + plan.fileSize - kV1Size, "TAG", 3) == 0
                                     : readFully(fd.fd, v1, 3, plan.fileSize - kV1Size) && std::memcmp(v1, "TAG", 3) == 0;
    if (hasV1) plan.audioEnd -= kV1Size;
  }
  std::optional<BoundedFileView> bounded;
  if (!parsed) {
    if (plan.inMemory)
      bounded.emplace(plan.whole, fileName);
    else
      bounded.emplace(src, plan.fileSize, fileName);
  }
  BoundedFileView& view = parsed ? *parsed->view : *bounded;
  plan.place = view.place();
  plan.audio = findAudioStart(src, plan.fileSize, plan.place);
  if (!plan.audio.understood()) throw notTagged(fileName, plan.audio.why);
  std::optional<TagLib::MPEG::File> parsedHere;
  if (!parsed) parsedHere.emplace(&view, TagLib::ID3v2::FrameFactory::instance(), false);
  TagLib::MPEG::File& f = parsed ? *parsed->file : *parsedHere;
  if (!f.isValid()) throw AppError(kDeviceIoError, "Device I/O error: cannot read the tags of " + fileName);
  const bool had = f.hasID3v2Tag();
  // A tag TagLib does not take for one stays in the file, before the audio.
  if (!had) {
    plan.place.offset = -1;
    plan.audio.tagEnd = 0;
  }
  const TagLib::ID3v2::Version v = versionFor(f);
  plan.version = v == TagLib::ID3v2::v4 ? 4 : 3;
  // Every frame that is not one of the changed items goes into the new tag
  // byte for byte, where the tag's own frames allow it.
  if (had && fileName == loadedFile_ && plan.place.offset >= 0) {
    QByteArray oldTag;
    if (plan.inMemory) {
      oldTag = plan.whole.mid(plan.place.offset, plan.place.completeSize);
    } else {
      oldTag.resize(static_cast<qsizetype>(plan.place.completeSize));
      if (!readFully(fd.fd, oldTag.data(), static_cast<size_t>(oldTag.size()), plan.place.offset)) oldTag.clear();
    }
    if (rebuiltTag(oldTag, loadedItems_, items_, frameEdits_, plan.head)) {
      plan.place.skippedFrames = 0;  // kept as they were
      return plan;
    }
  }
  TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
  // Another program's TXXX frames are rewritten only when the items changed.
  if (!had || items_ != loadedItems_ || fileName != loadedFile_) applyItems(tag, items_);
  applyFrameTexts(tag, frameEdits_);
  plan.nothing = tag->isEmpty() && !had;
  const TagLib::ByteVector data = tag->isEmpty() ? TagLib::ByteVector() : tag->render(v);
  plan.head = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
  return plan;
}

void TagEditor::logDropped(const QString& fileName, const V2Plan& plan) {
  if (plan.place.skippedFrames > 0)
    reportError(QStringLiteral("TagEditor"), QStringLiteral("writeV2Tag"), err::kOverflow,
                QStringLiteral("%1 compressed frame(s) of the ID3v2 tag of %2 would inflate past a sane size; "
                               "the rewritten tag leaves them out")
                    .arg(plan.place.skippedFrames)
                    .arg(fileName));
}

void TagEditor::writeV2Tag(const QString& fileName) {
  // The bytes reach the file through a copy that replaces it whole, or,
  // where no copy can be used, in place over the old tag's bytes when the
  // new tag fits there. The audio never moves inside the file.
  const V2Plan plan = planV2(fileName);
  if (plan.nothing) {  // nothing to store, nothing stored before
    v2Stored(fileName);
    return;
  }
  const bool had = plan.place.offset >= 0;

  QString why;
  if (!had || plan.place.offset == 0) {
    if (replaceThroughCopy(fileName, plan.head, plan.audio.tagEnd, why, nullptr, -1, QByteArray(),
                           plan.inMemory ? &plan.whole : nullptr)) {
      logDropped(fileName, plan);
      v2Stored(fileName);
      return;
    }
  } else {
    why = QStringLiteral("other bytes stand before its tag");
  }
  if (had && !plan.place.footer) {
    const QByteArray fitted = fittedTag(plan.head, plan.version, plan.place.completeSize);
    if (!fitted.isEmpty()) {
      writeTagInPlace(fileName, plan.place.offset, fitted);
      logDropped(fileName, plan);
      v2Stored(fileName);
      return;
    }
  }
  throw AppError(kTagNotWritten, "Not tagged: " + fileName + ": " + why +
                                     (had ? QStringLiteral(", and the new tag does not fit in the old tag's room")
                                          : QStringLiteral(", and the file has no tag whose room could take it")));
}

bool TagEditor::writeOverOldTag(const QString& fileName, const V2Plan& plan, const QByteArray& v1,
                                TagWriteBatch& batch) {
  if (plan.place.offset != 0 || plan.place.footer || plan.nothing) return false;
  // Only the ID3v2 tag may change: a new ID3v1 tag would be a second write.
  const FileSource src = plan.inMemory ? FileSource{-1, &plan.whole} : plan.parts.source(-1);
  const bool hasV1 = plan.audioEnd == plan.fileSize - kV1Size;
  if (!hasV1 || readAt(src, plan.fileSize - kV1Size, kV1Size) != v1) return false;
  const QByteArray fitted = fittedTag(plan.head, plan.version, plan.place.completeSize);
  const QByteArray old = readAt(src, 0, plan.place.completeSize);
  if (fitted.isEmpty() || old.size() != fitted.size()) return false;
  qsizetype first = 0, last = fitted.size() - 1;
  while (first < fitted.size() && fitted[first] == old[first]) ++first;
  if (first == fitted.size()) return true;  // the file holds it already
  while (fitted[last] == old[last]) --last;
  // One write inside one page of the file's cache: the kernel copies it
  // whole or, for a process killed before, not at all, so the file is the
  // old or the new one whenever the process ends.
  constexpr qsizetype kPage = 4096;
  if (first / kPage != last / kPage) return false;
  const int fd = openFile(fileName, O_WRONLY);
  struct stat now {};
  // Written by someone else since it was read: the copy road sorts that out.
  if (::fstat(fd, &now) != 0 || now.st_ino != plan.st.st_ino || now.st_size != plan.st.st_size ||
      now.st_mtim.tv_sec != plan.st.st_mtim.tv_sec || now.st_mtim.tv_nsec != plan.st.st_mtim.tv_nsec) {
    ::close(fd);
    return false;
  }
  const ssize_t w = ::pwrite(fd, fitted.constData() + first, static_cast<size_t>(last - first + 1), first);
  if (w != last - first + 1) {
    const int e = w < 0 ? errno : ENOSPC;
    ::close(fd);
    throw fileError(fileName, e);
  }
  // Flushed beside the walk; the batch's commit waits for it.
  batch.flushWritten(fileName, fd);
  return true;
}

void TagEditor::writeTags(const QString& fileName, TagWriteBatch& batch) {
  const V2Plan plan = planV2(fileName);
  QString why;
  if (!plan.nothing && (plan.place.offset <= 0)) {
    const QByteArray v1 = v1Block();
    // A new tag that fits in the old one's room, with the ID3v1 tag as it
    // stands, is written over the old tag's bytes.
    if (writeOverOldTag(fileName, plan, v1, batch)) {
      storedV1(v1);
      logDropped(fileName, plan);
      v2Stored(fileName);
      return;
    }
    // One copy holds the new ID3v2 tag, the audio and the new ID3v1 tag.
    if (replaceThroughCopy(fileName, plan.head, plan.audio.tagEnd, why, &batch, plan.audioEnd, v1,
                           plan.inMemory ? &plan.whole : nullptr)) {
      storedV1(v1);
      logDropped(fileName, plan);
      v2Stored(fileName);
      return;
    }
  }
  writeV2Tag(fileName);
  writeV1Tag(fileName);
}

}  // namespace tvd
