// Transport, the deck monitor and the play count, on the virtual clock.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "../catalogue/ingestfixture.h"
#include "catalogue/tagformats.h"
#include "deckfixture.h"
#include "decks/mdlDecks.h"
#include "platform/db.h"
#include "platform/settings.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlFunctions.h"

using namespace tvd;
using namespace decktest;

namespace {

class DeckTransportTest : public DeckTest {
 protected:
  // A catalogue title on deck d, stopped at its first cue point.
  int32_t loadTitle(int d, const TitleSpec& spec = TitleSpec(), const QString& comment = QString()) {
    file = titleFile(QString("deck%1.mp3").arg(d));
    if (!comment.isEmpty()) ingest::writeV1(file, "abba", "waterloo", "arrival", "1284", comment);
    const int32_t id = addTitle(file, spec);
    subLoadSong(static_cast<int16_t>(d), file, false, id);
    EXPECT_EQ(deck(d).Loaded, kTrue);
    return id;
  }
  QString file;
};

}  // namespace

TEST_F(DeckTransportTest, HandPlayIsCountedAfterSixtySecondsAndNotBefore) {
  const int32_t id = loadTitle(0);
  main().cmdPlay_Click(0);
  run(59900);
  EXPECT_EQ(deck(0).Playing, kTrue);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 0);
  EXPECT_TRUE(column(id, "LastPlayed").isNull());
  run(100);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 1);
  EXPECT_EQ(column(id, "LastPlayed").toString(), dbDateTime(clock->now()));
  EXPECT_EQ(deck(0).PlayStartMono, 0);
  // Counted once for this play.
  run(9000);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 1);
}

TEST_F(DeckTransportTest, PauseOrHoldStartsTheSixtySecondsAgain) {
  const int32_t id = loadTitle(0);
  main().cmdPlay_Click(0);
  run(30000);
  // A moment of hold cancels this play's count for good.
  main().cmdPlay_Click(0);
  EXPECT_EQ(deck(0).Hold, kTrue);
  run(500);
  main().cmdPlay_Click(0);
  EXPECT_EQ(deck(0).Hold, kFalse);
  run(35000);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 0);

  // Back to the cue and on again, then hold, Cue (pause) and Play (resume):
  // the resume starts a new 60 seconds.
  main().cmdCue_Click(0);
  run(100);
  main().cmdPlay_Click(0);
  run(1000);
  main().cmdPlay_Click(0);
  run(200);
  main().cmdCue_Click(0);
  run(100);
  ASSERT_EQ(deck(0).Paused, kTrue);
  EXPECT_EQ(deck(0).PlayStartMono, 0);
  main().cmdPlay_Click(0);
  run(100);
  ASSERT_EQ(deck(0).Playing, kTrue);
  run(59800);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 0);
  run(200);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 1);
}

TEST_F(DeckTransportTest, PlayStartedJustBeforeMidnightIsCounted) {
  clock->setWall(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 30)));
  const int32_t id = loadTitle(0);
  main().cmdPlay_Click(0);
  run(60000);
  EXPECT_EQ(clock->now().date(), QDate(2026, 3, 15));
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 1);
}

TEST_F(DeckTransportTest, APlayByHandCountsWhileTheCuePointUtilityRuns) {
  // The utility plays nothing on the decks: what they play is the user's.
  const int32_t id = loadTitle(0);
  pv().blnCuePointUtilityOn = true;
  main().cmdPlay_Click(0);
  run(61000);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 1);
}

TEST_F(DeckTransportTest, AutoPlayStartCountsAtOnceAndPublishesTheNowPlayingData) {
  pv().blnAutoPlayOn = true;
  TitleSpec spec;
  spec.timesPlayed = 7;
  spec.lastPlayed = "2026-03-13 12:00:00";
  spec.cueStart = 1500;
  const int32_t id = loadTitle(1, spec);
  const QString remain = main().ledRemainTime[1]->Caption();
  EXPECT_EQ(remain, fncFormatTime(player(1).Length()));

  subPlayButton(1);
  run(100);
  EXPECT_EQ(deck(1).Playing, kTrue);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 8);
  EXPECT_EQ(setting("StreamInfo", "Artist"), "Abba");
  EXPECT_EQ(setting("StreamInfo", "Song"), "Waterloo");
  EXPECT_EQ(setting("StreamInfo", "Time"), remain);
  // The count that includes this play, as the deck shows it.
  EXPECT_EQ(setting("StreamInfo", "LastPlayed"), "03/14/26  12:00 PM");
  EXPECT_EQ(setting("StreamInfo", "TimesPlayed"), "008");

  // The monitor does not count an AutoPlay title again; a resume does not either.
  run(61000);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 8);
  subPlayButton(1);  // pauses, and the AutoPlay timer with it
  run(100);
  EXPECT_EQ(deck(1).Paused, kTrue);
  EXPECT_FALSE(tvd::autoPlayTimerRuns());
  subPlayButton(1);  // resumes, and the AutoPlay timer with it
  run(100);
  EXPECT_EQ(deck(1).Playing, kTrue);
  EXPECT_TRUE(tvd::autoPlayTimerRuns());
  tvd::autoPlayTimer().stop();
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 8);

  // At the end of the file AutoPlay empties the deck.
  main().sldPos[1]->setValue(player(1).Length());
  main().sldPos_OnTrackEnd(1);
  run(1200);
  EXPECT_EQ(deck(1).Loaded, kFalse);
  EXPECT_EQ(deck(1).Playing, kFalse);
  EXPECT_EQ(main().lblTitle[1]->text(), "Waiting for media to be loaded ...");
  EXPECT_EQ(main().ledRemainTime[1]->Caption(), "00:00.00");
}

TEST_F(DeckTransportTest, HoldAndCueReturnToTheCuePosition) {
  const int32_t id = loadTitle(0, TitleSpec(), "1000~2000@3000#4000!5000^YYYYY");
  ASSERT_EQ(deck(0).CuePos, 1000);
  frmMain& m = main();
  m.cmdPlay_Click(0);
  run(5000);
  ASSERT_EQ(deck(0).Playing, kTrue);
  EXPECT_NEAR(player(0).Position(), 6000, 100);

  // Play again holds at the position slider's value; the monitor keeps the
  // player on that stretch.
  m.cmdPlay_Click(0);
  const int32_t mark = deck(0).MarkPos;
  EXPECT_EQ(mark, m.sldPos[0]->Value());
  run(2000);
  EXPECT_EQ(deck(0).Hold, kTrue);
  EXPECT_GE(player(0).Position(), mark);
  EXPECT_LE(player(0).Position(), mark + 100);
  EXPECT_EQ(m.lblPlayerStatus[0]->text(), "Cueing");

  // Seek steps move the hold position: left 50 ms, right 25 ms.
  m.cmdSeekForward_MouseDown(0, 1);
  EXPECT_EQ(deck(0).MarkPos, mark + 50);
  m.cmdSeekReverse_MouseDown(0, 2);
  EXPECT_EQ(deck(0).MarkPos, mark + 25);
  run(300);
  EXPECT_GE(player(0).Position(), mark + 25);
  EXPECT_LE(player(0).Position(), mark + 125);

  // Cue in hold stores the held position in slot 1, the catalogue row and the tag.
  m.cmdCue_Click(0);
  run(100);
  const int32_t cue = mark + 25;
  EXPECT_EQ(deck(0).CuePos, cue);
  EXPECT_EQ(deck(0).CuePoint1, cue);
  EXPECT_EQ(deck(0).Paused, kTrue);
  EXPECT_EQ(deck(0).Hold, kFalse);
  EXPECT_EQ(player(0).Position(), cue);
  EXPECT_EQ(column(id, "CuePoint1").toInt(), cue);
  TagEditor tag;
  tag.readV1Tag(file);
  EXPECT_EQ(tag.comment(), QString("%1~2000@3000#4000!5000^YYYYY").arg(cue));  // the day parts kept
  EXPECT_EQ(tag.artist(), "abba");
  EXPECT_EQ(tag.title(), "waterloo");
  EXPECT_EQ(tag.album(), "arrival");
  EXPECT_EQ(tag.year(), "1284");

  // Play resumes from the cue; Cue while playing goes back to it.
  m.cmdPlay_Click(0);
  run(3000);
  EXPECT_NEAR(player(0).Position(), cue + 3000, 100);
  m.cmdCue_Click(0);
  run(100);
  EXPECT_EQ(deck(0).Stopped, kTrue);
  EXPECT_EQ(player(0).Position(), cue);
  EXPECT_EQ(m.sldPos[0]->Value(), cue);
  m.cmdPlay_Click(0);
  run(1000);
  EXPECT_NEAR(player(0).Position(), cue + 1000, 100);
}

TEST_F(DeckTransportTest, LeavingHoldGoesBackToTheCuePosition) {
  loadTitle(0, TitleSpec(), "1000~0@0#0!0^");
  main().cmdPlay_Click(0);
  run(4000);
  main().cmdPlay_Click(0);
  ASSERT_EQ(deck(0).Hold, kTrue);
  main().cmdSeekForward_MouseDown(0, 1);
  ASSERT_NE(deck(0).MarkPos, deck(0).CuePos);
  main().cmdPlay_Click(0);
  EXPECT_EQ(deck(0).Hold, kFalse);
  EXPECT_EQ(deck(0).MarkPos, 1000);
  EXPECT_EQ(deck(0).Playing, kTrue);
}

TEST_F(DeckTransportTest, CueSlotTakesTheSelectedSlotAndSkipsTheCatalogueForAFileFromDisk) {
  // A file from disk: the tag is written, no catalogue row.
  const QString disk = titleFile("disk.mp3");
  ingest::writeV1(disk, "a", "b", "", "", "100~200@300#400!500^NNNNN");
  const int32_t other = addTitle(titleFile("other.mp3"));
  deck(0).TitleID = other;  // whatever ID the deck last held
  subLoadSong(0, disk, true, 0);
  deck(0).SelectedCueSlot = 5;
  main().cmdPlay_Click(0);
  run(2000);
  main().cmdPlay_Click(0);
  const int32_t mark = deck(0).MarkPos;
  main().cmdCue_Click(0);
  run(100);
  EXPECT_EQ(deck(0).CueEnd, mark);
  TagEditor tag;
  tag.readV1Tag(disk);
  EXPECT_EQ(tag.comment(), QString("100~200@300#400!%1^NNNNN").arg(mark));
  EXPECT_EQ(column(other, "CueEnd").toInt(), 0);
}

TEST_F(DeckTransportTest, SeekStepsStopAtTheEnds) {
  loadTitle(0);
  main().cmdPlay_Click(0);
  run(1000);
  main().cmdPlay_Click(0);
  ASSERT_EQ(deck(0).Hold, kTrue);
  deck(0).MarkPos = 30;
  main().sldPos[0]->setValue(30);
  main().cmdSeekReverse_MouseDown(0, 1);
  EXPECT_EQ(deck(0).MarkPos, 0);
  // The middle button moves the forward step by 25 ms and the reverse one not at all.
  main().cmdSeekReverse_MouseDown(0, 4);
  EXPECT_EQ(deck(0).MarkPos, 0);
  // (a step starts from the position slider, which the stop at 0 left at 30)
  main().cmdSeekForward_MouseDown(0, 4);
  EXPECT_EQ(deck(0).MarkPos, 55);
  // Past the end the hold stops a second before it.
  const int length = player(0).Length();
  deck(0).MarkPos = length - 20;
  main().sldPos[0]->setValue(length - 20);
  main().cmdSeekForward_MouseDown(0, 1);
  EXPECT_EQ(deck(0).MarkPos, length - 1000);
  EXPECT_EQ(main().sldPos[0]->Value(), length - 1000);
  run(500);
  EXPECT_EQ(deck(0).Playing, kTrue);
  // Outside hold the seek buttons do nothing.
  main().cmdPlay_Click(0);
  const int32_t before = deck(0).MarkPos;
  main().cmdSeekForward_MouseDown(0, 1);
  EXPECT_EQ(deck(0).MarkPos, before);
}

TEST_F(DeckTransportTest, PositionSliderReleaseStaysASecondBeforeTheEnd) {
  loadTitle(0);
  const int length = player(0).Length();
  main().sldPos[0]->setValue(length);
  main().sldPos_OnTrackEnd(0);
  EXPECT_EQ(main().sldPos[0]->Value(), length - 1000);
  EXPECT_EQ(player(0).Position(), length - 1000);
  main().sldPos[0]->setValue(20000);
  main().sldPos_OnTrack(0);
  EXPECT_EQ(player(0).Position(), 20000);
  EXPECT_EQ(main().ledCurrentTime[0]->Caption(), "00:20.00");
}

TEST_F(DeckTransportTest, MonitorShowsTimesLampsStatusAndTheLastSeconds) {
  loadTitle(0);
  frmMain& m = main();
  const int length = player(0).Length();
  m.sldPos[0]->setValue(65430);
  m.sldPos_OnTrackEnd(0);
  run(100);
  EXPECT_EQ(m.lblPlayerStatus[0]->text(), "Stopped");
  EXPECT_EQ(m.lblCurrentMinutes[0]->Value(), 1);
  EXPECT_EQ(m.lblCurrentSeconds[0]->Value(), 5);
  EXPECT_EQ(m.lblCurrentTenths[0]->Value(), 43);
  const int remain = length - 65430;
  EXPECT_EQ(m.lblRemainSeconds[0]->Value(), remain / 1000);
  EXPECT_EQ(m.lblRemainTenths[0]->Value(), remain % 1000 / 10);
  EXPECT_EQ(m.ledCurrentTime[0]->Caption(), "01:05.43");
  EXPECT_TRUE(m.tmrPosThumb[0]->isActive());
  run(500);
  EXPECT_TRUE(m.sldPos[0]->ThumbColor() == 0xFF || m.sldPos[0]->ThumbColor() == 0x40);

  // Back before the last 31 seconds: steady blue thumb.
  m.sldPos[0]->setValue(10000);
  m.sldPos_OnTrackEnd(0);
  run(100);
  EXPECT_FALSE(m.tmrPosThumb[0]->isActive());
  EXPECT_EQ(m.sldPos[0]->ThumbColor(), 0xC00000);

  // Playing: the Play lamp blinks and the time displays are lit.
  m.cmdPlay_Click(0);
  run(100);
  EXPECT_EQ(m.lblPlayerStatus[0]->text(), "Playing");
  EXPECT_TRUE(m.tmrPlayButton[0]->isActive());
  EXPECT_FALSE(m.tmrCueButton[0]->isActive());
  EXPECT_EQ(m.ledCurrentTime[0]->LedStyle(), 2);
  EXPECT_EQ(m.lvlLeft[0]->MeterSettingA(), 0);
  run(400);
  EXPECT_GT(m.lvlLeft[0]->Level(), 20);  // a tone at half scale
  // Hold: the Cue lamp blinks, the Play lamp is steady.
  m.cmdPlay_Click(0);
  run(100);
  EXPECT_FALSE(m.tmrPlayButton[0]->isActive());
  EXPECT_EQ(m.cmdPlay[0]->LampColor(), 0xC000);
  EXPECT_TRUE(m.tmrCueButton[0]->isActive());
  // Paused at the cue.
  m.cmdCue_Click(0);
  run(100);
  EXPECT_EQ(m.lblPlayerStatus[0]->text(), "Paused/Cued");
  EXPECT_EQ(m.ledCurrentTime[0]->LedStyle(), 0);
  EXPECT_TRUE(m.tmrCueButton[0]->isActive());
  EXPECT_EQ(m.lvlLeft[0]->MeterSettingA(), 32768);
  // Cue on a paused deck stops it; the Cue lamp goes steady red.
  m.cmdCue_Click(0);
  run(100);
  EXPECT_EQ(deck(0).Stopped, kTrue);
  EXPECT_FALSE(m.tmrCueButton[0]->isActive());
  EXPECT_EQ(m.cmdCue[0]->LampColor(), 0xC0);
}

TEST_F(DeckTransportTest, EndOfTheFileByHandLeavesTheDeckLoaded) {
  loadTitle(0);
  main().sldPos[0]->setValue(player(0).Length());
  main().sldPos_OnTrackEnd(0);
  main().cmdPlay_Click(0);
  run(1500);
  EXPECT_EQ(deck(0).Loaded, kTrue);
  EXPECT_EQ(deck(0).Stopped, kTrue);
  EXPECT_EQ(deck(0).Playing, kFalse);
  EXPECT_EQ(deck(0).PlayStartMono, 0);
}

TEST_F(DeckTransportTest, VolumeSlider) {
  TitleSpec spec;
  spec.volumeLevel = 10000;
  const int32_t id = loadTitle(0, spec);
  frmMain& m = main();
  // A put by code alone leaves the player alone, a drag moves it.
  m.sldVolume[0]->setValue(5000);
  EXPECT_EQ(player(0).Volume(), 10000);
  m.sldVolume_OnTrack(0);
  EXPECT_EQ(player(0).Volume(), 5000);
  m.sldVolume_OnTrackEnd(0);
  EXPECT_EQ(column(id, "VolumeLevel").toInt(), 5000);
  // An empty deck keeps no level for the title it held.
  subUnloadSong(0);
  m.sldVolume[0]->setValue(9000);
  m.sldVolume_OnTrackEnd(0);
  EXPECT_EQ(column(id, "VolumeLevel").toInt(), 5000);
}

TEST_F(DeckTransportTest, PlayDoesNothingOnAnEmptyDeckOrWhileBusy) {
  main().cmdPlay_Click(0);
  run(200);
  EXPECT_EQ(deck(0).Playing, kFalse);
  loadTitle(0);
  pv().blnBusy = true;
  main().cmdPlay_Click(0);
  run(200);
  EXPECT_EQ(deck(0).Playing, kFalse);
}

// The program's own engine runs its decks on threads of their own: their
// events reach the deck's handlers on the window's thread.
TEST_F(DeckTransportTest, EventsFromTheEngineThreadsReachTheDeckHandlers) {
  frmMain::unload();
  audio::AudioEngineConfig config;
  config.backend = audio::AudioEngineConfig::Backend::Null;
  audio::AudioEngine::setShared(std::make_shared<audio::AudioEngine>(config));
  main();  // the window again, its decks on the new engine
  loadTitle(0);
  // A guard against events that never come: each arrives within
  // milliseconds, so 5 s is far more than ten times a loaded run.
  auto waitFor = [](const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
  };
  main().cmdPlay_Click(0);
  EXPECT_TRUE(waitFor([] { return deck(0).Playing == kTrue; }));
  EXPECT_NE(deck(0).PlayStartMono, 0);
  main().cmdPlay_Click(0);  // hold
  main().cmdCue_Click(0);   // pause at the held position
  EXPECT_TRUE(waitFor([] { return deck(0).Paused == kTrue; }));
  EXPECT_EQ(deck(0).Hold, kFalse);
  main().cmdCue_Click(0);  // stop
  EXPECT_TRUE(waitFor([] { return deck(0).Stopped == kTrue; }));
}
