// Ripping speed: one track of three minutes from a generated BIN/CUE image,
// read plainly (as images are) and through paranoia (as drives are), written
// as WAVE and as MP3 at 192 kbit/s. Prints times and the speed against real
// time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/cd/audiosink.h"
#include "platform/cd/cdreader.h"
#include "bench/support/benchargs.h"

using namespace tvd::cd;

// Synthesises a disc image in a temporary folder, then rips it four times, once per pairing of
// read mode and output format, with a fresh reader and sink each time. Samples pass one sector at
// a time from reader to sink. A failed open, seek, read, write or finish returns 1 and drops the
// remaining rows.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const tvdbench::LoadReport load;
  QTemporaryDir dir;
  // 75 sectors a second, each 588 stereo samples of 4 bytes: 13,500 x 588 / 44,100 = 180 s.
  const int frames = 180 * 75;
  {
    // The block closes both files, flushing them before a reader opens them.
    QFile bin(dir.filePath("disc.bin"));
    bin.open(QIODevice::WriteOnly);
    QByteArray sector(2352, '\0');
    uint32_t noise = 1;
    for (int f = 0; f < frames; ++f) {
      for (int i = 0; i < 588; ++i) {
        const double t = (double(f) * 588 + i) / 44100.0;
        noise = noise * 1103515245u + 12345u;
        // Peaks stay within 8000 + 4000 + 1000 = 13,000, so both v and -v fit int16_t.
        const double v = 8000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 331 * t) +
                         double((noise >> 16) % 2001) - 1000;
        qToLittleEndian<int16_t>(static_cast<int16_t>(v), sector.data() + i * 4);
        qToLittleEndian<int16_t>(static_cast<int16_t>(-v), sector.data() + i * 4 + 2);
      }
      bin.write(sector);
    }
    QFile cue(dir.filePath("disc.cue"));
    cue.open(QIODevice::WriteOnly);
    cue.write("FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
  }
  std::printf("%-28s %10s %10s\n", "rip of 180 s of audio", "seconds", "x realtime");
  for (bool secure : {false, true}) {
    for (bool mp3 : {false, true}) {
      CdReader reader;
      if (!reader.open(dir.filePath("disc.cue"), secure) || !reader.seek(0)) return 1;
      std::unique_ptr<AudioSink> sink;
      if (mp3) sink = std::make_unique<Mp3Sink>(192);
      else sink = std::make_unique<WaveSink>();
      QElapsedTimer t;
      // Opening the reader is left out of the time; opening and finishing the sink count.
      t.start();
      if (!sink->open(dir.filePath(mp3 ? "out.mp3" : "out.wav"))) return 1;
      for (int f = 0; f < frames; ++f) {
        const int16_t* s = reader.read({});
        if (!s || !sink->write(s, 588)) return 1;
      }
      if (!sink->finish()) return 1;
      const double secs = t.nsecsElapsed() / 1e9;
      const QString name = QString(secure ? "paranoia" : "plain") + (mp3 ? " -> MP3 192" : " -> WAVE");
      std::printf("%-28s %10.2f %10.1f\n", qPrintable(name), secs, 180.0 / secs);
    }
  }
  return 0;
}
