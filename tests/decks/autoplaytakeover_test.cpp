// AutoPlay taking over from the hands and running unattended: every play
// counted once whatever is switched while it plays, files that cannot be
// played or are missing, the second pass of the selection over an evening,
// and what the window says. Real widgets, the real catalogue and waitlist,
// MP3 tones on the virtual clock.
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <map>
#include <random>

#include "deckfixture.h"
#include "catalogue/genrerowsview.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlVerify.h"
#include "catalogue/titlerowsview.h"
#include "decks/autoplayselection.h"
#include "decks/mdlAutoPlay.h"
#include "decks/mdlDecks.h"
#include "decks/mdlNotices.h"
#include "decks/mdlWaitlist.h"
#include "decks/playfailures.h"
#include "decks/waitlist.h"
#include "mainwindow/datagrid.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"

using namespace tvd;
using namespace decktest;

namespace {

int logLinesWith(const QString& text) {
  QFile f(Paths::errorLog());
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return int(QString::fromUtf8(f.readAll()).split("\r\n").filter(text).size());
}

// Bytes where an MP3 was: nothing a player can play.
void writeGarbage(const QString& path, char fill = 'x') {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray(300000, fill));
}

class AutoPlayTakeOverTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    autoPlayRandom() = [] { return 0.0; };
    tvd::autoPlayTimer().setInterval(1 << 30);
    forgetMissingFiles();
  }
  void TearDown() override {
    autoPlayRandom() = [] { return 0.5; };
    if (tvd::autoPlayTimerRuns()) tvd::autoPlayTimer().stop();
    pv().blnAutoPlayOn = false;
    DeckTest::TearDown();
  }
  WaitlistRows& wl() { return waitlist(); }
  int32_t queue(const QString& name, TitleSpec spec = TitleSpec(), int seconds = 70) {
    spec.song = name;
    spec.artist = "Artist " + name;
    const QString file = titleFile(name + ".mp3", seconds);
    const int32_t id = addTitle(file, spec);
    wl().AddRow(WaitlistRow::make(spec.artist, spec.song, spec.bpm, QString(), id, file, 0, 0));
    return id;
  }
  QStringList queuedSongs() {
    QStringList s;
    for (int r = 1; r < wl().Rows(); ++r) s << wl().TextMatrix(r, WaitlistRow::kSong);
    return s;
  }
  static void clickAutoPlay() { QTest::mouseClick(main().cmdOpts[5], Qt::LeftButton); }
  // The catalogue file as another program reads it.
  static QVariant onDisk(int32_t id, const QString& name) {
    Database db;
    db.open(cnDatabase().path(), Database::Mode::ReadOnly);
    return db.scalar("SELECT " + name + " FROM Titles WHERE ID = ?", {id});
  }
  // The play count as the catalogue's view, the file and the deck show it.
  void expectCount(int32_t id, int times, const QString& lastPlayedPrefix) {
    EXPECT_EQ(onDisk(id, "TimesPlayed").toInt(), times);
    if (lastPlayedPrefix.isEmpty())
      EXPECT_TRUE(onDisk(id, "LastPlayed").isNull());
    else
      EXPECT_TRUE(onDisk(id, "LastPlayed").toString().startsWith(lastPlayedPrefix))
          << qPrintable(onDisk(id, "LastPlayed").toString());
    if (pv().rsTitlesWork && pv().rsTitlesWork->rowOfId(id) >= 0)
      EXPECT_EQ(pv().rsTitlesWork->fieldOf(id, "TimesPlayed").toInt(), times);
  }
  QString notice() { return main().lblNotice->text(); }
};

}  // namespace

// Started by hand, AutoPlay switched on while it plays: the 60-second rule
// still counts it, once, and AutoPlay does not count it again.
TEST_F(AutoPlayTakeOverTest, ATitleStartedByHandAndTakenOverIsCountedOnce) {
  TitleSpec h;
  h.artist = "Hand";
  h.song = "Started";
  const int32_t hand = addTitle(titleFile("hand.mp3"), h);
  queue("Next");
  queue("Later");
  frmMain& m = main();
  showTitles();
  selectTitle(hand);
  QTest::keyClick(m.grdTitles, Qt::Key_F1);
  ASSERT_EQ(deck(0).TitleID, hand);
  QTest::mouseClick(m.cmdPlay[0], Qt::LeftButton);
  run(20000);
  ASSERT_TRUE(deck(0).Playing);

  clickAutoPlay();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_TRUE(deck(0).Playing);  // plays on
  EXPECT_TRUE(deck(1).Loaded);   // the next title waits on the other deck
  EXPECT_EQ(queuedSongs(), QStringList{"Later"});
  run(39000);
  expectCount(hand, 0, "");
  run(1500);
  expectCount(hand, 1, "2026-03-14 12:01:0");
  EXPECT_EQ(m.lblTimesPlayed[0]->text(), "Times Played:  001");

  // AutoPlay mixes it out at its mix-out point and never counts it again.
  while (deck(0).Loaded && elapsed < 120000) run(100);
  ASSERT_FALSE(deck(0).Loaded);
  EXPECT_TRUE(deck(1).Playing);
  run(10000);
  expectCount(hand, 1, "2026-03-14 12:01:0");
}

// AutoPlay counts its title as it starts it; switched off 30 s later, the
// deck plays on by hand and the 60-second rule does not count it again.
// The now-playing keys show the count that includes this play.
TEST_F(AutoPlayTakeOverTest, AutoPlaySwitchedOffSoonAfterAStartDoesNotCountThePlayAgain) {
  TitleSpec s;
  s.timesPlayed = 4;
  s.lastPlayed = "2026-03-10 21:30:00";
  const int32_t first = queue("First", s);
  queue("Second");
  showTitles();
  clickAutoPlay();
  run(600);
  ASSERT_TRUE(deck(0).Playing);
  expectCount(first, 5, "2026-03-14 12:00:00");
  EXPECT_EQ(setting("StreamInfo", "Song"), "First");
  EXPECT_EQ(setting("StreamInfo", "TimesPlayed"), "005");
  EXPECT_EQ(setting("StreamInfo", "LastPlayed"), "03/14/26  12:00 PM");

  run(29000);
  clickAutoPlay();
  ASSERT_FALSE(pv().blnAutoPlayOn);
  EXPECT_TRUE(deck(0).Playing);
  EXPECT_EQ(wl().Rows(), 1);  // emptied as AutoPlay stops (ClearListOnExit)
  run(35000);
  expectCount(first, 5, "2026-03-14 12:00:00");
  EXPECT_EQ(main().lblTimesPlayed[0]->text(), "Times Played:  005");
}

// By hand: a pause and a resume go on with the same play; a new start after
// a stop is a new play.
TEST_F(AutoPlayTakeOverTest, APlayByHandIsCountedOnceThroughPausesAndAgainAfterANewStart) {
  const int32_t id = addTitle(titleFile("hand.mp3", 200));
  frmMain& m = main();
  showTitles();
  selectTitle(id);
  QTest::keyClick(m.grdTitles, Qt::Key_F1);
  QTest::mouseClick(m.cmdPlay[0], Qt::LeftButton);
  run(61000);
  expectCount(id, 1, "2026-03-14 12:01:0");
  // Hold, Cue: paused; Play resumes.
  QTest::mouseClick(m.cmdPlay[0], Qt::LeftButton);
  QTest::mouseClick(m.cmdCue[0], Qt::LeftButton);
  run(200);
  ASSERT_TRUE(deck(0).Paused);
  QTest::mouseClick(m.cmdPlay[0], Qt::LeftButton);
  run(65000);
  ASSERT_TRUE(deck(0).Playing);
  expectCount(id, 1, "2026-03-14 12:01:0");
  // Cue stops it at the cue point; Play starts a new play.
  QTest::mouseClick(m.cmdCue[0], Qt::LeftButton);
  run(200);
  QTest::mouseClick(m.cmdPlay[0], Qt::LeftButton);
  run(59000);
  expectCount(id, 1, "2026-03-14 12:01:0");
  run(1500);
  expectCount(id, 2, "2026-03-14 12:03:");
}

// A file that fails to play is skipped, said once in the log, and left out
// of the selection until its file changes or it is checked again.
TEST_F(AutoPlayTakeOverTest, AFileThatCannotBePlayedIsLeftOutUntilItChangesOrIsCheckedAgain) {
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('Bar', 1)");
  TitleSpec b;
  b.artist = "Broken";
  b.song = "Bytes";
  const QString brokenFile = titleFile("broken.mp3");
  writeGarbage(brokenFile);
  const int32_t broken = addTitle(brokenFile, b);
  wl().AddRow(WaitlistRow::make(b.artist, b.song, b.bpm, QString(), broken, brokenFile, 0, 0));
  QVector<int32_t> pool{broken};
  for (int i = 0; i < 13; ++i) {
    TitleSpec s;
    s.artist = QString("Artist %1").arg(i);
    s.song = QString("Song %1").arg(i);
    pool << addTitle(titleFile(QString("t%1.mp3").arg(i)), s);
  }
  for (int32_t id : pool) cnDatabase().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Bar', ?)", {id});
  const int n = static_cast<int>(pool.size());
  int k = 0;
  autoPlayRandom() = [&k, n] { return ((k++ % n) + 0.5) / n; };

  clickAutoPlay();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  ASSERT_TRUE(deck(0).Loaded);
  EXPECT_NE(deck(0).TitleID, broken);
  EXPECT_TRUE(prompts->seen().isEmpty());
  EXPECT_FALSE(onDisk(broken, "PlayFailed").isNull());
  EXPECT_EQ(logLinesWith("\"Broken - Bytes\" cannot be played"), 1);
  EXPECT_EQ(logLinesWith(brokenFile), 1);
  EXPECT_EQ(logLinesWith("Error Encountered"), 0);

  // Fill after fill it is never drawn again, and said no more.
  auto drawnNow = [&] {
    subClearWaitlist();
    pv().intFillAttempt = 1;
    subLoadPlaylist();
    EXPECT_GE(wl().Rows(), 12);
    return wl().FindRow("Broken", 1, WaitlistRow::kArtist, false, true) > 0;
  };
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(drawnNow()) << "fill " << i;
  EXPECT_EQ(logLinesWith("cannot be played"), 1);

  // Its file replaced by a good one: drawn again, the mark gone.
  QFile::remove(brokenFile);
  QFile::copy(longToneMp3(), brokenFile);
  EXPECT_TRUE(drawnNow());
  EXPECT_TRUE(onDisk(broken, "PlayFailed").isNull());

  // Checked again by hand: a load that opens the file takes the mark away.
  cnDatabase().exec("UPDATE Titles SET PlayFailed = ? WHERE ID = ?", {playFileSignature(brokenFile), broken});
  EXPECT_FALSE(drawnNow());
  clickAutoPlay();  // off
  ASSERT_FALSE(pv().blnAutoPlayOn);
  showTitles();
  selectTitle(broken);
  QTest::keyClick(main().grdTitles, Qt::Key_F5);
  ASSERT_EQ(deck(1).TitleID, broken);
  EXPECT_TRUE(onDisk(broken, "PlayFailed").isNull());

  // Broken by hand: the box says so, and AutoPlay leaves it out from now on.
  subUnloadSong(1);
  writeGarbage(brokenFile, 'y');
  prompts->expect("This audio file appears to be corrupt and cannot be played!");
  QTest::keyClick(main().grdTitles, Qt::Key_F5);
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_FALSE(onDisk(broken, "PlayFailed").isNull());
  EXPECT_FALSE(drawnNow());

  // The verification checks it again: drawn again (and marked again if it
  // still fails when AutoPlay loads it).
  prompts->allow("");
  subVerifyFiles(false, true);
  EXPECT_TRUE(onDisk(broken, "PlayFailed").isNull());
}

// A missing file is passed over with one line in the log, naming the title and the file.
TEST_F(AutoPlayTakeOverTest, AMissingFileIsSkippedAndLoggedOnceWithTitleAndPath) {
  const int32_t gone = queue("Gone");
  const QString path = column(gone, "FileName").toString();
  QFile::remove(path);
  queue("There");
  clickAutoPlay();
  ASSERT_TRUE(deck(0).Loaded);
  EXPECT_EQ(deck(0).TitleID, 2);
  EXPECT_EQ(logLinesWith("the file of \"Artist Gone - Gone\" cannot be found, so the title was passed over: " + path), 1);
  EXPECT_TRUE(prompts->seen().isEmpty());

  // Queued and skipped again: not said again.
  clickAutoPlay();
  wl().AddRow(WaitlistRow::make("Artist Gone", "Gone", 128.4, QString(), gone, path, 0, 0));
  queue("Again");
  clickAutoPlay();
  ASSERT_TRUE(deck(0).Loaded);
  EXPECT_EQ(logLinesWith("cannot be found"), 1);
}

// The notice that no genre is ticked follows the AP box at once.
TEST_F(AutoPlayTakeOverTest, TheNoGenreNoticeFollowsTheApBoxAtOnce) {
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('Bar', 0)");
  for (int i = 0; i < 13; ++i) {
    TitleSpec s;
    s.artist = QString("Any %1").arg(i);
    s.song = QString("Song %1").arg(i);
    const int32_t id = addTitle(titleFile(QString("any%1.mp3").arg(i)), s);
    cnDatabase().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Bar', ?)", {id});
  }
  subOpenGenreBindGrid();
  int k = 0;
  autoPlayRandom() = [&k] { return ((k++ % 13) + 0.5) / 13; };
  clickAutoPlay();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  ASSERT_TRUE(notice().contains("no genre is ticked for AutoPlay")) << qPrintable(notice());

  DataGrid* g = main().grdGenre;
  const QRect box = g->visualRect(g->model()->index(0, kGenreColAP));
  ASSERT_TRUE(box.isValid());
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  ASSERT_EQ(cnDatabase().scalar("SELECT AP FROM Genre WHERE GenreName = 'Bar'").toInt(), 1);
  EXPECT_FALSE(notice().contains("no genre is ticked")) << qPrintable(notice());
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  ASSERT_EQ(cnDatabase().scalar("SELECT AP FROM Genre WHERE GenreName = 'Bar'").toInt(), 0);
  EXPECT_TRUE(notice().contains("no genre is ticked")) << qPrintable(notice());
  // AutoPlay off: nothing is drawn, nothing said.
  clickAutoPlay();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  EXPECT_FALSE(notice().contains("no genre is ticked")) << qPrintable(notice());
}

// A title left loaded on the other deck plays next, at the tempo set for it
// by hand, and the window says so as AutoPlay starts; a title AutoPlay
// loads itself plays at its own tempo, whatever the deck's slider was left at.
TEST_F(AutoPlayTakeOverTest, ATitleLeftOnTheOtherDeckPlaysNextAndTheWindowSaysSo) {
  TitleSpec h;
  h.artist = "Held";
  h.song = "Over";
  h.bpm = 100;
  const int32_t held = addTitle(titleFile("held.mp3"), h);
  TitleSpec f;
  f.bpm = 120;
  const int32_t first = queue("First", f);
  queue("Second");
  frmMain& m = main();
  showTitles();
  selectTitle(held);
  QTest::keyClick(m.grdTitles, Qt::Key_F5);
  ASSERT_EQ(deck(1).TitleID, held);
  m.sldBpm[1]->setValue(-246);  // +2.46 by hand
  m.sldBpm[0]->setValue(300);   // left on the empty deck
  EXPECT_EQ(m.ledBpm[1]->Caption(), "102.46");

  clickAutoPlay();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_EQ(deck(0).TitleID, first);
  EXPECT_EQ(m.sldBpm[0]->value(), 0);
  EXPECT_FLOAT_EQ(player(0).TempoChange(), 0.0f);
  EXPECT_EQ(m.ledBpm[0]->Caption(), "120.00");
  EXPECT_TRUE(notice().contains("AutoPlay: Player 2 holds \"Held - Over\", loaded by hand, and plays it next at "
                                "102.46 BPM (its own tempo +2.46)."))
      << qPrintable(notice());
  EXPECT_EQ(logLinesWith("Player 2 holds \"Held - Over\""), 1);
  EXPECT_EQ(queuedSongs(), QStringList{"Second"});

  while (!deck(1).Playing && elapsed < 90000) run(100);
  ASSERT_TRUE(deck(1).Playing);
  EXPECT_EQ(deck(1).TitleID, held);
  EXPECT_NEAR(player(1).TempoChange(), 2.46, 0.001);
  expectCount(held, 1, "2026-03-14 12:00:5");
}

// A start of AutoPlay with nothing held and no tempo set says nothing of it.
TEST_F(AutoPlayTakeOverTest, AStartWithNothingLeftByHandSaysNothingOfIt) {
  queue("One");
  queue("Two");
  clickAutoPlay();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_FALSE(notice().contains("loaded by hand")) << qPrintable(notice());
  EXPECT_FALSE(notice().contains("as set by hand")) << qPrintable(notice());
}

// An evening of twenty titles in the AutoPlay genre, one of them a broken
// file: every start counted once; the second pass queues in the order of
// play, never a title while one played before it could be queued instead;
// the broken file is drawn once.
TEST_F(AutoPlayTakeOverTest, AnEveningOfTwentyTitlesDrawsThePlayedLongestAgoFirst) {
  clock->setWall(QDateTime(QDate(2026, 3, 14), QTime(19, 0)));
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('Bar', 1)");
  QVector<int32_t> pool;
  int32_t broken = 0;
  for (int i = 0; i < 20; ++i) {
    TitleSpec s;
    s.artist = QString("Artist %1").arg(i);
    s.song = QString("Song %1").arg(i);
    // Some were played last week, some never.
    if (i % 3 == 0) s.lastPlayed = QString("2026-03-0%1 22:00:00").arg(1 + i % 7);
    const QString file = titleFile(QString("eve%1.mp3").arg(i), 10);
    if (i == 7) writeGarbage(file);
    const int32_t id = addTitle(file, s);
    if (i == 7) broken = id;
    pool << id;
    cnDatabase().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Bar', ?)", {id});
  }
  std::mt19937 rng(47);
  autoPlayRandom() = [&rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
  showTitles();

  auto lastPlayed = [&](int32_t id) { return column(id, "LastPlayed").toString(); };  // "" never
  auto onDeck = [&](int32_t id) {
    for (int d = 0; d < 2; ++d)
      if (deck(d).Loaded && deck(d).TitleID == id) return true;
    return false;
  };
  std::map<int32_t, int> starts;
  int brokenDrawn = 0, secondPasses = 0;
  QVector<int32_t> before;
  bool wasPlaying[2] = {false, false};
  auto look = [&] {
    // A fill: the waitlist holds rows it did not hold before.
    QVector<int32_t> now;
    for (int r = 1; r < wl().Rows(); ++r) now << wl().TextMatrix(r, WaitlistRow::kID).toInt();
    const bool filled = !now.isEmpty() && (before.isEmpty() || now.last() != before.last());
    if (filled) {
      if (now.contains(broken)) ++brokenDrawn;
      if (pv().intFillAttempt != 1) {
        ++secondPasses;
        EXPECT_TRUE(main().lblPullDateInfo->text().startsWith("Played Today Drawn Again, Oldest First: Only "))
            << qPrintable(main().lblPullDateInfo->text());
        const QSet<int64_t> failing = playFailedTitles(cnDatabase());
        for (int32_t x : now) {
          for (int32_t y : pool) {
            if (now.contains(y) || onDeck(y) || failing.contains(y)) continue;
            EXPECT_FALSE(lastPlayed(y) < lastPlayed(x))
                << "queued " << x << " (" << qPrintable(lastPlayed(x)) << ") while " << y << " ("
                << qPrintable(lastPlayed(y)) << ") could be";
          }
        }
      }
    }
    before = now;
    for (int d = 0; d < 2; ++d) {
      if (deck(d).Playing && !wasPlaying[d]) {
        ++starts[deck(d).TitleID];
        // Each title stands for one of three and a half minutes.
        clock->setWall(clock->now().addSecs(200));
      }
      wasPlaying[d] = deck(d).Playing;
    }
  };

  clickAutoPlay();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  look();
  const QDateTime end(QDate(2026, 3, 15), QTime(1, 30));
  while (clock->now() < end && !HasFailure()) {
    run(100);
    look();
  }
  EXPECT_GE(secondPasses, 3);
  EXPECT_EQ(brokenDrawn, 1);
  EXPECT_EQ(starts.count(broken), 0u);
  EXPECT_FALSE(column(broken, "PlayFailed").isNull());
  int total = 0;
  for (int32_t id : pool) {
    if (id == broken) continue;
    EXPECT_EQ(column(id, "TimesPlayed").toInt(), starts[id]) << "title " << id;
    total += starts[id];
  }
  EXPECT_GE(total, 80);
  EXPECT_EQ(logLinesWith("cannot be played"), 1);
}
