// The AutoPlay cue points read from decoded sound:
//  1. one 4-minute MP3 (recorded music from the system's free music
//     packages where installed, else a synthesised title), scanned again and
//     again on one thread: CPU and wall seconds per title, times real time;
//     also with the scan time as long as the title (every frame decoded);
//  2. the whole utility over a catalogue of copies of it (the worker, the
//     catalogue rows and the tag of every file written), wall seconds per
//     title and the projection for 10,000 titles.
// Goal: at least 100 times real time per core.
// Usage: bench_cuepoints [scans] [catalogue titles]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "decks/cuepointscan.h"
#include "decks/frmDialog.h"
#include "decks/mdlCuePointUtility.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "bench/support/benchargs.h"

using namespace tvd;

namespace {

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A 4-minute title: recorded music where installed, else a tone with a quiet start.
QString makeTitle(const QString& dir, QString& what) {
  const QString wav = dir + "/four.wav", mp3 = dir + "/four.mp3";
  QStringList sources;
  for (const QString& d : {QString("/usr/share/games/asc/music"), QString("/usr/share/games/singularity/music")})
    for (const QFileInfo& fi : QDir(d).entryInfoList({"*.mp3", "*.ogg"}, QDir::Files, QDir::Name))
      sources << fi.filePath();
  bool made = false;
  if (!sources.isEmpty()) {
    // One rate for all, then end to end, cut at 4 minutes with a fade.
    QStringList parts;
    for (int i = 0; i < std::min<int>(4, sources.size()); ++i) {
      const QString part = dir + QString("/part%1.wav").arg(i);
      if (run("sox", {sources[i], "-r", "44100", "-c", "2", "-b", "16", part})) parts << part;
    }
    QStringList args = parts;
    args += {wav, "trim", "0", "240", "fade", "t", "0", "240", "8"};
    made = !parts.isEmpty() && run("sox", args);
    for (const QString& part : parts) QFile::remove(part);
    what = "recorded music (" + QFileInfo(sources[0]).dir().path() + ")";
  }
  if (!made) {
    made = run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "236", "sine", "440", "vol", "0.5",
                       "fade", "t", "0", "236", "8", "pad", "4", "0"});
    what = "a synthesised tone";
  }
  if (!made || !run("lame", {"--quiet", "-b", "192", wav, mp3})) return QString();
  QFile::remove(wav);
  return mp3;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const tvdbench::LoadReport load;
  const int scans = tvdbench::countArg(argc, argv, 1, 30);
  const int titles = tvdbench::countArg(argc, argv, 2, 200);
  QTemporaryDir dir;
  // Settings, logs and data of this run stay in its own folder.
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
    qputenv(v, dir.path().toUtf8());
  QString what;
  const QString file = makeTitle(dir.path(), what);
  if (file.isEmpty()) {
    std::fprintf(stderr, "sox and lame are needed to make the title\n");
    return 1;
  }

  // 1. The scan alone, on this thread.
  for (const bool whole : {false, true}) {
    CuePointScanRequest req;
    req.fileName = file;
    req.scanTimeMs = whole ? 1000000 : 15000;
    CuePointScan r = scanCuePoints(req);  // warm: the file in the page cache
    const double length = r.PlayLength / 1000.0;
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < scans; ++i) r = scanCuePoints(req);
    const double cpu = (threadCpuSeconds() - cpu0) / scans;
    const double w = wall.nsecsElapsed() / 1e9 / scans;
    std::printf("%s: %.1f s title of %s, start %d ms, end %d ms, level %d\n",
                whole ? "scan window = whole title" : "scan window 15 s (default)", length, qPrintable(what),
                r.CueStart, r.CueEnd, r.CueVolume);
    std::printf("  per title: %.4f s CPU, %.4f s wall; %.0f times real time per core\n", cpu, w, length / cpu);
    std::printf("  10,000 titles: %.1f min on one core\n", cpu * 10000 / 60.0);
  }

  // 2. The utility over a catalogue, every result written to its row and tag.
  const QString db = dir.path() + "/bench.db";
  createEmptyCatalogue(db);
  cnDatabase().open(db);
  {
    Transaction tx(cnDatabase());
    for (int i = 0; i < titles; ++i) {
      const QString copy = dir.path() + QString("/t%1.mp3").arg(i);
      QFile::copy(file, copy);
      cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, Dp05) VALUES (?, ?, ?, 1)",
                        {QString("Artist %1").arg(i), QString("Song %1").arg(i), copy});
    }
    tx.commit();
  }
  pv().lngCuePointScanTime = 15000;
  pv().Player[0].FadeOutDuration = 5000;
  QElapsedTimer wall;
  wall.start();
  subStartCuePointUtility(QString(), true);
  waitForCuePointRun();
  const double seconds = wall.nsecsElapsed() / 1e9;
  const CuePointRunStats s = lastCuePointRunStats();
  std::printf("utility over %d titles (rows and tags written): %.2f s, %.4f s per title; 10,000 titles: %.1f min\n",
              s.done, seconds, seconds / std::max(1, s.done), seconds / std::max(1, s.done) * 10000 / 60.0);
  std::printf("  marked %d, corrupt %d, skipped %d\n", s.marked, s.corrupt, s.skipped);
  frmDialog::unload();
  cnDatabase().close();
  return s.done == titles ? 0 : 1;
}
