// The first tag-writing verification pass over real-size MP3s, beside
// mutagen writing the same items into copies of the same files with the same
// safety (each file copied beside, tagged, flushed and renamed over it, so
// after a crash each file is the old or the new one), and mutagen writing in
// place without any flush. Prints files per second and CPU seconds of each,
// and the machine's load.
//
//   bench_tagpass [files] [runs] [--busy N] [--no-peer]
//
// --busy N runs N spinning processes beside every timed pass (a loaded
// machine that the run itself makes, on top of whatever else runs);
// --no-peer leaves mutagen out (for a profiler's run of our pass alone).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlVerify.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "mainwindow/frmMain.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "startup/mdlPublic.h"
#include "bench/support/benchargs.h"

using namespace tvd;

namespace {

constexpr int kFilesPerFolder = 100;
const char* const kPython = "/usr/bin/python3";

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tags as other programs leave them, made by mutagen with its own padding:
// ID3v2.3 and ID3v2.4 with the usual text frames and a comment, some with a
// 30 KB cover, each with an ID3v1 tag; and a file with no tag at all.
const char* kTemplates = R"(
import sys, os
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TCON, COMM, TYER, TDRC, APIC
base, out = sys.argv[1], sys.argv[2]
audio = open(base, 'rb').read()
cover = b'\xff\xd8\xff\xe0' + bytes((i * 7919 + 13) % 251 for i in range(30 * 1024))
def make(name, version, with_cover):
    p = os.path.join(out, name)
    open(p, 'wb').write(audio)
    t = ID3()
    enc = 3 if version == 4 else 1
    t.add(TIT2(encoding=enc, text='Song of ' + name))
    t.add(TPE1(encoding=enc, text='Artist of ' + name))
    t.add(TALB(encoding=enc, text='An Album'))
    t.add(TRCK(encoding=enc, text='7/12'))
    t.add(TCON(encoding=enc, text='Dance'))
    t.add(TDRC(encoding=enc, text='2019') if version == 4 else TYER(encoding=enc, text='2019'))
    t.add(COMM(encoding=enc, lang='eng', desc='', text='ripped and tagged elsewhere'))
    if with_cover:
        t.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover))
    t.save(p, v1=2, v2_version=version)
make('v23.mp3', 3, False)
make('v24.mp3', 4, False)
make('v23cover.mp3', 3, True)
make('v24cover.mp3', 4, True)
)";

// The peer. "safe": each file is copied beside itself, tagged there,
// flushed and renamed over the file, and each folder is flushed once at the
// end; "inplace": mutagen saves into the file itself, without a flush.
// Prints files per second and CPU seconds.
const char* kPeer = R"(
import sys, os, time, shutil, tempfile, resource
from mutagen.id3 import ID3, TXXX, ID3NoHeaderError
mode, root = sys.argv[1], sys.argv[2]
descs = sys.argv[3].split('|')
paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
def tag_file(p, name):
    try:
        tag = ID3(p)
        version = 4 if tag.version[1] == 4 else 3
    except ID3NoHeaderError:
        tag, version = ID3(), 3
    tag.delall('TXXX')
    for n, d in enumerate(descs):
        tag.add(TXXX(encoding=0, desc=d, text=['value %d of %s' % (n, name)]))
    tag.save(p, v1=2, v2_version=version)
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
t, c = time.perf_counter(), cpu()
folders = set()
for p in paths:
    folder, name = os.path.split(p)
    if mode == 'safe':
        fd, tmp = tempfile.mkstemp(dir=folder, prefix='.peer.')
        os.close(fd)
        shutil.copyfile(p, tmp)
        shutil.copymode(p, tmp)
        tag_file(tmp, name)
        fd = os.open(tmp, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
        os.rename(tmp, p)
        folders.add(folder)
    else:
        tag_file(p, name)
for folder in folders:
    fd = os.open(folder, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
print(len(paths) / (time.perf_counter() - t), cpu() - c)
)";

struct Rate {
  double filesPerSecond = 0;
  double cpu = 0;
};

Rate peerRate(const char* mode, const QString& root) {
  QStringList descs;
  for (const QString& d : OwnTag::descriptions()) descs << d;
  QProcess py;
  py.start(kPython, {"-c", kPeer, mode, root, descs.join('|')});
  if (py.waitForFinished(1800000) && py.exitCode() == 0) {
    const QList<QByteArray> v = py.readAllStandardOutput().trimmed().split(' ');
    if (v.size() == 2) return Rate{v[0].toDouble(), v[1].toDouble()};
  }
  std::fprintf(stderr, "mutagen could not be run: %s\n", py.readAllStandardError().constData());
  return Rate{};
}

// A quarter each: ID3v2.3, ID3v2.4, either with a cover, no tag.
std::vector<QByteArray> makeTemplates(const QString& dir) {
  const QString base = dir + "/base.mp3";
  QProcess sox;
  // 30 s at 128 kbit/s: about 480 KB, a title's usual size per half minute.
  sox.start("sox", {"-n", "-r", "44100", "-c", "2", "-C", "128", base, "synth", "30", "sine", "440", "sine", "660"});
  sox.waitForFinished(120000);
  if (!QFile::exists(base)) {
    std::fprintf(stderr, "sox could not make the base MP3\n");
    std::exit(1);
  }
  QProcess py;
  py.start(kPython, {"-c", kTemplates, base, dir});
  py.waitForFinished(120000);
  if (py.exitCode() != 0) {
    std::fprintf(stderr, "mutagen could not tag the templates: %s\n", py.readAllStandardError().constData());
    std::exit(1);
  }
  const QByteArray plain = readFile(base);
  return {readFile(dir + "/v23.mp3"), readFile(dir + "/v24.mp3"), readFile(dir + "/v23cover.mp3"), plain,
          readFile(dir + "/v24.mp3"), readFile(dir + "/v23.mp3"), readFile(dir + "/v24cover.mp3"), plain};
}

void writeTree(const QString& root, int files, const std::vector<QByteArray>& templates) {
  for (int i = 0; i < files; ++i) {
    const QString folder = QString("%1/Folder %2").arg(root).arg(i / kFilesPerFolder, 3, 10, QChar('0'));
    if (i % kFilesPerFolder == 0) QDir().mkpath(folder);
    QFile f(QString("%1/Artist %2 - Song %3.mp3").arg(folder).arg(i % 97).arg(i));
    f.open(QIODevice::WriteOnly);
    f.write(templates[static_cast<size_t>(i) % templates.size()]);
  }
  // The trees' own writes are on disk before anything is timed.
  ::sync();
}

// Spinning processes, ended when it goes.
struct Busy {
  std::vector<pid_t> pids;
  explicit Busy(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t p = ::fork();
      if (p == 0) {
        volatile unsigned long x = 0;
        for (;;) x = x + 1;
      }
      if (p > 0) pids.push_back(p);
    }
  }
  ~Busy() {
    for (pid_t p : pids) ::kill(p, SIGKILL);
    for (pid_t p : pids) ::waitpid(p, nullptr, 0);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

QString range(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? QString("-") : QString("%1-%2").arg(v.front(), 0, 'f', 0).arg(v.back(), 0, 'f', 0);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR"})
    qunsetenv(v);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int busyCount = 0;
  bool withPeer = true;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--busy") == 0) {
      busyCount = tvdbench::optionCount(argc, argv, i, 0);
      continue;
    }
    if (std::strcmp(argv[i], "--no-peer") == 0) {
      withPeer = false;
      continue;
    }
    args.push_back(argv[i]);
  }
  int nargs = static_cast<int>(args.size());
  QApplication app(nargs, args.data());
  const tvdbench::LoadReport load;
  const int files = tvdbench::countArg(nargs, args.data(), 1, 2000, 8);
  const int runs = tvdbench::countArg(nargs, args.data(), 2, 3);

  installErrorTrap();
  int unexpected = 0;
  setPromptHandler([&](const PromptRequest& r) {
    PromptAnswer a;
    if (!r.text.contains("new titles were added") && !r.text.contains("Newly added songs")) {
      ++unexpected;
      std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
    }
    a.button = vbYes;
    return a;
  });

  const QString work = home.path() + "/bench";
  QDir().mkpath(work);
  const std::vector<QByteArray> templates = makeTemplates(work);
  qint64 bytes = 0;
  for (const QByteArray& t : templates) bytes += t.size();

  std::vector<double> ours, oursCpu, again, safe, safeCpu, inPlace, inPlaceCpu;
  int notTagged = 0;
  for (int run = 0; run < runs; ++run) {
    const QString root = QString("%1/Music %2").arg(work).arg(run);
    const QString safeRoot = QString("%1/Safe %2").arg(work).arg(run);
    const QString inPlaceRoot = QString("%1/In place %2").arg(work).arg(run);
    writeTree(root, files, templates);
    if (withPeer) {
      writeTree(safeRoot, files, templates);
      writeTree(inPlaceRoot, files, templates);
    }
    cnDatabase().close();
    Paths::ensureDir(Paths::dataDir());
    const QString db = Paths::defaultDatabase();
    QFile::remove(db);
    createEmptyCatalogue(db);
    cnDatabase().open(db);
    resetPublicVariables();
    ImportChoices window;
    ImportAudioTitles(root, window);
    if (pv().lngTitlesAdded != files) {
      std::fprintf(stderr, "only %d of %d files were added\n", pv().lngTitlesAdded, files);
      return 1;
    }

    const Busy busy(busyCount);
    auto ourPass = [&] {
      QElapsedTimer t;
      const double c = tvdbench::cpuSeconds();
      t.start();
      subVerifyFiles(false, true);
      return Rate{files / (t.nsecsElapsed() / 1e9), tvdbench::cpuSeconds() - c};
    };
    // Which side goes first changes from run to run.
    Rate first, peerSafe, peerInPlace;
    if (run % 2 == 0 || !withPeer) {
      first = ourPass();
      if (withPeer) peerSafe = peerRate("safe", safeRoot);
    } else {
      peerSafe = peerRate("safe", safeRoot);
      first = ourPass();
    }
    const Rate second = ourPass();
    if (withPeer) peerInPlace = peerRate("inplace", inPlaceRoot);
    ours.push_back(first.filesPerSecond);
    oursCpu.push_back(first.cpu);
    again.push_back(second.filesPerSecond);
    if (peerSafe.filesPerSecond > 0) safe.push_back(peerSafe.filesPerSecond), safeCpu.push_back(peerSafe.cpu);
    if (peerInPlace.filesPerSecond > 0)
      inPlace.push_back(peerInPlace.filesPerSecond), inPlaceCpu.push_back(peerInPlace.cpu);
    std::fprintf(stderr, "run %d: first pass %.0f files/s (CPU %.2f s), mutagen safe %.0f (CPU %.2f s), in place %.0f\n",
                 run + 1, first.filesPerSecond, first.cpu, peerSafe.filesPerSecond, peerSafe.cpu,
                 peerInPlace.filesPerSecond);

    // Every file now carries the program's own tag.
    for (int i = 0; i < files; i += std::max(1, files / 64)) {
      const QString folder = QString("%1/Folder %2").arg(root).arg(i / kFilesPerFolder, 3, 10, QChar('0'));
      TagEditor e;
      e.readTags(QString("%1/Artist %2 - Song %3.mp3").arg(folder).arg(i % 97).arg(i));
      if (!OwnTag::hasMarker(e)) ++notTagged;
    }
    QDir(root).removeRecursively();
    QDir(safeRoot).removeRecursively();
    QDir(inPlaceRoot).removeRecursively();
  }
  cnDatabase().close();
  frmMSG::unload();
  frmMain::unload();

  std::printf("First tag pass over %d MP3 files of %lld bytes on average (a quarter each ID3v2.3, ID3v2.4, "
              "either with a 30 KB cover, and no tag), folders of %d, %d spinning processes beside, median of %d runs\n\n",
              files, static_cast<long long>(bytes / static_cast<qint64>(templates.size())), kFilesPerFolder,
              busyCount, runs);
  std::printf("| writer | files per second (median) | runs | CPU seconds (median) |\n|---|---:|---|---:|\n");
  std::printf("| our first verification pass (19 items and the ID3v1 tag) | %.0f | %s | %.2f |\n", median(ours),
              qPrintable(range(ours)), median(oursCpu));
  std::printf("| mutagen, the same items, copy beside, flush, rename over | %.0f | %s | %.2f |\n", median(safe),
              qPrintable(range(safe)), median(safeCpu));
  std::printf("| mutagen, the same items, in place, no flush | %.0f | %s | %.2f |\n", median(inPlace),
              qPrintable(range(inPlace)), median(inPlaceCpu));
  std::printf("| our second pass (tags current) | %.0f | %s | - |\n", median(again), qPrintable(range(again)));
  if (notTagged) std::printf("\n%d sampled files lack the own tag\n", notTagged);
  if (unexpected) std::printf("\n%d unexpected messages\n", unexpected);
  // Exit code 0 when the first pass is at least as fast as the safe peer.
  if (notTagged || unexpected || (withPeer && (safe.empty() || median(ours) < median(safe)))) return 2;
  return 0;
}
