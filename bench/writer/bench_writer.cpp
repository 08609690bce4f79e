// The audio backup's disc fill (one image measurement per title added) over
// folders of sparse files, saving a data image of real bytes as an ISO file,
// and the same tree built by xorriso (-as mkisofs -J -R) in the same run,
// each once untimed first. Prints a table of medians (and the ranges of the
// ISO saves). Our ISO file is flushed to the disk before it counts as saved;
// xorriso's is not.
//
//   bench_writer [titles per folder] [runs] [tree MB]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <random>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

#include "platform/burn/burnbackend.h"
#include "platform/burn/discwriter.h"
#include "writer/writerjobs.h"
#include "bench/support/benchargs.h"

using tvd::burner::DiscWriter;

namespace {

// A recorder that is never used: the bench measures the image side only.
class NoRecorder : public tvd::burner::BurnBackend {
 public:
  QList<tvd::burner::DriveEntry> drives() override { return {}; }
  bool select(int) override { return false; }
  int maxWriteSpeed() override { return 0; }
  void setWriteSpeed(int) override {}
  bool burnProofSupported() override { return false; }
  bool writesRewritable() override { return false; }
  tvd::burner::DiscState discState() override { return {}; }
  void eject() override {}
  void closeTray() override {}
  bool nextWritableBlock(uint32_t*) override { return false; }
  bool lastSessionStart(uint32_t*) override { return false; }
  bool readBlock(uint32_t, uint8_t*) override { return false; }
  bool startWrite(burn_source*, const tvd::burner::WriteSettings&, QString*) override { return false; }
  bool startClose(bool) override { return false; }
  bool startErase(bool) override { return false; }
  void cancel() override {}
  bool poll(tvd::burner::BurnStatus*, tvd::burner::BurnOutcome*) override { return false; }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const tvdbench::LoadReport load;
  const int perFolder = tvdbench::countArg(argc, argv, 1, 500);
  const int runs = tvdbench::countArg(argc, argv, 2, 3);
  QTemporaryDir tmp;
  // Two folders of titles of 1.2 MB each: the fill measures the image after every add.
  tvd::writer::BackupRun run;
  for (const char* folder : {"A", "B"}) {
    QDir().mkpath(tmp.path() + "/" + folder);
    for (int i = 0; i < perFolder; ++i) {
      const QString path = QString("%1/%2/title %3.mp3").arg(tmp.path(), folder).arg(i, 5, 10, QChar('0'));
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.resize(1200 * 1000);
      run.rsTemp << path;
    }
  }
  std::vector<double> fill, perTitle;
  int discs = 0;
  for (int r = 0; r < runs; ++r) {
    run.startDiscs();
    discs = 0;
    QElapsedTimer t;
    t.start();
    while (!run.atEnd()) {
      DiscWriter w(std::make_unique<NoRecorder>());
      run.fillDisc(w);
      ++discs;
      run.discWritten();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    fill.push_back(ms);
    perTitle.push_back(ms / run.rsTemp.size());
  }
  // A tree of real bytes (titles of 3-6 MB in folders of 20) saved as an
  // ISO file, and the same tree built by xorriso, taking turns.
  const int treeMb = tvdbench::countArg(argc, argv, 3, 587, 8);
  const QString tree = tmp.path() + "/tree";
  std::mt19937 rng(7);
  qint64 treeBytes = 0;
  int files = 0;
  while (treeBytes < qint64(treeMb) * 1000 * 1000) {
    const QString folder = QString("%1/Folder %2").arg(tree).arg(files / 20, 2, 10, QChar('0'));
    QDir().mkpath(folder);
    const qint64 size = std::min<qint64>(3000000 + rng() % 3000000, qint64(treeMb) * 1000 * 1000 - treeBytes);
    QByteArray bytes(static_cast<int>(std::max<qint64>(size, 1)), Qt::Uninitialized);
    for (int i = 0; i + 4 <= bytes.size(); i += 4) {
      const uint32_t v = rng();
      memcpy(bytes.data() + i, &v, 4);
    }
    QFile f(QString("%1/title %2.mp3").arg(folder).arg(files, 4, 10, QChar('0')));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    treeBytes += bytes.size();
    ++files;
  }
  const QString xorriso = QStandardPaths::findExecutable("xorriso");
  std::vector<double> ours, theirs;
  const QString out = tmp.path() + "/out.iso";
  // One untimed turn of each first, so both start from a warm cache.
  for (int r = -1; r < runs; ++r) {
    {
      DiscWriter w(std::make_unique<NoRecorder>());
      w.AddFolder("\\tree", tree);
      QElapsedTimer t;
      t.start();
      if (!w.SaveImageAsIso(out)) std::fprintf(stderr, "ISO save failed: %s\n", qPrintable(w.ExtendedErrorText()));
      if (r >= 0) ours.push_back(t.nsecsElapsed() / 1e9);
      QFile::remove(out);
    }
    if (!xorriso.isEmpty()) {
      QProcess p;
      QElapsedTimer t;
      t.start();
      p.start(xorriso, {"-as", "mkisofs", "-quiet", "-J", "-R", "-o", out, "-graft-points", "/tree=" + tree});
      p.waitForFinished(-1);
      if (r >= 0) theirs.push_back(t.nsecsElapsed() / 1e9);
      if (p.exitCode() != 0) std::fprintf(stderr, "xorriso: %s\n", p.readAllStandardError().constData());
      QFile::remove(out);
    }
  }
  const double mb = treeBytes / 1e6;
  std::printf("| measure | median |\n|---|---|\n");
  std::printf("| backup fill, %d titles in 2 folders (%d discs) | %.0f ms |\n", int(run.rsTemp.size()), discs,
              median(fill));
  std::printf("| backup fill per title | %.2f ms |\n", median(perTitle));
  const auto range = [](const std::vector<double>& v) {
    return QString::asprintf("%.2f-%.2f s", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  };
  std::printf("| ISO save of a %.0f MB tree (%d files), durable, goal: no slower than xorriso | %.2f s (%.0f MB/s; %s) |\n",
              mb, files, median(ours), mb / median(ours), qPrintable(range(ours)));
  if (!theirs.empty())
    std::printf("| xorriso -as mkisofs -J -R, same tree, same run (no flush) | %.2f s (%.0f MB/s; %s) |\n",
                median(theirs), mb / median(theirs), qPrintable(range(theirs)));
  else
    std::printf("| xorriso -as mkisofs -J -R | not installed |\n");
  return 0;
}
