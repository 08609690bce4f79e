// How far a deck decodes ahead: the player's buffer setting (BufferCount
// buffers of BufferSize bytes of 16-bit stereo) sets it, and a seek still
// sounds at once, from what is decoded or from a new decode.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "fixtures.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/audio/deckengine.h"

using namespace tvd::audio;
using audiotest::fixtures;
using audiotest::kRate;

namespace {

// A pass of the reader may take up to a decode chunk after the decoder's
// last step: what stands ready lies within that of the setting.
constexpr int64_t kSlack = 4096;

std::shared_ptr<AudioEngine> virtualEngine() {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Virtual;
  return std::make_shared<AudioEngine>(c);
}

std::vector<float> run(AudioEngine& engine, int ms) {
  engine.setCapture(0, true);
  engine.advance(ms);
  auto lr = engine.takeCapture(0);
  engine.setCapture(0, false);
  return lr;
}

TEST(DecodeAhead, ThePlayerBuffersSetHowFarDecodingRunsAhead) {
  struct Case {
    int size, count;
    int64_t frames;  // expected decode-ahead
  } cases[] = {
      {8192, 40, 81920},                        // the default: 1.86 s
      {2048, 10, 5120},                         // the options' smallest: 116 ms
      {16384, 100, 409600},                     // the options' largest: 9.3 s
      {9216, 40, 92160},                        // a size between the spin box's steps
      {0, 40, DeckEngine::kMinDecodeAhead},     // a setting that did not read as a number
      {-8192, 40, DeckEngine::kMinDecodeAhead}, // nor a negative one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " x " << c.count);
    auto engine = virtualEngine();
    AudioPlayer player(engine);
    ASSERT_TRUE(player.setFileName(fixtures().loopMp3));  // 12 s: longer than the largest setting
    player.setBufferSize(c.size);
    player.setBufferCount(c.count);
    player.setTempoChange(9.6f);  // through the stretch, as a deck at +8 %
    player.setBpm(120.0);
    player.Play();
    engine->advance(1000);
    const DeckStats s = player.stats();
    EXPECT_EQ(s.decodeAheadTarget, c.frames);
    EXPECT_LE(s.decodedAheadFrames, c.frames);
    EXPECT_GE(s.decodedAheadFrames, c.frames - kSlack);
    // The sound itself is not held back by it.
    EXPECT_NEAR(player.Position(), 1080, 5);
  }
}

TEST(DecodeAhead, AChangedSettingTakesEffectWhilePlaying) {
  auto engine = virtualEngine();
  AudioPlayer player(engine);
  ASSERT_TRUE(player.setFileName(fixtures().loopMp3));
  player.setBufferSize(2048);
  player.setBufferCount(10);
  player.Play();
  engine->advance(500);
  EXPECT_LE(player.stats().decodedAheadFrames, 5120);

  player.setBufferSize(8192);
  player.setBufferCount(40);
  engine->advance(500);
  EXPECT_GE(player.stats().decodedAheadFrames, 81920 - kSlack);

  // Smaller again: the decoder waits until the stretch has used the surplus.
  player.setBufferCount(10);
  engine->advance(2000);
  EXPECT_LE(player.stats().decodedAheadFrames, 20480);
  EXPECT_GE(player.stats().decodedAheadFrames, 20480 - kSlack);
}

TEST(DecodeAhead, StopsAtTheEndOfTheFile) {
  auto engine = virtualEngine();
  AudioPlayer player(engine);
  ASSERT_TRUE(player.setFileName(fixtures().stairs));  // 4 s, less than 9.3 s
  player.setBufferSize(16384);
  player.setBufferCount(100);
  player.Play();
  engine->advance(1000);
  // All the rest of the title is decoded; the stretch stands up to 372 ms
  // beyond the sound heard.
  const int64_t rest = int64_t(3000) * kRate / 1000;
  EXPECT_LE(player.stats().decodedAheadFrames, rest);
  EXPECT_GE(player.stats().decodedAheadFrames, rest - DeckEngine::kReadyFrames - DeckEngine::kChunkFrames);
  engine->advance(3100);
  EXPECT_EQ(player.Position(), 4000);
  EXPECT_EQ(player.stats().decodedAheadFrames, 0);
}

// A seek into what is decoded takes it up; one outside decodes anew. Both
// sound the new place in the very first period.
TEST(DecodeAhead, SeeksSoundAtOnceInsideAndOutsideWhatIsDecoded) {
  auto engine = virtualEngine();
  AudioPlayer player(engine);
  ASSERT_TRUE(player.setFileName(fixtures().stairs));
  player.setBufferSize(8192);
  player.setBufferCount(40);  // 1.86 s
  player.Play();
  engine->advance(500);
  const int64_t before = player.stats().decodedAheadFrames;
  ASSERT_GE(before, 81920 - kSlack);

  // Forward by 1 s: still decoded. What stays ahead is what was ahead less
  // the second skipped, not a new decode's first frames.
  player.setPosition(1500);
  auto lr = run(*engine, 50);
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 15);
  EXPECT_EQ(player.Position(), 1550);
  EXPECT_GT(player.stats().decodedAheadFrames, before - kRate - kSlack);

  // Back to 200 ms: long since passed, so decoded anew, heard at once too.
  player.setPosition(200);
  lr = run(*engine, 50);
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 2);
  EXPECT_EQ(audiotest::stairStepOf(lr[lr.size() - 2]), 2);
  EXPECT_EQ(player.Position(), 250);
  // ... and the decoder works its way ahead again.
  engine->advance(500);
  EXPECT_GE(player.stats().decodedAheadFrames, 81920 - kSlack);

  // A tempo change right after a seek restarts the stretch from the output's
  // place, which the decoder has kept.
  player.setBpm(120.0);
  player.setTempoChange(12.0f);  // 1.1 x
  lr = run(*engine, 100);
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 7);
  EXPECT_NEAR(player.Position(), 860, 5);
}

// The engine's own threads: the decoder thread works ahead by the setting
// too. Only the outcome is checked; the guard is ten times what it needs.
TEST(DecodeAhead, TheDecoderThreadWorksAheadByTheSetting) {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Null;
  auto engine = std::make_shared<AudioEngine>(c);
  AudioPlayer player(engine);
  // Set before the file: the decoder thread starts at once, and between the
  // two calls the default count would let it run ahead by 4096 x 40.
  player.setBufferSize(4096);
  player.setBufferCount(20);  // 20480 frames
  ASSERT_TRUE(player.setFileName(fixtures().loopMp3));
  player.Play();
  QElapsedTimer guard;
  guard.start();
  while (player.stats().decodedAheadFrames < 20480 - kSlack && guard.elapsed() < 10000) QThread::msleep(5);
  EXPECT_GE(player.stats().decodedAheadFrames, 20480 - kSlack);
  EXPECT_LE(player.stats().decodedAheadFrames, 20480);
  player.Stop();
}

}  // namespace
