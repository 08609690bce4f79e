// The tag editor under faults: special files, compressed-frame bombs, kills
// during a rewrite, and tags that other bytes stand before.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "catalogue/tagformats.h"
#include "mp3fixture.h"
#include "platform/tags/audiofile.h"
#include "platform/tags/fileio.h"
#include "platform/tags/id3scan.h"
#include "platform/tags/tageditor.h"
#include "support/testenv.h"

using namespace tagtest;
using tvd::AppError;
using tvd::TagEditor;
namespace tagio = tvd::tagio;

namespace {

int errorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e.number();
  }
  return 0;
}

void put32(QByteArray& b, unsigned int v, bool synchSafe) {
  if (synchSafe) {
    b.append(static_cast<char>((v >> 21) & 0x7f));
    b.append(static_cast<char>((v >> 14) & 0x7f));
    b.append(static_cast<char>((v >> 7) & 0x7f));
    b.append(static_cast<char>(v & 0x7f));
  } else {
    b.append(static_cast<char>(v >> 24));
    b.append(static_cast<char>(v >> 16));
    b.append(static_cast<char>(v >> 8));
    b.append(static_cast<char>(v));
  }
}

// zlib data that inflates to `size` bytes of `fill`, made a megabyte at a time.
QByteArray deflated(long size, char fill) {
  z_stream z{};
  deflateInit(&z, 9);
  const QByteArray chunk(1 << 20, fill);
  QByteArray out;
  std::vector<unsigned char> buf(1 << 16);
  long left = size;
  while (left > 0) {
    const long n = std::min<long>(left, chunk.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
    z.avail_in = static_cast<uInt>(n);
    const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buf.data()), static_cast<qsizetype>(buf.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// An ID3v2.3 frame whose text (encoding byte included) is stored compressed.
QByteArray compressedFrame(const char* id, const QByteArray& zdata, unsigned int inflatedSize) {
  QByteArray f(id, 4);
  put32(f, static_cast<unsigned int>(zdata.size() + 4), false);
  f.append('\0');
  f.append(static_cast<char>(0x80));  // compression
  put32(f, inflatedSize, false);
  f.append(zdata);
  return f;
}

// The most memory this process has held at once, in kilobytes.
long peakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

QByteArray textPayload(const QByteArray& text) {
  QByteArray b(1, '\0');  // Latin-1
  b.append(text);
  return b;
}

QByteArray id3v23(const QByteArray& frames) {
  QByteArray t("ID3\x03\x00\x00", 6);
  put32(t, static_cast<unsigned int>(frames.size()), true);
  return t + frames;
}

}  // namespace

// Every reader and writer of the tag editor opens without waiting and takes
// a FIFO, a device or a folder for a missing file, reading nothing of it
// (a FIFO opened for reading without O_NONBLOCK would never return).
TEST(TagSafety, SpecialFilesAreMissingFilesAtOnce) {
  const QString dir = tvdtest::scratchDir("tags-special");
  const QString fifo = dir + "/pipe.mp3";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir + "/folder.mp3";
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const QString& path : {fifo, QStringLiteral("/dev/null"), QStringLiteral("/dev/zero"), folder}) {
    SCOPED_TRACE(path.toStdString());
    const long long readBefore = tvdtest::bytesReadSoFar();
    TagEditor e;
    EXPECT_EQ(errorNumberOf([&] { e.readTags(path); }), tvd::err::kFileNotFound);
    EXPECT_EQ(errorNumberOf([&] { e.readV1Tag(path); }), tvd::err::kFileNotFound);
    EXPECT_EQ(errorNumberOf([&] { e.writeV1Tag(path); }), tvd::err::kFileNotFound);
    e.addUserTextItem("v", "d");
    EXPECT_EQ(errorNumberOf([&] { e.writeV2Tag(path); }), tvd::err::kFileNotFound);
    EXPECT_EQ(errorNumberOf([&] { tvd::readAudioProperties(path); }), tvd::err::kFileNotFound);
    if (readBefore >= 0) {
      EXPECT_EQ(tvdtest::bytesReadSoFar() - readBefore, 0) << "bytes read";
    }
  }
}

// A frame that inflates far past any sane text is skipped, at once and in
// little memory; the tag's other frames, compressed or not, still read.
TEST(TagSafety, CompressedFrameBombIsSkipped) {
  const QString path = freshMp3("tags-bomb");
  const QByteArray audio = readAll(path);
  constexpr long kBomb = 256L << 20;
  const QByteArray bombData = deflated(kBomb, 'A');
  const QByteArray real = textPayload("Real Artist");
  const QByteArray frames = compressedFrame("TIT2", bombData, 12) +
                            compressedFrame("TPE1", QByteArray(qCompress(real).mid(4)), real.size());
  writeAll(path, id3v23(frames) + audio);

  // Inflating the bomb would take 256 MB at least; the reads and the
  // rewrite below stay far under that.
  const long peakBefore = peakResidentKb();
  TagEditor e;
  e.readTags(path);
  EXPECT_TRUE(e.hasV2Tag());
  EXPECT_EQ(e.frameText("TIT2"), "");
  EXPECT_EQ(e.frameText("TPE1"), "Real Artist");
  EXPECT_EQ(tvd::readAudioProperties(path).bitRate, 128);

  // A rewrite keeps the good frame and drops the bomb.
  e.addUserTextItem("value", "description");
  e.writeV2Tag(path);
  TagEditor back;
  back.readTags(path);
  EXPECT_EQ(back.frameText("TPE1"), "Real Artist");
  EXPECT_EQ(back.userTextItemCount(), 1);
  EXPECT_TRUE(readAll(path).endsWith(audio));

  // The same bomb in an ID3v2.4 tag (synch-safe sizes, a data length field).
  const QString v24 = freshMp3("tags-bomb-v24");
  QByteArray frame("TIT2", 4);
  put32(frame, static_cast<unsigned int>(bombData.size() + 4), true);
  frame.append('\0');
  frame.append(static_cast<char>(0x09));  // compression with its data length field
  put32(frame, 12, true);
  frame.append(bombData);
  QByteArray tag24("ID3\x04\x00\x00", 6);
  put32(tag24, static_cast<unsigned int>(frame.size()), true);
  writeAll(v24, tag24 + frame + audio);
  TagEditor e24;
  e24.readTags(v24);
  EXPECT_TRUE(e24.hasV2Tag());
  EXPECT_EQ(e24.frameText("TIT2"), "");
  EXPECT_LT(peakResidentKb() - peakBefore, 64 * 1024) << "kilobytes more at the peak";

  // The bound itself.
  const QByteArray mb = deflated(3L << 20, 'B');
  EXPECT_EQ(tagio::boundedInflatedSize(mb.constData(), mb.size(), 4L << 20), 3L << 20);
  EXPECT_GT(tagio::boundedInflatedSize(mb.constData(), mb.size(), 1L << 20), 1L << 20);
  EXPECT_EQ(tagio::boundedInflatedSize("garbage!", 8, 1 << 20), -1);
}

// A tag of thousands of user items, in a plain and an unsynchronised tag:
// every item comes back in its order, values of several fields joined by
// "/", an item without a value empty, and nothing of the audio is taken for
// a frame.
TEST(TagSafety, ThousandsOfUserItemsAllRead) {
  constexpr int kItems = 3000;
  auto txxx = [](const QByteArray& fields) {
    QByteArray f("TXXX", 4);
    put32(f, static_cast<unsigned int>(1 + fields.size()), false);
    f.append(2, '\0');
    f.append('\0');  // Latin-1
    return f + fields;
  };
  QByteArray frames;
  for (int i = 0; i < kItems; ++i)
    frames += txxx("Item " + QByteArray::number(i) + '\0' + "Value " + QByteArray::number(i) + ' ' +
                   QByteArray(200 + i % 50, 'x'));
  frames += txxx(QByteArray("Several\0one\0two\0three", 22));
  frames += txxx(QByteArray("Bare", 4));
  // The same frames with every 0xFF followed by a zero byte, as an
  // unsynchronising writer stores them.
  QByteArray plain;
  for (int i = 0; i < kItems; ++i) plain += txxx("U" + QByteArray::number(i) + '\0' + "\xff\xe9");
  QByteArray unsynced;
  for (const char c : plain) {
    unsynced += c;
    if (c == '\xff') unsynced += '\0';
  }
  for (const bool unsync : {false, true}) {
    SCOPED_TRACE(unsync ? "unsynchronised" : "plain");
    const QString path = freshMp3(unsync ? "tags-many-unsync" : "tags-many");
    const QByteArray audio = readAll(path);
    QByteArray tag = id3v23(unsync ? unsynced : frames);
    if (unsync) tag[5] = static_cast<char>(0x80);
    writeAll(path, tag + audio);
    TagEditor e;
    e.readTags(path);
    const QList<tvd::UserTextItem>& items = e.userTextItems();
    if (unsync) {
      ASSERT_EQ(items.size(), kItems);
      for (int i = 0; i < kItems; i += 499)
        EXPECT_EQ(items[i], (tvd::UserTextItem{"U" + QString::number(i), QString::fromLatin1("\xff\xe9")}));
      EXPECT_EQ(items.last().description, "U" + QString::number(kItems - 1));
      continue;
    }
    ASSERT_EQ(items.size(), kItems + 2);
    for (int i = 0; i < kItems; ++i) {
      ASSERT_EQ(items[i].description, "Item " + QString::number(i));
      ASSERT_EQ(items[i].value, "Value " + QString::number(i) + ' ' + QString(200 + i % 50, 'x'));
    }
    EXPECT_EQ(items[kItems], (tvd::UserTextItem{"Several", "one/two/three"}));
    EXPECT_EQ(items[kItems + 1].description, "Bare");
    EXPECT_EQ(items[kItems + 1].value, "");
    EXPECT_EQ(tvd::readAudioProperties(path).bitRate, 128);
  }
}

// Other bytes before the tag: the copy road is not taken; a tag that fits
// the old room is written over it, one that does not leaves the file alone.
TEST(TagSafety, BytesBeforeTheTagOnlyInPlace) {
  const QString path = freshMp3("tags-junk");
  const QByteArray audio = readAll(path);
  QByteArray frames;
  frames.append("TPE1");
  put32(frames, 5, false);
  frames.append(2, '\0');
  frames.append(textPayload("Old!"));
  QByteArray tag = id3v23(frames + QByteArray(600, '\0'));
  const QByteArray junk("JUNKJUNKJUNK");
  writeAll(path, junk + tag + audio);

  TagEditor e;
  e.readTags(path);
  ASSERT_TRUE(e.hasV2Tag());
  e.addUserTextItem("small", "fits");
  e.writeV2Tag(path);
  const QByteArray after = readAll(path);
  ASSERT_EQ(after.size(), junk.size() + tag.size() + audio.size());
  EXPECT_TRUE(after.startsWith(junk));
  EXPECT_TRUE(after.endsWith(audio));
  TagEditor back;
  back.readTags(path);
  EXPECT_EQ(back.userTextItemCount(), 1);
  EXPECT_EQ(back.frameText("TPE1"), "Old!");

  TagEditor big;
  big.readTags(path);
  big.addUserTextItem(QString(2000, 'x'), "does not fit");
  int32_t number = 0;
  QString why;
  try {
    big.writeV2Tag(path);
  } catch (const AppError& err) {
    number = err.number();
    why = err.description();
  }
  EXPECT_EQ(number, tagio::kTagNotWritten);
  EXPECT_TRUE(why.contains("before its tag")) << qPrintable(why);
  EXPECT_EQ(readAll(path), after);
}

// A child process rewrites the tags of many files and is killed at random
// points: every file is either as it was or as it was to become, byte for
// byte, and the next pass over the folder removes the copy a kill left.
TEST(TagSafety, KillDuringCopyAndRenameLeavesOldOrNew) {
  const QString dir = tvdtest::scratchDir("tags-kill");
  const QString refDir = tvdtest::scratchDir("tags-kill-ref");
  const QByteArray plain = readAll(freshMp3("tags-kill-src"));
  constexpr int kTrials = 12;
  constexpr int kFiles = 25;
  std::mt19937 random(20261217);
  int keptOld = 0, becameNew = 0, copiesLeft = 0;

  auto itemsFor = [](int trial, int i) {
    QList<tvd::UserTextItem> items;
    for (int n = 0; n < 19; ++n)
      items.append(tvd::UserTextItem{QString("Item %1").arg(n),
                                     QString("Trial %1 file %2 value %3 ").arg(trial).arg(i).arg(n).repeated(4)});
    return items;
  };
  auto write = [](const QString& path, const QList<tvd::UserTextItem>& items) {
    TagEditor e;
    e.readTags(path);
    e.clearUserTextItems();
    for (const auto& item : items) e.addUserTextItem(item.value, item.description);
    e.writeV2Tag(path);
  };

  for (int trial = 0; trial < kTrials; ++trial) {
    QStringList files;
    QList<QByteArray> olds, news;
    for (int i = 0; i < kFiles; ++i) {
      const QString name = QString("t%1-%2.mp3").arg(trial).arg(i);
      const QString path = dir + "/" + name;
      writeAll(path, plain);
      // Each file already carries a small tag, so the new one must grow.
      write(path, {tvd::UserTextItem{"d", QString("old %1").arg(i)}});
      olds.append(readAll(path));
      const QString ref = refDir + "/" + name;
      writeAll(ref, olds.last());
      write(ref, itemsFor(trial, i));
      news.append(readAll(ref));
      files.append(path);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < kFiles; ++i) {
        try {
          write(files[i], itemsFor(trial, i));
        } catch (...) {
          ::_exit(2);
        }
      }
      ::_exit(0);
    }
    const long delayUs = std::uniform_int_distribution<long>(0, 60000)(random);
    const timespec ts{0, delayUs * 1000};
    ::nanosleep(&ts, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "the child's writes failed";

    for (int i = 0; i < kFiles; ++i) {
      const QByteArray now = readAll(files[i]);
      const bool isOld = now == olds[i], isNew = now == news[i];
      EXPECT_TRUE(isOld || isNew) << qPrintable(files[i]);
      keptOld += isOld;
      becameNew += isNew;
    }
    copiesLeft += tagio::removeStaleTagCopies(dir);
    EXPECT_TRUE(QDir(dir).entryList({"*tvdtag*", ".tvtag.*"}, QDir::Files | QDir::Hidden).isEmpty());
  }
  EXPECT_EQ(keptOld + becameNew, kTrials * kFiles);
  RecordProperty("kept_old", keptOld);
  RecordProperty("became_new", becameNew);
  RecordProperty("copies_left_by_kills", copiesLeft);
}

// The walk's batch: a child gives the files of three folders both new tags
// through one batch and kills itself right after the n-th file's copy was
// handed over (copies then wait, are being flushed, have taken their files'
// places, or are written into old files other copies replaced) or after the
// final commit. Every file is byte for byte the old or
// the new one, a file the commit reached is the new one, and the next pass
// removes the copies left.
TEST(TagSafety, KillDuringBatchedWritesLeavesOldOrNew) {
  const QString dir = tvdtest::scratchDir("tags-batch-kill");
  const QString refDir = tvdtest::scratchDir("tags-batch-kill-ref");
  const QByteArray plain = readAll(freshMp3("tags-batch-kill-src"));
  constexpr int kFiles = 64;
  constexpr int kAfterCommit = kFiles + 1;  // the kill point after the commit

  auto tagAll = [](TagEditor& e, int i) {
    e.clearUserTextItems();
    for (int n = 0; n < 19; ++n)
      e.addUserTextItem(QString("file %1 value %2 ").arg(i).arg(n).repeated(3), QString("Item %1").arg(n));
    e.setArtist(QString("Artist %1").arg(i));
    e.setComment("0~0@0#0!0^NNNNN");
  };

  for (const int killAfter : {1, 2, 3, 7, 20, 45, kFiles, kAfterCommit}) {
    SCOPED_TRACE(killAfter);
    QStringList files;
    QList<QByteArray> olds, news;
    for (int i = 0; i < kFiles; ++i) {
      const QString name = QString("k%1-%2.mp3").arg(killAfter).arg(i);
      // Three folders in turn: copies are also made in another folder's old files.
      const QString folder = dir + QString("/d%1").arg(i % 3);
      QDir().mkpath(folder);
      const QString path = folder + "/" + name;
      writeAll(path, plain);
      // A quarter carry no tag, the others a small one of another program.
      if (i % 4 != 0) {
        TagEditor e;
        e.readTags(path);
        e.addUserTextItem("old", "Encoder");
        e.writeV2Tag(path);
      }
      olds.append(readAll(path));
      const QString ref = refDir + "/" + name;
      writeAll(ref, olds.last());
      files.append(path);
    }
    {
      // What each file is to become.
      tvd::TagWriteBatch batch;
      for (int i = 0; i < kFiles; ++i) {
        const QString ref = refDir + "/" + QFileInfo(files[i]).fileName();
        TagEditor e;
        e.readTags(ref);
        tagAll(e, i);
        e.writeTags(ref, batch);
      }
      ASSERT_TRUE(batch.commit().isEmpty());
    }
    for (int i = 0; i < kFiles; ++i) {
      news.append(readAll(refDir + "/" + QFileInfo(files[i]).fileName()));
      ASSERT_NE(olds[i], news[i]);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        tvd::TagWriteBatch batch;
        for (int i = 0; i < kFiles; ++i) {
          TagEditor e;
          e.readTags(files[i]);
          tagAll(e, i);
          e.writeTags(files[i], batch);
          if (i + 1 == killAfter) ::raise(SIGKILL);
        }
        if (!batch.commit().isEmpty()) ::_exit(3);
        ::raise(SIGKILL);
      } catch (...) {
      }
      ::_exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child's writes failed: " << status;

    int becameNew = 0;
    for (int i = 0; i < kFiles; ++i) {
      const QByteArray now = readAll(files[i]);
      const bool isOld = now == olds[i], isNew = now == news[i];
      EXPECT_TRUE(isOld || isNew) << qPrintable(files[i]);
      becameNew += isNew;
      if (killAfter == kAfterCommit && !isNew) ADD_FAILURE() << "still old: " << i;
    }
    if (killAfter == kAfterCommit) {
      EXPECT_EQ(becameNew, kFiles);
    }
    RecordProperty(QString("new_after_kill_%1").arg(killAfter).toStdString(), becameNew);
    for (int f = 0; f < 3; ++f) {
      const QString folder = dir + QString("/d%1").arg(f);
      tagio::removeStaleTagCopies(folder);
      EXPECT_TRUE(QDir(folder).entryList({"*tvdtag*", ".tvtag.*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
  }
}

// A batch writes later copies into the old files earlier ones replaced:
// every file still ends with its own permissions and its own new bytes, and
// no copy or old file is left in the folders.
TEST(TagSafety, BatchedWritesKeepEachFilesModeAndLeaveNothing) {
  const QString dir = tvdtest::scratchDir("tags-batch-modes");
  const QByteArray plain = readAll(freshMp3("tags-batch-modes-src"));
  const mode_t modes[] = {0600, 0644, 0640};
  constexpr int kFiles = 90;
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    // Three folders, visited in turn, as a walk by artist goes.
    const QString folder = dir + QString("/f%1").arg(i % 3);
    QDir().mkpath(folder);
    files << folder + QString("/s%1.mp3").arg(i);
    writeAll(files.last(), plain);
  }
  auto modeOf = [&](int i) { return modes[i % 3 == 0 ? (i / 3) % 3 : i % 3]; };
  for (int i = 0; i < kFiles; ++i) ::chmod(QFile::encodeName(files[i]).constData(), modeOf(i));
  {
    tvd::TagWriteBatch batch;
    for (int i = 0; i < kFiles; ++i) {
      TagEditor e;
      e.readTags(files[i]);
      e.addUserTextItem(QString("value %1").arg(i), "Item");
      e.setTitle(QString("Song %1").arg(i));
      e.writeTags(files[i], batch);
    }
    EXPECT_TRUE(batch.commit().isEmpty());
  }
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    const QFileInfo info(files[i]);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(files[i]).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, modeOf(i));
    TagEditor e;
    e.readTags(files[i]);
    ASSERT_EQ(e.userTextItemCount(), 1);
    EXPECT_EQ(e.userTextItem(1).value, QString("value %1").arg(i));
    EXPECT_EQ(e.title(), QString("Song %1").arg(i));
    EXPECT_TRUE(e.hasV2Tag());
  }
  for (int f = 0; f < 3; ++f)
    EXPECT_EQ(QDir(dir + QString("/f%1").arg(f)).entryList(QDir::Files | QDir::Hidden).size(), kFiles / 3);
}

// A file someone still reads while its tag is rewritten (a deck, another
// player) goes on giving that reader its old bytes: the batch never writes a
// later copy into an old file that is still open anywhere.
TEST(TagSafety, AnOldFileStillOpenIsNeverWrittenOver) {
  const QString dir = tvdtest::scratchDir("tags-batch-open");
  const QByteArray plain = readAll(freshMp3("tags-batch-open-src"));
  constexpr int kFiles = 40;
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    files << dir + QString("/s%1.mp3").arg(i);
    writeAll(files.last(), plain);
  }
  // Every second file is held open, as a deck holds the title it plays.
  std::vector<int> readers;
  for (int i = 0; i < kFiles; i += 2)
    readers.push_back(::open(QFile::encodeName(files[i]).constData(), O_RDONLY | O_CLOEXEC));
  {
    tvd::TagWriteBatch batch;
    for (int i = 0; i < kFiles; ++i) {
      TagEditor e;
      e.readTags(files[i]);
      // More than the padding holds: each file is replaced through a copy.
      e.addUserTextItem(QString(8000, QChar('x')), "Item");
      e.setTitle(QString("Song %1").arg(i));
      e.writeTags(files[i], batch);
    }
    EXPECT_TRUE(batch.commit().isEmpty());
  }
  for (size_t r = 0; r < readers.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_GE(readers[r], 0);
    QByteArray seen(plain.size() + 1, '\0');
    const ssize_t n = ::pread(readers[r], seen.data(), seen.size(), 0);
    ::close(readers[r]);
    ASSERT_EQ(n, plain.size());
    seen.truncate(static_cast<int>(n));
    EXPECT_TRUE(seen == plain);
  }
  for (int i = 0; i < kFiles; ++i) {
    TagEditor e;
    e.readTags(files[i]);
    EXPECT_EQ(e.title(), QString("Song %1").arg(i));
  }
}

// A file written again while its batch copy waits (the cue point run's own
// tag write, another program's change) keeps the newer content: the waiting
// copy, read before, never takes its place.
namespace {
QByteArray g_changeTarget;
bool g_changeByTagWrite = false;
void changeWhileWaiting(const QByteArray& target) {
  if (target != g_changeTarget) return;
  g_changeTarget.clear();  // once
  const QString name = QFile::decodeName(target);
  if (g_changeByTagWrite) {
    TagEditor e;
    e.readTags(name);
    e.addUserTextItem(QString(9000, QChar('y')), "Later");
    e.writeV2Tag(name);  // a new file under the name
    e.setTitle("Written later");
    e.writeV1Tag(name);  // then changed in place
  } else {
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    ::pwrite(fd, "Z", 1, st.st_size - 1);
    ::close(fd);
  }
}
}  // namespace

TEST(TagSafety, AFileWrittenWhileItsCopyWaitsKeepsTheNewerContent) {
  for (const bool byTagWrite : {true, false}) {
    SCOPED_TRACE(byTagWrite ? "our own later tag write" : "another program's change");
    const QString dir = tvdtest::scratchDir(byTagWrite ? "tags-batch-later-tag" : "tags-batch-later-byte");
    const QByteArray plain = readAll(freshMp3("tags-batch-later-src"));
    QStringList files;
    for (int i = 0; i < 3; ++i) {
      files << dir + QString("/s%1.mp3").arg(i);
      writeAll(files.last(), plain);
    }
    g_changeTarget = QFile::encodeName(files[1]);
    g_changeByTagWrite = byTagWrite;
    tvd::TagWriteBatch::setBeforePlacing(changeWhileWaiting);
    {
      tvd::TagWriteBatch batch;
      for (int i = 0; i < 3; ++i) {
        TagEditor e;
        e.readTags(files[i]);
        e.addUserTextItem(QString(8000, QChar('x')), "Item");
        e.setTitle(QString("Song %1").arg(i));
        e.writeTags(files[i], batch);
      }
      batch.commit();
    }
    tvd::TagWriteBatch::setBeforePlacing(nullptr);
    EXPECT_TRUE(g_changeTarget.isEmpty());  // the change happened
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      TagEditor e;
      e.readTags(files[i]);
      if (i != 1) {
        EXPECT_EQ(e.title(), QString("Song %1").arg(i));
      } else if (byTagWrite) {
        EXPECT_EQ(e.title(), "Written later");
      } else {
        EXPECT_EQ(readAll(files[i]).right(1), "Z");
        EXPECT_EQ(readAll(files[i]).size(), plain.size());
      }
    }
    EXPECT_TRUE(QDir(dir).entryList({".tvtag.*"}, QDir::Files | QDir::Hidden).isEmpty());
  }
}

TEST(TagSafety, StaleCopiesGoOtherFilesStay) {
  const QString dir = tvdtest::scratchDir("tags-stale");
  for (const char* name : {".song.mp3.tvdtag-AbC123", ".x.tvdtag-zzzzzz", "keep.mp3", ".song.mp3.tvdtag-short",
                           "song.mp3.tvdtag-AbC123", ".tvtag.Q9w8E7", ".tvtag.longer1", "tvtag.Q9w8E7"})
    writeAll(dir + "/" + name, "x");
  EXPECT_EQ(tagio::removeStaleTagCopies(dir), 3);
  QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{".song.mp3.tvdtag-short", ".tvtag.longer1", "keep.mp3", "song.mp3.tvdtag-AbC123",
                               "tvtag.Q9w8E7"}));
}

// A file tagged by another tool (ID3v2.4 with its padding) and hard-linked:
// our items fit the padding, so they are written over the old tag's bytes,
// and the other tools still read the whole tag.
TEST(TagSafety, InPlaceTagOfAnotherToolStaysReadable) {
  const QString path = freshMp3("tags-fit-mid3v2");
  const QByteArray audio = readAll(path);
  qputenv("PYTHONIOENCODING", "utf-8");
  toolOutput("mid3v2", {"-a", "Foreign Artist", "-t", "Foreign Title", path});
  const QByteArray before = readAll(path);
  ASSERT_EQ(id3v2HeaderVersion(path), 4);
  const QString other = QFileInfo(path).absolutePath() + "/other name.mp3";
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

  TagEditor e;
  e.readTags(path);
  e.addUserTextItem("Tarvo Audio Software Company", "Software Developer");
  e.addUserTextItem("128.5", "Beats Per Minute");
  e.writeV2Tag(path);

  const QByteArray after = readAll(other);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after.endsWith(audio));
  const QString listed = toolOutput("mid3v2", {"-l", other});
  EXPECT_TRUE(listed.contains("TPE1=Foreign Artist")) << qPrintable(listed);
  EXPECT_TRUE(listed.contains("TIT2=Foreign Title")) << qPrintable(listed);
  EXPECT_TRUE(listed.contains("TXXX=Beats Per Minute=128.5")) << qPrintable(listed);
  const QString eyed3 = toolOutput("eyeD3", {"--no-color", "-2", other});
  EXPECT_TRUE(eyed3.contains("Foreign Artist")) << qPrintable(eyed3);
  EXPECT_TRUE(eyed3.contains("128.5")) << qPrintable(eyed3);
}

// A sweep for copies a kill left (the next start's, an import's) beside
// this process's own batch never takes its waiting copies or its spares,
// however the folder is named; a copy another process left goes.
TEST(TagSafety, ASweepNeverTakesThisProcesssOwnCopies) {
  const QString dir = tvdtest::scratchDir("tags-sweep-own");
  const QByteArray plain = readAll(freshMp3("tags-sweep-own-src"));
  const QString link = tvdtest::scratchDir("tags-sweep-own-link") + "/to";
  ASSERT_EQ(::symlink(QFile::encodeName(dir).constData(), QFile::encodeName(link).constData()), 0);
  constexpr int kFiles = 12;
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    files << dir + QString("/s%1.mp3").arg(i);
    writeAll(files.last(), plain);
  }
  writeAll(dir + "/.tvtag.Kx12Yz", "left by a killed run");
  {
    tvd::TagWriteBatch batch;
    for (int i = 0; i < kFiles; ++i) {
      TagEditor e;
      e.readTags(files[i]);
      e.addUserTextItem(QString("value %1").arg(i), "Item");
      e.writeTags(files[i], batch);
      // Swept between the writes, through the folder and through a link to it.
      tagio::removeStaleTagCopies(i % 2 ? dir : link);
    }
    EXPECT_TRUE(batch.commit().isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(dir + "/.tvtag.Kx12Yz"));
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    TagEditor e;
    e.readTags(files[i]);
    ASSERT_EQ(e.userTextItemCount(), 1);
    EXPECT_EQ(e.userTextItem(1).value, QString("value %1").arg(i));
    EXPECT_TRUE(readAll(files[i]).contains(plain.left(plain.size() - 128)));
  }
}

namespace {

struct stat statOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st;
}

// 19 items as a walk writes them, one value changed by `round`.
void nineteenItems(TagEditor& e, int file, int round) {
  e.clearUserTextItems();
  for (int n = 0; n < 19; ++n)
    e.addUserTextItem(n == 14 ? QString::number(round) : QString("file %1 value %2").arg(file).arg(n),
                      QString("Item %1").arg(n));
}

}  // namespace

// A walk whose new ID3v2 tag fits in the old tag's room, with the ID3v1 tag
// as it stands, writes it over the old tag's bytes: same file, same size,
// the audio untouched. A new ID3v1 tag, or items that outgrow the room, take
// the copy road (a new file under the name), and every file reads back
// what was written.
TEST(TagSafety, ATagThatFitsIsWrittenInPlaceOthersThroughACopy) {
  // A small file is read whole; of a title's usual size only the start and the
  // end are read, and its copy takes the audio from the file itself.
  for (const int repeats : {1, 12}) {
    SCOPED_TRACE(repeats);
    const QString dir = tvdtest::scratchDir(QString("tags-fit-walk-%1").arg(repeats));
    const QByteArray plain = readAll(freshMp3("tags-fit-walk-src")).repeated(repeats);
    struct Case {
      const char* name;
      bool newTitle;
      int grow;  // characters added to one item
      bool inPlace;
    };
    const Case cases[] = {
        {"one item changed", false, 0, true},
        {"ID3v1 title changed too", true, 0, false},
        {"items outgrow the room", false, 6000, false},
    };
    QStringList files;
    for (const Case& c : cases) {
      files << dir + "/" + c.name + ".mp3";
      writeAll(files.last(), plain);
    }
    {
      tvd::TagWriteBatch batch;
      for (int i = 0; i < files.size(); ++i) {
        TagEditor e;
        e.readTags(files[i]);
        nineteenItems(e, i, 0);
        e.setTitle("First");
        e.writeTags(files[i], batch);
      }
      ASSERT_TRUE(batch.commit().isEmpty());
    }
    std::vector<struct stat> before;
    QList<QByteArray> olds;
    for (const QString& f : files) before.push_back(statOf(f)), olds << readAll(f);
    {
      tvd::TagWriteBatch batch;
      for (int i = 0; i < files.size(); ++i) {
        TagEditor e;
        e.readTags(files[i]);
        nineteenItems(e, i, 1);
        if (cases[i].grow) e.addUserTextItem(QString(cases[i].grow, QChar('g')), "Grown");
        if (cases[i].newTitle) e.setTitle("Second");
        e.writeTags(files[i], batch);
      }
      ASSERT_TRUE(batch.commit().isEmpty());
    }
    for (int i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      const struct stat now = statOf(files[i]);
      EXPECT_EQ(now.st_ino == before[i].st_ino, cases[i].inPlace);
      const QByteArray bytes = readAll(files[i]);
      // The audio, the plain file without its first bytes, stands whole after the tag.
      EXPECT_TRUE(bytes.contains(plain.mid(64)));
      if (cases[i].inPlace) {
        EXPECT_EQ(bytes.size(), olds[i].size());
        EXPECT_EQ(bytes.right(128), olds[i].right(128));
      }
      TagEditor e;
      e.readTags(files[i]);
      ASSERT_GE(e.userTextItemCount(), 19);
      EXPECT_EQ(e.userTextItem(15).value, "1");
      EXPECT_EQ(e.title(), cases[i].newTitle ? "Second" : "First");
    }
    EXPECT_TRUE(QDir(dir).entryList({".tvtag.*"}, QDir::Files | QDir::Hidden).isEmpty());
  }
}

// Tag writes over the old tag's bytes, killed at random moments from outside
// and right after the n-th file: every file is byte for byte the old or the
// new one, and none was replaced by a copy.
TEST(TagSafety, KillDuringInPlaceWritesLeavesOldOrNew) {
  const QString dir = tvdtest::scratchDir("tags-inplace-kill");
  const QString refDir = tvdtest::scratchDir("tags-inplace-kill-ref");
  // Of a title's usual size, whose tag is read from its start alone.
  const QByteArray plain = readAll(freshMp3("tags-inplace-kill-src")).repeated(12);
  constexpr int kFiles = 60;
  std::mt19937 random(20261218);
  int becameNewTotal = 0, keptOldTotal = 0;

  auto writeRound = [](const QStringList& files, int round, int killAfter) {
    tvd::TagWriteBatch batch;
    for (int i = 0; i < files.size(); ++i) {
      TagEditor e;
      e.readTags(files[i]);
      nineteenItems(e, i, round);
      e.writeTags(files[i], batch);
      if (i + 1 == killAfter) ::raise(SIGKILL);
    }
    return batch.commit().isEmpty();
  };

  // Kills from inside after the n-th file (0: none, the parent kills at a
  // random moment), and after the commit.
  for (const int killAfter : {0, 0, 0, 0, 0, 0, 1, 17, kFiles}) {
    SCOPED_TRACE(killAfter);
    const QString sub = QString("/k%1-%2").arg(killAfter).arg(random());
    QDir().mkpath(dir + sub);
    QDir().mkpath(refDir + sub);
    QStringList files, refs;
    for (int i = 0; i < kFiles; ++i) {
      files << dir + sub + QString("/s%1.mp3").arg(i);
      refs << refDir + sub + QString("/s%1.mp3").arg(i);
      writeAll(files.last(), plain);
      writeAll(refs.last(), plain);
    }
    ASSERT_TRUE(writeRound(files, 1, -1));
    ASSERT_TRUE(writeRound(refs, 1, -1));
    QList<QByteArray> olds, news;
    std::vector<ino_t> inodes;
    for (int i = 0; i < kFiles; ++i) olds << readAll(files[i]), inodes.push_back(statOf(files[i]).st_ino);
    ASSERT_TRUE(writeRound(refs, 2, -1));
    for (int i = 0; i < kFiles; ++i) {
      news << readAll(refs[i]);
      ASSERT_NE(news[i], olds[i]);
      ASSERT_EQ(news[i].size(), olds[i].size());
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        writeRound(files, 2, killAfter);
        ::raise(SIGKILL);
      } catch (...) {
      }
      ::_exit(2);
    }
    if (killAfter == 0) {
      const long delayUs = std::uniform_int_distribution<long>(0, 8000)(random);
      const timespec ts{0, delayUs * 1000};
      ::nanosleep(&ts, nullptr);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child's writes failed: " << status;

    for (int i = 0; i < kFiles; ++i) {
      const QByteArray now = readAll(files[i]);
      const bool isOld = now == olds[i], isNew = now == news[i];
      EXPECT_TRUE(isOld || isNew) << qPrintable(files[i]);
      EXPECT_EQ(statOf(files[i]).st_ino, inodes[static_cast<size_t>(i)]) << qPrintable(files[i]);
      becameNewTotal += isNew;
      keptOldTotal += isOld;
    }
    // A write over the old tag is in the file at once: the files before the
    // kill are new, the others old.
    if (killAfter > 0) {
      for (int i = 0; i < kFiles; ++i) EXPECT_EQ(readAll(files[i]) == news[i], i < killAfter) << i;
    }
    EXPECT_TRUE(QDir(dir + sub).entryList({".tvtag.*"}, QDir::Files | QDir::Hidden).isEmpty());
  }
  RecordProperty("became_new", becameNewTotal);
  RecordProperty("kept_old", keptOldTotal);
}
