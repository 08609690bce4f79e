// Folder import of a generated tree of 10,000 small tagged MP3 files into an
// empty catalogue, and verification passes over the same catalogue. Prints a
// table of files per second (median of the runs).
//
//   bench_import [files] [runs]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Four kinds of file, as a music folder holds them: the program's own tag,
// another program's ID3v2 tag, an ID3v1 tag with a cue text, and no tag at
// all (the name gives artist and song, written back into the file).
std::vector<QByteArray> makeTemplates(const QString& dir) {
  const QString base = dir + "/base.mp3";
  QProcess sox;
  sox.start("sox", {"-n", "-r", "44100", "-c", "2", "-C", "128", base, "synth", "0.3", "sine", "440"});
  sox.waitForFinished(60000);
  if (!QFile::exists(base)) {
    std::fprintf(stderr, "sox could not make the base MP3\n");
    std::exit(1);
  }
  std::vector<QByteArray> out;
  auto variant = [&](const QString& name, const std::function<void(const QString&)>& tag) {
    const QString p = dir + "/" + name;
    QFile::copy(base, p);
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
    tag(p);
    out.push_back(readFile(p));
  };
  variant("own.mp3", [](const QString& p) {
    TagEditor e;
    e.readTags(p);
    OwnTagRow r;
    r.Artist = "Own Artist";
    r.Song = "Own Song";
    r.Version = "Club Mix";
    r.Bpm = 124.5;
    r.CueStart = 1500;
    r.CueEnd = 250000;
    r.Dp = {true, true, false, true, false};
    const QString cue = CueDataText::fullForm(0, 0, 0, 1500, 250000, r.Dp);
    e.setComment(cue);
    OwnTag::store(e, r, CueDataText::parse(cue));
    e.writeV2Tag(p);
    e.writeV1Tag(p);
  });
  variant("foreign.mp3", [](const QString& p) {
    TagEditor e;
    e.readTags(p);
    e.addUserTextItem("1.0", "Encoder Settings");  // any ID3v2 tag will do
    e.writeV2Tag(p);
    e.setArtist("foreign artist");
    e.setTitle("foreign song (radio edit)");
    e.writeV1Tag(p);
  });
  variant("v1cue.mp3", [](const QString& p) {
    TagEditor e;
    e.readTags(p);
    e.setArtist("cue artist");
    e.setTitle("cue song");
    e.setAlbum("Dub");
    e.setYear("1285");
    e.setComment("100~200@300#1500!250000^YNYNY");
    e.writeV1Tag(p);
  });
  out.push_back(readFile(base));  // no tag
  return out;
}

// The tree: folders of 100 files, the four kinds in turn.
void writeTree(const QString& root, int files, const std::vector<QByteArray>& templates) {
  for (int i = 0; i < files; ++i) {
    const QString folder = QString("%1/Folder %2").arg(root).arg(i / kFilesPerFolder, 3, 10, QChar('0'));
    if (i % kFilesPerFolder == 0) QDir().mkpath(folder);
    QFile f(QString("%1/Artist %2 - Song %3.mp3").arg(folder).arg(i % 97).arg(i));
    f.open(QIODevice::WriteOnly);
    f.write(templates[static_cast<size_t>(i) % templates.size()]);
  }
}

// The peer: mutagen writing the same 19 user text items into a tree of the
// same files, in place where the padding allows (what mid3v2 does), without
// any flush. Files per second; 0 when it cannot be run.
double mutagenRate(const QString& root) {
  const char* script = R"(
import sys, os, time
from mutagen.id3 import ID3, TXXX, ID3NoHeaderError
paths = [os.path.join(d, f) for d, _, fs in os.walk(sys.argv[1]) for f in fs]
t = time.perf_counter()
for p in paths:
    try:
        tag = ID3(p)
    except ID3NoHeaderError:
        tag = ID3()
    tag.delall('TXXX')
    for n in range(19):
        tag.add(TXXX(encoding=0, desc='Item %d' % n, text=['value %d of %s' % (n, os.path.basename(p))]))
    tag.save(p, v2_version=3)
print(len(paths) / (time.perf_counter() - t))
)";
  QProcess py;
  py.start("/usr/bin/python3", {"-c", script, root});
  if (py.waitForFinished(600000) && py.exitCode() == 0) return py.readAllStandardOutput().trimmed().toDouble();
  std::fprintf(stderr, "mutagen could not be run: %s\n", py.readAllStandardError().constData());
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR"})
    qunsetenv(v);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const tvdbench::LoadReport load;
  const int files = tvdbench::countArg(argc, argv, 1, 10000, 100);
  const int runs = tvdbench::countArg(argc, argv, 2, 3);

  installErrorTrap();
  // Every message is answered as the user would: OK to the counts, Yes to
  // the verification, and the tag question as the pass asks.
  bool rewriteTags = true;
  int unexpected = 0;
  setPromptHandler([&](const PromptRequest& r) {
    PromptAnswer a;
    if (r.text.contains("Update ID3v2 Tag")) a.button = rewriteTags ? vbYes : vbNo;
    else if (r.text.contains("This utility will delete")) a.button = vbYes;
    else if (!r.text.contains("new titles were added") && !r.text.contains("Newly added songs")) {
      ++unexpected;
      std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
      a.button = vbYes;
    }
    return a;
  });

  const QString work = home.path() + "/bench";
  QDir().mkpath(work);
  const std::vector<QByteArray> templates = makeTemplates(work);

  std::vector<double> importRate, verifyFirst, verifyAgain, verifyNoTags, peer;
  for (int run = 0; run < runs; ++run) {
    // A tree of its own for each run, so no run finds the files the last one rewrote.
    const QString root = QString("%1/Music %2").arg(work).arg(run);
    writeTree(root, files, templates);
    cnDatabase().close();
    Paths::ensureDir(Paths::dataDir());
    const QString db = Paths::defaultDatabase();
    QFile::remove(db);
    createEmptyCatalogue(db);
    cnDatabase().open(db);
    resetPublicVariables();

    ImportChoices window;
    QElapsedTimer t;
    t.start();
    ImportAudioTitles(root, window);
    const double importSec = t.nsecsElapsed() / 1e9;
    if (pv().lngTitlesAdded != files) {
      std::fprintf(stderr, "only %d of %d files were added\n", pv().lngTitlesAdded, files);
      return 1;
    }
    importRate.push_back(files / importSec);

    // The import leaves all titles bound; each pass walks them.
    auto verify = [&](bool silent, bool tags) {
      rewriteTags = tags;
      QElapsedTimer v;
      v.start();
      subVerifyFiles(false, silent);
      return files / (v.nsecsElapsed() / 1e9);
    };
    verifyFirst.push_back(verify(true, true));   // every file gets the own tag
    verifyAgain.push_back(verify(true, true));   // tags already current
    verifyNoTags.push_back(verify(false, false));
    if (pv().rsTitles->recordCount() != files) {
      std::fprintf(stderr, "the verification lost titles\n");
      return 1;
    }
    // The peer in each run, on a tree of its own, so that both meet the
    // same load of the machine.
    const QString peerRoot = QString("%1/Music mutagen %2").arg(work).arg(run);
    writeTree(peerRoot, files, templates);
    if (const double rate = mutagenRate(peerRoot); rate > 0) peer.push_back(rate);
    std::fprintf(stderr, "run %d: first pass %.0f files/s, mutagen %.0f files/s\n", run + 1, verifyFirst.back(),
                 peer.empty() ? 0.0 : peer.back());
  }
  cnDatabase().close();
  frmMSG::unload();
  frmMain::unload();

  std::printf("Folder import and file verification, %d MP3 files of %lld bytes on average in folders of %d, "
              "median of %d runs\n\n",
              files,
              static_cast<long long>((templates[0].size() + templates[1].size() + templates[2].size() +
                                      templates[3].size()) / 4),
              kFilesPerFolder, runs);
  const double imp = median(importRate), first = median(verifyFirst), again = median(verifyAgain),
               noTags = median(verifyNoTags), peerRate = median(peer);
  auto range = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? QString("-") : QString("%1-%2").arg(v.front(), 0, 'f', 0).arg(v.back(), 0, 'f', 0);
  };
  std::printf("| pass | files per second (median) | runs | goal |\n|---|---:|---|---|\n");
  std::printf("| import into an empty catalogue | %.0f | %s | >= 1500 |\n", imp, qPrintable(range(importRate)));
  std::printf("| verification, tags rewritten, first pass (every file gets its own ID3v2 tag) | %.0f | %s | >= mutagen |\n",
              first, qPrintable(range(verifyFirst)));
  if (!peer.empty())
    std::printf("| peer: mutagen writing the same 19 items into the same files (in place, no flush) | %.0f | %s | (peer) |\n",
                peerRate, qPrintable(range(peer)));
  std::printf("| verification, tags rewritten, tags already current | %.0f | %s | >= import |\n", again,
              qPrintable(range(verifyAgain)));
  std::printf("| verification without the tag update | %.0f | %s | >= import |\n", noTags, qPrintable(range(verifyNoTags)));
  if (unexpected) std::printf("\n%d unexpected messages\n", unexpected);
  // Exit code 0 when the goals are met.
  if (unexpected || imp < 1500 || again < imp || noTags < imp || (!peer.empty() && first < peerRate)) return 2;
  return 0;
}
