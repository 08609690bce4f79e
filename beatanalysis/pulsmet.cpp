// The library's exports and its two whole-file measurements.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "TBeatAnalyser.h"
#include "TFFT.h"
#include "XAudSync.h"
#include "pulsmet.h"
#include "regularfile.h"
#include "samplesources.h"

#include <unistd.h>

namespace pulsmet {
namespace {

// A block is 512 frames; one in 16 enters the block transform, one envelope
// value in 4 enters the tempo transform.
constexpr int32_t kLog2BlockSize = 9;
constexpr int32_t kDecimationShift = 4;
constexpr int32_t kEnvelopeShift = 2;
// The fewest frames a measurement works on: below 2^14 at 44.1 kHz (about a
// third of a second) there is nothing to search.
constexpr int kMinLog2Frames = 14;
// Beyond 2^30 frames the envelopes alone would take hundreds of megabytes.
constexpr int kMaxLog2Frames = 30;
constexpr int32_t kMaxFftLog2Size = 20;

// Whole-file measurements start the decoder when the library is loaded.
[[maybe_unused]] const bool gDecoderAtLoad = decoderAvailable();

void setResult(double* target, double value) {
  if (target) *target = value;
}

int log2Floor(int64_t frames) { return std::bit_width(static_cast<uint64_t>(frames)) - 1; }

// downShift: the source keeps one frame in 2^downShift of the stream's, and
// a block as many fewer frames, so that it lasts as long.
TBeatAnalyserParams wholeFileParams(TBeatAnalyserCallback callback, void* userData, int32_t rate,
                                    int32_t channels, int32_t bytesPerSample, int log2Frames, double low,
                                    double high, int downShift = 0) {
  TBeatAnalyserParams p{};
  p.Callback = callback;
  p.UserData = userData;
  p.SampleRate = rate;
  p.Channels = channels;
  p.BytesPerSample = bytesPerSample;
  p.Log2BlockSize = kLog2BlockSize - downShift;
  p.DecimationShift = kDecimationShift;
  p.Log2BlockCount = log2Frames - p.Log2BlockSize;
  p.EnvelopeShift = kEnvelopeShift;
  p.Active = 1;
  p.ConvergenceLimit = 0.015;
  p.MaxRounds = 30;
  p.OutlierLimit = 0.2;
  p.LowBpm = low;
  p.HighBpm = high;
  // A very long file is measured over as much of its start as the
  // analyser's memory bound allows.
  while (p.Log2BlockCount > 0 && TBeatAnalyser::memoryNeeded(p) > TBeatAnalyser::kMemoryBound) --p.Log2BlockCount;
  return p;
}

// Runs every block of the stretch through the analyser, then the rest of the
// title (up to as much again, within the memory bound) through its beat
// tracker and loudness count, and returns its tempo. titleFrames is what the title is expected to hold, for the
// progress. When the input ran dry before it gave the shortest measurable
// stretch, nothing was measured: 0 with confidence 0.
double commonAnalysis(const TBeatAnalyserParams& params, const int64_t& framesDelivered, int64_t fewestFrames,
                      int64_t titleFrames, double* Progress, double* Confidence) {
  TBeatAnalyser analyser(params);
  if (!analyser.usable()) {
    setResult(Confidence, 0);
    return 0;
  }
  const int32_t blocks = analyser.capacity();
  const int64_t blockFrames = int64_t{1} << params.Log2BlockSize;
  const double room = TBeatAnalyser::kMemoryBound - TBeatAnalyser::memoryNeeded(params);
  const double perBlock = TBeatAnalyser::trackerBytesPerBlock(params);
  const int64_t tailRoom = perBlock > 0 ? static_cast<int64_t>(std::max(0.0, room / perBlock)) : 0;
  const int64_t tailMost = std::min<int64_t>(blocks, tailRoom);
  const int64_t tailExpected =
      std::clamp<int64_t>((titleFrames - int64_t{blocks} * blockFrames + blockFrames - 1) / blockFrames, 0, tailMost);
  const double last = static_cast<double>(blocks + tailExpected);
  for (int32_t i = 0; i < blocks; ++i) {
    analyser.GetNextSample();
    setResult(Progress, i / last);
  }
  // Blocks past the stretch while the input fills them.
  for (int64_t i = 0; i < tailMost && framesDelivered == (blocks + i) * blockFrames; ++i) {
    analyser.AddTrackerBlock();
    setResult(Progress, std::min((blocks + i) / last, 1.0));
  }
  double confidence = 0;
  const double bpm = analyser.CalcBpm(&confidence);
  setResult(Progress, 1);
  if (framesDelivered < fewestFrames) {
    setResult(Confidence, 0);
    return 0;
  }
  setResult(Confidence, confidence);
  return bpm;
}

double measureWave(const char* fileName, double low, double high, double* Progress, double* Confidence);

double measureDecoded(const char* fileName, double low, double high, double* Progress, double* Confidence) {
  if (!decoderAvailable() || !fileName) {
    setResult(Confidence, 0);
    return 0;
  }
  DecodedSource source;
  source.Decoder = std::make_unique<TXASDecoder>();
  TXASDecoder& decoder = *source.Decoder;
  if (!decoder.OpenFile(fileName)) {
    setResult(Confidence, 0);
    return 0;
  }
  auto frameCount = [&decoder] { return (decoder.durationSeconds() - 1) * decoder.outputRate(); };
  int64_t frames = frameCount();
  if (frames == 0) {
    decoder.DecodeFrame(source.FrameBuffer, sizeof source.FrameBuffer);
    decoder.SeekToOffset(0);
    frames = frameCount();
  }
  const int64_t fewestFrames = (int64_t{1} << kMinLog2Frames) >> decoder.downShift();
  if (frames < fewestFrames) {
    setResult(Confidence, 0);
    return 0;
  }
  const int log2Frames = std::min(log2Floor(frames), kMaxLog2Frames);

  source.ReadIndex = 0;
  source.BytesLeft = 0;
  source.Params = wholeFileParams(XAudioReadBlock, &source, decoder.outputRate(), decoder.outputChannels(),
                                  decoder.outputBytesPerSample(), log2Frames, low, high, decoder.downShift());
  source.startDecoding();  // stopped when the source goes
  const int64_t titleFrames = static_cast<int64_t>(decoder.durationSeconds() * decoder.outputRate());
  return commonAnalysis(source.Params, source.framesDelivered, fewestFrames, titleFrames, Progress, Confidence);
}

bool readBytes(std::FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f) == n; }

uint16_t readU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t readU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The 44-byte header of a plain PCM file, field by field.
bool isPcmWaveHeader(const unsigned char* header) {
  return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVEfmt ", 8) == 0 &&
         std::memcmp(header + 36, "data", 4) == 0 && readU16(header + 20) == 1;
}

double measureWave(const char* fileName, double low, double high, double* Progress, double* Confidence) {
  int64_t fileSize = 0;
  const int fd = openRegularFile(fileName, &fileSize);
  if (fd < 0) {
    setResult(Confidence, 0);
    return 0;
  }
  auto source = std::make_unique<WaveSource>();
  source->Stream = ::fdopen(fd, "rb");
  if (!source->Stream) {
    ::close(fd);
    setResult(Confidence, 0);
    return 0;
  }
  std::setvbuf(source->Stream, source->Buffer, _IOFBF, sizeof source->Buffer);

  unsigned char header[44];
  const bool complete = readBytes(source->Stream, header, sizeof header);
  const bool isPcmWave = complete && isPcmWaveHeader(header);
  if (!isPcmWave) {
    source.reset();
    return measureDecoded(fileName, low, high, Progress, Confidence);
  }
  const int32_t channels = readU16(header + 22);
  const int32_t rate = static_cast<int32_t>(readU32(header + 24));
  const int32_t bits = readU16(header + 34);
  const uint32_t dataSize = readU32(header + 40);

  // Whole bytes of 8 to 32 bits, at least one channel and a positive rate;
  // anything else cannot be read as PCM.
  if (channels < 1 || rate <= 0 || bits < 8 || bits > 32 || bits % 8 != 0) {
    setResult(Confidence, 0);
    return 0;
  }
  // The data is what the file holds after the header: a size of 0 or
  // 0xFFFFFFFF is a stream written before its length was known, and a size
  // past the end of the file is cut to it.
  const int64_t held = std::max<int64_t>(fileSize - 44, 0);
  const int64_t dataBytes = (dataSize == 0 || dataSize == 0xFFFFFFFFu) ? held : std::min<int64_t>(dataSize, held);
  const int32_t bytesPerSample = bits / 8;
  const int64_t frames = dataBytes / (int64_t{bytesPerSample} * channels);
  if (frames < (int64_t{1} << kMinLog2Frames)) {
    setResult(Confidence, 0);
    return 0;
  }
  const int log2Frames = std::min(log2Floor(frames), kMaxLog2Frames);
  source->Params = wholeFileParams(WaveReadBlock, source.get(), rate, channels, bytesPerSample, log2Frames, low, high);
  source->BytesLeft = frames * bytesPerSample * channels;
  return commonAnalysis(source->Params, source->framesDelivered, int64_t{1} << kMinLog2Frames, frames, Progress,
                        Confidence);
}

// A plain PCM WAVE file given to the decoder's export is read as PCM: the
// MP3 decoder takes its samples for frames of MPEG audio (silence decodes
// as thousands of empty frames a second, for seconds) and measures nothing.
bool isPlainPcmWave(const char* fileName) {
  if (!fileName) return false;
  int64_t fileSize = 0;
  const int fd = openRegularFile(fileName, &fileSize);
  if (fd < 0) return false;
  unsigned char header[44];
  const bool complete = ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
  ::close(fd);
  return complete && isPcmWaveHeader(header);
}

double measureAnyFile(const char* fileName, double low, double high, double* Progress, double* Confidence) {
  return isPlainPcmWave(fileName) ? measureWave(fileName, low, high, Progress, Confidence)
                                  : measureDecoded(fileName, low, high, Progress, Confidence);
}

// No exception may cross the C interface: a failure to allocate measures 0.
template <class F>
double guarded(double* Confidence, F&& body) {
  try {
    return body();
  } catch (...) {
    setResult(Confidence, 0);
    return 0;
  }
}

}  // namespace
}  // namespace pulsmet

using pulsmet::TBeatAnalyser;
using pulsmet::TFFT;

extern "C" {

PulsmetHandle FFTObjectCreate(int32_t Log2Size) {
  if (Log2Size < 0 || Log2Size > pulsmet::kMaxFftLog2Size) return nullptr;
  return new (std::nothrow) TFFT(Log2Size);
}

void FFTObjectFFT(PulsmetHandle Fft, int16_t* Samples) {
  if (Fft && Samples) static_cast<TFFT*>(Fft)->Transform(Samples);
}

void FFTObjectFree(PulsmetHandle Fft) { delete static_cast<TFFT*>(Fft); }

PulsmetHandle BeatAnalyserObjectCreate(TBeatAnalyserParams Params) {
  // Parameters whose buffers would pass the bound get no analyser rather
  // than an allocation that the system may kill the program for.
  if (TBeatAnalyser::memoryNeeded(Params) > TBeatAnalyser::kMemoryBound) return nullptr;
  try {
    return new TBeatAnalyser(Params);
  } catch (...) {
    return nullptr;
  }
}

void BeatAnalyserObjectFree(PulsmetHandle Analyser) { delete static_cast<TBeatAnalyser*>(Analyser); }

void BeatAnalyserObjectGetNextSample(PulsmetHandle Analyser) {
  if (Analyser) static_cast<TBeatAnalyser*>(Analyser)->GetNextSample();
}

double BeatAnalyserObjectCalcBpm(PulsmetHandle Analyser, double* Confidence) {
  if (!Analyser) {
    pulsmet::setResult(Confidence, 0);
    return 0;
  }
  return pulsmet::guarded(Confidence, [&] { return static_cast<TBeatAnalyser*>(Analyser)->CalcBpm(Confidence); });
}

double BeatGetBpmFromFile(const char* FileName, double LowBpm, double HighBpm, double* Progress,
                          double* Confidence) {
  return pulsmet::guarded(Confidence,
                          [&] { return pulsmet::measureWave(FileName, LowBpm, HighBpm, Progress, Confidence); });
}

double BeatGetBpmFromFileXAudio(const char* FileName, double LowBpm, double HighBpm, double* Progress,
                                double* Confidence) {
  return pulsmet::guarded(Confidence,
                          [&] { return pulsmet::measureAnyFile(FileName, LowBpm, HighBpm, Progress, Confidence); });
}

uint8_t IsXAudioAvailable(void) { return pulsmet::decoderAvailable() ? 1 : 0; }

}  // extern "C"
