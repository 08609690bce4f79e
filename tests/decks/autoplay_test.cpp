// AutoPlay in the program: its button, the real decks on the virtual clock,
// a real catalogue and the real waitlist.
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <cmath>
#include <vector>

#include "deckfixture.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlImportAudio.h"
#include "decks/autoplayengine.h"
#include "decks/autoplayselection.h"
#include "decks/mdlAutoPlay.h"
#include "decks/mdlDecks.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "support/testenv.h"

using namespace tvd;
using namespace decktest;

namespace {

class AutoPlayTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    autoPlayRandom() = [] { return 0.0; };
    // The fixture's run() ticks AutoPlay on the virtual clock; the real timer
    // keeps its on/off state but never fires on its own.
    tvd::autoPlayTimer().setInterval(1 << 30);
    subApplyScreenColors(true);  // the tool buttons' faces as start-up leaves them
  }
  void TearDown() override {
    autoPlayRandom() = [] { return 0.5; };
    if (tvd::autoPlayTimerRuns()) tvd::autoPlayTimer().stop();
    pv().blnAutoPlayOn = false;
    DeckTest::TearDown();
  }
  WaitlistRows& wl() { return waitlist(); }
  int32_t queue(const QString& name, TitleSpec spec, int seconds = 70) {
    spec.song = name;
    spec.artist = "Artist " + name;
    const QString file = titleFile(name + ".mp3", seconds);
    const int32_t id = addTitle(file, spec);
    wl().AddRow(WaitlistRow::make(spec.artist, spec.song, spec.bpm, QString(), id, file, spec.cueStart, spec.cueEnd));
    return id;
  }
  void press() { main().cmdOpts_Click(5); }

  // Runs AutoPlay, capturing the mix as the sound card receives it, until
  // `last` has played `tailMs` or `limitMs` have passed. Returns the longest
  // run of silent 100 ms windows, in ms; -1 when `last` never started.
  int64_t longestSilence(int32_t last, int64_t tailMs, int64_t limitMs) {
    engine->setCapture(0, true);
    press();
    run(600);
    EXPECT_TRUE(deck(0).Playing);
    engine->takeCapture(0);  // the mix from here on
    int silentRun = 0, longestSilentRun = 0;
    int64_t lastStartedAt = -1;
    const int64_t begin = elapsed;
    while (elapsed - begin < limitMs) {
      run(1000);
      const std::vector<float> mix = engine->takeCapture(0);
      const size_t window = 44100 / 10 * 2;  // 100 ms of stereo frames
      for (size_t at = 0; at + window <= mix.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) sum += double(mix[i]) * mix[i];
        silentRun = std::sqrt(sum / window) < 0.01 ? silentRun + 1 : 0;
        longestSilentRun = std::max(longestSilentRun, silentRun);
      }
      if (lastStartedAt < 0 && column(last, "TimesPlayed").toInt() == 1) lastStartedAt = elapsed;
      if (lastStartedAt >= 0 && elapsed - lastStartedAt >= tailMs) break;
    }
    if (lastStartedAt < 0) return -1;
    return longestSilentRun * 100;
  }
  QString face() { return QString::number(main().cmdOpts[5]->property("BackColor").toLongLong(), 16); }
};

}  // namespace

TEST_F(AutoPlayTest, NoTitlesForAutoPlayIsSaidOnceAndLeavesItOff) {
  prompts->expect("AutoPlay cannot start.\r\rNo genre is ticked for AutoPlay, and the catalogue holds no titles.");
  press();
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(prompts->seen().front().style & vbCritical, vbCritical);
  EXPECT_FALSE(pv().blnAutoPlayOn);
  EXPECT_FALSE(tvd::autoPlayTimerRuns());
}

TEST_F(AutoPlayTest, TitlesFollowEachOtherCountedOnceWithTheNowPlayingData) {
  TitleSpec a;
  const int32_t first = queue("First", a);
  TitleSpec b;
  b.cueStart = 6000;
  b.cueEnd = 40000;
  const int32_t second = queue("Second", b);
  queue("Third", TitleSpec());
  press();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_EQ(main().tabDB->currentIndex(), 1);
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_FALSE(deck(0).Playing);  // the first tick starts it
  run(500);
  EXPECT_EQ(face(), "ffff");  // the button blinks
  run(100);
  EXPECT_TRUE(deck(0).Playing);
  EXPECT_EQ(column(first, "TimesPlayed").toInt(), 1);
  EXPECT_EQ(setting("StreamInfo", "Song"), "First");
  run(400);
  EXPECT_EQ(face(), "c0");

  // Preloaded 30 s before the end of the 70 s title; started at its mix-out
  // point (70 s - 20 s + fade 5 s - lead-in 0.3 s = 54.7 s); the first deck
  // unloaded once the second title has played 5 s from its 6 s start mark.
  const auto until = [&](const std::function<bool()>& cond) {
    while (!cond() && elapsed < 120000) run(100);
    return elapsed;
  };
  const int64_t preload = until([&] { return deck(1).Loaded != 0; });
  EXPECT_NEAR(preload, 40500, 600);
  EXPECT_EQ(deck(1).TitleID, second);
  const int64_t mix = until([&] { return deck(1).Playing != 0; });
  EXPECT_NEAR(mix, 55200, 600);
  EXPECT_TRUE(deck(0).Playing);
  EXPECT_EQ(column(second, "TimesPlayed").toInt(), 1);
  const int64_t unload = until([&] { return deck(0).Loaded == 0; });
  EXPECT_GE(unload - mix, 4900);
  EXPECT_LE(unload - mix, 5700);
  EXPECT_EQ(column(first, "TimesPlayed").toInt(), 1);

  // The stop keeps the playing deck under manual control; the list is emptied.
  saveSetting("AutoPlay", "ClearListOnExit", "1");
  press();
  EXPECT_FALSE(pv().blnAutoPlayOn);
  EXPECT_FALSE(tvd::autoPlayTimerRuns());
  EXPECT_TRUE(deck(1).Playing);
  EXPECT_EQ(wl().Rows(), 1);
  EXPECT_EQ(main().tabDB->currentIndex(), 0);
  EXPECT_EQ(face(), "c0");
}

TEST_F(AutoPlayTest, AMissingFileIsSkippedForTheNextTitle) {
  TitleSpec s;
  const int32_t gone = queue("Gone", s);
  QFile::remove(column(gone, "FileName").toString());
  const int32_t next = queue("Next", s);
  press();
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_EQ(deck(0).TitleID, next);
  run(600);
  EXPECT_TRUE(deck(0).Playing);
  EXPECT_EQ(prompts->seen().size(), 0);  // nobody is there to answer a message
}

TEST_F(AutoPlayTest, StoppingWithClearListOffKeepsTheWaitlistAndUnloadsIdleDecks) {
  queue("One", TitleSpec());
  queue("Two", TitleSpec());
  saveSetting("AutoPlay", "ClearListOnExit", "0");
  press();
  ASSERT_TRUE(deck(0).Loaded);
  press();  // stopped before the first tick: deck 0 never started
  EXPECT_FALSE(deck(0).Loaded);
  EXPECT_EQ(wl().Rows(), 2);
  EXPECT_FALSE(main().lblPullDateInfo->isVisible());
}

TEST_F(AutoPlayTest, PauseStopsTheTimerAndTheButtonThenStartsAgain) {
  queue("One", TitleSpec());
  queue("Two", TitleSpec());
  queue("Three", TitleSpec());
  press();
  run(1000);
  ASSERT_TRUE(deck(0).Playing);
  subPlayButton(0);  // pause
  run(100);
  EXPECT_FALSE(tvd::autoPlayTimerRuns());
  EXPECT_TRUE(pv().blnAutoPlayOn);
  press();  // the toggle tests the timer: this is a start
  EXPECT_TRUE(tvd::autoPlayTimerRuns());
  EXPECT_TRUE(pv().blnAutoPlayOn);
}

// The first road of a venue: a folder imported into a genre ticked for
// AutoPlay (no title ever played), then the AutoPlay button clicked.
TEST_F(AutoPlayTest, AFreshImportPlaysAtTheFirstClickOnTheButton) {
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('House', 1)");
  subOpenGenreBindGrid();
  const QString folder = tvdtest::scratchDir("First Night");
  for (int i = 0; i < 14; ++i)
    ASSERT_TRUE(QFile::copy(longToneMp3(), QString("%1/Artist %2 - Song %2.mp3").arg(folder).arg(i)));
  ImportChoices w;
  w.ImportWithGenre = true;
  w.Genre = "House";
  prompts->expect("14 new titles were added.");
  ImportAudioTitles(folder, w);
  ASSERT_EQ(cnDatabase().scalar("SELECT COUNT(*) FROM Titles WHERE LastPlayed IS NULL").toInt(), 14);

  int k = 0;
  autoPlayRandom() = [&k] { return ((k++ % 14) + 0.5) / 14; };
  main().show();
  QTest::mouseClick(main().cmdOpts[5], Qt::LeftButton);
  EXPECT_EQ(prompts->seen().size(), 1u);  // the import's one message, nothing from AutoPlay
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_EQ(pv().intFillAttempt, 1);
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_EQ(wl().Rows() - 1, 12);  // thirteen drawn, one of them on deck 0
  run(600);
  EXPECT_TRUE(deck(0).Playing);
  EXPECT_GT(player(0).Position(), 0);
  EXPECT_EQ(column(deck(0).TitleID, "TimesPlayed").toInt(), 1);
  EXPECT_FALSE(column(deck(0).TitleID, "LastPlayed").isNull());
}

TEST_F(AutoPlayTest, AnEmptyWaitlistIsFilledFromTheAutoPlayGenres) {
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('Bar', 1)");
  for (int i = 0; i < 13; ++i) {
    TitleSpec s;
    s.artist = QString("Artist %1").arg(i);
    s.song = QString("Song %1").arg(i);
    s.lastPlayed = "2020-01-01 00:00:00";
    const int32_t id = addTitle(titleFile(QString("t%1.mp3").arg(i)), s);
    cnDatabase().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Bar', ?)", {id});
  }
  int k = 0;
  autoPlayRandom() = [&k] { return ((k++ % 13) + 0.5) / 13; };
  press();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_EQ(pv().intFillAttempt, 1);
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_EQ(wl().Rows() - 1, 11);  // twelve drawn, one of them now on deck 0
  EXPECT_TRUE(main().lblPullDateInfo->text().startsWith("Selecting From 13 Titles Not Played Since:  "));
}

TEST_F(AutoPlayTest, TheMixOfThreeTitlesNeverFallsSilent) {
  // Three 70 s tones mixed as AutoPlay mixes them, captured as the sound card
  // would receive them: no gap longer than the lead-in from the first title's
  // start until the third title has played 10 s (after that nothing is
  // queued, and the last title fades out at its mix-out point).
  TitleSpec b;
  b.cueStart = 4000;
  b.cueEnd = 50000;
  queue("One", TitleSpec());
  queue("Two", b);
  const int32_t third = queue("Three", TitleSpec());
  const int64_t silence = longestSilence(third, 10000, 200000);
  ASSERT_GE(silence, 0) << "the third title never started";
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(column(id, "TimesPlayed").toInt(), 1);
  // A gap no longer than the lead-in (300 ms) is where one title hands over.
  EXPECT_LE(silence, deck(0).LeadInTime) << "the mix fell silent for " << silence << " ms";
}

TEST_F(AutoPlayTest, TitlesWithoutMarksOfAnyLengthPlayWholeWithoutAGap) {
  // Titles without marks, shorter than the fade and lead-in windows or long,
  // each heard from its first sample and handed over at its end; the last
  // one is followed until it has played whole.
  struct Case {
    const char* what;
    std::vector<int> seconds;
  };
  const Case cases[] = {
      {"8-12 s titles", {8, 12, 10, 9, 11, 8}},
      {"60 s titles", {60, 60, 60}},
      {"short between long", {60, 9, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    int32_t last = 0;
    int64_t total = 0;
    for (size_t i = 0; i < c.seconds.size(); ++i) {
      last = queue(QString("T%1").arg(i), TitleSpec(), c.seconds[i]);
      total += c.seconds[i] * 1000;
    }
    // Nothing is drawn when the list runs dry: the last title is left alone.
    const int64_t silence = longestSilence(last, 2000, total + 10000);
    ASSERT_GE(silence, 0) << "the last title never started";
    EXPECT_LE(silence, deck(0).LeadInTime) << "the mix fell silent for " << silence << " ms";
    for (int32_t id = 1; id <= last; ++id) EXPECT_EQ(column(id, "TimesPlayed").toInt(), 1) << "title " << id;
  }
}

TEST(AutoPlayMarks, AFadeNeverBeginsBeforeTheTitleAndTheNextTitleComesBeforeTheEnd) {
  struct Case {
    int length, start, marked, fade, leadIn;
    int fadeStart, mixOut;
  };
  const Case cases[] = {
      {60000, 0, 0, 5000, 300, 40000, 44700},     // the usual title: fade 20 s before the end
      {25000, 0, 0, 5000, 300, 5000, 9700},       // fades early, still from inside the title
      {10000, 0, 0, 5000, 300, 10000, 9200},      // too short to fade: whole, next one at the end
      {18000, 0, 0, 5000, 300, 18000, 17200},     // would fade from before its start
      {30000, 12000, 0, 5000, 300, 30000, 29200}, // the fade would begin before the start mark
      {60000, 4000, 49700, 5000, 300, 49700, 49700},  // an end mark is kept
      {60000, 0, 75000, 5000, 300, 75000, 59200},     // a mark past the end is not waited for
      {60000, 0, 0, 30000, 300, 40000, 59200},        // a fade longer than the title's rest
      {400, 0, 0, 5000, 300, 400, 0},                 // shorter than a tick: next one at once
  };
  for (const Case& c : cases) {
    const AutoPlayMarks m = autoPlayMarks(c.length, c.start, c.marked, c.fade, c.leadIn);
    EXPECT_EQ(m.fadeStart, c.fadeStart) << c.length << " ms from " << c.start;
    EXPECT_EQ(m.mixOut, c.mixOut) << c.length << " ms from " << c.start;
    EXPECT_GE(m.fadeStart, std::min(c.start, c.length));
  }
}

namespace {

// The lines of the program's log that hold a text.
int logLinesWith(const QString& text) {
  QFile f(tvd::Paths::errorLog());
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return int(QString::fromUtf8(f.readAll()).split("\r\n").filter(text).size());
}

}  // namespace

TEST_F(AutoPlayTest, ADryWaitlistIsTriedAtEveryTickAndSaidOnTheWindowWithoutABox) {
  // One title and no genre ticked for AutoPlay: nothing can be drawn after it.
  queue("Only", TitleSpec(), 60);
  press();
  run(2000);
  ASSERT_TRUE(deck(0).Playing);
  EXPECT_TRUE(main().lblNotice->isVisible());
  EXPECT_TRUE(main().lblNotice->text().contains("the waitlist is empty and no title can be drawn for it from the "
                                               "catalogue."))
      << qPrintable(main().lblNotice->text());
  run(5000);
  EXPECT_EQ(logLinesWith("the waitlist is empty"), 1);
  EXPECT_EQ(prompts->remaining(), 0);  // the scripted responder fails on any box

  // A genre is ticked meanwhile: the next tick draws from it.
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('Bar', 1)");
  for (int i = 0; i < 13; ++i) {  // the draw needs a dozen candidates
    TitleSpec s;
    s.artist = QString("Later %1").arg(i);
    s.song = QString("Drawn %1").arg(i);
    s.lastPlayed = "2020-01-01 00:00:00";
    const int32_t id = addTitle(titleFile(QString("drawn%1.mp3").arg(i), 60), s);
    cnDatabase().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Bar', ?)", {id});
  }
  run(500);
  EXPECT_GE(wl().Rows(), 2);
  EXPECT_FALSE(main().lblNotice->isVisible());
  EXPECT_EQ(logLinesWith("the waitlist is empty"), 1);
}

TEST_F(AutoPlayTest, ADryWaitlistOfATickedGenreNamesTheGenresAsWhereNothingCanBeDrawn) {
  // The one title of the only ticked genre plays; a dozen are needed for a draw.
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('Few', 1)");
  const int32_t id = queue("Only", TitleSpec(), 60);
  cnDatabase().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Few', ?)", {id});
  press();
  run(2000);
  ASSERT_TRUE(deck(0).Playing);
  EXPECT_TRUE(main().lblNotice->text().contains("the waitlist is empty and no title can be drawn for it from the "
                                               "genres ticked for AutoPlay."))
      << qPrintable(main().lblNotice->text());
}

TEST_F(AutoPlayTest, ALostOrAbsentSoundDeviceIsSaidOnceTriedAgainAndCountsNoPlays) {
  struct Case {
    const char* what;
    bool absentAtStart;
  };
  for (const Case c : {Case{"lost while playing", false}, Case{"absent at start", true}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const int32_t one = queue("One", TitleSpec(), 12);
    const int32_t two = queue("Two", TitleSpec(), 12);
    const int32_t three = queue("Three", TitleSpec(), 12);
    engine->setCapture(0, true);
    if (c.absentAtStart) engine->setDeviceFails(0, true);
    press();
    run(1000);
    ASSERT_TRUE(deck(0).Playing);
    if (!c.absentAtStart) {
      EXPECT_EQ(column(one, "TimesPlayed").toInt(), 1);
      EXPECT_FALSE(main().lblNotice->isVisible());
      engine->setDeviceFails(0, true);
      run(1000);
    }
    // Said on the window and once in the log; the decks go on silently.
    EXPECT_TRUE(main().lblNotice->isVisible());
    EXPECT_TRUE(main().lblNotice->text().startsWith("No sound: the sound device")) << qPrintable(main().lblNotice->text());
    EXPECT_EQ(logLinesWith("No sound: the sound device"), 1);
    const uint64_t triesBefore = engine->reopenAttempts(0);
    engine->takeCapture(0);
    run(15000);  // the second title starts while nobody hears it
    EXPECT_GE(engine->reopenAttempts(0) - triesBefore, 4u) << "tried every 3 s";
    EXPECT_EQ(column(two, "TimesPlayed").toInt(), 0);
    if (c.absentAtStart) {
      EXPECT_EQ(column(one, "TimesPlayed").toInt(), 0);
    }
    float loudest = 0;
    for (float v : engine->takeCapture(0)) loudest = std::max(loudest, std::abs(v));
    EXPECT_EQ(loudest, 0.0f);
    EXPECT_EQ(logLinesWith("No sound: the sound device"), 1);

    // The device is back: the notice goes and the next title counts again.
    engine->setDeviceFails(0, false);
    run(3500);
    EXPECT_FALSE(main().lblNotice->text().contains("No sound")) << qPrintable(main().lblNotice->text());
    EXPECT_EQ(logLinesWith("plays again"), 1);
    run(20000);
    EXPECT_EQ(column(three, "TimesPlayed").toInt(), 1);
  }
}

// A title the DJ loaded by hand, played a little and left paused: AutoPlay
// takes it up at the mix-out of its own title and counts it as it starts it,
// once, and the deck shows the play just counted.
TEST_F(AutoPlayTest, AHandLoadedPausedTitleIsCountedWhenAutoPlayStartsIt) {
  TitleSpec h;
  h.artist = "Hand";
  h.song = "Loaded";
  const int32_t hand = addTitle(titleFile("hand.mp3", 65), h);
  const int32_t first = queue("First", TitleSpec());
  frmMain& m = main();
  showTitles();
  selectTitle(hand);
  // Loaded on player 2 by its key, played 10 s, held and cued: paused.
  QTest::keyClick(m.grdTitles, Qt::Key_F5);
  ASSERT_EQ(deck(1).TitleID, hand);
  QTest::mouseClick(m.cmdPlay[1], Qt::LeftButton);
  run(10000);
  ASSERT_TRUE(deck(1).Playing);
  QTest::mouseClick(m.cmdPlay[1], Qt::LeftButton);
  QTest::mouseClick(m.cmdCue[1], Qt::LeftButton);
  run(200);
  ASSERT_TRUE(deck(1).Paused);
  ASSERT_EQ(column(hand, "TimesPlayed").toInt(), 0);
  EXPECT_EQ(m.lblTimesPlayed[1]->text(), "Times Played:  000");

  QTest::mouseClick(m.cmdOpts[5], Qt::LeftButton);
  ASSERT_TRUE(pv().blnAutoPlayOn);
  run(600);
  ASSERT_TRUE(deck(0).Playing);
  EXPECT_EQ(column(first, "TimesPlayed").toInt(), 1);
  EXPECT_EQ(m.lblTimesPlayed[0]->text(), "Times Played:  001");
  // At the first title's mix-out AutoPlay starts the paused deck.
  while (!deck(1).Playing && elapsed < 90000) run(100);
  ASSERT_TRUE(deck(1).Playing);
  EXPECT_EQ(column(hand, "TimesPlayed").toInt(), 1);
  EXPECT_FALSE(column(hand, "LastPlayed").isNull());
  EXPECT_EQ(m.lblTimesPlayed[1]->text(), "Times Played:  001");
  EXPECT_TRUE(m.lblLastPlayed[1]->text().startsWith("Last Played:  03/14/26"));
  // Counted once: not again while it plays on, paused and resumed in AutoPlay.
  run(20000);
  subPlayButton(1);
  run(200);
  subPlayButton(1);
  run(2000);
  EXPECT_TRUE(deck(1).Playing);
  EXPECT_EQ(column(hand, "TimesPlayed").toInt(), 1);
  EXPECT_EQ(column(first, "TimesPlayed").toInt(), 1);
}

// A play by hand is counted after 60 s; the deck shows it at once, and so
// does the other deck when it holds the same title.
TEST_F(AutoPlayTest, ADeckShowsTheCountOfItsTitleAtOnce) {
  TitleSpec s;
  s.timesPlayed = 6;
  s.lastPlayed = "2026-03-10 21:30:00";
  const int32_t id = addTitle(titleFile("count.mp3"), s);
  frmMain& m = main();
  showTitles();
  selectTitle(id);
  QTest::keyClick(m.grdTitles, Qt::Key_F1);
  QTest::keyClick(m.grdTitles, Qt::Key_F5);
  ASSERT_TRUE(deck(0).Loaded && deck(1).Loaded);
  EXPECT_EQ(m.lblTimesPlayed[0]->text(), "Times Played:  006");
  EXPECT_EQ(m.lblLastPlayed[0]->text(), "Last Played:  03/10/26  09:30 PM");
  QTest::mouseClick(m.cmdPlay[0], Qt::LeftButton);
  run(59000);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 6);
  run(1500);
  ASSERT_EQ(column(id, "TimesPlayed").toInt(), 7);
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(m.lblTimesPlayed[d]->text(), "Times Played:  007") << d;
    EXPECT_EQ(m.lblLastPlayed[d]->text(), "Last Played:  03/14/26  12:01 PM") << d;
  }
}

TEST_F(AutoPlayTest, WithNoGenreTickedItDrawsFromTheWholeCatalogueAndSaysSo) {
  // Titles in a genre a venue left unticked, and none ticked.
  cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('Unticked', 0)");
  for (int i = 0; i < 13; ++i) {
    TitleSpec s;
    s.artist = QString("Any %1").arg(i);
    s.song = QString("Song %1").arg(i);
    const int32_t id = addTitle(titleFile(QString("any%1.mp3").arg(i), 60), s);
    cnDatabase().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Unticked', ?)", {id});
  }
  int k = 0;
  autoPlayRandom() = [&k] { return ((k++ % 13) + 0.5) / 13; };
  press();
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_TRUE(main().lblNotice->isVisible());
  EXPECT_TRUE(main().lblNotice->text().contains(
      "AutoPlay: no genre is ticked for AutoPlay, so titles are drawn from the whole catalogue."))
      << qPrintable(main().lblNotice->text());
  EXPECT_EQ(logLinesWith("no genre is ticked for AutoPlay"), 1);
  EXPECT_TRUE(prompts->seen().isEmpty());
  // Stopped, the window no longer says it.
  press();
  EXPECT_FALSE(main().lblNotice->text().contains("no genre is ticked"));
}
