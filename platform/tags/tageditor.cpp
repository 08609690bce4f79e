#include "platform/tags/tageditor.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "platform/tags/fileio.h"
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

QString fromTag(const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); }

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

bool saveV2(TagLib::MPEG::File& f, TagLib::ID3v2::Version version) {
  return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
}

AppError writeFailed(const QString& fileName) {
  return AppError(kDeviceIoError, "Device I/O error: the ID3v2 tag could not be written to " + fileName);
}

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

// Replaces the file by a copy that starts with head and goes on with the
// file's bytes from offset skip (its audio after the old tag). The copy is
// complete and on disk before it takes the file's place, so a failure at
// any point leaves the file as it was. Returns false when no copy can be
// made beside the file (a folder we may not write) or when replacing it
// would split its hard links.
bool replaceThroughCopy(const QString& fileName, const QByteArray& head, off_t skip) {
  const QString target = QFileInfo(fileName).canonicalFilePath();  // through symbolic links
  if (target.isEmpty()) throw fileError(fileName, ENOENT);
  const QByteArray targetName = nativeName(target);
  struct stat st {};
  if (::stat(targetName.constData(), &st) != 0) throw fileError(fileName, errno);
  if (st.st_nlink > 1) return false;

  const QFileInfo ti(target);
  TempFile tmp;
  QByteArray templ = nativeName(ti.absolutePath() + "/." + ti.fileName() + ".tvdtag-XXXXXX");
  tmp.fd = ::mkstemp(templ.data());
  if (tmp.fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
    throw fileError(fileName, errno);
  }
  tmp.path = templ;

  if (!writeFully(tmp.fd, head.constData(), static_cast<size_t>(head.size()), 0)) throw fileError(fileName, errno);
  const int in = openFile(target, O_RDONLY);
  std::vector<char> buf(1 << 18);
  off_t from = skip;
  off_t to = head.size();
  for (;;) {
    const ssize_t r = ::pread(in, buf.data(), buf.size(), from);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || !writeFully(tmp.fd, buf.data(), static_cast<size_t>(r), to)) {
      const int e = errno;
      ::close(in);
      throw fileError(fileName, e);
    }
    if (r == 0) break;
    from += r;
    to += r;
  }
  ::close(in);

  // Same permissions and, where allowed, the same owner as the original.
  ::fchmod(tmp.fd, st.st_mode & 07777);
  // Only root may give a file away; otherwise the copy stays ours.
  const int owned = ::fchown(tmp.fd, st.st_uid, st.st_gid);
  static_cast<void>(owned);
  if (::fsync(tmp.fd) != 0) throw fileError(fileName, errno);
  const int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) throw fileError(fileName, errno);
  if (::rename(tmp.path.constData(), targetName.constData()) != 0) throw fileError(fileName, errno);
  tmp.keep = true;
  return true;
}

// The first size bytes of the file equal data.
bool fileStartsWith(const QString& fileName, const TagLib::ByteVector& data) {
  const int fd = openFile(fileName, O_RDONLY);
  std::vector<char> buf(data.size());
  const bool ok = readFully(fd, buf.data(), buf.size(), 0) && std::memcmp(buf.data(), data.data(), buf.size()) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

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
  loadV1(fileName);  // also raises the errors of a missing or unreadable file

  hasV2_ = false;
  v2Version_ = 0;
  frames_.clear();
  items_.clear();

  TagLib::MPEG::File f(nativeName(fileName).constData(), false);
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
}

void TagEditor::writeV1Tag(const QString& fileName) {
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

  const int fd = openFile(fileName, O_RDWR);
  struct stat st {};
  ::fstat(fd, &st);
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
  title_ = decodeField(block + kTitleAt, kTextFieldSize);
  artist_ = decodeField(block + kArtistAt, kTextFieldSize);
  album_ = decodeField(block + kAlbumAt, kTextFieldSize);
  year_ = decodeField(block + kYearAt, kYearSize);
  comment_ = decodeField(block + kCommentAt, kCommentSize);
  if (block[kCommentAt + 28] != '\0') track_ = 0;
}

void TagEditor::writeV2Tag(const QString& fileName) {
  requireWritable(fileName);
  const QByteArray name = nativeName(fileName);

  // TagLib renders the new tag from the file's tag with our items, as its
  // save of the ID3v2 tag alone (no stripping, no duplication) would; the
  // bytes reach the file in one of three ways below.
  QByteArray head;
  off_t skip = 0;
  bool atStart = true;
  TagLib::ByteVector inPlace;
  const qint64 oldFileSize = QFileInfo(fileName).size();
  {
    TagLib::MPEG::File f(name.constData(), false);
    if (!f.isValid()) throw AppError(kDeviceIoError, "Device I/O error: cannot read the tags of " + fileName);
    if (f.readOnly()) throw fileError(fileName, EACCES);
    const bool had = f.hasID3v2Tag();
    const unsigned int oldSize = had ? f.ID3v2Tag()->header()->completeTagSize() : 0;
    const TagLib::ID3v2::Version version = versionFor(f);
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
    applyItems(tag, items_);
    if (tag->isEmpty() && !had) return;  // nothing to store, nothing stored before
    const TagLib::ByteVector data = tag->isEmpty() ? TagLib::ByteVector() : tag->render(version);

    if (had && data.size() == oldSize) {
      // The new tag fits the old one's place exactly: TagLib overwrites that
      // block and nothing else. It reports no failed write, so the block is
      // read back once the file is closed.
      if (!saveV2(f, version)) throw writeFailed(fileName);
      inPlace = data;
    } else if (had) {
      // The tag normally opens the file; one found further in (after junk)
      // is left to TagLib below.
      f.seek(0);
      const TagLib::ByteVector first = f.readBlock(TagLib::ID3v2::Header::size());
      atStart = first.startsWith(TagLib::ID3v2::Header::fileIdentifier()) &&
                TagLib::ID3v2::Header(first).completeTagSize() == oldSize;
    }
    head = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    skip = oldSize;
  }
  if (!inPlace.isEmpty()) {
    if (!fileStartsWith(fileName, inPlace)) throw writeFailed(fileName);
    return;
  }
  if (atStart && replaceThroughCopy(fileName, head, skip)) return;

  // In place through TagLib, which moves the audio data itself.
  {
    TagLib::MPEG::File f(name.constData(), false);
    if (!f.isValid() || f.readOnly()) throw fileError(fileName, EACCES);
    const TagLib::ID3v2::Version version = versionFor(f);
    applyItems(f.ID3v2Tag(true), items_);
    if (!saveV2(f, version)) throw writeFailed(fileName);
  }
  if (QFileInfo(fileName).size() != oldFileSize - skip + head.size()) throw writeFailed(fileName);
}

}  // namespace tvd
