#include "platform/tags/id3scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <taglib/mpegheader.h>
#include <taglib/tfile.h>

#include "platform/tags/fileio.h"

namespace tvd::tagio {

QByteArray readAt(const FileSource& src, long at, long n) {
  QByteArray out;
  if (n <= 0 || at < 0) return out;
  if (src.whole) {
    if (at >= src.whole->size()) return out;
    return src.whole->mid(at, std::min<long>(n, static_cast<long>(src.whole->size()) - at));
  }
  if (src.head && at + n <= src.head->size()) return src.head->mid(at, n);
  // The tail reaches the file's end: a read past it gets what the file holds.
  if (src.tail && at >= src.tailAt && at < src.tailAt + src.tail->size()) return src.tail->mid(at - src.tailAt, n);
  if (src.fd < 0) return out;
  out.resize(n);
  long got = 0;
  while (got < n) {
    const ssize_t r = ::pread(src.fd, out.data() + got, static_cast<size_t>(n - got), at + got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  out.resize(got);
  return out;
}

namespace {

// ID3v2 sizes are synch-safe; writers that put plain numbers there are read
// as plain, the way TagLib reads them.
unsigned int synchSafeOrPlain(const char* b) {
  const auto* u = reinterpret_cast<const unsigned char*>(b);
  bool plain = false;
  unsigned int sum = 0;
  for (int i = 0; i < 4; ++i) {
    if (u[i] & 0x80) {
      plain = true;
      break;
    }
    sum |= static_cast<unsigned int>(u[i] & 0x7f) << ((3 - i) * 7);
  }
  if (plain) sum = (u[0] << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
  return sum;
}

unsigned int plainSize(const char* b) {
  const auto* u = reinterpret_cast<const unsigned char*>(b);
  return (static_cast<unsigned int>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

QByteArray undoUnsynchronisation(const QByteArray& in) {
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    out.append(in[i]);
    if (static_cast<unsigned char>(in[i]) == 0xFF && i + 1 < in.size() && in[i + 1] == '\0') ++i;
  }
  return out;
}

bool validFrameId(const QByteArray& id) {
  if (id.size() != 4) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool textFrame(const QByteArray& id) {
  return id.startsWith('T') || id.startsWith('W') || id == "COMM" || id == "USLT";
}

// A TagLib file over our view, used only to ask TagLib whether an MPEG
// frame header stands at an offset.
class ProbeFile : public TagLib::File {
 public:
  explicit ProbeFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

bool frameSync(unsigned char a, unsigned char b) { return a == 0xFF && b != 0xFF && (b & 0xE0) == 0xE0; }

// Where TagLib looks for the tag: at the start, else anywhere before the
// first valid MPEG frame.
long findTag(TagLib::IOStream* raw, const FileSource& fd) {
  if (readAt(fd, 0, 3) == "ID3") return 0;
  ProbeFile probe(raw);
  if (TagLib::MPEG::Header(&probe, 0, true).isValid()) return -1;
  const long size = raw->length();
  constexpr long kBlock = 1024;
  unsigned char sync[2] = {0, 0};
  char tagHead[3] = {0, 0, 0};
  for (long at = 0; at < size; at += kBlock) {
    const QByteArray buf = readAt(fd, at, kBlock);
    if (buf.isEmpty()) return -1;
    for (qsizetype i = 0; i < buf.size(); ++i) {
      sync[0] = sync[1];
      sync[1] = static_cast<unsigned char>(buf[i]);
      if (frameSync(sync[0], sync[1]) && TagLib::MPEG::Header(&probe, at + i - 1, true).isValid()) return -1;
      tagHead[0] = tagHead[1];
      tagHead[1] = tagHead[2];
      tagHead[2] = buf[i];
      if (std::memcmp(tagHead, "ID3", 3) == 0) return at + i - 2;
    }
  }
  return -1;
}

// Where the frames of a tag end, counted from the tag's first byte: the
// frames walked as TagLib walks them, so what follows is the padding the
// parser accounts for. For an unsynchronised tag the count is taken on the
// decoded body, which is never longer than the stored one.
long tagFramesEnd(const QByteArray& tag) {
  if (tag.size() < 10) return tag.size();
  const int major = static_cast<unsigned char>(tag[3]);
  const int flags = static_cast<unsigned char>(tag[5]);
  const bool footer = major >= 4 && (flags & 0x10);
  QByteArray body = tag.mid(10, tag.size() - 10 - (footer ? 10 : 0));
  if (major <= 3 && (flags & 0x80)) body = undoUnsynchronisation(body);
  const qsizetype header = major < 3 ? 6 : 10;
  qsizetype pos = 0;
  if (major >= 3 && (flags & 0x40) && body.size() >= 4) {
    const long ext = major == 3 ? static_cast<long>(plainSize(body.constData())) + 4
                                : static_cast<long>(synchSafeOrPlain(body.constData()));
    if (ext <= body.size()) pos = ext;
  }
  const char* const bytes = body.constData();
  auto validIdAt = [&](qsizetype where) {
    return where + 4 <= body.size() && validFrameId(QByteArray::fromRawData(bytes + where, 4));
  };
  while (pos + header <= body.size() && body[pos] != '\0') {
    const char* frame = bytes + pos;
    qsizetype size;
    if (major < 3) {
      size = (static_cast<unsigned char>(frame[3]) << 16) | (static_cast<unsigned char>(frame[4]) << 8) |
             static_cast<unsigned char>(frame[5]);
    } else if (major == 3) {
      size = static_cast<qsizetype>(plainSize(frame + 4));
    } else {
      size = static_cast<qsizetype>(synchSafeOrPlain(frame + 4));
      if (size > 127 && !validIdAt(pos + 10 + size)) {
        const qsizetype plain = plainSize(frame + 4);
        if (validIdAt(pos + 10 + plain)) size = plain;
      }
    }
    if (size <= 0 || size > body.size() - pos - header) break;
    pos += header + size;
  }
  return 10 + pos;
}

// A run of MPEG audio frames starts at `at`: three headers of one stream
// (version, layer, sample rate), each where the one before it ends, or as
// many as stand before the audio's end.
bool frameChainAt(const FileSource& src, long at, long audioEnd) {
  unsigned char first[4] = {0, 0, 0, 0};
  for (int n = 0; n < 3; ++n) {
    if (at + 4 > audioEnd) return n > 0;
    const QByteArray h = readAt(src, at, 4);
    if (h.size() < 4) return n > 0;
    const auto* u = reinterpret_cast<const unsigned char*>(h.constData());
    const long length = mpegFrameLength(u);
    if (length == 0) return false;
    if (n == 0) std::memcpy(first, u, 4);
    else if ((u[1] & 0xFE) != (first[1] & 0xFE) || (u[2] & 0x0C) != (first[2] & 0x0C)) return false;
    at += length;
  }
  return true;
}

}  // namespace

long boundedInflatedSize(const char* data, long size, long limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(std::max(0L, size));
  std::vector<unsigned char> out(1 << 16);
  long total = 0;
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    total += static_cast<long>(out.size() - z.avail_out);
    if (total > limit) break;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      // A damaged stream, or one that ends with the data: TagLib gets
      // nothing or what came out, never more than we counted.
      if (rc == Z_BUF_ERROR) break;
      inflateEnd(&z);
      return -1;
    }
  }
  inflateEnd(&z);
  return total;
}

long renderedFramesSize(const QByteArray& tag) {
  if (tag.size() < 10 || !tag.startsWith("ID3")) return 0;
  const int major = static_cast<unsigned char>(tag[3]);
  const qsizetype header = major < 3 ? 6 : 10;
  qsizetype pos = 10;
  while (pos + header <= tag.size() && tag[pos] != '\0') {
    qsizetype size;
    if (major < 3) {
      size = (static_cast<unsigned char>(tag[pos + 3]) << 16) | (static_cast<unsigned char>(tag[pos + 4]) << 8) |
             static_cast<unsigned char>(tag[pos + 5]);
    } else if (major == 3) {
      size = plainSize(tag.constData() + pos + 4);
    } else {
      size = synchSafeOrPlain(tag.constData() + pos + 4);
    }
    if (pos + header + size > tag.size()) break;
    pos += header + size;
  }
  return pos - 10;
}

long mpegFrameLength(const unsigned char* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;  // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
  const int layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I, 0: reserved
  const int rate = h[2] >> 4;
  const int freq = (h[2] >> 2) & 3;
  const int pad = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || rate == 0 || rate == 15 || freq == 3 || (h[3] & 3) == 2) return 0;
  static constexpr int kRates[5][14] = {
      {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1 layer I
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1 layer II
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1 layer III
      {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2/2.5 layer I
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2/2.5 layers II, III
  };
  static constexpr int kFreqs[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? (3 - layer) : (layer == 3 ? 3 : 4);
  const long bitRate = kRates[table][rate - 1] * 1000L;
  const long sampleRate = kFreqs[version][freq];
  if (layer == 3) return (12 * bitRate / sampleRate + pad) * 4;
  if (layer == 1 && !mpeg1) return 72 * bitRate / sampleRate + pad;
  return 144 * bitRate / sampleRate + pad;
}

Id3v2Place placeAtStart(int fd) { return placeAtStart(FileSource{fd, nullptr}); }

Id3v2Place placeAtStart(const FileSource& fd) {
  Id3v2Place place;
  const QByteArray header = readAt(fd, 0, 10);
  if (header.size() < 10 || !header.startsWith("ID3")) return place;
  place.offset = 0;
  place.majorVersion = static_cast<unsigned char>(header[3]);
  place.footer = place.majorVersion >= 4 && (static_cast<unsigned char>(header[5]) & 0x10);
  place.completeSize = 10 + static_cast<long>(synchSafeOrPlain(header.constData() + 6)) + (place.footer ? 10 : 0);
  return place;
}

AudioStart findAudioStart(int fd, long fileSize, const Id3v2Place& place) {
  return findAudioStart(FileSource{fd, nullptr}, fileSize, place);
}

AudioStart findAudioStart(const FileSource& fd, long fileSize, const Id3v2Place& place) {
  AudioStart out;
  if (place.offset >= 0) {
    out.tagEnd = place.offset + place.completeSize;
    if (out.tagEnd > fileSize) {
      out.why = QStringLiteral("its ID3v2 tag claims %1 bytes, but the file holds only %2 after the tag's start")
                    .arg(place.completeSize)
                    .arg(fileSize - place.offset);
      return out;
    }
  }
  // The audio ends before an ID3v1 tag.
  long audioEnd = fileSize;
  if (fileSize >= 128 && readAt(fd, fileSize - 128, 3) == "TAG") audioEnd = fileSize - 128;

  // A size that claims a little more than the tag holds ends the tag inside
  // the audio: its first frames stand in what would be the padding. Where a
  // run of frames starts there, tag end and audio start disagree, and a
  // writer going on at the claimed end would drop those frames.
  if (place.offset >= 0) {
    const QByteArray tag = readAt(fd, place.offset, place.completeSize);
    const long padding = tagFramesEnd(tag);
    const long stop = static_cast<long>(tag.size()) - (place.footer ? 10 : 0);
    for (long i = padding; i < stop; ++i) {
      if (static_cast<unsigned char>(tag.constData()[i]) != 0xFF) continue;
      if (frameChainAt(fd, place.offset + i, audioEnd)) {
        out.why = QStringLiteral("its ID3v2 tag claims to end at byte %1, but its MPEG audio frames start at byte %2")
                      .arg(out.tagEnd)
                      .arg(place.offset + i);
        return out;
      }
    }
  }

  // Zero bytes some writers leave after a tag, then the first frame. A few
  // kilobytes are read first; the whole stretch only when they are all zeros.
  constexpr long kMaxGap = 64 * 1024;
  long at = out.tagEnd;
  QByteArray gap = readAt(fd, at, std::min(4096L, audioEnd - at) + 4);
  qsizetype i = 0;
  while (i < gap.size() && gap[i] == '\0') ++i;
  if (gap.size() - i < 4 && audioEnd - at > 4096) {
    gap = readAt(fd, at, std::min(kMaxGap, audioEnd - at) + 4);
    while (i < gap.size() && gap[i] == '\0') ++i;
  }
  at += i;
  const auto* h = reinterpret_cast<const unsigned char*>(gap.constData() + i);
  const long length = gap.size() - i >= 4 ? mpegFrameLength(h) : 0;
  auto where = [&] {
    return place.offset >= 0 ? QStringLiteral("right after its ID3v2 tag (at byte %1)").arg(out.tagEnd)
                             : QStringLiteral("at its start");
  };
  if (length == 0 || at + 4 > audioEnd) {
    out.why = "no MPEG audio frame stands " + where();
    return out;
  }
  // One chance sync is not enough: the next frame must follow, unless the
  // audio ends with the first.
  if (at + length + 4 <= audioEnd) {
    const QByteArray next = readAt(fd, at + length, 4);
    const auto* n = reinterpret_cast<const unsigned char*>(next.constData());
    if (next.size() < 4 || mpegFrameLength(n) == 0 || (n[1] & 0xFE) != (h[1] & 0xFE) ||
        (n[2] & 0x0C) != (h[2] & 0x0C)) {
      out.why = "no run of MPEG audio frames starts " + where();
      return out;
    }
  }
  out.firstFrame = at;
  return out;
}

BoundedFileView::BoundedFileView(int fd, const QString& fileName) : fd_{fd, nullptr}, name_(nativeName(fileName)) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fileError(fileName, errno);
  fileSize_ = static_cast<long>(st.st_size);
  scan();
}

BoundedFileView::BoundedFileView(const QByteArray& whole, const QString& fileName)
    : fd_{-1, &whole}, name_(nativeName(fileName)) {
  fileSize_ = static_cast<long>(whole.size());
  scan();
}

BoundedFileView::BoundedFileView(const FileSource& src, long fileSize, const QString& fileName)
    : fd_(src), name_(nativeName(fileName)), fileSize_(fileSize) {
  scan();
}

void BoundedFileView::scan() {
  const FileSource& fd = fd_;

  // Until the tag is known the view is the plain file.
  const long at = findTag(this, fd);
  pos_ = 0;
  if (at < 0) return;
  const QByteArray header = readAt(fd, at, 10);
  if (header.size() < 10) return;

  place_.offset = at;
  place_.majorVersion = static_cast<unsigned char>(header[3]);
  const int flags = static_cast<unsigned char>(header[5]);
  const long bodySize = synchSafeOrPlain(header.constData() + 6);
  place_.footer = place_.majorVersion >= 4 && (flags & 0x10);
  place_.completeSize = 10 + bodySize + (place_.footer ? 10 : 0);
  const long end = std::min(fileSize_, at + place_.completeSize);
  restFrom_ = end;

  const QByteArray raw = readAt(fd, at, end - at);
  auto rawHead = [&] { head_ = TagLib::ByteVector(raw.constData(), static_cast<unsigned int>(raw.size())); };
  const int major = place_.majorVersion;
  if (major < 3 || bodySize == 0) {
    rawHead();  // ID3v2.2 frames carry no compression
    return;
  }

  // The frames as TagLib walks them.
  QByteArray body = raw.mid(10, bodySize);
  const bool tagUnsync = major <= 3 && (flags & 0x80);
  if (tagUnsync) body = undoUnsynchronisation(body);
  qsizetype pos = 0;
  qsizetype length = body.size();
  if ((flags & 0x40) && body.size() >= 4) {
    const long ext = synchSafeOrPlain(body.constData());
    if (ext <= body.size()) pos += ext;
  }
  if (place_.footer && length >= 10) length -= 10;

  // Where the kept frames stand; copied out only when a frame is left out.
  std::vector<std::pair<qsizetype, qsizetype>> keptFrames;
  long inflated = 0;
  // Each frame is looked at where it stands in the body, never copied out
  // with the rest of the body, so a tag of many frames reads in linear time.
  const char* const bytes = body.constData();
  auto validIdAt = [&](qsizetype where) {
    return where + 4 <= body.size() && validFrameId(QByteArray::fromRawData(bytes + where, 4));
  };
  while (pos < length - 10) {
    if (body[pos] == '\0') break;
    const char* frame = bytes + pos;
    const qsizetype left = body.size() - pos;
    const QByteArray id = QByteArray::fromRawData(frame, 4);
    qsizetype size = major == 3 ? static_cast<qsizetype>(plainSize(frame + 4))
                                : static_cast<qsizetype>(synchSafeOrPlain(frame + 4));
    if (major >= 4 && size > 127 && !validIdAt(pos + 10 + size)) {
      const qsizetype plain = plainSize(frame + 4);
      if (validIdAt(pos + 10 + plain)) size = plain;
    }
    const int f2 = static_cast<unsigned char>(frame[9]);
    const bool compressed = major == 3 ? (f2 & 0x80) : (f2 & 0x08);
    const bool encrypted = major == 3 ? (f2 & 0x40) : (f2 & 0x04);
    const bool lengthField = major >= 4 && (f2 & 0x01);
    const bool frameUnsync = major >= 4 && (f2 & 0x02);
    if (size <= (lengthField ? 4 : 0) || size > left - 10) break;  // TagLib stops here too

    bool keep = true;
    if (compressed && !encrypted) {
      const QByteArray data = frameUnsync ? undoUnsynchronisation(QByteArray(frame + 10, size))
                                          : QByteArray::fromRawData(frame + 10, size);
      const long limit = std::min(textFrame(id) ? kTextFrameLimit : kOtherFrameLimit, kTagInflateLimit - inflated);
      const long n = data.size() > 4 ? boundedInflatedSize(data.constData() + 4, data.size() - 4, limit) : 0;
      if (n > limit) {
        keep = false;
        ++place_.skippedFrames;
      } else if (n > 0) {
        inflated += n;
      }
    }
    if (keep) keptFrames.push_back({pos, 10 + size});
    pos += 10 + size;
  }

  if (place_.skippedFrames == 0) {
    rawHead();
    return;
  }
  QByteArray kept;
  for (const auto& [from, n] : keptFrames) kept.append(body.constData() + from, n);
  // A tag of the kept frames, as plain as TagLib reads it.
  QByteArray out = header.left(5);
  out.append(static_cast<char>(flags & ~(0x80 | 0x40 | 0x10)));
  const auto n = static_cast<unsigned int>(kept.size());
  out.append(static_cast<char>((n >> 21) & 0x7f));
  out.append(static_cast<char>((n >> 14) & 0x7f));
  out.append(static_cast<char>((n >> 7) & 0x7f));
  out.append(static_cast<char>(n & 0x7f));
  out.append(kept);
  head_ = TagLib::ByteVector(out.constData(), static_cast<unsigned int>(out.size()));
}

BoundedFileView::~BoundedFileView() = default;

TagLib::ByteVector BoundedFileView::readBlock(unsigned long wanted) {
  TagLib::ByteVector out;
  const long headSize = static_cast<long>(head_.size());
  long want = static_cast<long>(std::min<unsigned long>(wanted, 1UL << 30));
  if (pos_ < headSize && want > 0) {
    const long n = std::min(want, headSize - pos_);
    out.append(head_.mid(static_cast<unsigned int>(pos_), static_cast<unsigned int>(n)));
    pos_ += n;
    want -= n;
  }
  if (want > 0 && pos_ >= headSize) {
    const QByteArray more = readAt(fd_, restFrom_ + (pos_ - headSize), std::min(want, length() - pos_));
    out.append(TagLib::ByteVector(more.constData(), static_cast<unsigned int>(more.size())));
    pos_ += more.size();
  }
  return out;
}

void BoundedFileView::seek(long offset, Position p) {
  long to = offset;
  if (p == Current) to = pos_ + offset;
  if (p == End) to = length() + offset;
  pos_ = std::max(0L, to);
}

}  // namespace tvd::tagio
