/* Tempo measurement library "pulsmet": the C interface it exports.
 *
 * Handles are opaque pointers owned by the library; hand each back to the
 * export that frees it. No memory changes hands: the library allocates and
 * frees every buffer it uses.
 */
#ifndef PULSMET_H
#define PULSMET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PULSMET_BUILDING)
#define PULSMET_EXPORT __attribute__((visibility("default")))
#else
#define PULSMET_EXPORT
#endif

/* Fills Buffer with the next block of 2^Log2BlockSize interleaved frames. */
typedef void (*TBeatAnalyserCallback)(void* Buffer, void* UserData);

/* The analyser's parameter record: packed, fields in this order. Integers are
 * 32-bit, Doubles 64-bit IEEE; the two pointers have the platform's width. */
#pragma pack(push, 1)
typedef struct TBeatAnalyserParams {
  TBeatAnalyserCallback Callback;
  void* UserData;
  int32_t SampleRate;      /* frames per second of the source */
  int32_t Channels;        /* interleaved samples per frame */
  int32_t BytesPerSample;  /* 1 unsigned 8-bit, 2 signed 16-bit, 3 signed 24-bit, 4 signed 32-bit */
  int32_t Log2BlockSize;   /* a block holds 2^value frames */
  int32_t DecimationShift; /* one frame in 2^value enters the block transform */
  int32_t Log2BlockCount;  /* the analyser holds 2^value blocks */
  int32_t EnvelopeShift;   /* one envelope value in 2^value enters the tempo transform */
  uint8_t Active;          /* 0: BeatAnalyserObjectGetNextSample does nothing */
  double ConvergenceLimit; /* smoothing stops once the mean change falls below it */
  int32_t MaxRounds;       /* most smoothing rounds per band */
  double OutlierLimit;     /* largest deviation of a band's tempo from the mean that is kept */
  double LowBpm;           /* lowest tempo searched */
  double HighBpm;          /* highest tempo searched */
} TBeatAnalyserParams;
#pragma pack(pop)

typedef void* PulsmetHandle;

/* Fourier transform of 2^Log2Size points, in place on 16-bit values. */
PULSMET_EXPORT PulsmetHandle FFTObjectCreate(int32_t Log2Size);
PULSMET_EXPORT void FFTObjectFFT(PulsmetHandle Fft, int16_t* Samples);
PULSMET_EXPORT void FFTObjectFree(PulsmetHandle Fft);

/* Beat analyser: create, pull blocks, compute the tempo, free. */
PULSMET_EXPORT PulsmetHandle BeatAnalyserObjectCreate(TBeatAnalyserParams Params);
PULSMET_EXPORT void BeatAnalyserObjectFree(PulsmetHandle Analyser);
PULSMET_EXPORT void BeatAnalyserObjectGetNextSample(PulsmetHandle Analyser);
PULSMET_EXPORT double BeatAnalyserObjectCalcBpm(PulsmetHandle Analyser, double* Confidence);

/* Whole-file measurements; the result is the tempo in beats per minute, 0 when
 * nothing could be measured. Progress is written after every block,
 * Confidence once at the end. */
PULSMET_EXPORT double BeatGetBpmFromFile(const char* FileName, double LowBpm, double HighBpm,
                                         double* Progress, double* Confidence);
PULSMET_EXPORT double BeatGetBpmFromFileXAudio(const char* FileName, double LowBpm, double HighBpm,
                                               double* Progress, double* Confidence);

/* 1 when the MP3 decoder could be initialised. */
PULSMET_EXPORT uint8_t IsXAudioAvailable(void);

typedef double (*BeatGetBpmFromFileXAudioFn)(const char*, double, double, double*, double*);

#ifdef __cplusplus
}
#endif

#endif /* PULSMET_H */
