// Tempo measurement: pulsmet against bpm-tools, aubio and soundstretch, on
// the same files in one run. Prints the time per four-minute file, the
// accuracy of each on drum loops of known tempo (within 0.5 BPM) and on the
// corpus of recorded music that make-corpus.sh makes (within 4 % of the
// tempo the peers agree on, and apart on the titles held out of the tuning
// of the tempo decision), on music whose tempo its composer wrote down (the
// lmms demo projects that make-composed.sh renders, within 4 % of the written
// tempo), and one summary table of all.
//
// Each set of music is read in four forms as well (as it is, re-encoded at
// 128 kbit/s, 6 dB quieter, the first 1.5 s cut), and the peers' readings of
// the cached music are kept beside it (peer-readings.tsv in the corpus
// folder), so that a run after the first times them only on the
// four-minute files.
//
//   beatanalysis_bench [--loops N] [--keep DIR] [--corpus DIR] [--references FILE] [--composed DIR]
//                      [--composed2 DIR] [--long N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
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
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "drumloop.h"
#include "pulsmet.h"
#include "bench/support/benchargs.h"

namespace {

// The range asked of pulsmet and bpm-tools, and the one that references and peer readings are
// moved into. It spans more than an octave (190 is over twice 90), so doubling a tempo below it or
// halving one just above it cannot jump across it.
constexpr double kLow = 90;
constexpr double kHigh = 190;

// What one run of one tool gives. The two times differ only for soundstretch, whose decoding to
// WAVE is a separate step; for the others both hold the whole run, decoding included.
struct Measured {
  std::optional<double> bpm;  // empty when the tool gave no tempo
  double seconds = 0;         // wall time of the whole measurement
  double toolSeconds = 0;     // the tool's own share (without decoding to WAVE)
};

// The machine's load average over 1, 5 and 15 minutes, as the kernel gives it.
QString loadAverage() {
  QFile f("/proc/loadavg");
  if (!f.open(QIODevice::ReadOnly)) return "unknown";
  // The line looks like "0.52 0.58 0.59 1/467 12345"; sections 0 to 2 keep the three averages and
  // drop the process counts.
  return QString::fromLatin1(f.readLine()).section(' ', 0, 2);
}

bool haveTool(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Runs a program with an argument list and returns its standard output.
std::optional<QString> run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(program, args);
  // Ten seconds to start and five minutes to finish. A program that cannot start, runs over,
  // crashes or returns a nonzero code gives an empty result, so callers need only one test.
  if (!p.waitForStarted(10000) || !p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit ||
      p.exitCode() != 0)
    return std::nullopt;
  // Standard error is appended to standard output, so a pattern finds the tempo whichever of the
  // two a tool prints it on.
  return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

std::optional<double> firstNumber(const QString& text, const QString& pattern) {
  // The pattern must have one capture group around the number: "([0-9]+\\.?[0-9]*) bpm" on "126.05
  // bpm" captures 126.05. Text without a match gives an empty result rather than 0.
  const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = m.captured(1).toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

// The second parameter stays unnamed: only soundstretch needs a scratch file, but all the
// measuring functions share the signature that Tool::measure holds.
Measured pulsmetMeasure(const QString& mp3, const QString&) {
  Measured m;
  QElapsedTimer t;
  t.start();
  double progress = 0, confidence = 0;
  const double bpm = BeatGetBpmFromFileXAudio(QFile::encodeName(mp3).constData(), kLow, kHigh, &progress, &confidence);
  m.seconds = m.toolSeconds = t.nsecsElapsed() / 1e9;
  // The export returns 0 when it could measure nothing; that becomes an empty tempo, the same form
  // in which a peer without a result is reported.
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
  // Joins the two programs as a shell pipe would, without the audio passing through this process.
  // The pipe has to be set before either one starts.
  sox.setStandardOutputProcess(&bpm);
  sox.start("sox", {"-V1", mp3, "-r", "44100", "-e", "float", "-c", "1", "-t", "raw", "-"});
  bpm.start("bpm", range);
  sox.waitForFinished(300000);
  bpm.waitForFinished(300000);
  // Read after both programs have ended, so the time covers sox's decoding as well as the tempo
  // search.
  m.seconds = m.toolSeconds = t.nsecsElapsed() / 1e9;
  m.bpm = firstNumber(QString::fromLocal8Bit(bpm.readAllStandardOutput()), "([0-9]+\\.?[0-9]*)");
  return m;
}

Measured bpmToolsMeasure(const QString& mp3, const QString&) {
  // Gives bpm the same limits as pulsmet gets, so that the two answer the same question.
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
  // aubio opens the MP3 by itself, so there is no separate decoding time to take off.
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
  // A second clock starts once the WAVE is written: toolSeconds covers soundstretch alone, while
  // the first clock goes on over both steps.
  QElapsedTimer own;
  own.start();
  const auto out = run("soundstretch", {scratchWave, "-bpm"});
  m.toolSeconds = own.nsecsElapsed() / 1e9;
  m.seconds = t.nsecsElapsed() / 1e9;
  if (out) m.bpm = firstNumber(*out, "Detected BPM rate ([0-9]+\\.?[0-9]*)");
  return m;
}

// One row of every table: the label, how the tool is called, the function that runs it and whether
// its programs were found. The measuring function takes the music's path and the path of a WAVE it
// may overwrite.
struct Tool {
  const char* name;
  const char* how;
  std::function<Measured(const QString&, const QString&)> measure;
  bool available;
};

// A generated loop and the settings it is rendered with; bpm is the true tempo that the readings
// are held against.
struct Loop {
  double bpm;
  int rate;
  int channels;
  QString path;
};

// The peers' readings of the cached music, kept beside it: the files do not
// change between runs, and the peers take minutes over them. A file is read
// again when its size or time changes. Timings are never cached.
class PeerCache {
 public:
  explicit PeerCache(const QString& file) : file_(file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return;
    while (!f.atEnd()) {
      // A line holds the key, the reading and a dash, parted by tabs. Lines with another number of
      // fields are passed over, and a key that occurs twice keeps its last reading.
      const QStringList fields = QString::fromUtf8(f.readLine()).trimmed().split('\t');
      if (fields.size() == 3) readings_[fields[0]] = fields[1].toDouble();
    }
  }
  // Returns the kept reading, or measures and keeps it. Safe to call from several threads as long
  // as each passes its own scratchWave, since the tool runs outside the lock.
  std::optional<double> reading(const Tool& tool, const QString& path, const QString& scratchWave) {
    const QFileInfo info(path);
    // The size and the time in seconds are part of the key, so a changed file simply fails to
    // match its old line, which stays in the file unused.
    const QString key = QString("%1|%2|%3|%4").arg(tool.name, path).arg(info.size()).arg(info.lastModified().toSecsSinceEpoch());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A kept 0 stands for a tool that gave no tempo: it is handed back as empty, and the tool is
      // not run again.
      if (auto it = readings_.find(key); it != readings_.end())
        return it->second > 0 ? std::optional<double>(it->second) : std::nullopt;
    }
    const Measured m = tool.measure(path, scratchWave);
    // The lock was let go during the measurement so that other workers could run their tools; it
    // is taken again to keep both the map and the appended lines whole.
    std::lock_guard<std::mutex> lock(mutex_);
    readings_[key] = m.bpm.value_or(0);
    QFile f(file_);
    // Each reading is appended as soon as it exists, so a run that is broken off keeps what it has
    // measured. If the file cannot be opened, the reading still serves this run from the map.
    if (f.open(QIODevice::Append)) f.write(QString("%1\t%2\t-\n").arg(key).arg(m.bpm.value_or(0), 0, 'f', 3).toUtf8());
    return m.bpm;
  }
  // Reads what is not kept yet, several files at once, each with a scratch
  // file of its own.
  void fill(const std::vector<Tool>& tools, const QStringList& paths, const QString& scratchDir) {
    // Workers draw the next file index from this counter, so every file goes to exactly one of
    // them and a slow file does not hold up the others.
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
      workers.emplace_back([&, w] {
        // Tools that decode to WAVE write here; with one file for all four workers they would
        // overwrite each other's audio.
        const QString scratch = scratchDir + QString("/peer%1.wav").arg(w);
        for (int i; (i = next++) < paths.size();)
          for (size_t t = 1; t < tools.size(); ++t)
            if (tools[t].available) reading(tools[t], paths[i], scratch);
      });
    for (auto& w : workers) w.join();
  }

 private:
  QString file_;
  std::mutex mutex_;
  std::map<QString, double> readings_;
};

// The three forms a listener hears as the same music: re-encoded at
// 128 kbit/s, 6 dB quieter, the first 1.5 s cut; made once by ffmpeg.
const char* const kForms[] = {"128k", "quiet", "cut"};
QString formPath(const QString& dir, const QString& name, const char* form) {
  return dir + "/forms/" + name + "." + form + ".mp3";
}
bool makeForms(const QString& mp3, const QString& dir, const QString& name) {
  QDir().mkpath(dir + "/forms");
  for (const char* form : kForms) {
    const QString out = formPath(dir, name, form);
    // A form made in an earlier run is used again. If the recipe below changes, the old files must
    // be deleted by hand to be made anew.
    if (QFile::exists(out)) continue;
    QStringList args{"-nostdin", "-v", "error", "-y"};
    // Placed ahead of -i, -ss skips in the input: the form starts 1.5 s into the title, which
    // shifts every beat but leaves the tempo as it was.
    if (QString(form) == "cut") args << "-ss" << "1.5";
    args << "-i" << mp3;
    if (QString(form) == "128k") args << "-b:a" << "128k";
    if (QString(form) == "quiet") args << "-af" << "volume=-6dB" << "-b:a" << "160k";
    if (QString(form) == "cut") args << "-b:a" << "160k";
    // The encode goes to a temporary name and is renamed only when ffmpeg has succeeded, so an
    // unfinished file is never taken for a form by the existence test above.
    args << "-ar" << "44100" << "-ac" << "2" << "-c:a" << "libmp3lame" << out + ".part.mp3";
    if (!run("ffmpeg", args) || !QFile::rename(out + ".part.mp3", out)) {
      QFile::remove(out + ".part.mp3");
      return false;
    }
  }
  return true;
}

// The tolerance scales with the wanted tempo: at 120 BPM it takes 115.2 to 124.8. A missing
// reading, passed as 0, misses every positive tempo.
bool within4(double got, double want) { return std::fabs(got - want) <= 0.04 * want; }
bool within1(double got, double want) { return std::fabs(got - want) <= 0.01 * want; }

}  // namespace

// Runs the sections one after another: generate the files, time the long drum loop, score the
// loops, read the corpus and the composed music, time real four-minute titles and a silent WAVE.
// Each section prints its own table and leaves its figures in summary, from which the last tables
// are made.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const tvdbench::LoadReport load;
  int loopCount = 30;
  QString keep;
  QString corpusDir = TVD_BEAT_CORPUS_DIR;
  QString referencesFile = TVD_BEAT_REFERENCES;
  // The macro has to be a string literal, because "/demos" is joined to it at compile time.
  QString composedDir = TVD_COMPOSED_DIR "/demos";
  QString composedDir2;
  int longCount = 10;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--loops" && i + 1 < args.size()) loopCount = tvdbench::optionCount(argc, argv, i, 2);
    if (args[i] == "--keep" && i + 1 < args.size()) keep = args[++i];
    if (args[i] == "--corpus" && i + 1 < args.size()) corpusDir = args[++i];
    if (args[i] == "--references" && i + 1 < args.size()) referencesFile = args[++i];
    if (args[i] == "--composed" && i + 1 < args.size()) composedDir = args[++i];
    if (args[i] == "--composed2" && i + 1 < args.size()) composedDir2 = args[++i];
    if (args[i] == "--long" && i + 1 < args.size()) longCount = tvdbench::optionCount(argc, argv, i, 0);
  }
  const QString startLoad = loadAverage();
  std::printf("Load average (1, 5, 15 min): %s on %d cores\n", qPrintable(startLoad), QThread::idealThreadCount());
  QTemporaryDir temp;
  // The temporary folder and all in it go when main returns; with --keep the generated files stay.
  // They are rendered afresh on each run either way.
  const QString dir = keep.isEmpty() ? temp.path() : keep;
  QDir().mkpath(dir);

  // pulsmet must stay first: the later code takes index 0 as the reference for the time ratios and
  // starts at index 1 for the peers, whose readings are cached.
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
  // Spreads the tempos evenly with both ends included: of 30 loops, number 0 has 90 BPM, number 1
  // about 93.45 and number 29 has 190. The division needs at least two loops. Rate and channels go
  // round in fours: 44.1 kHz stereo, 48 kHz stereo, 44.1 kHz mono, 48 kHz mono.
  for (int i = 0; i < loopCount; ++i)
    loops.push_back({kLow + (kHigh - kLow) * i / (loopCount - 1), i % 2 ? 48000 : 44100, (i / 2) % 2 ? 1 : 2,
                     dir + QString::asprintf("/loop%02d.mp3", i)});
  {
    // One job per file. They hold references to longFile and loops, which are complete before the
    // first worker starts and do not change while the workers run.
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
        // A fixed seed for each index gives every loop its own pattern and keeps it the same from
        // run to run.
        spec.seed = static_cast<uint32_t>(500 + i);
        // Loops 1, 4, 7 and so on: 10 of the default 30.
        spec.kickEveryBeat = i % 3 == 1;
        drumloop::writeMp3(loops[i].path.toStdString(), drumloop::render(spec), spec.rate, spec.channels, 160);
      });
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the number of cores is unknown; at least two workers
    // run in any case.
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
      workers.emplace_back([&] {
        for (size_t j; (j = next++) < jobs.size();) jobs[j]();
      });
    for (auto& w : workers) w.join();
  }
  const QString scratchWave = dir + "/decoded.wav";

  // One tool's figures for the last table, looked up by the tool's name. Sections that do not run
  // leave their counts at 0, which the table shows as a dash.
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
    double realLongSeconds = 0;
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
    // Higher than any real run, so the first of the three always replaces it. The tempo and both
    // times then come from the same, fastest run.
    best.seconds = 1e9;
    for (int r = 0; r < 3; ++r) {
      const Measured m = tool.measure(longFile, scratchWave);
      if (m.seconds < best.seconds) best = m;
    }
    // Set on the first pass, since pulsmet is first and always available; the ratios of all later
    // rows divide by it, and pulsmet's own comes out as 1.0.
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
      // No tempo counts as 0: a miss in every column, and too far off to be taken for an octave
      // error.
      const double got = m.bpm.value_or(0);
      const double err = std::fabs(got - loop.bpm);
      if (err <= 0.5) ++within05;
      // Octave errors are counted only among the misses. For a loop of 126 BPM, a reading from
      // 57.96 to 68.04 counts as half the tempo and one from 241.92 to 262.08 as double.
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

  // A set of titles against the tempo each should read, moved by octaves
  // into the range every tool is asked for: every tool on each title as it
  // is, and pulsmet on its three forms as well. Prints each title, then each
  // tool's hits; returns pulsmet's hits in each form and in all four, and
  // the titles whose forms read different tempos.
  struct Title {
    QString name;
    QString path;
    QString dir;  // holds forms/ for the title
    double want;
    bool heldOut = false;
  };
  // pulsmet's figures over one set. formHits follows the order in which the paths are built: the
  // title as it is, then kForms, so 1 is 128k, 2 is quiet and 3 is cut.
  struct SetResult {
    int count = 0;
    int formHits[4] = {};
    int inAll = 0;
    int differing = 0;
    int zero = 0;
    int readings = 0;  // in every form
    int close = 0;     // of them, within 1 %
  };
  // Kept in the corpus folder but used for the composed sets too; the keys hold full paths, so the
  // sets do not mix.
  PeerCache peers(corpusDir + "/peer-readings.tsv");
  // Handles one set from reading to printing. Peers are read on the titles as they are only, while
  // pulsmet reads the forms too; row is called once per available tool with its totals, so that
  // each caller can store what its summary columns need.
  auto readSet = [&](const char* heading, std::vector<Title>& set, bool withForms,
                     std::function<void(const Tool&, int hits, int moved, int heldHits, int heldCount)> row) {
    SetResult result;
    result.count = static_cast<int>(set.size());
    QStringList originals;
    for (const Title& title : set) originals << title.path;
    // Fills the cache with several workers first, so that the peers' readings in the title loop
    // below are lookups and need no further runs.
    peers.fill(tools, originals, dir);
    std::printf("\n%s\n%-40s %7s %8s %8s %8s %8s", heading, "title", "want", "pulsmet", "128k", "quiet", "cut");
    for (size_t t = 1; t < tools.size(); ++t)
      if (tools[t].available) std::printf(" %12.12s", tools[t].name);
    std::printf("\n");
    std::map<QString, int> hits, moved, heldHits;
    int heldCount = 0;
    for (Title& title : set) {
      // When a form cannot be made, the title is read only as it is; its form columns show a dash,
      // and the title cannot count towards all four.
      const bool forms = withForms && makeForms(title.path, title.dir, title.name);
      QStringList paths{title.path};
      if (forms)
        for (const char* form : kForms) paths << formPath(title.dir, title.name, form);
      std::printf("%-40.40s %7.2f", qPrintable(title.name), title.want);
      // Holds one entry per path read, with the title as it is always at index 0; the comparison
      // of the forms below relies on that.
      std::vector<double> readings;
      bool all = true;
      for (int f = 0; f < 4; ++f) {
        if (f >= paths.size()) {
          std::printf(" %8s", "-");
          continue;
        }
        const double got = pulsmetMeasure(paths[f], scratchWave).bpm.value_or(0);
        readings.push_back(got);
        const bool hit = within4(got, title.want);
        result.formHits[f] += hit;
        all = all && hit;
        result.zero += got == 0;
        ++result.readings;
        result.close += within1(got, title.want);
        std::printf(" %7.2f%s", got, hit ? " " : "*");
      }
      // The number of paths is tested too: a title without forms may hit on its single reading but
      // has not been read in all four.
      result.inAll += all && paths.size() == 4;
      bool differ = false;
      // Compares the forms with the first reading, not with the wanted tempo, so a title misread
      // alike in all forms does not differ. If the first reading is 0, any form that does give a
      // tempo differs.
      for (double r : readings) differ = differ || !within4(r, readings[0]);
      result.differing += differ;
      heldCount += title.heldOut;
      hits["pulsmet"] += within4(readings[0], title.want);
      // The same test as for hits: pulsmet was asked for the range itself, so its reading is not
      // moved by octaves.
      moved["pulsmet"] += within4(readings[0], title.want);
      heldHits["pulsmet"] += title.heldOut && within4(readings[0], title.want);
      for (size_t t = 1; t < tools.size(); ++t) {
        if (!tools[t].available) continue;
        const double got = peers.reading(tools[t], title.path, scratchWave).value_or(0);
        // Moved into the range by octaves: 70 becomes 140 and 200 becomes 100. A missing reading
        // stays 0; without the test for that, the doubling would never end.
        double inRange = got;
        while (inRange > 0 && inRange < kLow) inRange *= 2;
        while (inRange > kHigh) inRange /= 2;
        hits[tools[t].name] += within4(got, title.want);
        moved[tools[t].name] += within4(inRange, title.want);
        heldHits[tools[t].name] += title.heldOut && within4(got, title.want);
        // The star follows the moved reading, though the number printed is the tool's own: 70
        // against a wanted 140 is shown without one, yet does not count in the strict column.
        std::printf(" %11.2f%s", got, within4(inRange, title.want) ? " " : "*");
      }
      std::printf("%s\n", differ ? "  forms differ" : "");
      std::fflush(stdout);
    }
    std::printf("(* a miss; a peer's reading counts as a miss when it is not within 4 %% even moved by octaves into"
                " %.0f-%.0f)\n",
                kLow, kHigh);
    std::printf("%-13s %12s %18s %12s\n", "tool", "within 4 %", "in range, 4 %", "held out");
    for (Tool& tool : tools) {
      if (!tool.available) continue;
      std::printf("%-13s %8d/%-3d %14d/%-3d %8d/%-3d\n", tool.name, hits[tool.name], result.count, moved[tool.name],
                  result.count, heldHits[tool.name], heldCount);
      row(tool, hits[tool.name], moved[tool.name], heldHits[tool.name], heldCount);
    }
    if (withForms)
      std::printf("pulsmet in its forms: as it is %d, 128 kbit/s %d, 6 dB quieter %d, first 1.5 s cut %d, in all four %d"
                  " of %d; titles whose forms read different tempos: %d; read 0: %d; readings within 1 %%: %d of %d\n",
                  result.formHits[0], result.formHits[1], result.formHits[2], result.formHits[3], result.inAll,
                  result.count, result.differing, result.zero, result.close, result.readings);
    std::fflush(stdout);
    return result;
  };

  // The corpus: excerpts of recorded music against the tempo the peers agree
  // on.
  std::vector<Title> corpus;
  {
    std::ifstream in(referencesFile.toStdString());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      double b, st, a, ref;
      // A line needs a name and four numbers, and only the last number serves as the reference.
      // One of 0 or less is turned away here, since the doubling below would never bring it into
      // the range.
      if (!(fields >> name >> b >> st >> a >> ref) || ref <= 0) continue;
      const QString path = corpusDir + "/" + QString::fromStdString(name) + ".mp3";
      if (!QFile::exists(path)) continue;
      while (ref < kLow) ref *= 2;
      while (ref > kHigh) ref /= 2;
      // rfind with position 0 matches only at the start of the name, so this picks titles by their
      // prefix.
      const bool heldOut = name.rfind("drascula-", 0) == 0 || name.rfind("singularity-", 0) == 0;
      corpus.push_back({QString::fromStdString(name), path, corpusDir, ref, heldOut});
    }
  }
  SetResult corpusResult;
  if (corpus.empty()) {
    std::printf("\nNo corpus in %s (run make-corpus.sh there); its columns stay empty\n", qPrintable(corpusDir));
  } else {
    const QString heading = QString::asprintf("%zu excerpts of recorded music (100 s MP3, 160 kbit/s), reference moved"
                                              " into %.0f-%.0f; pulsmet also on the three forms",
                                              corpus.size(), kLow, kHigh);
    corpusResult = readSet(qPrintable(heading), corpus, true, [&](const Tool& tool, int hits, int moved, int held, int heldCount) {
      Summary& row = summary[tool.name];
      row.corpus4 = hits;
      row.corpusOctave = moved;
      row.corpusCount = static_cast<int>(corpus.size());
      row.held4 = held;
      row.heldCount = heldCount;
    });
  }

  // Music whose tempo its composer wrote into the project, in one or two
  // renders.
  std::vector<SetResult> composedResults;
  // The first folder has a default and the second is read only when --composed2 names it.
  for (int r = 0; r < 2; ++r) {
    const QString folder = r == 0 ? composedDir : composedDir2;
    if (folder.isEmpty()) continue;
    std::vector<Title> composed;
    std::ifstream in((folder + "/tempos.tsv").toStdString());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      double bpm;
      // As with the corpus, a tempo that is not positive must go before the doubling below.
      if (!(fields >> name >> bpm) || bpm <= 0) continue;
      const QString path = folder + "/" + QString::fromStdString(name) + ".mp3";
      if (!QFile::exists(path)) continue;
      while (bpm < kLow) bpm *= 2;
      while (bpm > kHigh) bpm /= 2;
      composed.push_back({QString::fromStdString(name), path, folder, bpm});
    }
    if (composed.empty()) {
      std::printf("\nNo rendered lmms demos in %s (install lmms, run make-composed.sh); their column stays empty\n",
                  qPrintable(folder));
      continue;
    }
    const QString heading = QString::asprintf("%zu lmms demo projects, render %d (%s), written tempo moved into"
                                              " %.0f-%.0f; pulsmet also on the three forms",
                                              composed.size(), r + 1, qPrintable(folder), kLow, kHigh);
    composedResults.push_back(readSet(qPrintable(heading), composed, true, [&](const Tool& tool, int hits, int, int, int) {
      // The summary has one column for composed music and takes it from the first render; the
      // second shows in its own table and in the table of forms.
      if (r > 0) return;
      summary[tool.name].composed4 = hits;
      summary[tool.name].composedCount = static_cast<int>(composed.size());
    }));
  }

  // Four-minute titles of the music packages, each tool timed on every one
  // in turn: decoding included, as a user waits for it.
  {
    std::vector<QString> longTitles;
    const QString longDir = corpusDir + "/four-minutes";
    QDir().mkpath(longDir);
    QStringList sources;
    for (const char* glob : {"/usr/share/games/warzone2100/music/albums/*/*.opus", "/usr/share/hyperrogue/music/*.ogg",
                             "/usr/share/scummvm/drascula/audio/*.ogg", "/usr/share/games/singularity/music/*.ogg",
                             "/usr/share/planetblupi/music/*.ogg", "/usr/share/games/asc/music/*.mp3"}) {
      const QFileInfo g(glob);
      for (const QFileInfo& f : QDir(g.path(), g.fileName()).entryInfoList(QDir::Files, QDir::Name)) sources << f.filePath();
    }
    for (const QString& source : sources) {
      // Sources are tried in the order they were listed until enough titles are found, so --long 0
      // skips this section.
      if (static_cast<int>(longTitles.size()) >= longCount) break;
      // The name is a hash of the source's path, so a title converted before is found again and
      // needs neither ffprobe nor ffmpeg.
      const QString out = longDir + "/" + QString::number(qHash(source), 16) + ".mp3";
      if (!QFile::exists(out)) {
        const auto duration = run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", source});
        // Shorter pieces are passed over, so that after the cut at 240 s all titles have the same
        // length and the times per file can be compared.
        if (!duration || duration->trimmed().toDouble() < 240) continue;
        if (!run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", source, "-t", "240", "-vn", "-ar", "44100", "-ac", "2",
                            "-c:a", "libmp3lame", "-b:a", "192k", out + ".part.mp3"}) ||
            !QFile::rename(out + ".part.mp3", out)) {
          QFile::remove(out + ".part.mp3");
          continue;
        }
      }
      longTitles.push_back(out);
    }
    if (!longTitles.empty()) {
      std::printf("\n%zu four-minute titles of the music packages (44.1 kHz stereo, 192 kbit/s MP3), each tool in turn"
                  " on every title, decoding included; load average now %s\n",
                  longTitles.size(), qPrintable(loadAverage()));
      std::map<QString, double> total;
      // Each tool runs once per title, and the tools take turns within a title, so a change in the
      // machine's load falls on all of them rather than on one. Nothing here comes from the cache.
      for (const QString& title : longTitles)
        for (Tool& tool : tools)
          if (tool.available) total[tool.name] += tool.measure(title, scratchWave).seconds;
      std::printf("%-13s %14s %10s\n", "tool", "time/file (s)", "pulsmet x");
      for (Tool& tool : tools) {
        if (!tool.available) continue;
        const double mean = total[tool.name] / static_cast<double>(longTitles.size());
        summary[tool.name].realLongSeconds = mean;
        std::printf("%-13s %14.3f %10.1f\n", tool.name, mean, mean / (total["pulsmet"] / static_cast<double>(longTitles.size())));
      }
      std::fflush(stdout);
    }
  }

  // A silent minute of plain PCM WAVE through the export the program binds:
  // it must be as quick as any other file of that length.
  {
    const QString silent = dir + "/silent-minute.wav";
    // One minute of interleaved stereo: 2 x 60 x 44100 = 5,292,000 samples, all 0.
    drumloop::writeWave(silent.toStdString(), std::vector<int16_t>(2 * 60 * 44100, 0), 44100, 2);
    double best = 1e9, bpm = -1;
    for (int r = 0; r < 3; ++r) {
      const Measured m = pulsmetMeasure(silent, scratchWave);
      best = std::min(best, m.seconds);
      // Silence that yields no tempo is printed as 0.0.
      bpm = m.bpm.value_or(0);
    }
    std::printf("\nSilent 60 s 44.1 kHz stereo PCM WAVE through BeatGetBpmFromFileXAudio: %.3f s (best of 3), tempo %.1f\n",
                best, bpm);
  }

  std::printf("\nSummary (same run, same files; load average at the start %s, at the end %s)\n",
              qPrintable(startLoad), qPrintable(loadAverage()));
  std::printf("| tool | composed tempo (lmms demos) within 4 %% | corpus within 4 %% | same, result moved by octaves into %.0f-%.0f |"
              " titles held out of the tuning, within 4 %% | loops within 0.5 BPM | seconds per 4-minute drum loop MP3 |"
              " seconds per 4-minute title |\n",
              kLow, kHigh);
  std::printf("|---|---|---|---|---|---|---|---|\n");
  // Stays 0 when no long titles were found. No ratio is then divided by it, because each tool's
  // own mean is 0 as well and its cell shows a dash.
  const double ourRealLong = summary["pulsmet"].realLongSeconds;
  for (Tool& tool : tools) {
    if (!tool.available) continue;
    const Summary& row = summary[tool.name];
    // The test of the count also guards the percentage against a division by zero. With 45 hits of
    // 60, the cell reads "45/60 (75 %)".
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
    const QString realLongCell = row.realLongSeconds > 0 ? QString::asprintf("%.3f (%.1fx)", row.realLongSeconds,
                                                                             row.realLongSeconds / ourRealLong)
                                                         : QString("-");
    std::printf("| %s | %s | %s | %s | %s | %d/%d | %.3f (%.1fx) | %s |\n", tool.name, qPrintable(composedCell),
                qPrintable(corpusCell), qPrintable(movedCell), qPrintable(heldCell), row.loops05, loopCount,
                row.longSeconds, ourLong > 0 ? row.longSeconds / ourLong : 0.0, qPrintable(realLongCell));
  }
  std::printf("\npulsmet on the same music a little changed (as it is, 128 kbit/s, 6 dB quieter, first 1.5 s cut):\n");
  std::printf("| set | as it is | 128 kbit/s | 6 dB quieter | first 1.5 s cut | in all four | titles whose forms differ |"
              " read 0 | readings within 1 %% |\n|---|---|---|---|---|---|---|---|---|\n");
  auto formsRow = [](const char* set, const SetResult& r) {
    // An empty corpus leaves its result at the defaults, so the row is left out rather than
    // printed as 0/0.
    if (r.count == 0) return;
    std::printf("| %s | %d/%d | %d/%d | %d/%d | %d/%d | %d/%d | %d | %d | %d/%d |\n", set, r.formHits[0], r.count,
                r.formHits[1], r.count, r.formHits[2], r.count, r.formHits[3], r.count, r.inAll, r.count, r.differing,
                r.zero, r.close, r.readings);
  };
  formsRow("recorded music", corpusResult);
  for (size_t r = 0; r < composedResults.size(); ++r)
    formsRow(r == 0 ? "lmms demos, render 1" : "lmms demos, render 2", composedResults[r]);
  return 0;
}
