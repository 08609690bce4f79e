// Tempo measurement: pulsmet against bpm-tools, aubio and soundstretch, on
// the same files in one run. Prints the time per four-minute file, the
// accuracy of each on drum loops of known tempo (within 0.5 BPM) and on the
// corpus of recorded music that make-corpus.sh makes (within 4 % of the
// tempo the peers agree on, and apart on the titles held out of the tuning
// of the tempo decision), on music whose tempo its composer wrote down (the
// lmms demo projects that make-composed.sh renders, within 4 % of the written
// tempo), and one summary table of all.
//
//   beatanalysis_bench [--loops N] [--keep DIR] [--corpus DIR] [--references FILE] [--composed DIR]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "drumloop.h"
#include "pulsmet.h"
#include "bench/support/benchargs.h"

namespace {

constexpr double kLow = 90;
constexpr double kHigh = 190;

struct Measured {
  std::optional<double> bpm;  // empty when the tool gave no tempo
  double seconds = 0;         // wall time of the whole measurement
  double toolSeconds = 0;     // the tool's own share (without decoding to WAVE)
};

// The machine's load average over 1, 5 and 15 minutes, as the kernel gives it.
QString loadAverage() {
  QFile f("/proc/loadavg");
  if (!f.open(QIODevice::ReadOnly)) return "unknown";
  return QString::fromLatin1(f.readLine()).section(' ', 0, 2);
}

bool haveTool(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Runs a program with an argument list and returns its standard output.
std::optional<QString> run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000) || !p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit ||
      p.exitCode() != 0)
    return std::nullopt;
  return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

std::optional<double> firstNumber(const QString& text, const QString& pattern) {
  const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = m.captured(1).toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

Measured pulsmetMeasure(const QString& mp3, const QString&) {
  Measured m;
  QElapsedTimer t;
  t.start();
  double progress = 0, confidence = 0;
  const double bpm = BeatGetBpmFromFileXAudio(QFile::encodeName(mp3).constData(), kLow, kHigh, &progress, &confidence);
  m.seconds = m.toolSeconds = t.nsecsElapsed() / 1e9;
  if (bpm > 0) m.bpm = bpm;
  return m;
}

// bpm-tools reads raw 32-bit float mono at 44100 Hz; sox decodes, as the
// package's own bpm-tag script does.
Measured bpmTools(const QString& mp3, const QStringList& range) {
  Measured m;
  QElapsedTimer t;
  t.start();
  QProcess sox, bpm;
  sox.setStandardOutputProcess(&bpm);
  sox.start("sox", {"-V1", mp3, "-r", "44100", "-e", "float", "-c", "1", "-t", "raw", "-"});
  bpm.start("bpm", range);
  sox.waitForFinished(300000);
  bpm.waitForFinished(300000);
  m.seconds = m.toolSeconds = t.nsecsElapsed() / 1e9;
  m.bpm = firstNumber(QString::fromLocal8Bit(bpm.readAllStandardOutput()), "([0-9]+\\.?[0-9]*)");
  return m;
}

Measured bpmToolsMeasure(const QString& mp3, const QString&) {
  return bpmTools(mp3, {"-m", QString::number(kLow), "-x", QString::number(kHigh)});
}

// In its own range, 84-146 BPM, as the corpus references were measured: its
// reading is in nearly every reference, so this row is high by construction.
Measured bpmToolsOwnRangeMeasure(const QString& mp3, const QString&) { return bpmTools(mp3, {}); }

Measured aubioMeasure(const QString& mp3, const QString&) {
  Measured m;
  QElapsedTimer t;
  t.start();
  const auto out = run("aubio", {"tempo", mp3});
  m.seconds = m.toolSeconds = t.nsecsElapsed() / 1e9;
  if (out) m.bpm = firstNumber(*out, "([0-9]+\\.?[0-9]*) bpm");
  return m;
}

// soundstretch reads WAVE only: the file is decoded first, and that time is
// part of what a user waits for.
Measured soundstretchMeasure(const QString& mp3, const QString& scratchWave) {
  Measured m;
  QElapsedTimer t;
  t.start();
  if (!run("sox", {"-V1", mp3, scratchWave})) return m;
  QElapsedTimer own;
  own.start();
  const auto out = run("soundstretch", {scratchWave, "-bpm"});
  m.toolSeconds = own.nsecsElapsed() / 1e9;
  m.seconds = t.nsecsElapsed() / 1e9;
  if (out) m.bpm = firstNumber(*out, "Detected BPM rate ([0-9]+\\.?[0-9]*)");
  return m;
}

struct Tool {
  const char* name;
  const char* how;
  std::function<Measured(const QString&, const QString&)> measure;
  bool available;
};

struct Loop {
  double bpm;
  int rate;
  int channels;
  QString path;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const tvdbench::LoadReport load;
  int loopCount = 30;
  QString keep;
  QString corpusDir = TVD_BEAT_CORPUS_DIR;
  QString referencesFile = TVD_BEAT_REFERENCES;
  QString composedDir = TVD_COMPOSED_DIR "/demos";
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--loops" && i + 1 < args.size()) loopCount = tvdbench::optionCount(argc, argv, i, 2);
    if (args[i] == "--keep" && i + 1 < args.size()) keep = args[++i];
    if (args[i] == "--corpus" && i + 1 < args.size()) corpusDir = args[++i];
    if (args[i] == "--references" && i + 1 < args.size()) referencesFile = args[++i];
    if (args[i] == "--composed" && i + 1 < args.size()) composedDir = args[++i];
  }
  const QString startLoad = loadAverage();
  std::printf("Load average (1, 5, 15 min): %s on %d cores\n", qPrintable(startLoad), QThread::idealThreadCount());
  QTemporaryDir temp;
  const QString dir = keep.isEmpty() ? temp.path() : keep;
  QDir().mkpath(dir);

  std::vector<Tool> tools = {
      {"pulsmet", "BeatGetBpmFromFileXAudio, 90-190", pulsmetMeasure, true},
      {"bpm-tools", "sox | bpm -m 90 -x 190", bpmToolsMeasure, haveTool("sox") && haveTool("bpm")},
      {"bpm-tools*", "sox | bpm (own range 84-146)", bpmToolsOwnRangeMeasure, haveTool("sox") && haveTool("bpm")},
      {"aubio", "aubio tempo", aubioMeasure, haveTool("aubio")},
      {"soundstretch", "sox to WAVE, soundstretch -bpm", soundstretchMeasure,
       haveTool("sox") && haveTool("soundstretch")},
  };

  // The files: one four-minute title and a set of loops across 90-190 BPM.
  std::printf("Generating files in %s ...\n", qPrintable(dir));
  std::fflush(stdout);
  const QString longFile = dir + "/four-minutes.mp3";
  const double longBpm = 126;
  std::vector<Loop> loops;
  for (int i = 0; i < loopCount; ++i)
    loops.push_back({kLow + (kHigh - kLow) * i / (loopCount - 1), i % 2 ? 48000 : 44100, (i / 2) % 2 ? 1 : 2,
                     dir + QString::asprintf("/loop%02d.mp3", i)});
  {
    std::vector<std::function<void()>> jobs;
    jobs.push_back([&] {
      drumloop::LoopSpec spec;
      spec.bpm = longBpm;
      spec.seconds = 240;
      spec.seed = 4;
      drumloop::writeMp3(longFile.toStdString(), drumloop::render(spec), 44100, 2, 192);
    });
    for (size_t i = 0; i < loops.size(); ++i)
      jobs.push_back([&, i] {
        drumloop::LoopSpec spec;
        spec.bpm = loops[i].bpm;
        spec.rate = loops[i].rate;
        spec.channels = loops[i].channels;
        spec.seconds = 30;
        spec.seed = static_cast<uint32_t>(500 + i);
        spec.kickEveryBeat = i % 3 == 1;
        drumloop::writeMp3(loops[i].path.toStdString(), drumloop::render(spec), spec.rate, spec.channels, 160);
      });
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
      workers.emplace_back([&] {
        for (size_t j; (j = next++) < jobs.size();) jobs[j]();
      });
    for (auto& w : workers) w.join();
  }
  const QString scratchWave = dir + "/decoded.wav";

  struct Summary {
    double longSeconds = 0;
    int loops05 = 0;
    int corpus4 = 0;
    int corpusOctave = 0;
    int corpusCount = 0;
    int held4 = 0;
    int heldCount = 0;
    int composed4 = 0;
    int composedCount = 0;
  };
  std::map<QString, Summary> summary;

  // The four-minute file: best of three runs.
  std::printf("\nFour-minute 44.1 kHz stereo 192 kbit/s MP3, true tempo %.1f BPM (best of 3 runs)\n", longBpm);
  std::printf("%-13s %-34s %9s %11s %9s %10s\n", "tool", "how", "tempo", "time (s)", "own (s)", "pulsmet x");
  double ourLong = 0;
  for (Tool& tool : tools) {
    if (!tool.available) {
      std::printf("%-13s %-34s not installed\n", tool.name, tool.how);
      continue;
    }
    Measured best;
    best.seconds = 1e9;
    for (int r = 0; r < 3; ++r) {
      const Measured m = tool.measure(longFile, scratchWave);
      if (m.seconds < best.seconds) best = m;
    }
    if (&tool == &tools[0]) ourLong = best.seconds;
    summary[tool.name].longSeconds = best.seconds;
    std::printf("%-13s %-34s %9s %11.3f %9.3f %10.1f\n", tool.name, tool.how,
                best.bpm ? qPrintable(QString::number(*best.bpm, 'f', 2)) : "-", best.seconds, best.toolSeconds,
                best.seconds / ourLong);
    std::fflush(stdout);
  }

  // The loops.
  std::printf("\n%d drum loops, 30 s MP3 at 160 kbit/s, %.0f-%.0f BPM, 44.1/48 kHz, mono/stereo, a third with a kick"
              " on every beat\n",
              loopCount, kLow, kHigh);
  std::printf("%-13s %12s %12s %12s %14s\n", "tool", "within 0.5", "within 4 %", "octave off", "time/file (s)");
  for (Tool& tool : tools) {
    if (!tool.available) continue;
    int within05 = 0, within4 = 0, octave = 0;
    double total = 0;
    QStringList misses;
    for (const Loop& loop : loops) {
      const Measured m = tool.measure(loop.path, scratchWave);
      total += m.seconds;
      const double got = m.bpm.value_or(0);
      const double err = std::fabs(got - loop.bpm);
      if (err <= 0.5) ++within05;
      if (err <= 0.04 * loop.bpm) ++within4;
      else if (std::fabs(got * 2 - loop.bpm) <= 0.08 * loop.bpm || std::fabs(got / 2 - loop.bpm) <= 0.04 * loop.bpm)
        ++octave;
      if (err > 0.5) misses << QString::asprintf("%.1f->%.1f", loop.bpm, got);
    }
    std::printf("%-13s %8d/%-3d %8d/%-3d %8d/%-3d %14.3f\n", tool.name, within05, loopCount, within4, loopCount,
                octave, loopCount, total / loopCount);
    std::printf("              misses: %s\n", qPrintable(misses.join(' ')));
    std::fflush(stdout);
    summary[tool.name].loops05 = within05;
  }

  // The corpus: excerpts of recorded music against the tempo the peers agree
  // on, moved by octaves into the range that every tool is asked for.
  struct Excerpt {
    QString path;
    double reference;
    bool heldOut;  // never used to tune the tempo decision
  };
  std::vector<Excerpt> corpus;
  {
    std::ifstream in(referencesFile.toStdString());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      double b, st, a, ref;
      if (!(fields >> name >> b >> st >> a >> ref) || ref <= 0) continue;
      const QString path = corpusDir + "/" + QString::fromStdString(name) + ".mp3";
      if (!QFile::exists(path)) continue;
      while (ref < kLow) ref *= 2;
      while (ref > kHigh) ref /= 2;
      const bool heldOut = name.rfind("drascula-", 0) == 0 || name.rfind("singularity-", 0) == 0;
      corpus.push_back({path, ref, heldOut});
    }
  }
  if (corpus.empty()) {
    std::printf("\nNo corpus in %s (run make-corpus.sh there); its columns stay empty\n", qPrintable(corpusDir));
  } else {
    std::printf("\n%zu excerpts of recorded music (100 s MP3, 160 kbit/s), reference moved into %.0f-%.0f\n",
                corpus.size(), kLow, kHigh);
    std::printf("%-13s %12s %18s %12s %14s\n", "tool", "within 4 %", "in range, 4 %", "held out", "time/file (s)");
    for (Tool& tool : tools) {
      if (!tool.available) continue;
      int within4 = 0, moved4 = 0, held4 = 0, heldCount = 0;
      double total = 0;
      for (const Excerpt& e : corpus) {
        const Measured m = tool.measure(e.path, scratchWave);
        total += m.seconds;
        const double got = m.bpm.value_or(0);
        const bool hit = std::fabs(got - e.reference) <= 0.04 * e.reference;
        within4 += hit;
        if (e.heldOut) {
          ++heldCount;
          held4 += hit;
        }
        // The tools that take no range, moved by octaves into it as well.
        double moved = got;
        while (moved > 0 && moved < kLow) moved *= 2;
        while (moved > kHigh) moved /= 2;
        if (std::fabs(moved - e.reference) <= 0.04 * e.reference) ++moved4;
      }
      std::printf("%-13s %8d/%-3zu %14d/%-3zu %8d/%-3d %14.3f\n", tool.name, within4, corpus.size(), moved4,
                  corpus.size(), held4, heldCount, total / corpus.size());
      std::fflush(stdout);
      summary[tool.name].corpus4 = within4;
      summary[tool.name].corpusOctave = moved4;
      summary[tool.name].corpusCount = static_cast<int>(corpus.size());
      summary[tool.name].held4 = held4;
      summary[tool.name].heldCount = heldCount;
    }
  }

  // Music whose tempo its composer wrote into the project, moved by octaves
  // into the range every tool is asked for.
  struct Composed {
    QString name;
    QString path;
    double written;
  };
  std::vector<Composed> composed;
  {
    std::ifstream in((composedDir + "/tempos.tsv").toStdString());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      double bpm;
      if (!(fields >> name >> bpm) || bpm <= 0) continue;
      const QString path = composedDir + "/" + QString::fromStdString(name) + ".mp3";
      if (!QFile::exists(path)) continue;
      while (bpm < kLow) bpm *= 2;
      while (bpm > kHigh) bpm /= 2;
      composed.push_back({QString::fromStdString(name), path, bpm});
    }
  }
  if (composed.empty()) {
    std::printf("\nNo rendered lmms demos in %s (install lmms, run make-composed.sh); their column stays empty\n",
                qPrintable(composedDir));
  } else {
    std::printf("\n%zu lmms demo projects (MP3 192 kbit/s), written tempo moved into %.0f-%.0f\n", composed.size(),
                kLow, kHigh);
    std::printf("%-13s %12s %18s %14s  misses\n", "tool", "within 4 %", "in range, 4 %", "time/file (s)");
    for (Tool& tool : tools) {
      if (!tool.available) continue;
      int within4 = 0, moved4 = 0;
      double total = 0;
      QStringList misses;
      for (const Composed& c : composed) {
        const Measured m = tool.measure(c.path, scratchWave);
        total += m.seconds;
        const double got = m.bpm.value_or(0);
        const bool hit = std::fabs(got - c.written) <= 0.04 * c.written;
        within4 += hit;
        double moved = got;
        while (moved > 0 && moved < kLow) moved *= 2;
        while (moved > kHigh) moved /= 2;
        if (std::fabs(moved - c.written) <= 0.04 * c.written) ++moved4;
        if (!hit) misses << QString::asprintf("%s %.0f->%.1f", qPrintable(c.name.left(16)), c.written, got);
      }
      std::printf("%-13s %8d/%-3zu %14d/%-3zu %14.3f  %s\n", tool.name, within4, composed.size(), moved4,
                  composed.size(), total / composed.size(), qPrintable(misses.join(", ")));
      std::fflush(stdout);
      summary[tool.name].composed4 = within4;
      summary[tool.name].composedCount = static_cast<int>(composed.size());
    }
  }

  // A silent minute of plain PCM WAVE through the export the program binds:
  // it must be as quick as any other file of that length.
  {
    const QString silent = dir + "/silent-minute.wav";
    drumloop::writeWave(silent.toStdString(), std::vector<int16_t>(2 * 60 * 44100, 0), 44100, 2);
    double best = 1e9, bpm = -1;
    for (int r = 0; r < 3; ++r) {
      const Measured m = pulsmetMeasure(silent, scratchWave);
      best = std::min(best, m.seconds);
      bpm = m.bpm.value_or(0);
    }
    std::printf("\nSilent 60 s 44.1 kHz stereo PCM WAVE through BeatGetBpmFromFileXAudio: %.3f s (best of 3), tempo %.1f\n",
                best, bpm);
  }

  std::printf("\nSummary (same run, same files; load average at the start %s, at the end %s)\n",
              qPrintable(startLoad), qPrintable(loadAverage()));
  std::printf("| tool | composed tempo (lmms demos) within 4 %% | corpus within 4 %% | same, result moved by octaves into %.0f-%.0f |"
              " titles held out of the tuning, within 4 %% | loops within 0.5 BPM | seconds per 4-minute MP3 |\n",
              kLow, kHigh);
  std::printf("|---|---|---|---|---|---|---|\n");
  for (Tool& tool : tools) {
    if (!tool.available) continue;
    const Summary& row = summary[tool.name];
    const QString corpusCell =
        row.corpusCount ? QString::asprintf("%d/%d (%.0f %%)", row.corpus4, row.corpusCount,
                                            100.0 * row.corpus4 / row.corpusCount)
                        : QString("-");
    const QString movedCell =
        row.corpusCount ? QString::asprintf("%d/%d (%.0f %%)", row.corpusOctave, row.corpusCount,
                                            100.0 * row.corpusOctave / row.corpusCount)
                        : QString("-");
    const QString heldCell = row.heldCount ? QString::asprintf("%d/%d (%.0f %%)", row.held4, row.heldCount,
                                                               100.0 * row.held4 / row.heldCount)
                                           : QString("-");
    const QString composedCell = row.composedCount ? QString::asprintf("%d/%d", row.composed4, row.composedCount)
                                                   : QString("-");
    std::printf("| %s | %s | %s | %s | %s | %d/%d | %.3f (%.1fx) |\n", tool.name, qPrintable(composedCell),
                qPrintable(corpusCell),
                qPrintable(movedCell), qPrintable(heldCell), row.loops05, loopCount, row.longSeconds, ourLong > 0 ? row.longSeconds / ourLong : 0.0);
  }
  return 0;
}
