/*
 * Makes the tests' sound files in a scratch folder and measures what comes back from a mix. The
 * first call of fixtures() runs make(), which writes each WAVE file through writeWav() and has
 * lame encode two of them; later calls return the same paths. The measuring helpers work on plain
 * sample values, and the onset times found by onsetsMs() feed meanIntervalMs(). SoundLines stands
 * apart: it swaps Qt's message handler for one that fills a list shared by the whole process under
 * a mutex.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "support/testenv.h"

namespace audiotest {
namespace {

// 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 would be 32768, one too many for 16 bits, so
// it is clamped to 32767.
int16_t toS16(double v) { return static_cast<int16_t>(std::clamp<long>(std::lround(v * 32768.0), -32768, 32767)); }

void put32(QByteArray& b, uint32_t v) {
  char c[4];
  qToLittleEndian(v, c);
  b.append(c, 4);
}
void put16(QByteArray& b, uint16_t v) {
  char c[2];
  qToLittleEndian(v, c);
  b.append(c, 2);
}

// A failed ASSERT leaves only this function: the test is marked as failed, while make() goes on
// and still hands out the path.
void encodeMp3(const QString& wav, const QString& mp3) {
  QString out;
  const int rc = tvdtest::runTool("lame", {"--quiet", "--cbr", "-b", "128", wav, mp3}, &out);
  ASSERT_EQ(rc, 0) << out.toStdString();
}

Fixtures make() {
  Fixtures f;
  f.dir = tvdtest::scratchDir("audio-fixtures");
  const double pi = std::numbers::pi;

  f.stairs = f.dir + "/stairs.wav";
  writeWav(f.stairs, kRate, int64_t(kStairSteps) * kRate / 10, [](int64_t i) {
    // A step is 4410 frames long, so frame 4410 is the first of step 1, at 2/128.
    const double v = stairLevel(static_cast<int>(i / (kRate / 10)));
    return std::pair{v, -v};
  });
  f.dc = f.dir + "/dc.wav";
  writeWav(f.dc, kRate, 3 * kRate, [](int64_t) { return std::pair{0.5, 0.5}; });
  f.shortDc = f.dir + "/shortdc.wav";
  writeWav(f.shortDc, kRate, kRate * 3 / 10, [](int64_t) { return std::pair{0.5, 0.5}; });
  f.tone = f.dir + "/tone.wav";
  writeWav(f.tone, kRate, 3 * kRate, [pi](int64_t i) {
    const double s = std::sin(2 * pi * 1000.0 * double(i) / kRate);
    return std::pair{0.5 * s, 0.25 * s};
  });
  f.square = f.dir + "/square.wav";
  writeWav(f.square, kRate, kRate, [](int64_t i) {
    // The half period is a whole number of frames, 44100 / 200 = 220. The upper level is the
    // largest 16-bit sample, 32767, so neither half is clamped.
    const double v = (i / (kRate / 200)) % 2 ? -1.0 : 32767.0 / 32768.0;
    return std::pair{v, v};
  });
  f.silence = f.dir + "/silence.wav";
  writeWav(f.silence, kRate, kRate, [](int64_t) { return std::pair{0.0, 0.0}; });
  f.alsaTone = f.dir + "/alsatone.wav";
  writeWav(f.alsaTone, kRate, kRate, [pi](int64_t i) {
    const double t = double(i) / kRate;
    double l = 0.5 * std::cos(2 * pi * 1000.0 * t);
    const double r = 0.3 * std::cos(2 * pi * 1500.0 * t + 0.7);
    // No frame may be silent on both sides: the test tells the title's
    // frames from the device's gaps by that.
    if (toS16(l) == 0 && toS16(r) == 0) l = 1.0 / 32768.0;
    return std::pair{l, r};
  });

  const QString toneWav = f.dir + "/tone5s.wav";
  writeWav(toneWav, kRate, 5 * kRate, [pi](int64_t i) {
    const double s = 0.5 * std::sin(2 * pi * 1000.0 * double(i) / kRate);
    return std::pair{s, s};
  });
  f.toneMp3 = f.dir + "/tone.mp3";
  encodeMp3(toneWav, f.toneMp3);

  // 120 BPM: a 40 ms burst of 1 kHz every 500 ms, with a short attack.
  const QString loopWav = f.dir + "/loop120.wav";
  writeWav(loopWav, kRate, 12 * kRate, [pi](int64_t i) {
    // Counting from the beat (22050 frames) starts the sine at phase zero each time, so the bursts
    // are identical before encoding.
    const int64_t inBeat = i % (kRate / 2);
    if (inBeat >= kRate * 40 / 1000) return std::pair{0.0, 0.0};
    const double ramp = std::min(1.0, double(inBeat) / (kRate * 2 / 1000));
    const double s = 0.8 * ramp * std::sin(2 * pi * 1000.0 * double(inBeat) / kRate);
    return std::pair{s, s};
  });
  f.loopMp3 = f.dir + "/loop120.mp3";
  encodeMp3(loopWav, f.loopMp3);
  return f;
}

}  // namespace

// Step 0 is 1/128 rather than zero, which keeps it apart from silence. In 16 bits a step is a
// multiple of 256, so rounding loses nothing.
double stairLevel(int step) { return (step + 1) / 128.0; }

int stairStepOf(float left) {
  const double k = double(left) * 128.0 - 1.0;
  const long step = std::lround(k);
  // The tolerance is about a quarter of one 16-bit unit, so a faded or blended sample is normally
  // refused. 0.125 gives step 15; silence gives -1.
  if (std::fabs(k - double(step)) > 1e-3 || step < 0 || step >= kStairSteps) return -1;
  return static_cast<int>(step);
}

const Fixtures& fixtures() {
  static const Fixtures f = make();
  return f;
}

void writeWav(const QString& path, int rate, int64_t frames,
              const std::function<std::pair<double, double>(int64_t)>& sample) {
  QByteArray data;
  data.reserve(static_cast<qsizetype>(frames * 4));
  for (int64_t i = 0; i < frames; ++i) {
    const auto [l, r] = sample(i);
    put16(data, static_cast<uint16_t>(toS16(l)));
    put16(data, static_cast<uint16_t>(toS16(r)));
  }
  QByteArray file("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36.
  put32(file, static_cast<uint32_t>(36 + data.size()));
  file.append("WAVEfmt ");
  put32(file, 16);
  put16(file, 1);  // PCM
  put16(file, 2);
  put32(file, static_cast<uint32_t>(rate));
  put32(file, static_cast<uint32_t>(rate * 4));
  put16(file, 4);
  put16(file, 16);
  file.append("data");
  put32(file, static_cast<uint32_t>(data.size()));
  file.append(data);
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
  out.write(file);
}

std::vector<float> readWav16(const QString& path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return {};
  // Skips the fixed 44-byte header of writeWav() without parsing chunks, so a file with a longer
  // header would read wrongly.
  const QByteArray b = in.readAll().mid(44);
  std::vector<float> out(static_cast<size_t>(b.size() / 2));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = float(qFromLittleEndian<int16_t>(b.constData() + 2 * i)) / 32768.0f;
  return out;
}

std::vector<double> onsetsMs(const std::vector<float>& lr, int rate) {
  std::vector<double> on;
  int64_t quiet = rate;  // the start counts as after a quiet stretch
  bool armed = false;
  for (size_t i = 0; i + 1 < lr.size(); i += 2) {
    const float a = std::max(std::fabs(lr[i]), std::fabs(lr[i + 1]));
    if (a < 0.05f) {
      ++quiet;
      continue;
    }
    // Only 100 ms of unbroken quiet arms the detector, so the zero crossings inside a burst do not
    // count as new onsets. It stays armed through levels from 0.05 to 0.3, and the time noted is
    // that of the first frame above 0.3.
    if (quiet >= rate / 10) armed = true;
    quiet = 0;
    if (armed && a > 0.3f) {
      on.push_back(double(i / 2) * 1000.0 / rate);
      armed = false;
    }
  }
  return on;
}

double meanIntervalMs(const std::vector<double>& t) {
  const double n = double(t.size());
  // One onset would make the divisor below zero.
  if (n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    sx += double(i);
    sy += t[i];
    sxx += double(i) * double(i);
    sxy += double(i) * t[i];
  }
  // The slope of time over index: 0, 500, 1000 gives (3 * 2500 - 3 * 1500) / (3 * 5 - 9) = 500.
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

namespace {
std::mutex gSoundLinesMutex;
QStringList gSoundLines;

void keepSoundLine(QtMsgType, const QMessageLogContext&, const QString& msg) {
  // Other messages are dropped while this handler is installed; they do not reach the previous
  // one.
  if (!msg.startsWith(QLatin1String("sound:"))) return;
  std::lock_guard l(gSoundLinesMutex);
  gSoundLines << msg;
}
}  // namespace

SoundLines::SoundLines() {
  {
    // The list outlives each object, so earlier lines are cleared first. A second object alive at
    // the same time would clear the first one's lines.
    std::lock_guard l(gSoundLinesMutex);
    gSoundLines.clear();
  }
  previous_ = qInstallMessageHandler(&keepSoundLine);
}

SoundLines::~SoundLines() { qInstallMessageHandler(previous_); }

// Returns a copy and leaves the list as it is, so a later call gives the earlier lines again.
QStringList SoundLines::taken() const {
  std::lock_guard l(gSoundLinesMutex);
  return gSoundLines;
}

}  // namespace audiotest
