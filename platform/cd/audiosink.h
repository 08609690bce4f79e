#pragma once
// Where ripped audio goes: a WAVE file or an MP3 file encoded by LAME. The
// file appears under its name only once it is complete; an aborted or
// failed file leaves nothing behind (and an older file of that name stays).
#include <QString>
#include <cstdint>
#include <memory>

#include <QSaveFile>

namespace tvd::cd {

class AudioSink {
 public:
  enum class Error { None, Create, Write, Close };
  virtual ~AudioSink();
  // Starts the file. False with error() Create when it cannot be made.
  virtual bool open(const QString& path) = 0;
  // 44.1 kHz 16-bit stereo samples in host order, `frames` stereo frames.
  virtual bool write(const int16_t* samples, int frames) = 0;
  // Completes the file and puts it in place.
  virtual bool finish() = 0;
  // Drops the partial file.
  void abort();
  Error error() const { return error_; }
  // The system's words for the last failure of the file, and whether the
  // disk had no room left; empty and false when the failure was not the file's.
  QString errorText() const { return errorText_; }
  bool diskFull() const { return diskFull_; }

 protected:
  bool openFile(const QString& path);
  bool writeBytes(const void* data, int64_t n);
  bool commit();
  // Notes what the file reports about its last failure.
  void noteFileError();
  std::unique_ptr<QSaveFile> file_;
  Error error_ = Error::None;
  QString errorText_;
  bool diskFull_ = false;
};

// 16-bit stereo 44.1 kHz PCM WAVE with a correct RIFF header.
class WaveSink : public AudioSink {
 public:
  bool open(const QString& path) override;
  bool write(const int16_t* samples, int frames) override;
  bool finish() override;

 private:
  uint32_t dataBytes_ = 0;
};

// Constant bit rate MP3 with LAME's info frame at its start.
class Mp3Sink : public AudioSink {
 public:
  explicit Mp3Sink(int bitRateKbps);
  ~Mp3Sink() override;
  bool open(const QString& path) override;
  bool write(const int16_t* samples, int frames) override;
  bool finish() override;

 private:
  struct Lame;
  int bitRate_;
  Lame* lame_ = nullptr;
};

// The 44-byte header of a 16-bit stereo 44.1 kHz WAVE file with that much data.
QByteArray waveHeader(uint32_t dataBytes);

}  // namespace tvd::cd
