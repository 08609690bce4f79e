// The audio backup's disc fill (one image measurement per title added) over
// folders of sparse files, and saving a data image of real bytes as an ISO
// file. Prints a table of medians.
//
//   bench_writer [titles per folder] [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/burn/burnbackend.h"
#include "platform/burn/discwriter.h"
#include "writer/writerjobs.h"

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
  const int perFolder = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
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
  // An image of 64 MB of real bytes saved as an ISO file.
  QDir().mkpath(tmp.path() + "/data");
  for (int i = 0; i < 16; ++i) {
    QFile f(QString("%1/data/%2.bin").arg(tmp.path()).arg(i));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(4 * 1000 * 1000, char('a' + i)));
  }
  std::vector<double> save;
  for (int r = 0; r < runs; ++r) {
    DiscWriter w(std::make_unique<NoRecorder>());
    w.AddFolder("\\data", tmp.path() + "/data");
    QElapsedTimer t;
    t.start();
    w.SaveImageAsIso(tmp.path() + "/out.iso");
    save.push_back(64.0 / (t.nsecsElapsed() / 1e9));
  }
  std::printf("| measure | median |\n|---|---|\n");
  std::printf("| backup fill, %d titles in 2 folders (%d discs) | %.0f ms |\n", int(run.rsTemp.size()), discs,
              median(fill));
  std::printf("| backup fill per title | %.2f ms |\n", median(perTitle));
  std::printf("| ISO save of a 64 MB image | %.0f MB/s |\n", median(save));
  return 0;
}
