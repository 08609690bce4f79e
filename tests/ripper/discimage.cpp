/*
 * Writes a raw BIN image with its CUE sheet and returns both paths along with the PCM of each
 * audio track, so a test can compare what it reads back. Tracks lie end to end, and a running
 * frame count gives each one its index.
 */
#include "discimage.h"

#include <QFile>
#include <QtEndian>
#include <cmath>

namespace tvdtest {

namespace {
// There are 75 frames to a second: 440 frames give 00:05:65.
QString msf(int frames) {
  return QString("%1:%2:%3")
      .arg(frames / (75 * 60), 2, 10, QChar('0'))
      .arg((frames / 75) % 60, 2, 10, QChar('0'))
      .arg(frames % 75, 2, 10, QChar('0'));
}
}  // namespace

DiscImage makeDiscImage(const QString& dir, const std::vector<int>& audioFrames, int dataFrames,
                        const QString& baseName) {
  DiscImage img;
  img.bin = dir + "/" + baseName + ".bin";
  img.cue = dir + "/" + baseName + ".cue";
  QFile bin(img.bin);
  bin.open(QIODevice::WriteOnly);
  QString cue = "FILE \"" + baseName + ".bin\" BINARY\r\n";
  int at = 0;
  // The fixed seed makes every run produce the same bytes.
  uint32_t noise = 12345;
  for (size_t t = 0; t < audioFrames.size(); ++t) {
    const int frames = audioFrames[t];
    QByteArray pcm(frames * 2352, '\0');
    const double freq = 220.0 * (t + 1);
    // A frame holds 588 stereo samples of 4 bytes, which is 2352 bytes.
    for (int i = 0; i < frames * 588; ++i) {
      noise = noise * 1103515245u + 12345u;
      // Sine and noise together stay within 9300 either way, well inside 16 bits.
      const double v = 9000.0 * std::sin(2 * M_PI * freq * i / 44100.0) + double((noise >> 16) % 601) - 300.0;
      const int16_t l = static_cast<int16_t>(v);
      // Inverted and halved, so the two channels can be told apart.
      const int16_t r = static_cast<int16_t>(-v * 0.5);
      qToLittleEndian<int16_t>(l, pcm.data() + i * 4);
      qToLittleEndian<int16_t>(r, pcm.data() + i * 4 + 2);
    }
    bin.write(pcm);
    img.audio.push_back(pcm);
    img.trackFrames.push_back(frames);
    cue += QString("  TRACK %1 AUDIO\r\n    INDEX 01 %2\r\n").arg(t + 1, 2, 10, QChar('0')).arg(msf(at));
    at += frames;
  }
  if (dataFrames > 0) {
    QByteArray sector(2352, '\0');
    // Ten 0xff bytes between two zeros form the sync mark that opens a raw data sector.
    for (int i = 1; i <= 10; ++i) sector[i] = char(0xff);
    for (int f = 0; f < dataFrames; ++f) bin.write(sector);
    img.trackFrames.push_back(dataFrames);
    cue += QString("  TRACK %1 MODE1/2352\r\n    INDEX 01 %2\r\n")
               .arg(static_cast<int>(audioFrames.size()) + 1, 2, 10, QChar('0'))
               .arg(msf(at));
  }
  bin.close();
  QFile c(img.cue);
  c.open(QIODevice::WriteOnly);
  c.write(cue.toUtf8());
  return img;
}

}  // namespace tvdtest
