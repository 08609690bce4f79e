// Loading titles into the decks and clearing them again.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTimer>

#include "../catalogue/ingestfixture.h"
#include "catalogue/tagformats.h"
#include "deckfixture.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlFunctions.h"
#include "support/testenv.h"

using namespace tvd;
using namespace decktest;

namespace {

int64_t foreColor(QLabel* l) { return l->property("ForeColor").toLongLong(); }

class DeckLoadTest : public DeckTest {};

}  // namespace

TEST_F(DeckLoadTest, DoubleClickInTheTitlesGridFillsTheDeck) {
  const QString file = titleFile("waterloo.mp3");
  ingest::writeV1(file, "abba", "waterloo", "", "1284", "1000~2000@3000#4000!5000^YYYYY");
  TitleSpec spec;
  spec.artist = "Abba";
  spec.song = "Waterloo";
  spec.version = "Remix";
  spec.bpm = 128.4;
  spec.cueStart = 4000;
  spec.cueEnd = 50000;
  spec.volumeLevel = 20000;
  spec.timesPlayed = 3;
  spec.lastPlayed = "2026-03-14 11:00:00";  // an hour before the clock
  const int32_t id = addTitle(file, spec);
  addTitle(titleFile("other.mp3"), TitleSpec{"Zed", "Other", QString(), 99, true, 0, 0, 0, 0, QVariant()});
  showTitles();
  selectTitle(id);
  // The tempo slider stands at +2.00 from the last title.
  main().sldBpm[0]->setValue(200);

  main().grdTitles_DblClick();

  frmMain& m = main();
  const udtPlayer& p = deck(0);
  EXPECT_TRUE(prompts->seen().isEmpty());
  EXPECT_EQ(p.Loaded, kTrue);
  EXPECT_EQ(p.Stopped, kTrue);
  EXPECT_EQ(p.NotInCatalogue, kFalse);
  EXPECT_EQ(p.TitleID, id);
  EXPECT_EQ(p.FilePath, file);
  EXPECT_EQ(deck(1).Loaded, kFalse);
  // Cue slots from the tag's cue text; the deck waits at slot 1.
  EXPECT_EQ(p.CuePoint1, 1000);
  EXPECT_EQ(p.CuePoint2, 2000);
  EXPECT_EQ(p.CuePoint3, 3000);
  EXPECT_EQ(p.CueStart, 4000);
  EXPECT_EQ(p.CueEnd, 5000);
  EXPECT_EQ(p.SelectedCueSlot, 1);
  EXPECT_EQ(p.CuePos, 1000);
  EXPECT_EQ(player(0).Position(), 1000);
  EXPECT_EQ(m.sldPos[0]->Value(), 1000);
  EXPECT_EQ(m.cmdCuePoint01[0]->BackColor(), 0xFFFF00);
  EXPECT_EQ(m.cmdCuePoint01[0]->HighlightColor(), 0xFFFFFF);
  for (int slot = 2; slot <= 5; ++slot) EXPECT_EQ(m.cmdCuePoint(0, slot)->BackColor(), 0xC0) << slot;
  // Marks of a manual load come from the catalogue row.
  EXPECT_EQ(p.MixOutPos, 50000);
  EXPECT_EQ(p.StartPos, 4000);
  // Names, version, tempo and statistics from the catalogue row.
  EXPECT_EQ(m.lblArtist[0]->text(), "Abba");
  EXPECT_EQ(m.lblTitle[0]->text(), "Waterloo");
  EXPECT_EQ(p.Artist, "Abba");
  EXPECT_EQ(p.Song, "Waterloo");
  EXPECT_EQ(m.lblVersion[0]->text(), "Remix");
  EXPECT_DOUBLE_EQ(p.Bpm, 128.4);
  EXPECT_EQ(m.ledBpm[0]->Caption(), "126.40");
  EXPECT_NEAR(player(0).playbackRate(), 126.4 / 128.4, 1e-6);
  EXPECT_EQ(m.lblTimesPlayed[0]->text(), "Times Played:  003");
  EXPECT_EQ(m.lblLastPlayed[0]->text(), "Last Played:  03/14/26  11:00 AM");
  EXPECT_EQ(foreColor(m.lblLastPlayed[0]), 0xFF00FF);
  EXPECT_TRUE(m.lblLastPlayed[0]->isVisible());
  EXPECT_TRUE(m.lblTimesPlayed[0]->isVisible());
  EXPECT_EQ(m.lblBitRate[0]->text(), "128K");
  EXPECT_TRUE(m.lblBitRate[0]->isVisible());
  // Player and displays.
  EXPECT_NEAR(player(0).Length(), 70000, 100);
  EXPECT_EQ(m.sldPos[0]->Max(), player(0).Length());
  EXPECT_EQ(m.ledRemainTime[0]->Caption(), fncFormatTime(player(0).Length()));
  EXPECT_EQ(m.sldVolume[0]->Value(), 20000);
  EXPECT_EQ(player(0).Volume(), 20000);
  EXPECT_TRUE(m.tmrPlaying[0]->isActive());
}

TEST_F(DeckLoadTest, LastPlayedColourFollowsTheHoursSinceThePlay) {
  struct Case {
    const char* lastPlayed;
    int64_t colour;
  } cases[] = {{"2026-03-14 11:00:00", 0xFF00FF}, {"2026-03-14 09:00:00", 0xFFFF00}, {"2026-03-12 12:00:00", 0xFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastPlayed);
    TitleSpec spec;
    spec.timesPlayed = 3;
    spec.lastPlayed = c.lastPlayed;
    const int32_t id = addTitle(titleFile("t.mp3"), spec);
    subLoadSong(0, titleFile("t.mp3"), false, id);
    EXPECT_EQ(foreColor(main().lblLastPlayed[0]), c.colour);
  }
  const int32_t never = addTitle(titleFile("n.mp3"));
  subLoadSong(0, titleFile("n.mp3"), false, never);
  EXPECT_EQ(main().lblLastPlayed[0]->text(), "Last Played:  Never");
  EXPECT_EQ(foreColor(main().lblLastPlayed[0]), 0xFFFFFF);
}

// Every road to a deck says which title it loads; what the load reads comes
// from that title's row, whatever row the titles grid stands on.
TEST_F(DeckLoadTest, LoadReadsTheNamedTitleNotTheGridsCurrentRow) {
  TitleSpec a;
  a.artist = "Abba";
  a.song = "Waterloo";
  a.dp05 = true;
  a.cueStart = 2500;
  a.cueEnd = 40000;
  a.volumeLevel = 12000;
  a.bpm = 120;
  const QString fileA = titleFile("a.mp3");
  const int32_t idA = addTitle(fileA, a);
  TitleSpec b;
  b.artist = "Zed";
  b.song = "Not Approved";
  b.dp05 = false;  // the grid's row would raise the day-part question
  b.cueStart = 9000;
  b.cueEnd = 11000;
  b.volumeLevel = 30000;
  b.bpm = 90;
  const int32_t idB = addTitle(titleFile("b.mp3"), b);
  showTitles();
  selectTitle(idB);

  subLoadSong(1, fileA, false, idA);

  const udtPlayer& p = deck(1);
  EXPECT_TRUE(prompts->seen().isEmpty()) << prompts->texts().join(" | ").toStdString();
  EXPECT_EQ(p.TitleID, idA);
  EXPECT_EQ(p.MixOutPos, 40000);
  EXPECT_EQ(p.StartPos, 2500);
  EXPECT_EQ(main().sldVolume[1]->Value(), 12000);
  EXPECT_DOUBLE_EQ(p.Bpm, 120);
  EXPECT_EQ(main().lblArtist[1]->text(), "Abba");

  // Plays, cue points and volume levels go to that title's row.
  main().cmdPlay_Click(1);
  run(60000);
  EXPECT_EQ(column(idA, "TimesPlayed").toInt(), 1);
  EXPECT_EQ(column(idB, "TimesPlayed").toInt(), 0);
  main().sldVolume[1]->setValue(15000);
  main().sldVolume_OnTrackEnd(1);
  EXPECT_EQ(column(idA, "VolumeLevel").toInt(), 15000);
  EXPECT_EQ(column(idB, "VolumeLevel").toInt(), 30000);
}

TEST_F(DeckLoadTest, TitleNotApprovedForTheDayPartAsksFirst) {
  TitleSpec spec;
  spec.dp05 = false;
  const QString file = titleFile("late.mp3");
  const int32_t id = addTitle(file, spec);
  const int32_t other = addTitle(titleFile("ok.mp3"));
  subLoadSong(0, titleFile("ok.mp3"), false, other);
  ASSERT_EQ(deck(0).Loaded, kTrue);

  prompts->expect("This song is not approved for the current daypart!\r\rDo you want to load this song anyway?", vbNo);
  subLoadSong(0, file, false, id);
  EXPECT_EQ(prompts->seen().last().style, vbYesNo | vbQuestion);
  // The load that was refused still emptied the deck.
  EXPECT_EQ(deck(0).Loaded, kFalse);
  EXPECT_FALSE(main().tmrPlaying[0]->isActive());
  EXPECT_EQ(player(0).FileName(), QString());

  prompts->expect("This song is not approved for the current daypart!", vbYes);
  subLoadSong(0, file, false, id);
  EXPECT_EQ(deck(0).Loaded, kTrue);
  EXPECT_EQ(deck(0).TitleID, id);

  // Neither AutoPlay nor a file from disk asks.
  pv().blnAutoPlayOn = true;
  subLoadSong(0, file, false, id);
  EXPECT_EQ(deck(0).Loaded, kTrue);
  pv().blnAutoPlayOn = false;
  subLoadSong(0, file, true, 0);
  EXPECT_EQ(deck(0).Loaded, kTrue);
  EXPECT_EQ(prompts->seen().size(), 2);
}

TEST_F(DeckLoadTest, OnlyARegularFileIsLoaded) {
  const int32_t id = addTitle(titleFile("x.mp3"));
  const QString dir = tvdtest::scratchDir("notfiles");
  QDir().mkpath(dir + "/folder.mp3");
  const QString fifo = dir + "/pipe.mp3";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& path : {dir + "/missing.mp3", dir + "/folder.mp3", fifo}) {
    SCOPED_TRACE(path.toStdString());
    subLoadSong(0, titleFile("x.mp3"), false, id);
    ASSERT_EQ(deck(0).Loaded, kTrue);
    prompts->expect("The selected audio file cannot be found on disk!");
    subLoadSong(0, path, false, id);
    EXPECT_EQ(prompts->seen().last().style, vbCritical);
    EXPECT_EQ(deck(0).Loaded, kFalse);
  }
  // AutoPlay passes over a missing file without a word.
  pv().blnAutoPlayOn = true;
  subLoadSong(0, dir + "/missing.mp3", false, id);
  EXPECT_EQ(deck(0).Loaded, kFalse);
  EXPECT_EQ(prompts->seen().size(), 3);
}

TEST_F(DeckLoadTest, UnplayableFileTakesTheCorruptAudioPath) {
  const QString bad = tvdtest::homeRoot() + "/Music/broken.mp3";
  ingest::writeAllText(bad, QByteArray("This is a shopping list, not a song.\n").repeated(300));
  const int32_t id = addTitle(bad);
  const int32_t good = addTitle(titleFile("good.mp3"));
  subLoadSong(0, titleFile("good.mp3"), false, good);

  prompts->expect("This audio file appears to be corrupt and cannot be played!");
  subLoadSong(0, bad, false, id);
  EXPECT_EQ(prompts->seen().last().style, vbCritical);
  EXPECT_EQ(prompts->seen().size(), 1);
  // The deck is left empty rather than holding a title it can never play.
  EXPECT_EQ(deck(0).Loaded, kFalse);
  EXPECT_FALSE(main().tmrPlaying[0]->isActive());
  main().cmdPlay_Click(0);
  run(200);
  EXPECT_EQ(deck(0).Playing, kFalse);
  // The error log names the load and the player's error.
  QFile log(Paths::errorLog());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("Error:        " + QString::number(err::kCorruptAudio)));
  EXPECT_TRUE(text.contains("Procedure:    subLoadSong"));
  EXPECT_TRUE(text.contains("Module:       mdlProcedures"));

  // In AutoPlay the same file is passed over silently.
  pv().blnAutoPlayOn = true;
  subLoadSong(0, bad, false, id);
  EXPECT_EQ(prompts->seen().size(), 1);
}

TEST_F(DeckLoadTest, CueTextsOfTheTag) {
  struct Case {
    const char* comment;
    int32_t cue[5];
    double bpm;  // of a file from disk, without a catalogue row behind it
  } cases[] = {
      // Cue text with day-part letters; the tempo from the year field.
      {"1000~2000@3000#4000!5000^YNYNY", {1000, 2000, 3000, 4000, 5000}, 95.5},
      // A text cut short keeps the values that stand whole in it.
      {"1500~2000@3000#", {1500, 2000, 3000, 0, 0}, 95.5},
      {"1500~2000@30", {1500, 2000, 0, 0, 0}, 95.5},
      // No cue text at all.
      {"just a comment", {0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    const QString file = titleFile("cue.mp3");
    ingest::writeV1(file, "", "", "", "955", c.comment);
    subLoadSong(0, file, true, 0);
    const udtPlayer& p = deck(0);
    EXPECT_EQ(p.CuePoint1, c.cue[0]);
    EXPECT_EQ(p.CuePoint2, c.cue[1]);
    EXPECT_EQ(p.CuePoint3, c.cue[2]);
    EXPECT_EQ(p.CueStart, c.cue[3]);
    EXPECT_EQ(p.CueEnd, c.cue[4]);
    EXPECT_EQ(p.CuePos, c.cue[0]);
    EXPECT_EQ(player(0).Position(), c.cue[0]);
    EXPECT_DOUBLE_EQ(p.Bpm, c.bpm);
    EXPECT_EQ(main().lblArtist[0]->text(), "??");
    EXPECT_EQ(main().lblTitle[0]->text(), "??");
  }
  // A title without cue text takes its tempo and names from its catalogue row.
  const QString file = titleFile("plain.mp3");
  ingest::writeV1(file, "", "", "", "", "just a comment");
  TitleSpec spec;
  spec.artist = "the beatles";
  spec.song = "help";
  spec.bpm = 111;
  const int32_t id = addTitle(file, spec);
  subLoadSong(0, file, false, id);
  EXPECT_DOUBLE_EQ(deck(0).Bpm, 111);
  EXPECT_EQ(main().lblArtist[0]->text(), "The Beatles");
  EXPECT_EQ(main().lblTitle[0]->text(), "Help");
}

TEST_F(DeckLoadTest, OwnTagGivesMarksTempoAndNames) {
  const QString file = titleFile("own.mp3");
  OwnTagRow row;
  row.Artist = "Lennon, John";
  row.Song = "imagine";
  row.Bpm = 76.5;
  row.CueStart = 3000;
  row.CueEnd = 60000;
  ingest::writeOwnTag(file, row, "0~2000@2500#3000!60000^YYYYY");
  subLoadSong(0, file, true, 0);
  const udtPlayer& p = deck(0);
  EXPECT_EQ(p.CueStart, 3000);
  EXPECT_EQ(p.CueEnd, 60000);
  EXPECT_EQ(p.CuePoint1, 3000);  // an own tag's cue point 1 of 0 shows the start mark
  EXPECT_EQ(p.CuePoint2, 2000);
  EXPECT_DOUBLE_EQ(p.Bpm, 76.5);
  EXPECT_EQ(main().ledBpm[0]->Caption(), "076.50");
  EXPECT_EQ(main().lblArtist[0]->text(), "John Lennon");
  EXPECT_EQ(main().lblTitle[0]->text(), "Imagine");
  EXPECT_EQ(p.NotInCatalogue, kTrue);
  EXPECT_FALSE(main().lblLastPlayed[0]->isVisible());
  EXPECT_EQ(main().lblVersion[0]->text(), "");
  EXPECT_EQ(player(0).Position(), 3000);
}

TEST_F(DeckLoadTest, MixOutPointsOfTheModes) {
  const QString file = titleFile("mix.mp3");
  const int32_t id = addTitle(file);
  subLoadSong(0, file, false, id);
  const int length = player(0).Length();
  // By hand without a CueEnd: fade length and 2 s before the end.
  EXPECT_EQ(deck(0).MixOutPos, length - 5000 - 2000);
  // AutoPlay without a mix-out point from the waitlist: fade 20 s before the end.
  pv().blnAutoPlayOn = true;
  deck(1).TitleID = id;
  deck(1).MixOutPos = 0;
  subLoadSong(1, file, false, 0);
  EXPECT_EQ(deck(1).TitleID, id);
  EXPECT_EQ(deck(1).MixOutPos, length - 20000 + 5000 - 300);
  EXPECT_EQ(player(1).FadeOutStart(), length - 20000);
  EXPECT_EQ(player(1).FadeOutLength(), 5000);
  EXPECT_EQ(deck(1).SelectedCueSlot, 4);
}

TEST_F(DeckLoadTest, FileButtonLoadsAFileFromDiskWithoutACatalogueRow) {
  const QString file = titleFile("disk.mp3");
  const int32_t id = addTitle(titleFile("listed.mp3"));
  showTitles();
  selectTitle(id);
  QString askedIn;
  FileDialog::setChooser([&](const FileDialog& dlg) {
    askedIn = dlg.InitDir;
    EXPECT_EQ(dlg.DialogTitle, "Open an Mp3 file");
    EXPECT_EQ(dlg.dialogFilter(), "(*.mp3)");
    return file;
  });
  main().cmdFileLoad_Click(0);
  FileDialog::setChooser(nullptr);
  EXPECT_EQ(askedIn, Paths::homeDir());
  EXPECT_EQ(setting("System", "Mp3_Folder"), QFileInfo(file).absolutePath());
  const udtPlayer& p = deck(0);
  ASSERT_EQ(p.Loaded, kTrue);
  EXPECT_EQ(p.NotInCatalogue, kTrue);
  EXPECT_EQ(main().lblArtist[0]->text(), "??");
  EXPECT_EQ(main().sldVolume[0]->Value(), 24576);  // the deck's default, not the grid row's level

  // No catalogue row changes because of it.
  main().cmdPlay_Click(0);
  run(61000);
  main().sldVolume_OnTrackEnd(0);
  EXPECT_EQ(column(id, "TimesPlayed").toInt(), 0);
  EXPECT_EQ(column(id, "VolumeLevel").toInt(), 0);

  // Cancel ends the handler silently.
  FileDialog::setChooser([](const FileDialog&) { return QString(); });
  main().cmdFileLoad_Click(1);
  FileDialog::setChooser(nullptr);
  EXPECT_EQ(deck(1).Loaded, kFalse);
  EXPECT_TRUE(prompts->seen().isEmpty());
}

TEST_F(DeckLoadTest, UnloadClearsTheDeckAndItsDisplays) {
  saveSetting("System", "SoundCardVolume02", "30000");
  const QString file = titleFile("u.mp3");
  TitleSpec spec;
  spec.cueEnd = 45000;
  spec.cueStart = 1200;
  spec.timesPlayed = 2;
  spec.lastPlayed = "2026-03-01 10:00:00";
  const int32_t id = addTitle(file, spec);
  ingest::writeV1(file, "", "", "", "", "100~200@300#400!500^");
  subLoadSong(1, file, false, id);
  main().sldBpm[1]->setValue(-300);
  EXPECT_NEAR(player(1).playbackRate(), (128.4 + 3) / 128.4, 1e-6);
  main().cmdPlay_Click(1);
  run(2000);
  ASSERT_EQ(deck(1).Playing, kTrue);

  // The Unload button refuses a playing deck.
  main().cmdUnload_Click(1);
  EXPECT_EQ(deck(1).Loaded, kTrue);

  subUnloadSong(1);
  subResetPlayerWindow(1);
  frmMain& m = main();
  const udtPlayer& p = deck(1);
  EXPECT_EQ(p.Loaded, kFalse);
  EXPECT_EQ(p.Playing, kFalse);
  EXPECT_EQ(p.Stopped, kFalse);  // as the last player event left it
  EXPECT_EQ(p.FilePath, "");
  EXPECT_EQ(p.Artist, "");
  EXPECT_EQ(p.CuePoint1 + p.CuePoint2 + p.CuePoint3 + p.CueStart + p.CueEnd + p.CuePos + p.MarkPos, 0);
  EXPECT_EQ(p.PlayStartMono, 0);
  // The title's identity and marks stay for the next load.
  EXPECT_EQ(p.TitleID, id);
  EXPECT_DOUBLE_EQ(p.Bpm, 128.4);
  EXPECT_EQ(p.MixOutPos, 45000);
  EXPECT_EQ(p.StartPos, 1200);
  // Silent, timers off, lamps and meters at rest.
  EXPECT_EQ(player(1).FileName(), "");
  engine->setCapture(0, true);
  engine->advance(200);
  const auto lr = engine->takeCapture(0);
  EXPECT_TRUE(std::all_of(lr.begin(), lr.end(), [](float v) { return v == 0.0f; }));
  for (QTimer* t : {m.tmrPlaying[1], m.tmrPlayButton[1], m.tmrCueButton[1], m.tmrPosThumb[1]})
    EXPECT_FALSE(t->isActive());
  EXPECT_EQ(m.cmdPlay[1]->LampColor(), 0xC000);
  EXPECT_EQ(m.cmdCue[1]->LampColor(), 0xC0);
  EXPECT_EQ(m.sldPos[1]->ThumbColor(), 0xC00000);
  EXPECT_EQ(m.lvlLeft[1]->MeterSettingA(), 32768);
  EXPECT_EQ(m.lvlRight[1]->MeterSettingC(), 128);
  EXPECT_EQ(m.lblRemainSeconds[1]->Value(), 0);
  EXPECT_EQ(m.cmdCuePoint01[1]->BackColor(), 0xC0C0C0);
  EXPECT_EQ(m.cmdCuePoint01[1]->HighlightColor(), 0);
  // Displays.
  EXPECT_EQ(m.ledCurrentTime[1]->Caption(), "00:00.00");
  EXPECT_EQ(m.ledRemainTime[1]->Caption(), "00:00.00");
  EXPECT_EQ(m.ledBpm[1]->Caption(), "000.00");
  EXPECT_EQ(m.lblArtist[1]->text(), "");
  EXPECT_EQ(m.lblTitle[1]->text(), "Waiting for media to be loaded ...");
  EXPECT_EQ(m.lblPlayerStatus[1]->text(), "");
  EXPECT_FALSE(m.lblLastPlayed[1]->isVisible());
  EXPECT_FALSE(m.lblBitRate[1]->isVisible());
  EXPECT_EQ(m.sldBpm[1]->Value(), 0);
  EXPECT_EQ(m.sldPos[1]->Value(), 0);
  EXPECT_EQ(m.sldVolume[1]->Value(), 30000);
  // The player's tempo follows the reset slider: the next title plays at its own tempo.
  EXPECT_FLOAT_EQ(player(1).TempoChange(), 0.0f);
  subLoadSong(1, file, false, id);
  EXPECT_DOUBLE_EQ(player(1).playbackRate(), 1.0);
  EXPECT_EQ(m.ledBpm[1]->Caption(), "128.40");

  // The Spanish waiting text, and only for exactly "Spanish".
  pv().strLanguage = "Spanish";
  subResetPlayerWindow(1);
  EXPECT_EQ(m.lblTitle[1]->text(), "Esperar medios para ser cargados.. ");
  pv().strLanguage = "spanish";
  subResetPlayerWindow(1);
  EXPECT_EQ(m.lblTitle[1]->text(), "Waiting for media to be loaded ...");
}

TEST_F(DeckLoadTest, DoubleClickChoosesTheDeck) {
  const int32_t id = addTitle(titleFile("d.mp3"));
  showTitles();
  selectTitle(id);
  main().grdTitles_DblClick();
  EXPECT_EQ(deck(0).Loaded, kTrue);
  main().grdTitles_DblClick();
  EXPECT_EQ(deck(1).Loaded, kTrue);
  // Both loaded: deck 0 when it is neither playing nor held, else deck 1.
  main().cmdPlay_Click(0);
  run(300);
  ASSERT_EQ(deck(0).Playing, kTrue);
  main().cmdPlay_Click(1);
  run(300);
  main().cmdPlay_Click(0);  // deck 0 held
  main().cmdPlay_Click(1);  // deck 1 held
  main().grdTitles_DblClick();  // both held: nothing
  EXPECT_EQ(deck(0).Hold, kTrue);
  EXPECT_EQ(deck(1).Hold, kTrue);
  main().cmdCue_Click(1);  // deck 1 paused at its cue
  run(100);
  ASSERT_EQ(deck(1).Paused, kTrue);
  main().grdTitles_DblClick();
  EXPECT_EQ(deck(1).Loaded, kTrue);
  EXPECT_EQ(deck(1).Paused, kFalse);  // reloaded, stopped at its first cue
  EXPECT_EQ(deck(0).Hold, kTrue);
  // AutoPlay and the file verification keep the grid from loading.
  subUnloadSong(0);
  pv().blnAutoPlayOn = true;
  main().grdTitles_DblClick();
  pv().blnAutoPlayOn = false;
  pv().blnBusy = true;
  main().grdTitles_DblClick();
  pv().blnBusy = false;
  EXPECT_EQ(deck(0).Loaded, kFalse);
}
