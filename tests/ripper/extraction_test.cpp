// Ripping a generated disc image: WAVE files identical to the image's
// audio, MP3 files with their tags, cancelling mid-track, the normaliser.
#include <gtest/gtest.h>
#include <taglib/mpegfile.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/cd/audiosink.h"
#include "platform/settings.h"
#include "ripfixture.h"
#include "ripper/cdrippercore.h"
#include "ripper/extractionrun.h"
#include "ripper/rippedtags.h"
#include "support/scriptedprompts.h"

using namespace tvd::ripper;
using tvd::TagEditor;

namespace {

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Runs the event loop until the run has finished, or 60 s pass: a guard
// against a run that never ends (the tests' runs take a few seconds).
bool waitFinished(ExtractionRun& run) {
  if (run.finished()) return true;
  QEventLoop loop;
  QObject::connect(&run, &ExtractionRun::runFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  return run.finished();
}

class RipperExtraction : public tvdtest::RipperFixture {
 protected:
  void readDisc() {
    core.loadOptions();
    core.loadDrives();
    ASSERT_TRUE(core.readDisc(static_cast<int>(core.drives.size()) - 1));
  }
  RipOptions options(bool wave) {
    RipOptions o;
    o.wave = wave;
    o.bitRate = 160;
    o.device = image.cue;
    return o;
  }
  CdRipperCore core;
  TagEditor tag;
  QStringList lines;
};

}  // namespace

TEST_F(RipperExtraction, WaveRipIsByteIdenticalToTheImage) {
  makeDisc({375, 200});
  readDisc();
  core.tracks.setAllChecked(true);
  core.tracks.row(1)->artist = "Wave/Artist";
  core.tracks.row(1)->title = "One";
  ExtractionRun run(core.tracks, options(true), tag);
  QObject::connect(&run, &ExtractionRun::statusLine, [&](const QString& l) { lines << l; });
  ASSERT_TRUE(run.cmdGo_Click());
  ASSERT_TRUE(waitFinished(run));
  EXPECT_TRUE(lines.contains("Track #03 is a data track and cannot be extracted!"));
  EXPECT_TRUE(lines.contains("Ripping Track #01 to Wave Artist - One.wav"));
  EXPECT_TRUE(lines.contains("Finished Ripping Track #02"));
  EXPECT_EQ(lines.last(), "Audio Ripping Complete!");
  EXPECT_EQ(run.totalValue(), 2);
  EXPECT_EQ(run.totalMax(), 3);  // the data row counts in the maximum
  for (int t = 0; t < 2; ++t) {
    const QString f = outputFileName(*core.tracks.row(t + 1), false, true);
    const QByteArray bytes = fileBytes(f);
    ASSERT_EQ(bytes.size(), 44 + image.audio[t].size()) << f.toStdString();
    EXPECT_EQ(bytes.left(44), tvd::cd::waveHeader(static_cast<uint32_t>(image.audio[t].size())));
    EXPECT_TRUE(bytes.mid(44) == image.audio[t]) << "track " << t + 1;
    // No tag of any kind went into the WAVE file.
    EXPECT_FALSE(bytes.right(128).startsWith("TAG"));
    EXPECT_FALSE(bytes.contains("ID3"));
  }
  // Only the two files: no leftovers of the writing.
  EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
}

TEST_F(RipperExtraction, Mp3RipCarriesBitRateLengthAndTags) {
  makeDisc({375, 150});
  readDisc();
  core.tracks.row(1)->checked = true;
  core.tracks.row(1)->artist = "The Artist";
  core.tracks.row(1)->title = "Song Name (Club Mix)";
  core.tracks.row(1)->dayParts = {"Y", "N", "Y", "N", "N"};
  RipOptions o = options(false);
  o.createID3Tag = true;
  o.beginWithNumber = true;
  ExtractionRun run(core.tracks, o, tag);
  QObject::connect(&run, &ExtractionRun::statusLine, [&](const QString& l) { lines << l; });
  ASSERT_TRUE(run.cmdGo_Click());
  ASSERT_TRUE(waitFinished(run));
  const QString file = out + "01 The Artist - Song Name (Club Mix).mp3";
  ASSERT_TRUE(QFile::exists(file)) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("Saving Track #01 ID3v2 Tag ..."));

  {
    TagLib::MPEG::File f(QFile::encodeName(file).constData());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.audioProperties(), nullptr);
    EXPECT_NEAR(f.audioProperties()->bitrate(), 160, 2);  // tags count in TagLib's average
    EXPECT_NEAR(f.audioProperties()->lengthInMilliseconds(), 5000, 60);
  }
  TagEditor check;
  check.readTags(file);
  EXPECT_EQ(check.artist(), "The Artist");
  EXPECT_EQ(check.title(), "Song Name ");
  EXPECT_EQ(check.album(), "Club Mix");
  EXPECT_EQ(fileBytes(file).right(128).mid(93, 4), QByteArray("    "));  // the year field
  EXPECT_EQ(check.genre(), 99);
  EXPECT_EQ(check.comment(), "0~0@0#0!0^YNYNN");
  const QStringList descriptions{"Software Developer", "Software Name", "Name of Artist", "Title of Song",
                                 "Song Version", "Beats Per Minute", "Primary Genre", "AutoPlay Cue Start",
                                 "AutoPlay Cue End", "DJ Cue Point #1", "DJ Cue Point #2", "DJ Cue Point #3",
                                 "DayPart Assignments", "Last Played Date", "Times Played", "Volume Level",
                                 "File Name/Path"};
  const QStringList values{"Tarvo Audio Software Company", "Tarvo Vesk Didu Version", "The Artist",
                           "Song Name (Club Mix)", "Club Mix", "0", "***", "0", "0", "0", "0", "0", "YNYNN",
                           "01/01/2000", "0", "0", file};
  ASSERT_EQ(check.userTextItemCount(), 17);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(check.userTextItem(i + 1).description, descriptions[i]);
    EXPECT_EQ(check.userTextItem(i + 1).value, values[i]);
  }
  // The real mp3gain ran over the file: it leaves its APE tag behind and
  // the ID3 tags stay as they were.
  const QByteArray bytes = fileBytes(file);
  EXPECT_TRUE(bytes.contains("APETAGEX"));
  EXPECT_TRUE(bytes.contains("MP3GAIN"));
}

TEST_F(RipperExtraction, WithoutTheTagOptionTheVersionItemIsStars) {
  makeDisc({150});
  readDisc();
  core.tracks.row(1)->checked = true;
  core.tracks.row(1)->title = "Plain (Version)";
  ExtractionRun run(core.tracks, options(false), tag);
  ASSERT_TRUE(run.cmdGo_Click());
  ASSERT_TRUE(waitFinished(run));
  TagEditor check;
  const QString file = outputFileName(*core.tracks.row(1), false, false);
  check.readTags(file);
  ASSERT_EQ(check.userTextItemCount(), 17);
  EXPECT_EQ(check.userTextItem(5).value, "***");
  EXPECT_FALSE(fileBytes(file).right(128).startsWith("TAG"));
}

TEST_F(RipperExtraction, CancelMidTrackDropsThePartialFileAndTheAfterRunSteps) {
  makeDisc({1500, 150});
  readDisc();
  core.tracks.setAllChecked(true);
  // An older complete file under the first track's name must survive.
  const QString first = outputFileName(*core.tracks.row(1), false, false);
  QFile old(first);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("older file");
  old.close();

  ExtractionRun run(core.tracks, options(false), tag);
  std::atomic<bool> reached{false};
  ExtractionJob* job = &run.job();
  run.job().setFrameHook([&](int32_t f) {
    if (f == 300 && !reached) {
      reached = true;
      // Hold the worker here until the window's Cancel has been handled.
      while (!job->abortRequested()) std::this_thread::yield();
    }
  });
  bool cancelled = false;
  QObject::connect(&run, &ExtractionRun::statusLine, [&](const QString& l) { lines << l; });
  // The user's click arrives while the worker stands in the middle of track 1.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (reached && !cancelled) {
      cancelled = true;
      EXPECT_FALSE(run.cmdCancel_Click());  // during a run the window stays
    }
  });
  poll.start(1);
  ASSERT_TRUE(run.cmdGo_Click());
  ASSERT_TRUE(waitFinished(run));
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(run.m_RippingCancelled);
  EXPECT_TRUE(lines.contains("Ripping Cancelled."));
  EXPECT_FALSE(lines.contains("Finished Ripping Track #01"));
  EXPECT_FALSE(lines.contains("Saving Track #01 ID3v2 Tag ..."));
  run.formUnload();
  EXPECT_EQ(fileBytes(first), QByteArray("older file"));
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1);

  // The next run in the same window starts afresh: its tags are written.
  lines.clear();
  QFile::remove(first);
  ASSERT_TRUE(run.cmdGo_Click());
  EXPECT_FALSE(run.m_RippingCancelled);
  run.job().setFrameHook({});
  ASSERT_TRUE(waitFinished(run));
  EXPECT_TRUE(lines.contains("Saving Track #02 ID3v2 Tag ..."));
  TagEditor check;
  check.readTags(outputFileName(*core.tracks.row(2), false, false));
  EXPECT_EQ(check.userTextItemCount(), 17);
}

TEST_F(RipperExtraction, NothingTickedClosesTheWindowWithANotice) {
  makeDisc({75});
  readDisc();
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("No Tracks Selected for Extraction.");
  ExtractionRun run(core.tracks, options(false), tag);
  EXPECT_FALSE(run.cmdGo_Click());
  EXPECT_EQ(prompts.seen().first().caption, "Tarvo Vesk Didu");
  EXPECT_TRUE(run.cmdCancel_Click());  // no run: the window closes
}

TEST_F(RipperExtraction, AnUnwritableFolderIsReportedAndSkipsTheAfterRunSteps) {
  makeDisc({75});
  readDisc();
  core.tracks.row(1)->checked = true;
  core.tracks.setTracksDirectory(out + "missing/folder/");
  ExtractionRun run(core.tracks, options(false), tag);
  QObject::connect(&run, &ExtractionRun::statusLine, [&](const QString& l) { lines << l; });
  tvdtest::ScriptedPrompts prompts;
  const QString why = "Track #01 was not ripped: the folder " + out + "missing/folder does not exist.";
  prompts.expect("0 of 1 tracks ripped.\r" + why);
  ASSERT_TRUE(run.cmdGo_Click());
  ASSERT_TRUE(waitFinished(run));
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_TRUE(lines.contains("Error Creating File."));
  EXPECT_TRUE(lines.contains("File Aborted."));
  EXPECT_FALSE(lines.contains("Audio Ripping Complete!"));
  EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"0 of 1 tracks ripped.", why}));
  EXPECT_TRUE(run.m_RippingCancelled);
}

TEST(RipperNormaliser, ArgumentsAreAListOfExistingFiles) {
  tvdtest::resetHome();
  const QString d = tvdtest::scratchDir("norm") + "/";
  TrackList list;
  list.fillFromDisc({{1, 0, 75, true}, {2, 75, 75, true}, {3, 150, 75, true}}, d, false);
  list.row(1)->checked = true;
  list.row(2)->checked = true;
  list.row(1)->artist = "-rf \"quoted\" $(x)";
  QFile f(outputFileName(*list.row(1), false, false));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const QStringList files = rippedFiles(list, false, false);
  ASSERT_EQ(files.size(), 1);  // row 2 has no file, row 3 is not ticked
  const QStringList args = normaliserArguments(files);
  EXPECT_EQ(args, (QStringList{"-r", "-k", d + "-rf \"quoted\" $(x) - Title01.mp3"}));
  EXPECT_EQ(normaliserProgram(), "mp3gain");
  list.row(1)->checked = false;
  EXPECT_FALSE(subNormalizeFiles(list, false));  // nothing to do: no run
}

TEST_F(RipperExtraction, ATruncatedImageEndsTheTrackWithAReadFailure) {
  makeDisc({300, 150});
  // The image file lost its last part: track 2 cannot be read to its end.
  QFile bin(image.bin);
  ASSERT_TRUE(bin.resize(qint64(300 + 60) * 2352));
  readDisc();
  core.tracks.setAllChecked(true);
  ExtractionRun run(core.tracks, options(true), tag);
  QObject::connect(&run, &ExtractionRun::statusLine, [&](const QString& l) { lines << l; });
  // The ticked data track has its own line and is not counted as a failure.
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("1 of 2 tracks ripped.\rTrack #02 was not ripped: the disc could not be read.");
  ASSERT_TRUE(run.cmdGo_Click());
  ASSERT_TRUE(waitFinished(run));
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_TRUE(lines.contains("Track #03 is a data track and cannot be extracted!"));
  EXPECT_TRUE(lines.contains("Finished Ripping Track #01"));
  EXPECT_FALSE(lines.contains("Finished Ripping Track #02"));
  EXPECT_TRUE(lines.contains("File Aborted."));
  EXPECT_TRUE(QFile::exists(outputFileName(*core.tracks.row(1), false, true)));
  EXPECT_FALSE(QFile::exists(outputFileName(*core.tracks.row(2), false, true)));
}

// Track names long enough that the file name is cut to 255 bytes: the file
// still gets both its tags (the rewrite's copy has a short name of its own),
// and nothing but the file is left in the folder.
TEST_F(RipperExtraction, NameCutTo255BytesStillGetsItsTags) {
  makeDisc({225});
  readDisc();
  core.tracks.row(1)->checked = true;
  core.tracks.row(1)->artist = QString(120, QChar(0x00e9));  // two bytes each in UTF-8
  core.tracks.row(1)->title = "Title " + QString(200, 't');
  RipOptions o = options(false);
  o.createID3Tag = true;
  ExtractionRun run(core.tracks, o, tag);
  QObject::connect(&run, &ExtractionRun::statusLine, [&](const QString& l) { lines << l; });
  ASSERT_TRUE(run.cmdGo_Click());
  ASSERT_TRUE(waitFinished(run));
  const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
  ASSERT_EQ(files.size(), 1) << files.join("|").toStdString() << "\n" << lines.join("\n").toStdString();
  const QString file = out + files.first();
  EXPECT_EQ(QFile::encodeName(files.first()).size(), 255);
  EXPECT_TRUE(files.first().endsWith(".mp3"));
  for (const QString& l : lines) EXPECT_FALSE(l.contains("error", Qt::CaseInsensitive)) << l.toStdString();
  TagEditor check;
  check.readTags(file);
  EXPECT_TRUE(check.artist().startsWith(QString(20, QChar(0x00e9)))) << check.artist().toStdString();
  EXPECT_EQ(check.userTextItemCount(), 17) << lines.join("\n").toStdString();
}
