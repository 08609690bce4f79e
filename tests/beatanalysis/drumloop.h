#pragma once
// Drum loops of known tempo for the tempo tests and the benchmark: kick,
// snare and eighth-note hi-hats with small timing and level variation,
// written as PCM WAVE or encoded to MP3 with LAME.
#include <cstdint>
#include <string>
#include <vector>

namespace drumloop {

struct LoopSpec {
  double bpm = 120;
  int rate = 44100;
  int channels = 2;
  double seconds = 25;
  uint32_t seed = 1;
  double lead = -1;  // seconds of silence before the first beat; below 0: drawn from the seed
  bool kickEveryBeat = false;  // four on the floor instead of kicks on beats 1 and 3
};

// Interleaved 16-bit samples.
std::vector<int16_t> render(const LoopSpec& spec);

// A plain 44-byte-header PCM WAVE file; bits 8, 16, 24 or 32.
bool writeWave(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels,
               int bits = 16);

// Constant bit rate MP3 with an Info tag, encoded by libmp3lame.
bool writeMp3(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels,
              int kbps = 128);

}  // namespace drumloop
