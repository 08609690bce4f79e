// Reading very large inputs: an ID3v2 tag of 20,000 frames of 1 KB (read, and
// rewritten with one more item), a tag of 20,000 small frames and a playlist
// file of 500,000 rows. Each must take well under a second, and time in
// proportion to its size: the tag is also read at half and twice its frames,
// the playlist at a quarter and half its rows, and the ratios are printed.
//
//   bench_bigreads [frames] [rows]        (defaults 20k 500k; "40k", "1M" are understood)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/support/benchargs.h"

#include "decks/playlistfile.h"
#include "platform/tags/tageditor.h"

using namespace tvd;

namespace {

void put32(QByteArray& b, unsigned int v, bool synchSafe) {
  for (int i = 3; i >= 0; --i) b.append(static_cast<char>(synchSafe ? (v >> (7 * i)) & 0x7f : (v >> (8 * i)) & 0xff));
}

// Frames of MPEG 1 layer III at 128 kbit/s, 44.1 kHz: a valid header and
// silence, enough for every reader to take the file for an MP3.
QByteArray audioFrames(int n) {
  QByteArray out;
  for (int i = 0; i < n; ++i) {
    QByteArray f(417, '\0');
    f[0] = '\xff', f[1] = '\xfb', f[2] = '\x90', f[3] = '\x64';
    out += f;
  }
  return out;
}

// A tag of user text frames of about `valueBytes` bytes each.
QByteArray tagOf(int frames, int valueBytes = 1000) {
  QByteArray body;
  for (int i = 0; i < frames; ++i) {
    const QByteArray desc = "Item " + QByteArray::number(i);
    const QByteArray value = "Value of item " + QByteArray::number(i) + " " + QByteArray(valueBytes, 'x');
    QByteArray f("TXXX", 4);
    put32(f, static_cast<unsigned int>(1 + desc.size() + 1 + value.size()), false);
    f.append(2, '\0');
    f.append('\0');
    f.append(desc);
    f.append('\0');
    f.append(value);
    body += f;
  }
  QByteArray h("ID3\x03\x00\x00", 6);
  put32(h, static_cast<unsigned int>(body.size()), true);
  return h + body;
}

struct Timing {
  double wall = 0;  // seconds, median of the runs
  double cpu = 0;   // CPU seconds of the process, median of the runs
};

// Median wall-clock and CPU time of `runs` calls of `work`, each after an
// untimed call of `prepare`.
Timing timed(int runs, const std::function<void()>& work, const std::function<void()>& prepare = [] {}) {
  std::vector<double> walls, cpus;
  for (int i = 0; i < runs; ++i) {
    prepare();
    QElapsedTimer t;
    const double cpu0 = tvdbench::cpuSeconds();
    t.start();
    work();
    walls.push_back(t.nsecsElapsed() / 1e9);
    cpus.push_back(tvdbench::cpuSeconds() - cpu0);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
}

QByteArray playlistOf(int rows) {
  QByteArray text = QByteArray(kPlaylistHeader) + "\r\n";
  for (int i = 0; i < rows; ++i)
    text += "Artist " + QByteArray::number(i % 977) + "\tSong " + QByteArray::number(i) + "\t128.50\tClub Mix\t" +
            QByteArray::number(100000 + i) + "\t/music/Artist/Song " + QByteArray::number(i) + ".mp3\t1500\t245000\r\n";
  return text;
}

// One size of the series: the figures and whether everything was read.
struct Step {
  int size = 0;
  Timing read;
  Timing write;  // tags only
  bool whole = false;
};

void printRatios(const char* what, const std::vector<Step>& steps) {
  for (size_t i = 1; i < steps.size(); ++i) {
    const double n = double(steps[i].size) / steps[i - 1].size;
    std::printf("| %s, %d -> %d (x%.0f) | x%.2f | x%.2f |\n", what, steps[i - 1].size, steps[i].size, n,
                steps[i].read.wall / steps[i - 1].read.wall, steps[i].read.cpu / steps[i - 1].read.cpu);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const tvdbench::LoadReport load;
  const int frames = tvdbench::countArg(argc, argv, 1, 20000, 2);
  const int rows = tvdbench::countArg(argc, argv, 2, 500000, 4);
  constexpr int kRuns = 3;
  QTemporaryDir dir;

  // The tag at half, once and twice its frames: read, then rewritten with one more item.
  std::vector<Step> tags;
  for (const int n : {frames / 2, frames, frames * 2}) {
    Step s;
    s.size = n;
    const QString mp3 = dir.path() + QString("/many frames %1.mp3").arg(n);
    writeFile(mp3, tagOf(n) + audioFrames(100));
    int items = 0;
    s.read = timed(kRuns, [&] {
      TagEditor e;
      e.readTags(mp3);
      items = e.userTextItemCount();
    });
    // Each rewrite starts from the same file, read beforehand.
    const QString copy = mp3 + ".copy";
    std::unique_ptr<TagEditor> e;
    s.write = timed(
        kRuns, [&] { e->writeV2Tag(copy); },
        [&] {
          QFile::remove(copy);
          QFile::copy(mp3, copy);
          e = std::make_unique<TagEditor>();
          e->readTags(copy);
          e->addUserTextItem("one more", "Added");
        });
    TagEditor back;
    back.readTags(copy);
    s.whole = items == n && back.userTextItemCount() == n + 1;
    tags.push_back(s);
  }
  // A tag of small frames (about 40 bytes each).
  Step small;
  small.size = frames;
  {
    const QString mp3 = dir.path() + "/small frames.mp3";
    writeFile(mp3, tagOf(frames, 16) + audioFrames(100));
    int items = 0;
    small.read = timed(kRuns, [&] {
      TagEditor e;
      e.readTags(mp3);
      items = e.userTextItemCount();
    });
    small.whole = items == frames;
  }

  // The playlist at a quarter, half and all of its rows (the reader takes
  // files up to 64 MB, about 700,000 of these rows).
  std::vector<Step> lists;
  for (const int n : {rows / 4, rows / 2, rows}) {
    Step s;
    s.size = n;
    const QString plf = dir.path() + QString("/big %1.plf").arg(n);
    writeFile(plf, playlistOf(n));
    qsizetype read = 0;
    s.read = timed(kRuns, [&] { read = readPlaylistFile(plf).rows.size(); });
    s.whole = read == n;
    lists.push_back(s);
  }

  std::printf("\nLarge inputs, medians of %d runs (wall-clock seconds; CPU seconds of the process)\n\n", kRuns);
  std::printf("| input | size | wall s | CPU s | all read | goal |\n|---|---:|---:|---:|---|---|\n");
  for (const Step& s : tags)
    std::printf("| ID3v2 tag of 1 KB frames, read | %d frames | %.3f | %.3f | %s | < 1 s at %d |\n", s.size,
                s.read.wall, s.read.cpu, s.whole ? "yes" : "NO", frames);
  for (const Step& s : tags)
    std::printf("| same, rewritten with one more item | %d frames | %.3f | %.3f | %s | - |\n",
                s.size, s.write.wall, s.write.cpu, s.whole ? "yes" : "NO");
  std::printf("| ID3v2 tag of small frames, read | %d frames | %.3f | %.3f | %s | < 1 s |\n", small.size,
              small.read.wall, small.read.cpu, small.whole ? "yes" : "NO");
  for (const Step& s : lists)
    std::printf("| playlist file, read | %d rows | %.3f | %.3f | %s | < 1 s at %d |\n", s.size, s.read.wall,
                s.read.cpu, s.whole ? "yes" : "NO", rows);

  std::printf("\nGrowth of the read time with the input (linear: the time grows as the size)\n\n");
  std::printf("| read | wall | CPU |\n|---|---:|---:|\n");
  printRatios("ID3v2 tag, frames", tags);
  printRatios("playlist, rows", lists);
  std::printf("\n");

  const Step& tag = tags[1];
  const Step& list = lists[2];
  bool ok = small.whole && small.read.wall < 1;
  for (const Step& s : tags) ok = ok && s.whole;
  for (const Step& s : lists) ok = ok && s.whole;
  ok = ok && tag.read.wall < 1 && list.read.wall < 1;
  return ok ? 0 : 2;
}
