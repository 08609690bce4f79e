/*
 * Opens a sound file and gives it out as interleaved stereo float frames. The whole file is first
 * read into memory, then its first bytes choose libsndfile for WAVE or mpg123 for anything else.
 * Both libraries work through callbacks on a memory copy that the decoder object owns, so reading
 * and seeking later never touch the disk. Each open step either returns a ready decoder standing
 * at frame 0 with its rate, length and bit rate known, or an error with a message. Reading and
 * seeking move one shared position without a lock, so calls on one decoder must not overlap.
 */
#include "platform/audio/decoder.h"

#include <mpg123.h>
#include <sndfile.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tvd::audio {
namespace {

// A whole WAVE DJ set of an hour is about 640 MB; anything far beyond that is
// not a title.
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;

// The file's bytes with a read position, for the libraries' callbacks.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  int64_t pos = 0;

  // Gives fewer bytes near the end and 0 at or past it: with 100 bytes and pos 90, a request for
  // 20 returns 10. The inner max keeps the upper bound from going negative when pos lies beyond
  // the end, as clamp needs bounds in order.
  int64_t read(void* dst, int64_t n) {
    const int64_t left = static_cast<int64_t>(bytes.size()) - pos;
    n = std::clamp<int64_t>(n, 0, std::max<int64_t>(left, 0));
    if (n > 0) std::memcpy(dst, bytes.data() + pos, static_cast<size_t>(n));
    pos += n;
    return n;
  }
  // A place past the end is accepted, and read then returns 0 there. A place before the start
  // gives -1 and leaves pos as it was.
  int64_t seek(int64_t off, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR) base = pos;
    else if (whence == SEEK_END) base = static_cast<int64_t>(bytes.size());
    const int64_t to = base + off;
    if (to < 0) return -1;
    pos = to;
    return pos;
  }
};

OpenResult failure(OpenError e, const QString& message) {
  OpenResult r;
  r.error = e;
  r.message = message;
  return r;
}

// Reads a regular file whole. Opening without blocking keeps a named pipe
// from stalling the caller before we can see what it is.
OpenError readRegularFile(const QString& path, std::vector<unsigned char>& out, QString& message) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // Kept at once, since the calls that build the message may change errno.
    const int e = errno;
    message = QString::fromLocal8Bit(std::strerror(e));
    // ENOTDIR means that a part of the path is not a directory, so to the caller the file is just
    // as absent.
    return (e == ENOENT || e == ENOTDIR) ? OpenError::NotFound : OpenError::Unreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The message is made before close, which could overwrite errno.
    message = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return OpenError::Unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    message = QStringLiteral("not a regular file");
    return OpenError::NotRegular;
  }
  if (st.st_size > kMaxFileBytes) {
    ::close(fd);
    message = QStringLiteral("file too large");
    return OpenError::TooLarge;
  }
  // The descriptor was opened without blocking only for the check above.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The size is the one fstat saw; bytes appended to the file after that are not read.
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    // A signal broke off the call before it moved any data, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      message = QString::fromLocal8Bit(std::strerror(errno));
      ::close(fd);
      return OpenError::Unreadable;
    }
    if (n == 0) break;  // shrank while we read; take what is there
    got += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes that resize put in beyond what was really read.
  out.resize(got);
  ::close(fd);
  return OpenError::None;
}

// ---------------------------------------------------------------- MPEG audio

mpg123_ssize_t mpgRead(void* h, void* buf, size_t n) {
  return static_cast<mpg123_ssize_t>(static_cast<MemoryFile*>(h)->read(buf, static_cast<int64_t>(n)));
}
off_t mpgSeek(void* h, off_t off, int whence) {
  return static_cast<off_t>(static_cast<MemoryFile*>(h)->seek(off, whence));
}

// Size of the ID3v2 block at the start and of an ID3v1 tag at the end, so the
// average bit rate of a variable-rate file counts only audio frames.
int64_t tagBytes(const std::vector<unsigned char>& b) {
  // The ID3v2 size holds 7 bits in each of four bytes: 0, 0, 2, 1 gives 2 * 128 + 1 = 257. It
  // leaves out the 10-byte header, and the 10-byte footer that flag 0x10 announces, so the block
  // counts as 267 bytes, or 277 with a footer.
  int64_t n = 0;
  if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0) {
    const int64_t sz = (int64_t(b[6] & 0x7f) << 21) | (int64_t(b[7] & 0x7f) << 14) |
                       (int64_t(b[8] & 0x7f) << 7) | int64_t(b[9] & 0x7f);
    n += 10 + sz + ((b[5] & 0x10) ? 10 : 0);
  }
  if (b.size() >= 128 && std::memcmp(b.data() + b.size() - 128, "TAG", 3) == 0) n += 128;
  return n;
}

// mpg123 holds a plain pointer to file_, so the object must stay at one address while the handle
// lives. It is made on the heap and only its unique_ptr is moved. The destructor closes the handle
// before the members, and with them the bytes, go away.
class Mpg123Decoder final : public Decoder {
 public:
  ~Mpg123Decoder() override {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
  }

  static OpenResult open(std::vector<unsigned char> bytes) {
    static std::once_flag once;
    // The library's global setup runs once for the process, even when several threads open files
    // at the same time.
    std::call_once(once, [] { mpg123_init(); });
    // Every early return below destroys this object and so releases the handle. The error text is
    // copied into a QString before that happens.
    auto d = std::unique_ptr<Mpg123Decoder>(new Mpg123Decoder);
    d->file_.bytes = std::move(bytes);
    int err = MPG123_OK;
    d->mh_ = mpg123_new(nullptr, &err);
    if (!d->mh_) return failure(OpenError::Corrupt, QString::fromUtf8(mpg123_plain_strerror(err)));
    mpg123_param(d->mh_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // Stereo float only: mpg123 doubles mono itself.
    mpg123_format_none(d->mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(d->mh_, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle(d->mh_, mpgRead, mpgSeek, nullptr) != MPG123_OK ||
        mpg123_open_handle(d->mh_, &d->file_) != MPG123_OK)
      return failure(OpenError::Corrupt, QString::fromUtf8(mpg123_strerror(d->mh_)));
    // The scan reads every frame: it gives the exact length and the seek index.
    if (mpg123_scan(d->mh_) != MPG123_OK)
      return failure(OpenError::Corrupt, QString::fromUtf8(mpg123_strerror(d->mh_)));
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(d->mh_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        encoding != MPG123_ENC_FLOAT_32 || channels != 2)
      return failure(OpenError::Corrupt, QStringLiteral("no MPEG audio frames"));
    d->rate_ = static_cast<int>(rate);
    d->length_ = mpg123_length(d->mh_);
    if (d->length_ <= 0 || mpg123_framelength(d->mh_) <= 0)
      return failure(OpenError::Corrupt, QStringLiteral("no MPEG audio frames"));

    mpg123_frameinfo2 fi{};
    int kbps = 0;
    // A constant-rate file states its bit rate in the frame header. For other files it is the
    // average: 4,800,000 bytes of audio over 240 s give 160 kbps.
    if (mpg123_info2(d->mh_, &fi) == MPG123_OK && fi.vbr == MPG123_CBR && fi.bitrate > 0) {
      kbps = fi.bitrate;
    } else {
      const double seconds = double(d->length_) / d->rate_;
      const int64_t audio = static_cast<int64_t>(d->file_.bytes.size()) - tagBytes(d->file_.bytes);
      kbps = seconds > 0 ? static_cast<int>(std::lround(audio * 8.0 / seconds / 1000.0)) : 0;
    }
    d->kbps_ = kbps;
    // Puts the handle at the first sample, so that the first read starts at frame 0 whatever the
    // calls above did.
    if (mpg123_seek(d->mh_, 0, SEEK_SET) < 0)
      return failure(OpenError::Corrupt, QString::fromUtf8(mpg123_strerror(d->mh_)));
    OpenResult r;
    r.decoder = std::move(d);
    return r;
  }

  int sampleRate() const override { return rate_; }
  int64_t lengthFrames() const override { return length_; }
  int bitRateKbps() const override { return kbps_; }

  bool seek(int64_t frame) override {
    frame = std::clamp<int64_t>(frame, 0, length_);
    return mpg123_seek(mh_, static_cast<off_t>(frame), SEEK_SET) >= 0;
  }

  // Returns whole stereo frames, 8 bytes each. Fewer than asked for means the end, or a stream
  // that could not be read further.
  int read(float* out, int frames) override {
    size_t want = static_cast<size_t>(frames) * 2 * sizeof(float);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    size_t total = 0;
    // A new-format notice or a skipped broken frame may return with nothing
    // decoded; a bounded number of empty calls gets past it.
    int empty = 0;
    while (total < want) {
      size_t done = 0;
      const int rc = mpg123_read(mh_, dst + total, want - total, &done);
      // Counted before rc is looked at, because the call that reports the end may still have
      // delivered samples.
      total += done;
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;  // the end, or a stream it cannot read on
      if (done == 0 && ++empty > 64) break;
    }
    return static_cast<int>(total / (2 * sizeof(float)));
  }

 private:
  Mpg123Decoder() = default;
  MemoryFile file_;
  mpg123_handle* mh_ = nullptr;
  int rate_ = 0;
  int64_t length_ = 0;
  int kbps_ = 0;
};

// --------------------------------------------------------------------- WAVE

sf_count_t sfLength(void* h) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(h)->bytes.size()); }
// libsndfile passes the handle last, where mpg123 passes it first.
sf_count_t sfSeek(sf_count_t off, int whence, void* h) { return static_cast<MemoryFile*>(h)->seek(off, whence); }
sf_count_t sfRead(void* dst, sf_count_t n, void* h) { return static_cast<MemoryFile*>(h)->read(dst, n); }
// The callback table has a place for writing, but the file is opened for reading only.
sf_count_t sfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t sfTell(void* h) { return static_cast<MemoryFile*>(h)->pos; }

// Bits one sample takes in the file, not after decoding, so the companded u-law and A-law count 8.
// 0 stands for an encoding not listed here, and open then works out an average rate instead.
int bitsPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 32;
    case SF_FORMAT_DOUBLE:
      return 64;
    default:
      return 0;
  }
}

// As with the MPEG decoder, the library keeps a pointer to file_, which must neither move nor go
// before sf_close.
class SndfileDecoder final : public Decoder {
 public:
  ~SndfileDecoder() override {
    if (snd_) sf_close(snd_);
  }

  static OpenResult open(std::vector<unsigned char> bytes) {
    auto d = std::unique_ptr<SndfileDecoder>(new SndfileDecoder);
    d->file_.bytes = std::move(bytes);
    SF_VIRTUAL_IO io{sfLength, sfSeek, sfRead, sfWrite, sfTell};
    SF_INFO info{};
    d->snd_ = sf_open_virtual(&io, SFM_READ, &info, &d->file_);
    // No handle exists after a failed open, so the error is asked for with a null one.
    if (!d->snd_) return failure(OpenError::Corrupt, QString::fromUtf8(sf_strerror(nullptr)));
    // The format word holds container and sample encoding in separate bits. libsndfile can open
    // many other containers; only the WAVE kinds pass here.
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if ((type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64) || info.channels < 1 ||
        info.samplerate <= 0 || info.frames <= 0)
      return failure(OpenError::Corrupt, QStringLiteral("not a playable WAVE file"));
    d->rate_ = info.samplerate;
    d->channels_ = info.channels;
    d->length_ = info.frames;
    const int bits = bitsPerSample(info.format);
    if (bits > 0) {
      // 44100 Hz, 2 channels and 16 bits give 1411.2, rounded to 1411.
      d->kbps_ = static_cast<int>(std::lround(double(info.samplerate) * info.channels * bits / 1000.0));
    } else {
      const double seconds = double(info.frames) / info.samplerate;
      d->kbps_ = static_cast<int>(std::lround(d->file_.bytes.size() * 8.0 / seconds / 1000.0));
    }
    // Integer samples come out scaled to the range -1 to 1: a 16-bit value of 16384 reads as 0.5.
    sf_command(d->snd_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    OpenResult r;
    r.decoder = std::move(d);
    return r;
  }

  int sampleRate() const override { return rate_; }
  int64_t lengthFrames() const override { return length_; }
  int bitRateKbps() const override { return kbps_; }

  bool seek(int64_t frame) override {
    frame = std::clamp<int64_t>(frame, 0, length_);
    return sf_seek(snd_, frame, SEEK_SET) >= 0;
  }

  int read(float* out, int frames) override {
    // Stereo already has the layout the caller wants and goes straight into its buffer.
    if (channels_ == 2) return static_cast<int>(sf_readf_float(snd_, out, frames));
    scratch_.resize(static_cast<size_t>(frames) * channels_);
    const int got = static_cast<int>(sf_readf_float(snd_, scratch_.data(), frames));
    for (int i = 0; i < got; ++i) {
      const float* f = scratch_.data() + static_cast<size_t>(i) * channels_;
      out[2 * i] = f[0];
      // Mono is put on both sides; of more than two channels only the first two are heard.
      out[2 * i + 1] = channels_ == 1 ? f[0] : f[1];
    }
    return got;
  }

 private:
  SndfileDecoder() = default;
  MemoryFile file_;
  SNDFILE* snd_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  int64_t length_ = 0;
  int kbps_ = 0;
  std::vector<float> scratch_;
};

// Bytes 4 to 7 hold a size and are skipped. Fewer than 12 bytes cannot hold both marks, and the
// check keeps the comparisons inside the buffer.
bool looksLikeWave(const std::vector<unsigned char>& b) {
  if (b.size() < 12) return false;
  const bool riff = std::memcmp(b.data(), "RIFF", 4) == 0 || std::memcmp(b.data(), "RIFX", 4) == 0 ||
                    std::memcmp(b.data(), "RF64", 4) == 0;
  return riff && std::memcmp(b.data() + 8, "WAVE", 4) == 0;
}

}  // namespace

OpenResult openDecoder(const QString& path) {
  if (path.isEmpty()) return failure(OpenError::NotFound, QStringLiteral("no file name"));
  std::vector<unsigned char> bytes;
  QString message;
  const OpenError e = readRegularFile(path, bytes, message);
  if (e != OpenError::None) return failure(e, message);
  // A regular file of zero length reads without error, so it is turned away here.
  if (bytes.empty()) return failure(OpenError::Corrupt, QStringLiteral("empty file"));
  return looksLikeWave(bytes) ? SndfileDecoder::open(std::move(bytes)) : Mpg123Decoder::open(std::move(bytes));
}

}  // namespace tvd::audio
