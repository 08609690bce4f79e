// A deck whose sound runs short logs the gap and which side fell behind,
// so that a silence heard in a venue can be traced afterwards.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/audio/deckengine.h"

using namespace tvd::audio;

namespace {

// Holds the decoder at a frame until the test lets it go, as a decoder
// thread that gets no CPU.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

class StallingDecoder : public Decoder {
 public:
  StallingDecoder(std::shared_ptr<Gate> gate, int64_t stallAt) : gate_(std::move(gate)), stallAt_(stallAt) {}
  int sampleRate() const override { return 44100; }
  int64_t lengthFrames() const override { return 44100 * 60; }
  int bitRateKbps() const override { return 1411; }
  bool seek(int64_t frame) override {
    at_ = frame;
    return true;
  }
  int read(float* out, int frames) override {
    if (at_ >= stallAt_) {
      std::unique_lock l(gate_->m);
      gate_->cv.wait(l, [&] { return gate_->open; });
    }
    const int n = static_cast<int>(std::min<int64_t>(frames, lengthFrames() - at_));
    for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = 0.5f * float(std::sin(0.0627 * double(at_ + i)));
    at_ += n;
    return n;
  }

 private:
  std::shared_ptr<Gate> gate_;
  int64_t stallAt_;
  int64_t at_ = 0;
};

class GapSink : public DeckEventSink {
 public:
  void deckEvent(DeckEvent, uint32_t) override {}
  void deckGap(const SoundGap& g) override {
    std::lock_guard l(m);
    gaps.push_back(g);
  }
  std::vector<SoundGap> taken() {
    std::lock_guard l(m);
    return gaps;
  }
  std::mutex m;
  std::vector<SoundGap> gaps;
};

template <class F>
bool waitFor(F done) {
  // Only the outcome is checked; the guard is far beyond what it needs.
  QElapsedTimer guard;
  guard.start();
  while (!done() && guard.elapsed() < 20000) QThread::msleep(5);
  return done();
}

TEST(SoundGap, ADecoderThatFallsBehindIsReportedOnceWithTheGapsLength) {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Null;
  c.nullSpeed = 2.0;
  c.realtime = false;
  AudioEngine engine(c);
  GapSink sink;
  auto gate = std::make_shared<Gate>();
  {
    DeckEngine deck(engine, &sink);
    deck.setDecodeAheadFrames(DeckEngine::kMinDecodeAhead);
    deck.setSource(std::make_unique<StallingDecoder>(gate, 44100), 7, 1);
    deck.play();
    // The decoder stops at 1 s: once the deck has played what stood ready,
    // its ring runs short.
    // A busy machine may add short gaps of its own; the stall's is the long
    // one (435 ms of sound).
    const int64_t longGap = 150 * c.periodFrames;
    ASSERT_TRUE(waitFor([&] { return deck.stats().longestGapFrames >= longGap; }));
    auto longGaps = [&] {
      std::vector<SoundGap> out;
      for (const SoundGap& g : sink.taken())
        if (g.frames >= longGap) out.push_back(g);
      return out;
    };
    EXPECT_TRUE(longGaps().empty()) << "a gap is told once it has ended";
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !longGaps().empty(); }));
    const auto stats = deck.stats();
    deck.stop();
    const auto gaps = longGaps();
    ASSERT_EQ(gaps.size(), 1u) << "the whole gap in one report";
    EXPECT_EQ(gaps[0].fileSerial, 7u);
    EXPECT_EQ(gaps[0].decodedAheadFrames, 0) << "the decoder had nothing ready";
    EXPECT_EQ(gaps[0].sampleRate, 44100);
    EXPECT_EQ(gaps[0].fileRate, 44100);
    EXPECT_EQ(gaps[0].frames, stats.longestGapFrames);
  }
}

TEST(SoundGap, TheLogLineSaysWhichSideFellBehind) {
  struct Case {
    SoundGap gap;
    const char* expected;
  } cases[] = {
      {{.frames = 3704, .sampleRate = 44100, .decodedAheadFrames = 0, .readerIdleNs = 2'000'000, .fileSerial = 1},
       "sound: the deck playing \"/music/a.mp3\" fell silent for 84.0 ms: the decoder had nothing ready"},
      {{.frames = 3704, .sampleRate = 44100, .decodedAheadFrames = 79380, .readerIdleNs = 223'460'000, .fileSerial = 1},
       "sound: the deck playing \"/music/a.mp3\" fell silent for 84.0 ms: 1800 ms stood decoded, but the tempo "
       "stretch had not run for 223.5 ms"},
      // The decoded PCM counts in the file's frames, the silence in the output's.
      {{.frames = 4800,
        .sampleRate = 48000,
        .decodedAheadFrames = 44100,
        .fileRate = 22050,
        .readerIdleNs = 150'000'000,
        .fileSerial = 1},
       "sound: the deck playing \"/music/a.mp3\" fell silent for 100.0 ms: 2000 ms stood decoded, but the tempo "
       "stretch had not run for 150.0 ms"},
      // Told after the deck took another file.
      {{.frames = 441, .sampleRate = 44100, .fileSerial = 0}, "sound: a deck fell silent for 10.0 ms: the decoder had nothing ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(describeGap(c.gap, c.gap.fileSerial == 1 ? QStringLiteral("/music/a.mp3") : QString()).toStdString(),
              c.expected);
  }
}

}  // namespace
