// A deck whose sound runs short logs the gap and which side fell behind,
// so that a silence heard in a venue can be traced afterwards.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "fixtures.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/audio/deckengine.h"
#include "platform/audio/output.h"

using namespace tvd::audio;
using audiotest::SoundLines;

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

// Runs of silent frames (both channels 0) in a capture, in frames.
std::vector<int64_t> silentRuns(const std::vector<float>& lr) {
  std::vector<int64_t> runs;
  int64_t run = 0;
  for (size_t i = 0; i + 1 < lr.size(); i += 2) {
    if (lr[i] == 0.0f && lr[i + 1] == 0.0f) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  if (run > 0) runs.push_back(run);
  return runs;
}

// A deck plays a steady level on the virtual clock; the thread that feeds
// the card then stalls. The card plays out its buffer (9 x 128 frames,
// 26.1 ms) and stands dry for the rest of the stall: one line, with the
// time it began and its length, and the same count in the output's figures.
TEST(CardGap, AStalledFeederIsLoggedOnceWithTheCardsSilence) {
  struct Case {
    int stallMs;
    int64_t silentFrames;  // what the card did not play
    const char* length;    // as the line gives it
  } cases[] = {
      {200, 8820 - 1152, "173.9"},
      {100, 4410 - 1152, "73.9"},
      {27, 1190 - 1152, "0.9"},
      {26, 0, nullptr},  // the card's buffer rides it out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stallMs);
    AudioEngineConfig cfg;
    cfg.backend = AudioEngineConfig::Backend::Virtual;
    auto engine = std::make_shared<AudioEngine>(cfg);
    AudioPlayer deck(engine);
    ASSERT_TRUE(deck.setFileName(audiotest::fixtures().dc));
    SoundLines log;
    deck.Play();
    engine->advance(500);
    const int64_t before = deck.Position();
    engine->setCapture(0, true);
    engine->stallFeeder(0, c.stallMs);
    engine->advance(c.stallMs + 300);
    const auto lr = engine->takeCapture(0);
    const QStringList lines = log.taken();
    const OutputStats stats = engine->output(0)->stats();
    if (!c.length) {
      EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
      EXPECT_TRUE(silentRuns(lr).empty());
      EXPECT_EQ(stats.underruns, 0u);
      continue;
    }
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    const QRegularExpression line(QStringLiteral(
        "^sound: the card \"Null output 1\" fell silent for %1 ms at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}, "
        "every deck on it: the sound output thread came too late and the card ran dry \\(an underrun\\)$")
                                      .arg(QString::fromLatin1(c.length).replace('.', QStringLiteral("\\."))));
    EXPECT_TRUE(line.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // What the card played: the level, the silence the line tells, the level.
    EXPECT_EQ(silentRuns(lr), std::vector<int64_t>{c.silentFrames});
    EXPECT_EQ(stats.underruns, 1u) << "the figure counts what the log tells";
    EXPECT_NEAR(double(stats.longestGapNs), double(c.silentFrames) * 1e9 / 44100, 1000.0);
    // The deck moved on only while the card had its sound: it lost no place.
    const double silentMs = double(c.silentFrames) * 1000 / 44100;
    EXPECT_NEAR(double(deck.Position()), double(before + c.stallMs + 300) - silentMs, 1.0);
  }
}

TEST(CardGap, TheLineSaysWhyTheCardFellSilent) {
  const QDateTime at(QDate(2026, 12, 18), QTime(21, 14, 3, 512));
  struct Case {
    CardGap gap;
    const char* expected;
  } cases[] = {
      {{.lengthNs = 62'440'000, .cause = CardGap::Cause::Underrun, .error = -EPIPE},
       "sound: the card \"default\" fell silent for 62.4 ms at 2026-12-18 21:14:03.512, every deck on it: the sound "
       "output thread came too late and the card ran dry (an underrun)"},
      {{.lengthNs = 1'500'000'000, .cause = CardGap::Cause::Suspended, .error = -ESTRPIPE},
       "sound: the card \"default\" fell silent for 1500.0 ms at 2026-12-18 21:14:03.512, every deck on it: the system "
       "suspended the card"},
      {{.lengthNs = 5'000'000, .cause = CardGap::Cause::Failed, .error = -EIO},
       "sound: the card \"default\" fell silent for 5.0 ms at 2026-12-18 21:14:03.512, every deck on it: the card "
       "failed (Input/output error) and was started again"},
      {{.lengthNs = 6'000'000'000, .cause = CardGap::Cause::WentAway, .error = -ENODEV},
       "sound: the card \"default\" fell silent for 6000.0 ms at 2026-12-18 21:14:03.512, every deck on it: the card "
       "went away until it opened again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(describeCardGap(c.gap, QStringLiteral("default"), at).toStdString(), c.expected);
  }
}

// The output thread finds an error only when it next writes: the card ran
// dry when what it held ran out, or at once when it failed while it still
// held sound.
TEST(CardGap, TheGapRunsFromWhenTheCardRanDryToTheNextWrite) {
  const int64_t ms = 1000000;
  struct Case {
    const char* what;
    int64_t heldMs;   // what the card held after the last write at 0
    int64_t foundMs;  // when the thread found the error
    int64_t wroteMs;  // when its next write went in
    int64_t beganMs, lengthMs;
  } cases[] = {
      {"found late", 26, 100, 101, 26, 75},
      {"failed while it still held sound", 26, 10, 12, 10, 2},
      {"found and mended at once", 26, 26, 26, 26, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardGapMeter m;
    m.wrote(0, c.heldMs * 44100 / 1000, 44100);
    EXPECT_FALSE(m.dry());
    m.ranDry(c.foundMs * ms, CardGap::Cause::Underrun, -EPIPE);
    m.ranDry(c.foundMs * ms + 5 * ms, CardGap::Cause::Failed, -EIO);  // the first finding counts
    EXPECT_TRUE(m.dry());
    const CardGap g = m.resumed(c.wroteMs * ms);
    EXPECT_EQ((g.beganNs + ms / 2) / ms, c.beganMs);
    EXPECT_EQ((g.lengthNs + ms / 2) / ms, c.lengthMs);
    EXPECT_EQ(g.cause, CardGap::Cause::Underrun);
    EXPECT_FALSE(m.dry());
  }
}

// A device that tells no underrun (a pipe, a file) is found dry by the
// clock alone: nothing written for longer than its whole buffer lasts.
TEST(CardGap, ADeviceThatTellsNoUnderrunIsFoundDryByTheClock) {
  const int64_t ms = 1000000;
  CardGapMeter m;
  EXPECT_FALSE(m.overdue(500 * ms, 26 * ms)) << "nothing written yet: the card rests";
  m.wrote(100 * ms, 1152, 44100);
  EXPECT_FALSE(m.overdue(126 * ms, 26 * ms));
  ASSERT_TRUE(m.overdue(127 * ms, 26 * ms));
  m.ranDry(250 * ms, CardGap::Cause::Underrun, 0);
  EXPECT_FALSE(m.overdue(260 * ms, 26 * ms)) << "one gap, found once";
  const CardGap g = m.resumed(251 * ms);
  EXPECT_EQ((g.beganNs + ms / 2) / ms, 126);
  EXPECT_EQ((g.lengthNs + ms / 2) / ms, 125);
  m.restart();
  EXPECT_FALSE(m.overdue(900 * ms, 26 * ms)) << "a flushed or resting card holds nothing of ours";
}

}  // namespace
