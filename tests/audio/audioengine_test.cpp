// The deck player on the virtual clock: every position, level and event is
// checked against what the null output really mixed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <memory>

#include "fixtures.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "support/testenv.h"

using namespace tvd::audio;
using audiotest::fixtures;
using audiotest::kRate;

namespace {

// Time in this engine moves by advance(), so the tests can state exact positions instead of
// waiting for them.
std::shared_ptr<AudioEngine> virtualEngine(int devices = 1) {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Virtual;
  c.nullDevices = devices;
  return std::make_shared<AudioEngine>(c);
}

// The events a player raised, in order.
struct EventLog {
  QStringList events;
  // The connections capture this, so a log has to stay at its address while the player can still
  // raise events; the fixture therefore holds it by pointer.
  explicit EventLog(AudioPlayer& p) {
    QObject::connect(&p, &AudioPlayer::OnPlay, [this] { events << "Play"; });
    QObject::connect(&p, &AudioPlayer::OnPause, [this] { events << "Pause"; });
    QObject::connect(&p, &AudioPlayer::OnResume, [this] { events << "Resume"; });
    QObject::connect(&p, &AudioPlayer::OnStop, [this] { events << "Stop"; });
  }
};

// The left sample at a time (ms) of a capture that began at 0.
float leftAt(const std::vector<float>& lr, double ms) {
  // Samples are interleaved with the left one first, so the left sample of frame n is at 2n. A
  // time past the end gives NAN, which fails a comparison instead of passing for silence.
  const size_t frame = static_cast<size_t>(ms * kRate / 1000.0);
  return frame * 2 < lr.size() ? lr[frame * 2] : NAN;
}

double meanLeft(const std::vector<float>& lr, double fromMs, double toMs) {
  const size_t a = static_cast<size_t>(fromMs * kRate / 1000.0);
  // The end is cut to what was captured. A range with no frames gives NAN, so a missing capture
  // cannot pass as a level of 0.
  const size_t b = std::min(lr.size() / 2, static_cast<size_t>(toMs * kRate / 1000.0));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += lr[2 * i];
  return b > a ? sum / double(b - a) : NAN;
}

// Gives each test a fresh engine, one deck on it and a log of the deck's events, built in that
// order because each needs the one before. Tests move the clock with engine->advance() where the
// sound does not matter and with run() where they want to look at it.
class AudioEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = virtualEngine();
    player = std::make_unique<AudioPlayer>(engine);
    log = std::make_unique<EventLog>(*player);
  }
  // A failed ASSERT_TRUE leaves just this helper, with the player's own error text in the message;
  // the calling test runs on.
  void open(const QString& path) { ASSERT_TRUE(player->setFileName(path)) << player->LastErrorText().toStdString(); }
  std::vector<float> run(int ms) {
    // Capture is on for this stretch alone, so lr[0] is the first frame mixed after the call and
    // times in the result count from there, not from the start of the title.
    engine->setCapture(0, true);
    engine->advance(ms);
    auto lr = engine->takeCapture(0);
    engine->setCapture(0, false);
    return lr;
  }

  std::shared_ptr<AudioEngine> engine;
  std::unique_ptr<AudioPlayer> player;
  std::unique_ptr<EventLog> log;
};

// ------------------------------------------------------------------ opening

TEST_F(AudioEngineTest, OpenGivesExactLengthAndBitRate) {
  struct Case {
    QString path;
    int length;
    int bitRate;
  } cases[] = {
      {fixtures().toneMp3, 5000, 128},
      {fixtures().stairs, 4000, 1411},
      {fixtures().shortDc, 300, 1411},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    open(c.path);
    EXPECT_EQ(player->FileName(), c.path);
    EXPECT_NEAR(player->Length(), c.length, 1);
    // 1411 is the rate of 16-bit stereo at 44100 Hz: 44100 x 2 x 16 = 1411200 bits a second, cut
    // to whole thousands.
    EXPECT_EQ(player->BitRate(), c.bitRate);
    EXPECT_EQ(player->Position(), 0);
  }
}

TEST_F(AudioEngineTest, UnplayableAndNonRegularFilesAreRefusedCleanly) {
  const QString dir = tvdtest::scratchDir("audio-bad");
  const QString fifo = dir + "/pipe.mp3";
  // No one writes to this pipe, so an ordinary blocking open for reading would wait without end.
  // The case therefore also shows that the refusal comes without such a wait.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QFile(dir + "/empty.mp3").open(QIODevice::WriteOnly);
  {
    QFile t(dir + "/text.mp3");
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(QByteArray("This is a shopping list, not a song.\n").repeated(200));
  }
  {
    QFile g(dir + "/noise.mp3");
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    QByteArray b(64 * 1024, 0);
    // The fixed seed gives the same noise on each run, so a failure can be repeated. The top byte
    // is taken because the low bits of such a generator repeat after a short period.
    uint32_t x = 12345;
    for (char& c : b) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    g.write(b);
  }
  {
    QFile w(dir + "/broken.wav");
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    // The length is given because the text holds null bytes, at which QByteArray would otherwise
    // end it. What is written starts like a WAVE file but has neither a format nor a data chunk.
    w.write(QByteArray("RIFF\x10\0\0\0WAVEjunkjunk", 20));
  }
  QDir(dir).mkdir("folder.mp3");

  struct Case {
    QString path;
    OpenError error;
  } cases[] = {
      {dir + "/missing.mp3", OpenError::NotFound},
      {dir + "/folder.mp3", OpenError::NotRegular},
      {fifo, OpenError::NotRegular},
      {"/dev/null", OpenError::NotRegular},
      {dir + "/empty.mp3", OpenError::Corrupt},
      {dir + "/text.mp3", OpenError::Corrupt},
      {dir + "/noise.mp3", OpenError::Corrupt},
      {dir + "/broken.wav", OpenError::Corrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    open(fixtures().stairs);  // a failed open also lets go of the title before
    EXPECT_FALSE(player->setFileName(c.path));
    EXPECT_EQ(player->LastError(), c.error);
    EXPECT_FALSE(player->LastErrorText().isEmpty());
    EXPECT_EQ(player->FileName(), QString());
    EXPECT_EQ(player->Length(), 0);
    // Play with no title open must do nothing: the position stays at 0, the output stays silent,
    // and the log checked after the loop has no event from any of the cases.
    player->Play();
    const auto lr = run(200);
    EXPECT_EQ(player->Position(), 0);
    EXPECT_TRUE(std::all_of(lr.begin(), lr.end(), [](float v) { return v == 0.0f; }));
  }
  EXPECT_TRUE(log->events.isEmpty());
  // The same player must still open a good title after all the refusals.
  open(fixtures().stairs);
  EXPECT_EQ(player->Length(), 4000);
}

// ----------------------------------------------------------------- transport

TEST_F(AudioEngineTest, PositionFollowsPlayPauseAndResume) {
  open(fixtures().stairs);
  player->Play();
  engine->advance(1000);
  EXPECT_EQ(player->Position(), 1000);
  EXPECT_EQ(log->events, QStringList({"Play"}));

  player->Pause();
  engine->advance(500);
  // Half a second passes on the clock while the deck is paused, and none of it may count.
  EXPECT_EQ(player->Position(), 1000);
  EXPECT_EQ(log->events, QStringList({"Play", "Pause"}));

  player->Resume();
  const auto lr = run(250);
  EXPECT_EQ(player->Position(), 1250);
  EXPECT_EQ(log->events, QStringList({"Play", "Pause", "Resume"}));
  // Resume goes on from the very frame where the pause held.
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 10);
  // A step of the stairs lasts 100 ms, so a step number is the position divided by 100: 1000 + 240
  // = 1240 ms lies in step 12.
  EXPECT_EQ(audiotest::stairStepOf(leftAt(lr, 240)), 12);
}

TEST_F(AudioEngineTest, OnPlayArrivesBeforeTheFirstMonitorTick) {
  open(fixtures().stairs);
  // Starting at -1 makes an event that never comes fail the first check below. The upper bound is
  // strict because the deck monitor ticks every 100 ms.
  int64_t at = -1;
  QObject::connect(player.get(), &AudioPlayer::OnPlay, [&] { at = engine->virtualTimeMs(); });
  player->Play();
  engine->advance(100);
  EXPECT_GE(at, 0);
  EXPECT_LT(at, 100);
  EXPECT_EQ(log->events, QStringList({"Play"}));
}

TEST_F(AudioEngineTest, EventsKeepTheirOrderWhenCommandsComeTogether) {
  open(fixtures().stairs);
  player->Play();
  player->Pause();
  player->Resume();
  player->Stop();
  // The clock stands still during the four calls, so their events come out together here. Each
  // must be there in call order, not merged into the final state.
  engine->advance(100);
  EXPECT_EQ(log->events, QStringList({"Play", "Pause", "Resume", "Stop"}));
}

TEST_F(AudioEngineTest, StopRaisesOnStopOnlyWhenSomethingStops) {
  open(fixtures().stairs);
  // The deck has not played yet, so there is nothing to stop and no event is due.
  player->Stop();
  engine->advance(50);
  EXPECT_TRUE(log->events.isEmpty());
  player->Play();
  engine->advance(300);
  player->Stop();
  engine->advance(50);
  EXPECT_EQ(log->events, QStringList({"Play", "Stop"}));
  // Stop leaves the position where it was and does not rewind.
  EXPECT_EQ(player->Position(), 300);
  // Play after Stop starts where the player stands.
  player->Play();
  const auto lr = run(100);
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 3);
}

TEST_F(AudioEngineTest, ClosingOrReplacingAPlayingFileRaisesNoEvent) {
  open(fixtures().stairs);
  player->Play();
  engine->advance(200);
  player->Pause();
  ASSERT_TRUE(player->setFileName(""));  // the pause event is still on its way
  engine->advance(200);
  // The pause was requested but its event not yet delivered when the title closed, so it must be
  // dropped with the title.
  EXPECT_EQ(log->events, QStringList({"Play"}));
  EXPECT_EQ(player->Position(), 0);
  EXPECT_EQ(player->Length(), 0);

  open(fixtures().stairs);
  player->Play();
  engine->advance(200);
  open(fixtures().dc);
  const auto lr = run(200);
  // The second Play belongs to the second start of the stairs. Replacing the title adds no Stop,
  // and the new title waits at 0 in silence until it is played.
  EXPECT_EQ(log->events, QStringList({"Play", "Play"}));
  EXPECT_EQ(player->Position(), 0);
  EXPECT_TRUE(std::all_of(lr.begin(), lr.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(AudioEngineTest, EndOfFileStopsAndPlayStartsAgain) {
  open(fixtures().stairs);
  // This leaves 500 ms of the 4000 ms title: after 400 ms it still plays, and after 600 ms it must
  // have ended.
  player->setPosition(3500);
  player->Play();
  engine->advance(400);
  EXPECT_EQ(log->events, QStringList({"Play"}));
  engine->advance(200);
  EXPECT_EQ(log->events, QStringList({"Play", "Stop"}));
  EXPECT_EQ(player->Position(), player->Length());
  // More time after the end must not raise Stop a second time.
  engine->advance(500);
  EXPECT_EQ(log->events.size(), 2);

  // Play at the end of the title starts it over from step 0, whereas Play after Stop goes on from
  // the place where it stopped.
  player->Play();
  const auto lr = run(100);
  EXPECT_EQ(log->events, QStringList({"Play", "Stop", "Play"}));
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 0);
  EXPECT_EQ(player->Position(), 100);
}

// -------------------------------------------------------------------- seeking

TEST_F(AudioEngineTest, SeekWhilePlayingMovesTheSoundAtOnce) {
  open(fixtures().stairs);
  player->Play();
  engine->advance(300);
  player->setPosition(2000);
  // The new position is read before the clock moves, so it must not wait for the next mixing run.
  EXPECT_EQ(player->Position(), 2000);
  const auto lr = run(100);
  // The very first captured frame is already from step 20; sound prepared from around 300 ms must
  // not be played out first.
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 20);
  EXPECT_EQ(audiotest::stairStepOf(leftAt(lr, 95)), 20);
  EXPECT_EQ(player->Position(), 2100);
  EXPECT_EQ(log->events, QStringList({"Play"}));
}

TEST_F(AudioEngineTest, SeekWhilePausedOrStoppedIsWhereTheSoundGoesOn) {
  open(fixtures().stairs);
  player->Play();
  engine->advance(500);
  player->Pause();
  engine->advance(50);
  player->setPosition(3000);
  EXPECT_EQ(player->Position(), 3000);
  engine->advance(50);
  // Time passing in the pause must not move the new mark or bring back the old position.
  EXPECT_EQ(player->Position(), 3000);
  player->Resume();
  auto lr = run(100);
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 30);
  EXPECT_EQ(player->Position(), 3100);

  player->Stop();
  engine->advance(20);
  player->setPosition(1200);
  engine->advance(20);
  // A stopped deck takes a new position just as a paused one does, and Play then starts from it.
  EXPECT_EQ(player->Position(), 1200);
  player->Play();
  lr = run(100);
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 12);
}

TEST_F(AudioEngineTest, SeekBeforePlayAndOutsideTheTitle) {
  open(fixtures().stairs);
  player->setPosition(2500);  // before the deck ever played
  EXPECT_EQ(player->Position(), 2500);
  player->Play();
  auto lr = run(50);
  EXPECT_EQ(audiotest::stairStepOf(lr[0]), 25);
  player->setPosition(-40);
  // Positions outside the title are held to its ends: -40 becomes 0 and 99999 becomes the length,
  // 4000.
  EXPECT_EQ(player->Position(), 0);
  player->setPosition(99999);
  EXPECT_EQ(player->Position(), 4000);
}

// Hold: the deck monitor puts the position back every 100 ms, and every slice
// must start at the mark.
TEST_F(AudioEngineTest, HoldIsAudibleSliceBySlice) {
  open(fixtures().stairs);
  player->Play();
  engine->advance(200);
  for (int tick = 0; tick < 5; ++tick) {
    SCOPED_TRACE(tick);
    player->setPosition(1500);
    const auto lr = run(100);
    // 100 ms are a tenth of kRate frames with two samples each; a shorter slice would mean that
    // sound was lost after the seek.
    ASSERT_EQ(lr.size(), size_t(kRate / 10) * 2);
    EXPECT_EQ(audiotest::stairStepOf(lr[0]), 15);
    EXPECT_EQ(audiotest::stairStepOf(leftAt(lr, 99)), 15);
    // Each slice runs from 1500 to 1600, and the next round's seek pulls it back; a drift from
    // round to round would show here.
    EXPECT_EQ(player->Position(), 1600);
  }
}

// ----------------------------------------------------------- level and fading

TEST_F(AudioEngineTest, VolumeScalesTheOutputLinearly) {
  open(fixtures().dc);
  player->Play();
  for (int volume : {32768, 16384, 8192, 0, 32768}) {
    SCOPED_TRACE(volume);
    player->setVolume(volume);
    const auto lr = run(200);
    // The title holds a steady 0.5, so a volume of 8192, a quarter of 32768, gives 0.125. The
    // first 20 ms are left out, which keeps the change from the previous volume out of the mean.
    EXPECT_NEAR(meanLeft(lr, 20, 200), 0.5 * volume / 32768.0, 1e-4);
    EXPECT_NEAR(player->LevelLeft(), 50.0, 0.1);  // the meters read before the volume
  }
  // Volumes outside 0 to 32768 are held to the nearest end.
  player->setVolume(40000);
  EXPECT_EQ(player->Volume(), 32768);
  player->setVolume(-5);
  EXPECT_EQ(player->Volume(), 0);
}

TEST_F(AudioEngineTest, FadeOutFallsLinearlyToSilence) {
  open(fixtures().dc);
  player->setFadeOutStart(1000);
  player->setFadeOutLength(1000);
  player->Play();
  const auto lr = run(2500);
  struct Point {
    double ms, gain;
  } curve[] = {{500, 1.0}, {990, 1.0}, {1250, 0.75}, {1500, 0.5}, {1900, 0.1}, {2050, 0.0}, {2400, 0.0}};
  // Dividing by the title's steady 0.5 leaves the gain alone. It falls from 1 at 1000 ms to 0 at
  // 2000 ms, so at 1250 ms it is 1 - 250/1000 = 0.75.
  for (const auto& p : curve) EXPECT_NEAR(leftAt(lr, p.ms) / 0.5, p.gain, 0.002) << p.ms << " ms";
  EXPECT_NEAR(player->LevelLeft(), 50.0, 0.1);  // the meters read before the fade
  EXPECT_EQ(log->events, QStringList({"Play"}));  // the fade does not stop the player
}

TEST_F(AudioEngineTest, FadeOutWithoutLengthCutsAtItsStart) {
  open(fixtures().dc);
  player->setFadeOutStart(500);
  player->Play();
  const auto lr = run(700);
  EXPECT_NEAR(leftAt(lr, 490), 0.5, 1e-4);
  // With a fade length of 0 there is no slope: full level just before 500 ms and exact silence
  // just after it.
  EXPECT_EQ(leftAt(lr, 510), 0.0f);
}

TEST_F(AudioEngineTest, OpeningAFileClearsThePreviousFade) {
  open(fixtures().dc);
  player->setFadeOutStart(0);
  player->setFadeOutLength(100);
  open(fixtures().dc);
  EXPECT_EQ(player->FadeOutStart(), 0);
  EXPECT_EQ(player->FadeOutLength(), 0);
  player->Play();
  const auto lr = run(500);
  // Start and length both at 0 mean no fade at all, not a cut at 0 ms. The mean therefore runs
  // from the first frame and must show the full level.
  EXPECT_NEAR(meanLeft(lr, 0, 500), 0.5, 1e-4);
}

TEST_F(AudioEngineTest, MetersShowTheRmsOfTheLast100Ms) {
  struct Case {
    QString path;
    double left, right;
  } cases[] = {
      {fixtures().silence, 0.0, 0.0},
      {fixtures().tone, 50.0 / std::sqrt(2.0), 25.0 / std::sqrt(2.0)},
      {fixtures().square, 100.0, 100.0},
      {fixtures().stairs, 100.0 * audiotest::stairLevel(2), 100.0 * audiotest::stairLevel(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    open(c.path);
    // An eighth of full volume; the expected readings do not contain it, so a meter that read
    // after the volume would fail.
    player->setVolume(4096);
    player->Play();
    engine->advance(300);
    EXPECT_NEAR(player->LevelLeft(), c.left, 0.1);
    EXPECT_NEAR(player->LevelRight(), c.right, 0.1);
    player->Pause();
    // Slightly more than the 100 ms the meters look back, so no sound from before the pause is
    // left in their window.
    engine->advance(110);
    EXPECT_EQ(player->LevelLeft(), 0.0);
    EXPECT_EQ(player->LevelRight(), 0.0);
  }
}

// ---------------------------------------------------------------------- tempo

TEST_F(AudioEngineTest, TempoChangePlaysTheLoopAtTheShownTempo) {
  struct Case {
    double bpm;
    float change;
    double heardBpm;
  } cases[] = {
      {120.0, 4.0f, 124.0},   // the deck shows 124.00
      {120.0, -8.0f, 112.0},
      {120.0, 0.0f, 120.0},
      {0.0, 4.0f, 124.8},     // no tempo known: the change counts in percent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heardBpm);
    open(fixtures().loopMp3);
    player->setBpm(c.bpm);
    player->setTempoChange(c.change);
    player->Play();
    const auto lr = run(8000);
    const auto onsets = audiotest::onsetsMs(lr, kRate);
    // The slowest case, 112 BPM, fits 8 x 112 / 60, or about 14.9 beats, into the 8 seconds, so 14
    // onsets are there in each case.
    ASSERT_GE(onsets.size(), 14u);
    EXPECT_NEAR(60000.0 / audiotest::meanIntervalMs(onsets), c.heardBpm, 0.3);
    // The position is in the title's own time.
    EXPECT_NEAR(player->Position(), 8000.0 * c.heardBpm / 120.0, 40);
  }
}

TEST_F(AudioEngineTest, TempoChangeWhilePlayingIsHeardAtOnce) {
  open(fixtures().loopMp3);
  player->setBpm(120);
  player->Play();
  engine->advance(2000);
  player->setTempoChange(12.0f);  // 132 BPM
  const auto lr = run(5000);
  auto onsets = audiotest::onsetsMs(lr, kRate);
  // Beats after the first 300 ms already come at the new tempo.
  onsets.erase(onsets.begin(), std::find_if(onsets.begin(), onsets.end(), [](double t) { return t > 300; }));
  // The remaining 4.7 seconds hold about 10 beats at 132 BPM; fewer than 8 would mean that beats
  // were lost or not recognised.
  ASSERT_GE(onsets.size(), 8u);
  EXPECT_NEAR(60000.0 / audiotest::meanIntervalMs(onsets), 132.0, 0.5);
}

// The frames already stretched at the old tempo are not played out first:
// the change takes over at the next period, faded in so that it makes no click.
TEST_F(AudioEngineTest, TempoChangeTakesOverAtTheNextPeriodWithoutAClick) {
  open(fixtures().toneMp3);
  player->Play();
  engine->advance(1000);
  const int before = player->Position();
  player->setTempoChange(10.0f);  // no tempo known: 10 % faster
  auto lr = run(60);
  // 60 ms at 10 % more speed cover 66 ms of the title. At the old tempo they would cover 60, which
  // is outside the tolerance.
  EXPECT_NEAR(player->Position() - before, 66, 3);
  // Slider drags send many changes in a row; each one takes over at once.
  for (int i = 0; i < 20; ++i) {
    player->setTempoChange(i % 2 ? -6.0f : 6.0f);
    // The pieces are appended without a gap, so the seams between them are searched for clicks
    // along with the rest.
    const auto part = run(12);
    lr.insert(lr.end(), part.begin(), part.end());
  }
  const int mid = player->Position();
  player->setTempoChange(-20.0f);
  const auto tail = run(200);
  lr.insert(lr.end(), tail.begin(), tail.end());
  // At 20 % less speed, 200 ms cover 160 ms of the title.
  EXPECT_NEAR(player->Position() - mid, 160, 6);
  // A 1 kHz tone at 0.5 moves at most 0.071 from one frame to the next; a
  // seam between two stretches would jump much further.
  float worst = 0;
  // The step of 2 compares each left sample with the left sample of the frame before it and keeps
  // the largest jump.
  for (size_t i = 2; i < lr.size(); i += 2) worst = std::max(worst, std::fabs(lr[i] - lr[i - 2]));
  EXPECT_LT(worst, 0.12f);
}

TEST_F(AudioEngineTest, TempoChangeWhilePausedOrAtTheEndKeepsPlaceAndEnd) {
  open(fixtures().toneMp3);  // 5000 ms
  player->Play();
  engine->advance(1000);
  player->Pause();
  engine->advance(100);
  const int paused = player->Position();
  player->setTempoChange(-10.0f);
  engine->advance(500);
  // A tempo change in the pause must not move the position, even though frames already stretched
  // at the old tempo are given up.
  EXPECT_EQ(player->Position(), paused);
  player->Resume();
  engine->advance(100);
  // The change made in the pause holds from the resume on: 100 ms at 90 % speed cover 90 ms.
  EXPECT_NEAR(player->Position() - paused, 90, 3);

  // A change in the title's last frames, already decoded to its end: the
  // rest plays at the new tempo and the title still ends.
  player->setPosition(4900);
  engine->advance(20);
  // The deck stands near 4918 ms here, as the 20 ms ran at 90 % speed. The remaining 82 ms take
  // about 68 ms at 120 %, so the 200 ms below are enough to reach the end.
  player->setTempoChange(20.0f);
  engine->advance(200);
  EXPECT_EQ(log->events.last(), "Stop");
  EXPECT_EQ(player->Position(), 5000);
}

TEST_F(AudioEngineTest, SeekWithTempoChangeLandsOnTheMark) {
  open(fixtures().stairs);
  player->setTempoChange(4.0f);
  player->Play();
  engine->advance(500);
  player->setPosition(2000);
  const auto lr = run(1000);
  // The stretcher blends neighbouring stretches, so the level is near, not exact.
  EXPECT_NEAR(leftAt(lr, 50) * 128.0 - 1.0, 20.0, 0.05);
  // No tempo is set, so 4 counts as percent: 1000 ms of playing cover 1040 ms of the title.
  EXPECT_NEAR(player->Position(), 2000 + 1040, 25);
}

// Titles at other sample rates are converted on the way: same pitch, same pace.
TEST_F(AudioEngineTest, OtherSampleRatesKeepPitchAndPace) {
  for (int rate : {22050, 48000}) {
    SCOPED_TRACE(rate);
    const QString path = tvdtest::scratchDir(QStringLiteral("rate%1").arg(rate)) + "/tone.wav";
    // Twice the rate in frames makes the title 2000 ms long at either rate, and dividing by the
    // rate in the sine keeps its tone at 1000 Hz.
    audiotest::writeWav(path, rate, 2 * int64_t(rate), [rate](int64_t i) {
      const double v = 0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * double(i) / rate);
      return std::pair{v, v};
    });
    open(path);
    EXPECT_EQ(player->Length(), 2000);
    player->Play();
    const auto lr = run(1000);
    EXPECT_NEAR(player->Position(), 1000, 5);
    int crossings = 0;
    // Each cycle of the tone rises through zero once, so counting the rises of the left channel
    // counts cycles. The first 100 ms are skipped, which leaves 0.9 seconds; samples played
    // without conversion would give another pitch.
    for (size_t i = kRate / 10; i < lr.size() / 2; ++i) crossings += lr[2 * (i - 1)] < 0 && lr[2 * i] >= 0;
    EXPECT_NEAR(crossings / 0.9, 1000.0, 3.0);
  }
}

// ------------------------------------------------------------------ two decks

TEST(AudioEngineDecks, TwoDecksOnOneDevicePlayTogether) {
  auto engine = virtualEngine();
  AudioPlayer a(engine), b(engine);
  ASSERT_TRUE(a.setFileName(fixtures().dc));
  ASSERT_TRUE(b.setFileName(fixtures().dc));
  a.setVolume(8192);   // 0.125
  b.setVolume(16384);  // 0.25
  a.Play();
  b.Play();
  engine->setCapture(0, true);
  engine->advance(300);
  auto lr = engine->takeCapture(0);
  // Decks on one device are summed: 0.125 + 0.25 = 0.375.
  EXPECT_NEAR(meanLeft(lr, 50, 300), 0.375, 1e-4);
  b.Pause();
  engine->advance(100);
  // This take holds the 100 ms since the previous one, in which the second deck was paused, so the
  // first deck's 0.125 remains.
  lr = engine->takeCapture(0);
  EXPECT_NEAR(meanLeft(lr, 20, 100), 0.125, 1e-4);
  EXPECT_EQ(a.Position(), 400);
  // The pause held the second deck at 300 while the first went on to 400: decks share a device but
  // not a position.
  EXPECT_EQ(b.Position(), 300);
}

TEST(AudioEngineDecks, DecksOnTwoDevicesAreMixedApart) {
  auto engine = virtualEngine(2);
  AudioPlayer a(engine), b(engine);
  b.setDeviceIndex(1);
  ASSERT_TRUE(a.setFileName(fixtures().dc));
  ASSERT_TRUE(b.setFileName(fixtures().dc));
  a.setVolume(8192);
  a.Play();
  b.Play();
  engine->setCapture(0, true);
  engine->setCapture(1, true);
  engine->advance(200);
  EXPECT_NEAR(meanLeft(engine->takeCapture(0), 20, 200), 0.125, 1e-4);
  // The second deck's volume was never set, so it plays at the title's full 0.5; a mix of both
  // decks would show 0.625 on either device.
  EXPECT_NEAR(meanLeft(engine->takeCapture(1), 20, 200), 0.5, 1e-4);
  // Moving a playing deck takes its sound along.
  b.setDeviceIndex(0);
  engine->advance(200);
  // Both decks are now on device 0, 0.125 + 0.5 = 0.625, and device 1 must fall silent. The first
  // 50 ms are skipped to leave the move itself out of the mean.
  EXPECT_NEAR(meanLeft(engine->takeCapture(0), 50, 200), 0.625, 1e-4);
  EXPECT_NEAR(meanLeft(engine->takeCapture(1), 50, 200), 0.0, 1e-6);
}

TEST(AudioEngineDecks, DeviceListEndsWithANoWaveName) {
  auto engine = virtualEngine(2);
  AudioPlayer p(engine);
  EXPECT_EQ(engine->deviceCount(), 2);
  // Runs one index past the two real devices: index 2, equal to deviceCount(), can still be
  // selected and must be the one whose name begins with NO WAVE.
  for (int i = 0; i < 3; ++i) {
    p.setDeviceIndex(i);
    EXPECT_EQ(p.DeviceIndex(), i);
    EXPECT_EQ(p.DeviceName().left(7).toUpper() == "NO WAVE", i == 2) << p.DeviceName().toStdString();
  }
}

// --------------------------------------------------- the threads of the engine

// With the engine's own threads the events come queued to the GUI thread.
TEST(AudioEngineThreads, EventsArriveOnTheGuiThread) {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Null;
  c.nullSpeed = 4.0;
  auto engine = std::make_shared<AudioEngine>(c);
  AudioPlayer p(engine);
  ASSERT_TRUE(p.setFileName(fixtures().shortDc));
  QStringList events;
  bool onGui = true;
  QEventLoop loop;
  auto note = [&](const char* e) {
    events << e;
    // The result is carried along with &&, so a single event on another thread keeps it false even
    // if later ones arrive correctly.
    onGui = onGui && QThread::currentThread() == QCoreApplication::instance()->thread();
  };
  QObject::connect(&p, &AudioPlayer::OnPlay, [&] { note("Play"); });
  QObject::connect(&p, &AudioPlayer::OnStop, [&] {
    note("Stop");
    loop.quit();
  });
  // A guard against a deck that never ends: the 300 ms title plays in
  // 75 ms here, so 5 s is far more than ten times its normal run. Whether
  // the ring ran dry on a busy machine is for bench_decks to say.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  p.Play();
  // Queued events are delivered while this loop runs, and the Stop handler ends it after noting
  // its event, so the checks below see the complete list.
  loop.exec();
  EXPECT_EQ(events, QStringList({"Play", "Stop"}));
  EXPECT_TRUE(onGui);
  EXPECT_EQ(p.Position(), 300);
}

}  // namespace
