#pragma once
// Bounded access to an MP3 file for TagLib. TagLib inflates every compressed
// ID3v2 frame in full, whatever size it ends at, so a small file can make it
// take gigabytes and minutes. We find the ID3v2 tag where TagLib would, inflate
// each compressed frame ourselves up to a sane bound, and give TagLib a view of
// the file in which the frames past that bound are left out. The file itself
// is never changed by this.
#include <QByteArray>
#include <QString>
#include <memory>

#include <taglib/tiostream.h>

namespace tvd::tagio {

// Largest inflated size of a compressed text frame (T***, W***, COMM, USLT,
// TXXX), of any other frame, and of all compressed frames of one tag.
inline constexpr long kTextFrameLimit = 1L << 20;
inline constexpr long kOtherFrameLimit = 16L << 20;
inline constexpr long kTagInflateLimit = 64L << 20;

// Where the bytes of a file come from: its descriptor, or (whole set) the
// whole file read into memory at once, which spares the small reads. A large
// file may instead come with its start (head: its first bytes) and its end
// (tail: its bytes from tailAt to its end) read before; what they do not
// hold is read through the descriptor (none when fd is -1).
struct FileSource {
  int fd = -1;
  const QByteArray* whole = nullptr;
  const QByteArray* head = nullptr;
  const QByteArray* tail = nullptr;
  long tailAt = 0;
};

// Reads what the file holds at `at`, at most n bytes (fewer at its end, and
// none of what the source cannot give).
QByteArray readAt(const FileSource& src, long at, long n);

// Where the file's ID3v2 tag stands, as TagLib would find it.
struct Id3v2Place {
  long offset = -1;        // -1: the file has no ID3v2 tag
  long completeSize = 0;   // header, body and footer, as the header says
  bool footer = false;
  int majorVersion = 0;
  int skippedFrames = 0;   // frames left out of the view for their size
};

// A read-only view of the file for TagLib: the (bounded) tag, then the
// file's bytes after the tag. Bytes before the tag are not shown. Reads go
// through the descriptor the caller opened; the caller keeps it open while
// the view lives and closes it afterwards.
class BoundedFileView : public TagLib::IOStream {
 public:
  // Throws AppError when the file cannot be read.
  BoundedFileView(int fd, const QString& fileName);
  // Over the whole file in memory; the caller keeps the bytes while the view lives.
  BoundedFileView(const QByteArray& whole, const QString& fileName);
  // Over parts read before and the descriptor (src.whole unset); the caller
  // keeps both while the view reads.
  BoundedFileView(const FileSource& src, long fileSize, const QString& fileName);
  ~BoundedFileView() override;

  const Id3v2Place& place() const { return place_; }
  // The descriptor later reads go through (-1: none; a kept view must not
  // read through a descriptor that was closed).
  void setDescriptor(int fd) { fd_.fd = fd; }

  TagLib::FileName name() const override { return name_.constData(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long = 0, unsigned long = 0) override {}
  void removeBlock(unsigned long = 0, unsigned long = 0) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return pos_; }
  long length() override { return static_cast<long>(head_.size()) + (fileSize_ - restFrom_); }
  void truncate(long) override {}

 private:
  void scan();
  FileSource fd_;
  QByteArray name_;
  Id3v2Place place_;
  TagLib::ByteVector head_;  // the tag as TagLib is to see it
  long restFrom_ = 0;        // file offset of the bytes after the tag
  long fileSize_ = 0;
  long pos_ = 0;
};

// Where a writer may go on after the file's ID3v2 tag: its first MPEG audio
// frame, found by the frames themselves. A file is understood when its tag
// (if any) ends inside the file and MPEG frames follow right after it (a run
// of zero bytes between them is allowed); a writer leaves any other file as
// it is, since a size that lies would make it cut the audio.
struct AudioStart {
  long tagEnd = 0;     // first byte after the ID3v2 tag (0 without one): where a copy goes on
  long firstFrame = -1;  // offset of the first MPEG frame; -1 when the file is not understood
  QString why;          // why it is not understood
  bool understood() const { return firstFrame >= 0; }
};
// The ID3v2 tag at the very start of the file, read from its header alone
// (offset -1 when the file does not begin with one).
Id3v2Place placeAtStart(int fd);
Id3v2Place placeAtStart(const FileSource& src);

// place: the file's ID3v2 tag as BoundedFileView found it. Without a tag, a
// file is understood when MPEG frames stand at its start.
AudioStart findAudioStart(int fd, long fileSize, const Id3v2Place& place);
AudioStart findAudioStart(const FileSource& src, long fileSize, const Id3v2Place& place);

// Length of the MPEG audio frame whose 4-byte header is h; 0 when h is no
// valid MPEG 1, 2 or 2.5 layer I-III header with a known bit rate.
long mpegFrameLength(const unsigned char* h);

// Size of the frames of a rendered ID3v2 tag (header excluded), up to its
// padding: what the tag needs at the least.
long renderedFramesSize(const QByteArray& tag);

// Inflated size of a zlib stream, counted up to limit + 1 (so a result over
// limit means "too large"); -1 when the stream is damaged.
long boundedInflatedSize(const char* data, long size, long limit);

}  // namespace tvd::tagio
