/*
 * Writes PCM samples to disk as WAVE or MP3 through a QSaveFile, which keeps the data in a
 * temporary file until commit. A caller opens a sink, writes blocks and ends with finish or abort.
 * Both formats begin with a placeholder, since the totals are known only at the end, and finish
 * seeks back to fill it in before committing. The base class holds the file and the failure state
 * that both formats share.
 */
#include "platform/cd/audiosink.h"

#include <lame/lame.h>

#include <QSaveFile>
#include <QtEndian>
#include <cerrno>
#include <vector>

namespace tvd::cd {

AudioSink::~AudioSink() = default;

void AudioSink::noteFileError() {
  // Saved first, because the Qt calls below may change errno.
  const int saved = errno;
  if (!file_) return;
  errorText_ = file_->errorString();
  // The message is compared as well, so a full disk or quota is still recognised when errno no
  // longer holds the cause.
  diskFull_ = file_->error() == QFileDevice::ResourceError || saved == ENOSPC || saved == EDQUOT ||
              errorText_ == qt_error_string(ENOSPC) || errorText_ == qt_error_string(EDQUOT);
}

bool AudioSink::openFile(const QString& path) {
  error_ = Error::None;
  errorText_.clear();
  diskFull_ = false;
  file_ = std::make_unique<QSaveFile>(path);
  // Never write straight into the target: a half file must not look finished.
  file_->setDirectWriteFallback(false);
  if (!file_->open(QIODevice::WriteOnly)) {
    // The error must be copied before reset() destroys the file that holds it.
    noteFileError();
    file_.reset();
    error_ = Error::Create;
    return false;
  }
  return true;
}

bool AudioSink::writeBytes(const void* data, int64_t n) {
  if (!file_) return false;
  // Zero bytes count as success, which matters for MP3: LAME often returns nothing while it
  // gathers a full frame.
  if (n > 0 && file_->write(static_cast<const char*>(data), n) != n) {
    noteFileError();
    error_ = Error::Write;
    return false;
  }
  return true;
}

bool AudioSink::commit() {
  if (!file_) return false;
  const bool ok = file_->commit();
  if (!ok) noteFileError();
  file_.reset();
  if (!ok) error_ = Error::Close;
  return ok;
}

void AudioSink::abort() {
  if (file_) file_->cancelWriting();
  file_.reset();  // the temporary file is removed with it
}

QByteArray waveHeader(uint32_t dataBytes) {
  QByteArray h(44, '\0');
  auto put32 = [&](int at, uint32_t v) { qToLittleEndian<uint32_t>(v, h.data() + at); };
  auto put16 = [&](int at, uint16_t v) { qToLittleEndian<uint16_t>(v, h.data() + at); };
  memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, so one second of sound
  // (176400 bytes) gives 176436.
  put32(4, 36 + dataBytes);
  memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);           // PCM
  put16(22, 2);           // stereo
  put32(24, 44100);
  put32(28, 44100 * 4);   // bytes per second
  put16(32, 4);           // block align
  put16(34, 16);          // bits per sample
  memcpy(h.data() + 36, "data", 4);
  put32(40, dataBytes);
  return h;
}

bool WaveSink::open(const QString& path) {
  dataBytes_ = 0;
  if (!openFile(path)) return false;
  const QByteArray h = waveHeader(0);
  return writeBytes(h.constData(), h.size());
}

bool WaveSink::write(const int16_t* samples, int frames) {
  // A block of 588 frames is 1176 samples and 2352 bytes.
  const int n = frames * 2;
  std::vector<int16_t> le(samples, samples + n);
  for (int16_t& s : le) s = qToLittleEndian(s);
  if (!writeBytes(le.data(), n * 2)) return false;
  dataBytes_ += static_cast<uint32_t>(n * 2);
  return true;
}

bool WaveSink::finish() {
  if (!file_) return false;
  const QByteArray h = waveHeader(dataBytes_);
  // The header has a fixed 44 bytes, so rewriting it leaves the samples untouched; on failure the
  // file is dropped rather than kept with zero lengths.
  if (!file_->seek(0) || file_->write(h) != h.size()) {
    noteFileError();
    error_ = Error::Write;
    abort();
    return false;
  }
  return commit();
}

struct Mp3Sink::Lame {
  lame_global_flags* gf = nullptr;
  std::vector<unsigned char> out;
};

Mp3Sink::Mp3Sink(int bitRateKbps) : bitRate_(bitRateKbps) {}

Mp3Sink::~Mp3Sink() {
  if (lame_) {
    if (lame_->gf) lame_close(lame_->gf);
    delete lame_;
  }
}

bool Mp3Sink::open(const QString& path) {
  if (lame_) {
    if (lame_->gf) lame_close(lame_->gf);
    delete lame_;
  }
  lame_ = new Lame;
  lame_->gf = lame_init();
  if (!lame_->gf) {
    error_ = Error::Create;
    return false;
  }
  lame_set_num_channels(lame_->gf, 2);
  lame_set_in_samplerate(lame_->gf, 44100);
  lame_set_out_samplerate(lame_->gf, 44100);
  lame_set_VBR(lame_->gf, vbr_off);
  lame_set_brate(lame_->gf, bitRate_);
  lame_set_mode(lame_->gf, JOINT_STEREO);
  lame_set_bWriteVbrTag(lame_->gf, 1);  // the "Info" frame: length and gapless data
  if (lame_init_params(lame_->gf) < 0) {
    error_ = Error::Create;
    return false;
  }
  // Opened last, so rejected encoder settings create no temporary file.
  return openFile(path);
}

bool Mp3Sink::write(const int16_t* samples, int frames) {
  if (!lame_ || !file_) return false;
  // LAME's worst case for one call: 588 frames need room for 735 + 7200 = 7935 bytes.
  lame_->out.resize(static_cast<size_t>(1.25 * frames + 7200));
  const int n = lame_encode_buffer_interleaved(lame_->gf, const_cast<short*>(samples), frames, lame_->out.data(),
                                               static_cast<int>(lame_->out.size()));
  if (n < 0) {
    error_ = Error::Write;
    return false;
  }
  return writeBytes(lame_->out.data(), n);
}

bool Mp3Sink::finish() {
  if (!lame_ || !file_) return false;
  lame_->out.resize(7200);
  const int n = lame_encode_flush(lame_->gf, lame_->out.data(), static_cast<int>(lame_->out.size()));
  if (n < 0 || !writeBytes(lame_->out.data(), n)) {
    error_ = Error::Write;
    abort();
    return false;
  }
  // The info frame written first as a placeholder gets its final contents.
  unsigned char tag[4096];
  // Asked for after the flush, when LAME knows the totals. A result above the buffer size means
  // nothing was copied, so the placeholder then stays.
  const size_t t = lame_get_lametag_frame(lame_->gf, tag, sizeof tag);
  if (t > 0 && t <= sizeof tag) {
    if (!file_->seek(0) || file_->write(reinterpret_cast<const char*>(tag), static_cast<qint64>(t)) != static_cast<qint64>(t)) {
      noteFileError();
      error_ = Error::Write;
      abort();
      return false;
    }
  }
  return commit();
}

}  // namespace tvd::cd
