// Two decks playing MP3s with the tempo moved +8 % and -8 %, through the
// null output:
//  1. CPU per second of sound, on the virtual clock (everything runs on this
//     thread, so its CPU time is the engine's);
//  2. seek to sound: a deck held at a mark, put back every 25 ms while the
//     other plays, with the engine's own threads at the real pace;
//  3. ring underruns over one hour of sound, with the null output's clock
//     running faster than real time (--speed, default 30).
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/audio/deckengine.h"

using namespace tvd::audio;

namespace {

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A minute of music-like sound: noise under a chord that moves, at 192 kbit/s.
bool makeTitle(const QString& dir, const QString& name, const QString& chord) {
  const QString wav = dir + "/" + name + ".wav";
  const QString mp3 = dir + "/" + name + ".mp3";
  QStringList args = {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "60", "pinknoise"};
  args += chord.split(' ');
  args += {"tremolo", "2", "40", "vol", "0.25"};
  return run("sox", args) && run("lame", {"--quiet", "--cbr", "-b", "192", wav, mp3});
}

// Both decks tempo-shifted, each starting over at its end.
struct TwoDecks {
  std::shared_ptr<AudioEngine> engine;
  std::unique_ptr<AudioPlayer> a, b;
  TwoDecks(std::shared_ptr<AudioEngine> e, const QString& fileA, const QString& fileB, float changeA, float changeB)
      : engine(std::move(e)) {
    a = std::make_unique<AudioPlayer>(engine);
    b = std::make_unique<AudioPlayer>(engine);
    for (auto [p, file, change] : {std::tuple{a.get(), fileA, changeA}, std::tuple{b.get(), fileB, changeB}}) {
      if (!p->setFileName(file)) std::fprintf(stderr, "cannot open %s\n", qUtf8Printable(file));
      p->setBpm(120.0);
      p->setTempoChange(change);
      p->setVolume(16384);
      AudioPlayer* player = p;
      QObject::connect(player, &AudioPlayer::OnStop, player, [player] {
        player->setPosition(0);
        player->Play();
      });
    }
  }
  void play() {
    a->Play();
    b->Play();
  }
  uint64_t underruns() const { return a->stats().underruns + b->stats().underruns; }
};

// Lets the events (the decks' starts and stops) run for a while, sleeping
// between them.
void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

constexpr float plus8 = 9.6f, minus8 = -9.6f;  // +-8 % of 120 BPM

// 1. CPU per second of sound, on the virtual clock.
double cpuPercent(const QString& fileA, const QString& fileB, float changeA, float changeB) {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Virtual;
  TwoDecks decks(std::make_shared<AudioEngine>(c), fileA, fileB, changeA, changeB);
  decks.play();
  decks.engine->advance(1000);  // first reads out of the way
  const int seconds = 300;
  const double cpu0 = threadCpuSeconds();
  decks.engine->advance(seconds * 1000LL);
  return 100.0 * (threadCpuSeconds() - cpu0) / seconds;
}

// 2. Seek to sound: deck A held at a mark and put back every 25 ms while
// deck B plays, on the engine's threads at the real pace.
QString seekToSound(const QString& fileA, const QString& fileB, float change) {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Null;
  TwoDecks decks(std::make_shared<AudioEngine>(c), fileA, fileB, change, minus8);
  decks.play();
  waitMs(300);
  std::vector<double> ms;
  uint64_t seen = 0;
  for (int i = 0; i < 200; ++i) {
    decks.a->setPosition(20000 + (i % 7) * 1000);
    waitMs(25);
    const DeckStats s = decks.a->stats();
    if (s.seeksMeasured > seen) {
      seen = s.seeksMeasured;
      ms.push_back(double(s.lastSeekToSoundNs) / 1e6);
    }
  }
  if (ms.empty()) return QStringLiteral("no seek measured");
  std::sort(ms.begin(), ms.end());
  return QString::asprintf("%.1f / %.1f ms (%zu seeks)", ms[ms.size() / 2], ms.back(), ms.size());
}

// 3. Ring underruns over an hour of sound, the null output's clock running
// `speed` times faster than real time.
QString underruns(const QString& fileA, const QString& fileB, double speed, double seconds) {
  AudioEngineConfig c;
  c.backend = AudioEngineConfig::Backend::Null;
  c.nullSpeed = speed;
  TwoDecks decks(std::make_shared<AudioEngine>(c), fileA, fileB, plus8, minus8);
  const double cpu0 = processCpuSeconds();
  decks.play();
  const int wallMs = static_cast<int>(seconds * 1000.0 / speed);
  std::printf("playing %.0f s of sound at %.0fx (%d s)...\n", seconds, speed, wallMs / 1000);
  std::fflush(stdout);
  waitMs(wallMs);
  const double cpu = processCpuSeconds() - cpu0;
  const double waitMs = double(std::max(decks.a->stats().maxRefillWaitNs, decks.b->stats().maxRefillWaitNs)) / 1e6;
  // The ring's margin: what it holds at its low mark, in wall time at this clock.
  const double marginMs = double(DeckEngine::kMaxTargetFrames - DeckEngine::kChunkFrames) * 1000.0 / 44100.0;
  return QString::asprintf(
      "%llu (%.0f s of sound, clock at %.0fx; longest refill wait %.1f ms of a %.1f ms margin, %.0f ms at real "
      "pace; %.1f s of CPU)",
      static_cast<unsigned long long>(decks.underruns()), seconds, speed, waitMs, marginMs / speed, marginMs, cpu);
}

struct Row {
  const char* figure;
  QString value;
  const char* goal;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  double speed = 30.0;
  double hourSeconds = 3600.0;  // shorter runs help when tuning
  bool underrunsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--speed" && i + 1 < argc) speed = std::max(1.0, QByteArray(argv[++i]).toDouble());
    else if (a == "--seconds" && i + 1 < argc) hourSeconds = std::max(1.0, QByteArray(argv[++i]).toDouble());
    else if (a == "--underruns-only") underrunsOnly = true;
  }

  QTemporaryDir tmp;
  const QString dir = tmp.path();
  std::printf("making two one-minute MP3s with sox and lame...\n");
  if (!makeTitle(dir, "a", "sine 110:220 sine 165:330") || !makeTitle(dir, "b", "sine 147:98 sine 220:147")) {
    std::fprintf(stderr, "sox or lame failed\n");
    return 1;
  }
  const QString fileA = dir + "/a.mp3", fileB = dir + "/b.mp3";
  std::vector<Row> rows;

  if (!underrunsOnly) {
    const double cpuStretch = cpuPercent(fileA, fileB, plus8, minus8);
    const double cpuStraight = cpuPercent(fileA, fileB, 0.0f, 0.0f);
    rows.push_back({"CPU, both decks at +8 % / -8 % (share of one core)", QString::asprintf("%.2f %%", cpuStretch),
                    "< 5 %"});
    rows.push_back({"CPU, both decks at their own tempo", QString::asprintf("%.2f %%", cpuStraight), "-"});
    rows.push_back({"seek to sound at +8 %, median / worst", seekToSound(fileA, fileB, plus8), "< 30 ms"});
    rows.push_back({"seek to sound at the own tempo, median / worst", seekToSound(fileA, fileB, 0.0f), "< 30 ms"});
  }
  rows.push_back({"ring underruns over one hour of sound", underruns(fileA, fileB, speed, hourSeconds), "0"});

  std::printf("\n| figure | value | goal |\n|---|---|---|\n");
  for (const Row& r : rows) std::printf("| %s | %s | %s |\n", r.figure, qUtf8Printable(r.value), r.goal);
  return 0;
}
