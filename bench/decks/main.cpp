// Two decks playing MP3s with the tempo moved +8 % and -8 %, through the
// null output:
//  1. CPU per second of sound, on the virtual clock (everything runs on this
//     thread, so its CPU time is the engine's);
//  2. seek to sound: a deck held at a mark, put back every 25 ms while the
//     other plays, with the engine's own threads at the real pace;
//  3. ring underruns over one hour of sound, with the null output's clock
//     running faster than real time (--speed, default 30);
//  4. control to sound on the ALSA path, both decks playing on one card: a
//     tempo step, a pitch bend and its release, Cue and Play on one deck,
//     from the command to its first effect due at the card's output. Without
//     a sound card (--pcm default uses the real one) it plays into a clocked
//     ALSA PCM of its own that runs at the pace of a card.
//  5. --busy SECONDS: the two decks on that card for that long while the
//     control rounds of 4 go on, optionally beside a load generator it starts
//     itself (--stress "--cpu 8 --io 4 --hdd 4" runs stress-ng with those
//     arguments in a temporary folder): the card's gaps (each one logged,
//     the same count) and the longest,
//     the rings' underruns, how late the output thread woke, how late a bare
//     thread at its priority woke beside it (the machine's own floor),
//     control to sound, and the load average. --no-realtime runs the sound
//     threads at normal priority, to compare.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <thread>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/audio/deckengine.h"
#include "platform/audio/output.h"
#include "bench/support/benchargs.h"
#include "platform/audio/realtime.h"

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
  const double marginMs = double(DeckEngine::kReadyFrames - DeckEngine::kChunkFrames) * 1000.0 / 44100.0;
  return QString::asprintf(
      "%llu (%.0f s of sound, clock at %.0fx; longest refill wait %.1f ms of a %.1f ms margin, %.0f ms at real "
      "pace; %.1f s of CPU)",
      static_cast<unsigned long long>(decks.underruns()), seconds, speed, waitMs, marginMs / speed, marginMs, cpu);
}

// 4. Control to sound on the ALSA path.
struct Timing {
  const char* what;
  std::vector<double> ms;
  std::vector<double> steady;  // rounds in which the device did not run dry (the machine did not stall us)
};

// The five controls of round `i` on deck A, each through `timed` into its
// Timing of `t` (tempo step, bend, bend release, Cue, Play).
void controlRound(AudioPlayer& a, std::vector<Timing>& t, int i, float& tempo,
                  const std::function<void(Timing&, const std::function<void()>&)>& timed) {
  tempo += (i % 2 ? -0.1f : 0.1f);
  timed(t[0], [&] { a.setTempoChange(tempo); });
  timed(t[1], [&] { a.setTempoChange(tempo - 1.0f); });
  timed(t[2], [&] { a.setTempoChange(tempo); });
  // Cue on a playing deck: it stops and goes back to the cue position.
  timed(t[3], [&] {
    a.Stop();
    a.setPosition(10000 + (i % 5) * 1000);
  });
  timed(t[4], [&] { a.Play(); });
}

QString medianWorst(const Timing& t) {
  std::vector<double> ms = t.ms, steady = t.steady;
  if (ms.empty()) return QStringLiteral("not measured");
  std::sort(ms.begin(), ms.end());
  std::sort(steady.begin(), steady.end());
  return QString::asprintf("%.1f / %.1f ms (95th percentile %.1f ms; worst of the %zu of %zu rounds without a "
                           "device underrun %.1f ms)",
                           ms[ms.size() / 2], ms.back(), ms[std::min(ms.size() - 1, ms.size() * 95 / 100)],
                           steady.size(), ms.size(), steady.empty() ? 0.0 : steady.back());
}

// How late a thread wakes from a 5 ms sleep on this machine: the floor under
// every worst case above.
QString wakeUpJitter(int seconds) {
  QString out;
  std::thread t([&] {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    double worst = 0;
    int late2 = 0;
    const int n = seconds * 200;
    for (int i = 0; i < n; ++i) {
      next.tv_nsec += 5000000;
      if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const double late = double(now.tv_sec - next.tv_sec) * 1e3 + double(now.tv_nsec - next.tv_nsec) / 1e6;
      worst = std::max(worst, late);
      if (late > 2.0) ++late2;
    }
    out = QString::asprintf("worst %.1f ms; %d of %d wake-ups over 2 ms", worst, late2, n);
  });
  t.join();
  return out;
}

std::vector<Timing> controlToSound(const QString& pcm, const QString& fileA, const QString& fileB, int rounds,
                                   QString* device) {
  AudioEngineConfig c;
  c.alsaDevices = {pcm};
  auto engine = std::make_shared<AudioEngine>(c);
  AudioPlayer a(engine), b(engine);
  for (AudioPlayer* p : {&a, &b}) {
    if (!p->setFileName(p == &a ? fileA : fileB)) std::fprintf(stderr, "cannot open a title\n");
    p->setBpm(120.0);
    p->setVolume(16384);
  }
  // Deck B plays all along, starting over at its end.
  QObject::connect(&b, &AudioPlayer::OnStop, &b, [&b] {
    b.setPosition(0);
    b.Play();
  });
  b.setTempoChange(minus8);
  a.setTempoChange(plus8);
  a.Play();
  b.Play();
  waitMs(500);
  *device = QString::asprintf("%s, %d-frame periods", qUtf8Printable(pcm), engine->output(0)->periodFrames());

  std::vector<Timing> t = {{"tempo step (0.10)", {}, {}}, {"pitch bend", {}, {}}, {"bend release", {}, {}},
                           {"Cue (stop)", {}, {}}, {"Play", {}, {}}};
  // One command; its figure once the engine has measured it.
  auto timed = [&](Timing& into, const std::function<void()>& act) {
    const uint64_t seen = a.stats().controlsMeasured;
    const uint64_t dry = engine->output(0)->deviceUnderruns();
    act();
    waitMs(150);
    const DeckStats s = a.stats();
    if (s.controlsMeasured <= seen) return;
    const double ms = double(s.lastControlToSoundNs) / 1e6;
    into.ms.push_back(ms);
    if (engine->output(0)->deviceUnderruns() == dry) into.steady.push_back(ms);
  };
  float tempo = plus8;
  for (int i = 0; i < rounds; ++i) controlRound(a, t, i, tempo, timed);
  t.push_back({"gaps at the card during the run", {double(engine->output(0)->deviceUnderruns())}, {}});
  return t;
}

struct Row {
  const char* figure;
  QString value;
  const char* goal;
};

// Page faults that had to read from the disk, of the whole process.
long majorFaults() {
  QFile f(QStringLiteral("/proc/self/stat"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray s = f.readAll();
  const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
  return fields.value(9).toLong();  // the 12th field of the line
}

double loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().split(' ').value(0).toDouble();
}

// A thread that does nothing but wake up every millisecond at the output
// thread's priority: how late it wakes is the machine's own floor, what no
// sound thread can do better than. Stalls longer than the card's buffer are
// the ones that would empty it.
class WakeupProbe {
 public:
  WakeupProbe(bool realtime, int64_t cardBufferNs) : bufferNs_(cardBufferNs) {
    thread_ = std::thread([this, realtime] {
      if (realtime) makeThreadRealtime(kOutputPriority, "wake-up probe");
      int64_t next = monotonicNs();
      while (!quit_.load(std::memory_order_relaxed)) {
        next += 1000000;
        timespec ts{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        const int64_t late = monotonicNs() - next;
        ++wakeups_;
        if (late > 2000000) ++over2_;
        if (late > 10000000) ++over10_;
        if (late > bufferNs_) ++overBuffer_;
        worst_ = std::max(worst_, late);
        if (late > 1000000) next = monotonicNs();  // a stall: go on from now
      }
    });
  }
  ~WakeupProbe() { stop(); }
  void stop() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Read after stop().
  QString summary() const {
    return QString::asprintf("%llu of %llu more than 2 ms late, %llu more than 10 ms, %llu longer than the card's "
                             "buffer (%.1f ms); worst %.1f ms",
                             static_cast<unsigned long long>(over2_), static_cast<unsigned long long>(wakeups_),
                             static_cast<unsigned long long>(over10_), static_cast<unsigned long long>(overBuffer_),
                             double(bufferNs_) / 1e6, double(worst_) / 1e6);
  }

 private:
  const int64_t bufferNs_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
  uint64_t wakeups_ = 0, over2_ = 0, over10_ = 0, overBuffer_ = 0;
  int64_t worst_ = 0;
};

// 5. The decks on a busy machine: what reaches the card.
int busyRun(const QString& pcm, const QString& fileA, const QString& fileB, int seconds, const QString& stress,
            bool realtime, int period, int periods) {
  QTemporaryDir stressDir;
  QProcess load;
  if (!stress.isEmpty()) {
    load.setWorkingDirectory(stressDir.path());
    load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    load.setStandardOutputFile(QProcess::nullDevice());
    QStringList args = QProcess::splitCommand(stress);
    args += {"--timeout", QString::number(seconds + 30) + "s"};
    load.start(QStringLiteral("stress-ng"), args);
    if (!load.waitForStarted(5000)) {
      std::fprintf(stderr, "stress-ng does not start (scripts/install-deps installs it)\n");
      return 1;
    }
    waitMs(3000);  // let the load build up
  }
  AudioEngineConfig c;
  c.alsaDevices = {pcm};
  c.realtime = realtime;
  if (period > 0) c.periodFrames = period;
  if (periods > 0) c.periods = periods;
  auto engine = std::make_shared<AudioEngine>(c);
  AudioPlayer a(engine), b(engine);
  for (AudioPlayer* p : {&a, &b}) {
    if (!p->setFileName(p == &a ? fileA : fileB)) std::fprintf(stderr, "cannot open a title\n");
    p->setBpm(120.0);
    p->setVolume(16384);
    AudioPlayer* player = p;
    QObject::connect(player, &AudioPlayer::OnStop, player, [player] {
      if (player->Position() < player->Length()) return;  // stopped by Cue: played again by the round
      player->setPosition(0);
      player->Play();
    });
  }
  b.setTempoChange(minus8);
  a.setTempoChange(plus8);
  a.Play();
  b.Play();
  waitMs(500);
  const OutputStats before = engine->output(0)->stats();
  const uint64_t ringBefore = a.stats().underruns + b.stats().underruns;
  const int64_t gapBefore = std::max(a.stats().longestGapFrames, b.stats().longestGapFrames);
  const long faultsBefore = majorFaults();
  const int cardPeriod = engine->output(0)->periodFrames();
  const QString soundThreads = lastRealtimeLine();  // before the probe asks for its own
  WakeupProbe probe(realtime, int64_t(c.periods) * cardPeriod * 1000000000LL / engine->output(0)->sampleRate());
  std::printf("playing two decks at +8 %% / -8 %% on %s (%d x %d frames) for %d s%s%s...\n", qUtf8Printable(pcm),
              c.periods, engine->output(0)->periodFrames(), seconds,
              stress.isEmpty() ? "" : " beside stress-ng ", qUtf8Printable(stress));
  std::fflush(stdout);

  std::vector<Timing> t = {{"tempo step (0.10)", {}, {}}, {"pitch bend", {}, {}}, {"bend release", {}, {}},
                           {"Cue (stop)", {}, {}}, {"Play", {}, {}}};
  auto timed = [&](Timing& into, const std::function<void()>& act) {
    const uint64_t seen = a.stats().controlsMeasured;
    act();
    waitMs(150);
    const DeckStats s = a.stats();
    if (s.controlsMeasured > seen) into.ms.push_back(double(s.lastControlToSoundNs) / 1e6);
  };
  double loadSum = 0, loadMax = 0;
  int loadN = 0;
  const int64_t end = monotonicNs() + int64_t(seconds) * 1000000000LL;
  float tempo = plus8;
  for (int i = 0; monotonicNs() < end; ++i) {
    controlRound(a, t, i, tempo, timed);
    const double l = loadAverage();
    loadSum += l;
    loadMax = std::max(loadMax, l);
    ++loadN;
  }
  const OutputStats o = engine->output(0)->stats();
  probe.stop();
  const long faults = majorFaults() - faultsBefore;
  const DeckStats sa = a.stats(), sb = b.stats();
  if (load.state() != QProcess::NotRunning) {
    load.terminate();
    if (!load.waitForFinished(10000)) load.kill();
    load.waitForFinished(5000);
  }
  std::vector<double> all;
  for (const Timing& x : t) all.insert(all.end(), x.ms.begin(), x.ms.end());
  std::sort(all.begin(), all.end());

  std::vector<Row> rows;
  std::list<QByteArray> names;
  rows.push_back({"load", QString::asprintf("%s; load average mean %.1f, max %.1f on %d cores",
                                            stress.isEmpty() ? "no load generator" : qUtf8Printable("stress-ng " + stress),
                                            loadN ? loadSum / loadN : 0.0, loadMax,
                                            int(std::thread::hardware_concurrency())),
                  "-"});
  rows.push_back({"sound threads", soundThreads.isEmpty() ? QStringLiteral("real-time not asked for") : soundThreads, "-"});
  rows.push_back({"gaps at the card (underruns), each one logged", QString::number(o.underruns - before.underruns), "0"});
  rows.push_back({"longest gap at the card", QString::asprintf("%.1f ms", double(o.longestGapNs) / 1e6), "< 10 ms"});
  const uint64_t ringShort = sa.underruns + sb.underruns - ringBefore;
  const int64_t gapAfter = std::max(sa.longestGapFrames, sb.longestGapFrames);
  rows.push_back({"ring underruns (periods short), both decks",
                  ringShort == 0 ? QStringLiteral("0")
                  : gapAfter > gapBefore
                      ? QString::asprintf("%llu (longest run %.1f ms)", static_cast<unsigned long long>(ringShort),
                                          double(gapAfter) * 1000.0 / 44100.0)
                      : QString::asprintf("%llu", static_cast<unsigned long long>(ringShort)),
                  "0"});
  rows.push_back({"output thread wake-ups more than 2 ms late",
                  QString::asprintf("%llu of %llu (worst %.1f ms)",
                                    static_cast<unsigned long long>(o.lateWakeups - before.lateWakeups),
                                    static_cast<unsigned long long>(o.wakeups - before.wakeups),
                                    double(o.worstLateNs) / 1e6),
                  "-"});
  rows.push_back({"a bare thread at the output's priority waking every 1 ms beside it (the machine's floor)",
                  probe.summary(), "-"});
  rows.push_back({"page faults read from the disk during the run (whole process)", QString::number(faults), "-"});
  rows.push_back({"decoded ahead of the stretch (player buffers 8192 x 40)",
                  QString::asprintf("%.0f ms", double(sa.decodeAheadTarget) * 1000.0 / 44100.0), "-"});
  for (const Timing& x : t) {
    std::vector<double> ms = x.ms;
    std::sort(ms.begin(), ms.end());
    const auto over = std::count_if(ms.begin(), ms.end(), [](double v) { return v >= 30.0; });
    names.push_back(QStringLiteral("control to sound, %1, median / 95th percentile / worst").arg(QString::fromUtf8(x.what)).toUtf8());
    rows.push_back({names.back().constData(),
                    ms.empty() ? QStringLiteral("not measured")
                               : QString::asprintf("%.1f / %.1f / %.1f ms (%td of %zu at 30 ms or more)", ms[ms.size() / 2],
                                                   ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back(), over,
                                                   ms.size()),
                    "< 30 ms"});
  }
  rows.push_back({"control to sound, all controls, median",
                  all.empty() ? QStringLiteral("not measured")
                              : QString::asprintf("%.1f ms (%zu controls)", all[all.size() / 2], all.size()),
                  "< 30 ms"});
  std::printf("\n| figure | value | goal |\n|---|---|---|\n");
  for (const Row& r : rows) std::printf("| %s | %s | %s |\n", r.figure, qUtf8Printable(r.value), r.goal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The clocked PCM, named in a user ALSA configuration of our own that ALSA
  // reads at its first use.
  QTemporaryDir alsaConf;
  {
    QDir().mkpath(alsaConf.path() + "/alsa");
    QFile conf(alsaConf.path() + "/alsa/asoundrc");
    if (conf.open(QIODevice::WriteOnly))
      conf.write(QStringLiteral("pcm_type.tvdclock { lib \"%1\" }\npcm.tvdclock { type tvdclock }\n")
                     .arg(QStringLiteral(TVD_CLOCK_PCM_LIB))
                     .toUtf8());
    qputenv("XDG_CONFIG_HOME", alsaConf.path().toLocal8Bit());
  }
  QCoreApplication app(argc, argv);
  const tvdbench::LoadReport load;
  double speed = 30.0;
  double hourSeconds = 3600.0;  // shorter runs help when tuning
  bool underrunsOnly = false;
  bool controlOnly = false;
  QString pcm = QStringLiteral("tvdclock");
  int rounds = 40;
  int busySeconds = 0;
  QString stress;
  bool realtime = true;
  int period = 0, periods = 0;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--speed" && i + 1 < argc) speed = std::max(1.0, QByteArray(argv[++i]).toDouble());
    else if (a == "--seconds" && i + 1 < argc) hourSeconds = std::max(1.0, QByteArray(argv[++i]).toDouble());
    else if (a == "--underruns-only") underrunsOnly = true;
    else if (a == "--control-only") controlOnly = true;
    else if (a == "--pcm" && i + 1 < argc) pcm = QString::fromLocal8Bit(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = tvdbench::optionCount(argc, argv, i);
    else if (a == "--busy" && i + 1 < argc) busySeconds = tvdbench::optionCount(argc, argv, i);
    else if (a == "--stress" && i + 1 < argc) stress = QString::fromLocal8Bit(argv[++i]);
    else if (a == "--no-realtime") realtime = false;
    else if (a == "--period" && i + 1 < argc) period = QByteArray(argv[++i]).toInt();
    else if (a == "--periods" && i + 1 < argc) periods = QByteArray(argv[++i]).toInt();
  }

  QTemporaryDir tmp;
  const QString dir = tmp.path();
  std::printf("making two one-minute MP3s with sox and lame...\n");
  if (!makeTitle(dir, "a", "sine 110:220 sine 165:330") || !makeTitle(dir, "b", "sine 147:98 sine 220:147")) {
    std::fprintf(stderr, "sox or lame failed\n");
    return 1;
  }
  const QString fileA = dir + "/a.mp3", fileB = dir + "/b.mp3";
  if (busySeconds > 0) return busyRun(pcm, fileA, fileB, busySeconds, stress, realtime, period, periods);
  std::vector<Row> rows;
  std::list<QByteArray> controlFigures;  // the rows point into these

  if (!underrunsOnly) {
    QString device;
    const std::vector<Timing> timings = controlToSound(pcm, fileA, fileB, rounds, &device);
    for (const Timing& t : timings) {
      if (t.what == timings.back().what) {
        rows.push_back({"gaps at the card (underruns) during the control run, each one logged",
                        QString::number(t.ms.empty() ? 0.0 : t.ms[0], 'f', 0), "0"});
        continue;
      }
      const QString figure = QStringLiteral("control to sound, %1, both decks playing (%2), median / worst")
                                 .arg(QString::fromUtf8(t.what), device);
      controlFigures.push_back(figure.toUtf8());
      rows.push_back({controlFigures.back().constData(), medianWorst(t), "< 30 ms"});
    }
  }
  if (!underrunsOnly)
    rows.push_back({"wake-up lateness of a sound thread on this machine (10 s of 5 ms sleeps)", wakeUpJitter(10), "-"});
  if (!underrunsOnly && !controlOnly) {
    const double cpuStretch = cpuPercent(fileA, fileB, plus8, minus8);
    const double cpuStraight = cpuPercent(fileA, fileB, 0.0f, 0.0f);
    rows.push_back({"CPU, both decks at +8 % / -8 % (share of one core)", QString::asprintf("%.2f %%", cpuStretch),
                    "< 5 %"});
    rows.push_back({"CPU, both decks at their own tempo", QString::asprintf("%.2f %%", cpuStraight), "-"});
    rows.push_back({"seek to sound at +8 %, median / worst", seekToSound(fileA, fileB, plus8), "< 30 ms"});
    rows.push_back({"seek to sound at the own tempo, median / worst", seekToSound(fileA, fileB, 0.0f), "< 30 ms"});
  }
  if (!controlOnly)
    rows.push_back({"ring underruns over one hour of sound", underruns(fileA, fileB, speed, hourSeconds), "0"});

  std::printf("\n| figure | value | goal |\n|---|---|---|\n");
  for (const Row& r : rows) std::printf("| %s | %s | %s |\n", r.figure, qUtf8Printable(r.value), r.goal);
  return 0;
}
