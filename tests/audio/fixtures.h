#pragma once
// Sound files for the engine tests, made once per test run: WAVE files
// written sample by sample (so the tests know every value) and MP3s encoded
// from them with lame.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace audiotest {

constexpr int kRate = 44100;

// Each 100 ms step of "stairs.wav" holds one constant level: step k is
// (k + 1) / 128 on the left and its negative on the right, so a mixed frame
// tells which part of the title it came from.
constexpr int kStairSteps = 40;  // 4000 ms
double stairLevel(int step);
int stairStepOf(float left);  // -1 when the value is no step's level

struct Fixtures {
  QString dir;
  QString stairs;    // 4000 ms of steps
  QString dc;        // 3000 ms at 0.5 on both channels
  QString tone;      // 3000 ms, 1 kHz: left 0.5, right 0.25 peak
  QString square;    // 1000 ms full-scale 100 Hz square
  QString silence;   // 1000 ms
  QString shortDc;   // 300 ms at 0.5
  QString alsaTone;  // 1000 ms, 1 kHz and 1.5 kHz with no silent frame
  QString toneMp3;   // 5000 ms, 1 kHz at 0.5, CBR 128 kbit/s
  QString loopMp3;   // 12 s, a tone burst on every beat at 120 BPM
};

const Fixtures& fixtures();

void writeWav(const QString& path, int rate, int64_t frames,
              const std::function<std::pair<double, double>(int64_t)>& sample);
// Interleaved stereo float samples of a 16-bit WAVE file we wrote.
std::vector<float> readWav16(const QString& path);

// Start times (ms) of the bursts in a mix: a loud frame after 100 ms of quiet.
std::vector<double> onsetsMs(const std::vector<float>& lr, int rate);
// Mean distance between successive onsets, by least squares.
double meanIntervalMs(const std::vector<double>& onsets);

// The lines about the sound ("sound: ...") logged while it lives, from any
// thread.
class SoundLines {
 public:
  SoundLines();
  ~SoundLines();
  SoundLines(const SoundLines&) = delete;
  SoundLines& operator=(const SoundLines&) = delete;
  QStringList taken() const;

 private:
  QtMessageHandler previous_ = nullptr;
};

}  // namespace audiotest
