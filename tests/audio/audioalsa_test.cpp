// The ALSA output, written into an ALSA file PCM: what lands in the file must
// be the decoded title. The test's PCM has no clock (its slave is the null
// PCM), so the output runs as fast as it can and may run dry between reads:
// such gaps are silent frames, which the titles here never contain.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <memory>

#include "fixtures.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/audio/decoder.h"
#include "platform/audio/output.h"
#include "support/testenv.h"

using namespace tvd::audio;
using audiotest::fixtures;

namespace {

// The user ALSA configuration names one file PCM per test, and makes the
// default device a file PCM too. It is written whole once, before the first
// PCM is opened: ALSA reads its configuration then, and reads it again only
// when the file's modification second changes, so nothing is added later.
// The tests naming their PCM are not touched by the default. "tvdclock"
// plays into nothing at a card's pace.
QString rawFileOf(const QString& pcm) {
  static const QString dir = [] {
    const QString d = tvdtest::scratchDir("alsa");
    const QString confDir = qEnvironmentVariable("XDG_CONFIG_HOME") + "/alsa";
    QDir().mkpath(confDir);
    QFile conf(confDir + "/asoundrc");
    if (!conf.open(QIODevice::WriteOnly)) return QString();
    for (const char* name : {"tvdwave", "tvdmp3", "!default"})
      conf.write(QStringLiteral("pcm.%1 {\n  type file\n  slave.pcm \"null\"\n  file \"%2/%3.raw\"\n  format \"raw\"\n}\n")
                     .arg(QLatin1String(name), d, QLatin1String(name).mid(name[0] == '!' ? 1 : 0))
                     .toUtf8());
    conf.write(QStringLiteral("pcm_type.tvdclock { lib \"%1\" }\npcm.tvdclock { type tvdclock }\n")
                   .arg(QStringLiteral(TVD_CLOCK_PCM_LIB))
                   .toUtf8());
    return d;
  }();
  return dir.isEmpty() ? QString() : dir + "/" + pcm + ".raw";
}

// Plays a file through the named PCM until its end and returns what the PCM
// received, as stereo float frames without the all-silent ones.
std::vector<float> playThrough(const QString& pcm, const QString& raw, const QString& title) {
  {
    AudioEngineConfig c;
    c.alsaDevices = {pcm};
    auto engine = std::make_shared<AudioEngine>(c);
    EXPECT_EQ(engine->deviceName(0), pcm);
    AudioPlayer p(engine);
    EXPECT_TRUE(p.setFileName(title));
    QEventLoop loop;
    bool stopped = false;
    QObject::connect(&p, &AudioPlayer::OnStop, [&] {
      stopped = true;
      loop.quit();
    });
    // A guard against an output that never ends: the file PCM takes the
    // title in well under a second, so 10 s is more than ten times that.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    p.Play();
    loop.exec();
    EXPECT_TRUE(stopped);
  }  // closing the PCM writes out the rest of the file
  QFile f(raw);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  std::vector<float> out;
  for (qsizetype i = 0; i + 4 <= b.size(); i += 4) {
    const int16_t l = qFromLittleEndian<int16_t>(b.constData() + i);
    const int16_t r = qFromLittleEndian<int16_t>(b.constData() + i + 2);
    if (l == 0 && r == 0) continue;
    out.push_back(float(l) / 32768.0f);
    out.push_back(float(r) / 32768.0f);
  }
  return out;
}

TEST(AudioAlsa, FilePcmReceivesTheTitleSampleForSample) {
  const QString raw = rawFileOf("tvdwave");
  ASSERT_FALSE(raw.isEmpty());
  const auto written = playThrough("tvdwave", raw, fixtures().alsaTone);
  const auto title = audiotest::readWav16(fixtures().alsaTone);
  ASSERT_EQ(written.size(), title.size());
  size_t differing = 0;
  for (size_t i = 0; i < title.size(); ++i) differing += written[i] != title[i];
  EXPECT_EQ(differing, 0u);
}

// The title as the decoder gives it, at the device's 16 bits, without
// all-silent frames.
std::vector<float> decodedAt16Bits(const QString& path) {
  OpenResult r = openDecoder(path);
  std::vector<float> out;
  if (!r.decoder) return out;
  std::vector<float> buf(2048 * 2);
  while (const int n = r.decoder->read(buf.data(), 2048)) {
    for (int i = 0; i < n; ++i) {
      float q[2];
      for (int c = 0; c < 2; ++c)
        q[c] = std::lrintf(std::clamp(buf[2 * i + c], -1.0f, 32767.0f / 32768.0f) * 32768.0f) / 32768.0f;
      if (q[0] == 0 && q[1] == 0) continue;
      out.push_back(q[0]);
      out.push_back(q[1]);
    }
  }
  return out;
}

TEST(AudioAlsa, FilePcmReceivesTheDecodedMp3) {
  const QString raw = rawFileOf("tvdmp3");
  ASSERT_FALSE(raw.isEmpty());
  const auto written = playThrough("tvdmp3", raw, fixtures().toneMp3);
  const auto decoded = decodedAt16Bits(fixtures().toneMp3);
  ASSERT_NEAR(double(decoded.size()) / 2, 5.0 * audiotest::kRate, 0.01 * audiotest::kRate);
  ASSERT_EQ(written.size(), decoded.size());
  size_t differing = 0;
  for (size_t i = 0; i < decoded.size(); ++i) differing += written[i] != decoded[i];
  EXPECT_EQ(differing, 0u);

  // And it is the tone: 1 kHz, at the level the encoder left it (a little
  // under the 0.354 RMS of the original).
  const size_t frames = written.size() / 2;
  const size_t a = frames / 10, b = frames * 9 / 10;
  int crossings = 0;
  double squares = 0;
  for (size_t i = a; i < b; ++i) {
    const float x = written[2 * i];
    squares += double(x) * x;
    if (i > a && written[2 * (i - 1)] < 0 && x >= 0) ++crossings;
  }
  EXPECT_NEAR(crossings / (double(b - a) / audiotest::kRate), 1000.0, 2.0);
  EXPECT_NEAR(std::sqrt(squares / double(b - a)), 0.34, 0.015);
}

TEST(AudioAlsa, AnUnusableDeviceStillRunsTheDeck) {
  AudioEngineConfig c;
  c.alsaDevices = {"tvd_no_such_device"};
  auto engine = std::make_shared<AudioEngine>(c);
  AudioPlayer p(engine);
  ASSERT_TRUE(p.setFileName(fixtures().shortDc));
  QEventLoop loop;
  QStringList events;
  QObject::connect(&p, &AudioPlayer::OnPlay, [&] { events << "Play"; });
  QObject::connect(&p, &AudioPlayer::OnStop, [&] {
    events << "Stop";
    loop.quit();
  });
  // A guard against a deck that never ends: the 300 ms title ends in well
  // under a second, so 5 s is more than ten times that.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  p.Play();
  loop.exec();
  EXPECT_EQ(events, QStringList({"Play", "Stop"}));
}

// A machine whose sound goes through a sound server has no card of its own;
// its ALSA default device still plays. Here the default of the test's ALSA
// configuration is a file PCM, and the machine has no card.
TEST(AudioAlsa, DefaultDevicePlaysWithoutACard) {
  const QString defaultRaw = rawFileOf("default");
  ASSERT_FALSE(defaultRaw.isEmpty());
  {
    auto engine = std::make_shared<AudioEngine>();  // the real device list
    ASSERT_GE(engine->deviceCount(), 1);
    EXPECT_EQ(engine->deviceName(0), "default");
    AudioPlayer p(engine);
    ASSERT_TRUE(p.setFileName(fixtures().shortDc));
    QEventLoop loop;
    QObject::connect(&p, &AudioPlayer::OnStop, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // hang guard, as above
    p.Play();
    loop.exec();
    EXPECT_FALSE(p.PlaysSilently());
    EXPECT_TRUE(engine->silentNotice().isEmpty());
  }
  EXPECT_GT(QFileInfo(defaultRaw).size(), 0) << "the default device received the title";
}

// Only when no device opens does a deck play silently, and that is said once.
TEST(AudioAlsa, NoDeviceThatOpensMeansSilenceSaidOnce) {
  AudioEngineConfig c;
  c.alsaDevices = {"tvd_no_such_device", "tvd_no_such_device_either"};
  auto engine = std::make_shared<AudioEngine>(c);
  AudioPlayer a(engine), b(engine);
  a.setDeviceIndex(0);
  b.setDeviceIndex(1);
  for (AudioPlayer* p : {&a, &b}) {
    ASSERT_TRUE(p->setFileName(fixtures().shortDc));
    QEventLoop loop;
    QObject::connect(p, &AudioPlayer::OnStop, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // hang guard, as above
    p->Play();
    loop.exec();
    EXPECT_TRUE(p->PlaysSilently());
  }
  EXPECT_TRUE(engine->silentNotice().startsWith("No sound device can be opened")) << qPrintable(engine->silentNotice());
}

// The output thread stalls while a deck plays on a card that keeps its
// pace: the card runs dry and every gap it had is logged, one line each, as
// many as the output counts (a busy machine may add gaps of its own).
TEST(AudioAlsa, AStalledOutputThreadIsLoggedAsAGapAtTheCard) {
  ASSERT_FALSE(rawFileOf("tvdwave").isEmpty());  // the configuration is written
  audiotest::SoundLines log;
  AudioEngineConfig c;
  c.alsaDevices = {"tvdclock"};
  c.realtime = false;
  auto engine = std::make_shared<AudioEngine>(c);
  OutputStats stats;
  {
    AudioPlayer p(engine);
    ASSERT_TRUE(p.setFileName(fixtures().toneMp3));
    auto wait = [](int ms) {
      QEventLoop loop;
      QTimer::singleShot(ms, &loop, &QEventLoop::quit);
      loop.exec();
    };
    p.Play();
    wait(300);
    auto* out = static_cast<ThreadedOutput*>(engine->output(0));
    const uint64_t before = out->stats().underruns;
    out->stallOnce(150);  // the card holds 26 ms
    // Only the outcome is checked; the guard is far beyond what it needs.
    for (int i = 0; i < 200 && out->stats().underruns == before; ++i) wait(50);
    EXPECT_GT(out->stats().underruns, before);
    p.Stop();
    wait(100);
  }
  stats = engine->output(0)->stats();
  engine.reset();  // what is left is logged as the engine goes
  QStringList lines;
  for (const QString& l : log.taken())
    if (l.startsWith(QLatin1String("sound: the card"))) lines << l;
  ASSERT_EQ(uint64_t(lines.size()), stats.underruns) << lines.join('\n').toStdString();
  const QRegularExpression line(QStringLiteral(
      "^sound: the card \"tvdclock\" fell silent for (\\d+\\.\\d) ms at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}, every "
      "deck on it: the sound output thread came too late and the card ran dry \\(an underrun\\)$"));
  double longest = 0;
  for (const QString& l : lines) {
    const auto m = line.match(l);
    ASSERT_TRUE(m.hasMatch()) << l.toStdString();
    longest = std::max(longest, m.captured(1).toDouble());
  }
  EXPECT_EQ(QString::number(longest, 'f', 1), QString::number(double(stats.longestGapNs) / 1e6, 'f', 1))
      << "the longest line is the longest gap the output counted";
}

}  // namespace
