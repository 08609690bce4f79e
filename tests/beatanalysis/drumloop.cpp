/*
 * Builds percussion loops from synthesised hits and writes the samples to WAVE or MP3 files. One
 * random generator, seeded from the spec, supplies the noise, the timing, the levels and the
 * pattern choices, so the order of the draws is part of what a seed means: an added or moved draw
 * changes the loops that follow from it. Hits are summed as floats without any limit, and only the
 * finished mix is scaled to 16 bits. Both writers take those interleaved samples and report
 * failure by returning false.
 */
#include "drumloop.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace drumloop {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Voice {
  std::vector<float> left;
  std::vector<float> right;
};

// One hit of each instrument, rendered once per loop.
Voice kick(int rate) {
  const int n = static_cast<int>(0.35 * rate);
  Voice v{std::vector<float>(n), {}};
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The pitch falls from 138 Hz towards 48 Hz. The phase is summed sample by sample because the
    // frequency changes; sin(2 * pi * freq * t) would bend the sweep.
    const double freq = 48 + 90 * std::exp(-t / 0.035);
    phase += 2 * kPi * freq / rate;
    v.left[i] = static_cast<float>(std::sin(phase) * std::exp(-t / 0.16));
  }
  v.right = v.left;
  return v;
}

// The tone is common to both sides while the noise is drawn separately, left before right, which
// makes the hit wide in stereo. It takes two draws per sample from the shared generator.
Voice snare(int rate, std::mt19937& rng) {
  const int n = static_cast<int>(0.25 * rate);
  std::uniform_real_distribution<double> noise(-1, 1);
  Voice v{std::vector<float>(n), std::vector<float>(n)};
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tone = 0.5 * std::sin(2 * kPi * 185 * t) * std::exp(-t / 0.07);
    v.left[i] = static_cast<float>(tone + 0.55 * noise(rng) * std::exp(-t / 0.09));
    v.right[i] = static_cast<float>(tone + 0.55 * noise(rng) * std::exp(-t / 0.09));
  }
  return v;
}

Voice hihat(int rate, std::mt19937& rng, double decay) {
  // Five decay times long: the envelope has fallen to e^-5, about 0.7 %, so the cut-off end makes
  // no click. A decay of 0.018 gives 0.09 s.
  const int n = static_cast<int>((decay * 5) * rate);
  std::uniform_real_distribution<double> noise(-1, 1);
  Voice v{std::vector<float>(n), std::vector<float>(n)};
  double prevL = 0, prevR = 0;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::exp(-t / decay);
    const double l = noise(rng), r = noise(rng);
    // A first difference tilts the noise towards the treble.
    v.left[i] = static_cast<float>((l - prevL) * 0.5 * env);
    v.right[i] = static_cast<float>((r - prevR) * 0.5 * env);
    prevL = l;
    prevR = r;
  }
  return v;
}

// Adds one hit to what is already in the buffer. Mono output takes the mean of the two sides, so a
// pan of a voice with equal sides cancels out there.
void mix(std::vector<float>& out, int channels, const Voice& v, int64_t start, double gainL, double gainR) {
  const int64_t frames = static_cast<int64_t>(out.size()) / channels;
  for (size_t i = 0; i < v.left.size(); ++i) {
    const int64_t f = start + static_cast<int64_t>(i);
    // Jitter can put a hit up to 4 ms before the start of the loop, and tails run past its end;
    // the frames outside are dropped and the rest of the hit is kept.
    if (f < 0 || f >= frames) continue;
    if (channels == 1) {
      out[f] += static_cast<float>(0.5 * (gainL * v.left[i] + gainR * v.right[i]));
    } else {
      out[2 * f] += static_cast<float>(gainL * v.left[i]);
      out[2 * f + 1] += static_cast<float>(gainR * v.right[i]);
    }
  }
}

}  // namespace

std::vector<int16_t> render(const LoopSpec& spec) {
  std::mt19937 rng(spec.seed);
  const int64_t frames = static_cast<int64_t>(spec.seconds * spec.rate);
  std::vector<float> out(static_cast<size_t>(frames * spec.channels), 0.0f);

  // The kick draws nothing, but the snare and the two hats do, so their order here is fixed by the
  // seed.
  const Voice kickHit = kick(spec.rate);
  const Voice snareHit = snare(spec.rate, rng);
  const Voice closedHat = hihat(spec.rate, rng, 0.018);
  const Voice openHat = hihat(spec.rate, rng, 0.07);

  std::uniform_real_distribution<double> jitter(-0.004, 0.004);
  std::uniform_real_distribution<double> level(0.85, 1.15);
  std::uniform_real_distribution<double> lead(0.0, 0.4);
  std::uniform_int_distribution<int> coin(0, 3);

  // Half a beat: 60 / bpm / 2, for example 0.25 s at 120 bpm.
  const double eighth = 30.0 / spec.bpm;  // seconds
  // Drawn even when the spec sets its own lead, so that the later draws stay the same for a seed
  // either way.
  const double drawn = lead(rng);  // the loop starts anywhere in the first beat
  const double start = spec.lead >= 0 ? spec.lead : drawn;
  for (int64_t k = 0;; ++k) {
    // Computed from k rather than added up, so neither rounding nor the jitter of single hits
    // shifts the tempo over the loop.
    const double at = start + k * eighth;
    if (at >= spec.seconds) break;
    // Position in a bar of eight eighths; the even values 0, 2, 4 and 6 are the four beats.
    const int inBar = static_cast<int>(k % 8);
    // Draws the level first and the jitter second, so each hit has its own of both. A negative pan
    // favours the left: -0.2 gives gains of 1.2 and 0.8 times g.
    auto place = [&](const Voice& v, double gain, double pan) {
      const double g = gain * level(rng);
      const int64_t f = static_cast<int64_t>(std::llround((at + jitter(rng)) * spec.rate));
      mix(out, spec.channels, v, f, g * (1 - pan), g * (1 + pan));
    };
    // Without kickEveryBeat, the eighth after beat 3 gets an extra kick one time in four. The coin
    // is drawn at that position only, so the two settings use up the generator differently.
    const bool kickHere = spec.kickEveryBeat ? inBar % 2 == 0 : (inBar == 0 || inBar == 4 || (inBar == 5 && coin(rng) == 0));
    if (kickHere) place(kickHit, 0.9, 0.0);
    if (inBar == 2 || inBar == 6) place(snareHit, 0.55, 0.05);
    place(inBar == 7 && coin(rng) == 0 ? openHat : closedHat, 0.35, -0.2);
  }

  // The small floor keeps the division below defined for a silent mix. The loudest sample ends
  // near 26214, 80 % of full scale, so the conversion to 16 bits cannot overflow.
  float peak = 1e-6f;
  for (float s : out) peak = std::max(peak, std::fabs(s));
  const float scale = 0.8f * 32767.0f / peak;
  std::vector<int16_t> pcm(out.size());
  for (size_t i = 0; i < out.size(); ++i) pcm[i] = static_cast<int16_t>(std::lrint(out[i] * scale));
  return pcm;
}

namespace {
// Writes the low byte first whatever the byte order of the machine, as WAVE files need.
void put16(std::FILE* f, uint32_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void put32(std::FILE* f, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
}  // namespace

bool writeWave(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels, int bits) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t bytes = static_cast<uint32_t>(bits / 8);
  const uint32_t dataSize = static_cast<uint32_t>(samples.size()) * bytes;
  std::fwrite("RIFF", 1, 4, f);
  // The size counts what follows this field: the 44 header bytes less the first 8, plus the
  // samples.
  put32(f, 36 + dataSize);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);
  put16(f, static_cast<uint32_t>(channels));
  put32(f, static_cast<uint32_t>(rate));
  put32(f, static_cast<uint32_t>(rate * channels) * bytes);
  put16(f, static_cast<uint32_t>(channels) * bytes);
  put16(f, static_cast<uint32_t>(bits));
  std::fwrite("data", 1, 4, f);
  put32(f, dataSize);
  std::vector<unsigned char> data;
  data.reserve(dataSize);
  for (int16_t s : samples) {
    const int32_t v = s;
    switch (bits) {
      case 8:
        // 8-bit WAVE samples are unsigned around 128: -32768 becomes 0, 0 becomes 128 and 32767
        // becomes 255.
        data.push_back(static_cast<unsigned char>((v >> 8) + 128));
        break;
      case 24:
        data.push_back(static_cast<unsigned char>(v * 37 & 0xFF));  // low bits that must not matter
        data.push_back(static_cast<unsigned char>(v));
        data.push_back(static_cast<unsigned char>(v >> 8));
        break;
      case 32:
        // The sample fills the upper two bytes. The two below are derived from it, so the file
        // stays the same from run to run.
        data.push_back(static_cast<unsigned char>(v * 37 & 0xFF));
        data.push_back(static_cast<unsigned char>(v * 91 & 0xFF));
        data.push_back(static_cast<unsigned char>(v));
        data.push_back(static_cast<unsigned char>(v >> 8));
        break;
      default:
        data.push_back(static_cast<unsigned char>(v));
        data.push_back(static_cast<unsigned char>(v >> 8));
        break;
    }
  }
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Closing comes first so that it happens even after a failed write; it also flushes the buffer,
  // so its result counts too.
  return std::fclose(f) == 0 && ok;
}

bool writeMp3(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels, int kbps) {
  lame_global_flags* gf = lame_init();
  if (!gf) return false;
  lame_set_num_channels(gf, channels);
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_brate(gf, kbps);
  lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_quality(gf, 7);
  lame_set_bWriteVbrTag(gf, 1);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return false;
  }
  // Opened for reading as well, because LAME goes back to the start of the file to fill in the tag
  // and looks for an ID3 header there.
  std::FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) {
    lame_close(gf);
    return false;
  }
  const int frames = static_cast<int>(samples.size() / channels);
  // LAME's worst case for one call: 25 s at 44100 Hz are 1102500 frames, giving 1385325 bytes. The
  // flush reuses the buffer.
  std::vector<unsigned char> mp3(static_cast<size_t>(1.25 * frames + 7200));
  int n = channels == 1 ? lame_encode_buffer(gf, samples.data(), samples.data(), frames, mp3.data(),
                                             static_cast<int>(mp3.size()))
                        : lame_encode_buffer_interleaved(gf, const_cast<short*>(samples.data()), frames,
                                                         mp3.data(), static_cast<int>(mp3.size()));
  bool ok = n >= 0 && std::fwrite(mp3.data(), 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
  n = lame_encode_flush(gf, mp3.data(), static_cast<int>(mp3.size()));
  ok = ok && n >= 0 && std::fwrite(mp3.data(), 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
  // The tag describes the whole stream, so it is written after the flush and before the encoder is
  // closed.
  if (ok) lame_mp3_tags_fid(gf, f);
  lame_close(gf);
  return std::fclose(f) == 0 && ok;
}

}  // namespace drumloop
