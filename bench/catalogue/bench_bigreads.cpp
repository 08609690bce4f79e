// Reading very large inputs: an ID3v2 tag of 20,000 frames of 1 KB (read, and
// rewritten with one more item) and a playlist file of 500,000 rows. Both
// must take time in proportion to their size: well under a second each.
//
//   bench_bigreads [frames] [rows]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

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

QByteArray tagOf(int frames) {
  QByteArray body;
  for (int i = 0; i < frames; ++i) {
    const QByteArray desc = "Item " + QByteArray::number(i);
    const QByteArray value = "Value of item " + QByteArray::number(i) + " " + QByteArray(1000, 'x');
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

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rows = argc > 2 ? std::atoi(argv[2]) : 500000;
  QTemporaryDir dir;

  const QString mp3 = dir.path() + "/many frames.mp3";
  {
    QFile f(mp3);
    f.open(QIODevice::WriteOnly);
    f.write(tagOf(frames) + audioFrames(100));
  }
  QElapsedTimer t;
  t.start();
  TagEditor e;
  e.readTags(mp3);
  const double read = seconds(t);
  const int items = e.userTextItemCount();
  e.addUserTextItem("one more", "Added");
  t.restart();
  e.writeV2Tag(mp3);
  const double write = seconds(t);
  TagEditor back;
  back.readTags(mp3);

  const QString plf = dir.path() + "/big.plf";
  {
    QFile f(plf);
    f.open(QIODevice::WriteOnly);
    QByteArray text = QByteArray(kPlaylistHeader) + "\r\n";
    for (int i = 0; i < rows; ++i)
      text += "Artist " + QByteArray::number(i % 977) + "\tSong " + QByteArray::number(i) + "\t128.50\tClub Mix\t" +
              QByteArray::number(100000 + i) + "\t/music/Artist/Song " + QByteArray::number(i) +
              ".mp3\t1500\t245000\r\n";
    f.write(text);
  }
  t.restart();
  const PlaylistRead r = readPlaylistFile(plf);
  const double plfRead = seconds(t);

  std::printf("Large inputs, read once\n\n| input | size | seconds | goal |\n|---|---:|---:|---|\n");
  std::printf("| ID3v2 tag, read | %d frames (%d read) | %.3f | < 1 |\n", frames, items, read);
  std::printf("| ID3v2 tag, rewritten with one more item | %d frames (%d after) | %.3f | < 1 |\n", frames,
              back.userTextItemCount(), write);
  std::printf("| playlist file, read | %d rows (%lld read) | %.3f | < 1 |\n", rows,
              static_cast<long long>(r.rows.size()), plfRead);
  const bool ok = items == frames && back.userTextItemCount() == frames + 1 && r.rows.size() == rows &&
                  read < 1 && write < 1 && plfRead < 1;
  return ok ? 0 : 2;
}
