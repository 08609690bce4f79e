// The cue point analyser and utility on generated titles: the deck plays
// them on the virtual clock while the utility's waiting loop moves the time.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "../catalogue/ingestfixture.h"
#include "catalogue/tagformats.h"
#include "decks/frmEQPro.h"
#include "platform/apperror.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/frmSplash.h"
#include "startup/mdlProcedures.h"
#include "decks/frmCuePointTime.h"
#include "decks/frmDialog.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlDecks.h"
#include "deckfixture.h"
#include "fakemixer.h"
#include "platform/db.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "support/testenv.h"

using namespace decktest;

namespace {

// An MP3 made by sox from a synth chain, in the test's music folder.
QString makeTitle(const QString& name, const QStringList& chain) {
  const QString dir = tvdtest::homeRoot() + "/Music";
  QDir().mkpath(dir);
  const QString p = dir + "/" + name;
  QStringList args{"-r", "44100", "-n", "-r", "44100", "-c", "2", "-C", "128", p};
  args += chain;
  EXPECT_EQ(tvdtest::runTool("sox", args), 0) << name.toStdString();
  return p;
}

// The same through the LAME encoder, whose info frame gives the decoder the
// exact length in samples.
QString makeExactTitle(const QString& name, const QStringList& chain) {
  const QString dir = tvdtest::homeRoot() + "/Music";
  QDir().mkpath(dir);
  const QString wav = dir + "/" + name + ".wav";
  const QString p = dir + "/" + name;
  QStringList args{"-r", "44100", "-n", "-r", "44100", "-c", "2", "-b", "16", wav};
  args += chain;
  EXPECT_EQ(tvdtest::runTool("sox", args), 0);
  EXPECT_EQ(tvdtest::runTool("lame", {"--quiet", "-b", "128", wav, p}), 0);
  QFile::remove(wav);
  return p;
}

// 3 s of silence, a 440 Hz tone at half scale for 67 s whose last 10 s fade
// linearly to nothing, then 5 s of silence: 75 s in all.
QString silenceToneFade(const QString& name) {
  return makeTitle(name, {"synth", "67", "sine", "440", "vol", "0.5", "fade", "t", "0", "67", "10", "pad", "3", "5"});
}

QString toneFromStart(const QString& name, const QString& seconds, const QString& volume = "0.5") {
  return makeTitle(name, {"synth", seconds, "sine", "440", "vol", volume});
}

class CuePointTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    pv().lngCuePointScanTime = 15000;
    tvd::setCuePointEventPump([this] { pump(); });
  }
  void TearDown() override {
    tvd::setCuePointEventPump(nullptr);
    frmDialog::unload();
    QCoreApplication::processEvents();
    DeckTest::TearDown();
  }

  // One pass of the utility's waiting loop: 100 ms of virtual time with the
  // timers that run, as their QTimers would fire them.
  void pump() {
    ++passes;
    if (onPass && onPass(passes)) return;
    run(100);
    frmMain& m = main();
    if (m.tmrCuePoint->isActive()) m.tmrCuePoint_Timer();
    if (frmDialog* d = frmDialog::loaded(); d && elapsed % 1000 == 0 && d->tmrRemain->isActive()) d->tmrRemain_Timer();
    QCoreApplication::processEvents();
    ASSERT_LT(passes, 20000) << "the scan does not end";
  }

  int32_t add(const QString& file, const QString& artist, int32_t cueStart = 0, int32_t cueEnd = 0) {
    TitleSpec s;
    s.artist = artist;
    s.cueStart = cueStart;
    s.cueEnd = cueEnd;
    return addTitle(file, s);
  }
  static int32_t num(int32_t id, const char* name) { return column(id, name).toInt(); }

  static tvd::CueDataText tagCue(const QString& file) {
    tvd::TagEditor editor;
    editor.readTags(file);
    return tvd::CueDataText::parse(editor.comment());
  }

  // What the end of every scan must have put back.
  void expectRestored(int titles) {
    frmMain& m = main();
    EXPECT_FALSE(pv().blnCuePointUtilityOn);
    EXPECT_FALSE(m.tmrCuePoint->isActive());
    EXPECT_FALSE(deck(0).Loaded);
    EXPECT_EQ(player(0).DeviceIndex(), deck(0).SoundCard);
    EXPECT_EQ(frmDialog::loaded(), nullptr);
    EXPECT_TRUE(m.cmdLoad[0]->isEnabled());
    EXPECT_TRUE(m.cmdCuePoint05[1]->isEnabled());
    EXPECT_TRUE(m.tabDB->isEnabled());
    EXPECT_TRUE(m.tabGenre->isEnabled());
    EXPECT_EQ(m.grdTitles->Rows() - 1, titles);
  }

  int passes = 0;
  // Runs before a pass; true skips the pass's time step.
  std::function<bool(int)> onPass;
};

TEST_F(CuePointTest, FindsTheStartAfterSilenceAndTheLastLoudTickOfTheFade) {
  const QString f = silenceToneFade("fade.mp3");
  const int32_t id = add(f, "Abba");
  const int32_t done = add(titleFile("done.mp3"), "Zz Top", 1000, 60000);
  showTitles();
  engine->setCapture(0, true);
  FakeMixer mixer;
  mixer.cards = {{"Card A"}};

  subStartCuePointUtility(QString(), true);

  // The sound starts after 3 s of silence.
  EXPECT_NEAR(num(id, "CueStart"), 3000, 150);
  // Level = 35.4 % x (70 s - t) / 10 s; the last tick above 15 (a meter
  // reading of 16 or more) is at about 65.6 s.
  EXPECT_NEAR(num(id, "CueEnd"), 65600, 300);
  EXPECT_NEAR(num(id, "PlayLength"), 75000, 100);
  EXPECT_GE(num(id, "CueVolume"), 16);
  EXPECT_LE(num(id, "CueVolume"), 18);
  EXPECT_EQ(num(id, "CorruptFlag"), 0);
  // A title with both marks is left alone.
  EXPECT_EQ(num(done, "CueStart"), 1000);
  EXPECT_EQ(num(done, "CueEnd"), 60000);

  // The marks reach the file's tag as the catalogue has them.
  const tvd::CueDataText cue = tagCue(f);
  ASSERT_TRUE(cue.CueStart && cue.CueEnd);
  EXPECT_EQ(*cue.CueStart, num(id, "CueStart"));
  EXPECT_EQ(*cue.CueEnd, num(id, "CueEnd"));

  // The scan played to no sound card.
  const std::vector<float> heard = engine->takeCapture(0);
  EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float s) { return s == 0.0f; }));
  // Nor was any card's mixer touched.
  EXPECT_EQ(mixer.puts, 0);
  expectRestored(2);
  // About the silence plus the scan time, not the whole title.
  EXPECT_LT(elapsed, 3000 + 15000 + 1500);
}

TEST_F(CuePointTest, SoundFromTheFirstSampleStartsAt50AndAShortTitleJumpsToItsHalf) {
  const QString f = toneFromStart("short.mp3", "8");
  const int32_t id = add(f, "Abba");
  showTitles();

  subStartCuePointUtility(QString(), true);

  EXPECT_EQ(num(id, "CueStart"), 50);
  EXPECT_EQ(tagCue(f).CueStart.value_or(-1), 50);
  // A title of 70 s or less counts any sound as loud: the end is its last tick.
  EXPECT_NEAR(num(id, "CueEnd"), 8000, 250);
  // Shorter than the scan time: only its second half is listened to.
  EXPECT_LT(elapsed, 4000 + 1500);
  expectRestored(1);
}

TEST_F(CuePointTest, TheMixOutLevelChangesBetween70000And70001Ms) {
  // A quiet tone (about 10 %): loud for a title of 70,000 ms, quiet for one of 70,001 ms.
  const QString a = makeExactTitle("a.mp3", {"synth", "3087000s", "sine", "440", "vol", "0.14"});
  const QString b = makeExactTitle("b.mp3", {"synth", "3087045s", "sine", "440", "vol", "0.14"});
  const int32_t ia = add(a, "Aaa");
  const int32_t ib = add(b, "Bbb");
  showTitles();
  ASSERT_TRUE(main().AudioPlayer[0]->setFileName(a));
  ASSERT_EQ(main().AudioPlayer[0]->Length(), 70000);
  ASSERT_TRUE(main().AudioPlayer[0]->setFileName(b));
  ASSERT_EQ(main().AudioPlayer[0]->Length(), 70001);
  main().AudioPlayer[0]->setFileName(QString());

  subStartCuePointUtility(QString(), true);

  EXPECT_NEAR(num(ia, "CueEnd"), 70000, 250);
  // No loud tick: the deck's default mix-out position (length - fade - 2 s).
  EXPECT_EQ(num(ib, "CueEnd"), 70001 - 5000 - 2000);
  // Nothing loud was measured for it, and nothing is left from the title before.
  EXPECT_EQ(num(ib, "CueVolume"), 0);
}

TEST_F(CuePointTest, AFullScaleSquareWaveIsMarkedCorruptWithItsMarksAndTheNextTitleInheritsNoLevel) {
  // A full-scale square wave, then 2 s of silence (an MP3's very last frame
  // is never at full level).
  const QString sq = makeExactTitle("square.mp3", {"synth", "20", "square", "440", "vol", "0.99", "pad", "0", "2"});
  // Long and quiet: its end has no loud tick at all.
  const QString quiet = toneFromStart("quiet.mp3", "75", "0.14");
  const int32_t isq = add(sq, "Aaa");
  const int32_t iq = add(quiet, "Bbb");
  showTitles();

  subStartCuePointUtility(QString(), true);

  EXPECT_EQ(num(isq, "CorruptFlag"), 1);
  EXPECT_EQ(column(isq, "CorruptNote").toString(), "Volume Exceeds System Limits");
  EXPECT_EQ(column(isq, "Artist").toString(), "*Aaa");
  EXPECT_GT(num(isq, "CueVolume"), 90);
  EXPECT_EQ(num(isq, "CueStart"), 50);
  EXPECT_NEAR(num(isq, "CueEnd"), 20000, 250);
  EXPECT_EQ(tagCue(sq).CueEnd.value_or(-1), num(isq, "CueEnd"));

  EXPECT_EQ(num(iq, "CorruptFlag"), 0);
  EXPECT_EQ(num(iq, "CueVolume"), 0);
  EXPECT_EQ(column(iq, "Artist").toString(), "Bbb");
  expectRestored(2);
}

TEST_F(CuePointTest, ATruncatedMp3IsMarkedCorruptAndTheScanGoesOn) {
  const QString whole = toneFromStart("whole.mp3", "20");
  const QString cut = tvdtest::homeRoot() + "/Music/cut.mp3";
  {
    QFile in(whole), out(cut);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(in.read(300));
  }
  const int32_t ic = add(cut, "Aaa");
  const int32_t iw = add(whole, "Bbb");
  showTitles();

  subStartCuePointUtility(QString(), true);

  EXPECT_EQ(num(ic, "CorruptFlag"), 1);
  EXPECT_EQ(column(ic, "CorruptNote").toString(), "Audio File Corrupt!");
  EXPECT_EQ(column(ic, "Artist").toString(), "*Aaa");
  EXPECT_EQ(num(ic, "CueStart"), 0);
  EXPECT_EQ(num(iw, "CueStart"), 50);
  EXPECT_NEAR(num(iw, "CueEnd"), 20000, 250);
  EXPECT_TRUE(prompts->seen().isEmpty());
  expectRestored(2);
}

TEST_F(CuePointTest, CancelMidScanZeroesTheTitleAndPutsEverythingBack) {
  const int32_t a = add(silenceToneFade("a.mp3"), "Aaa");
  const int32_t b = add(silenceToneFade("b.mp3"), "Bbb");
  add(titleFile("done.mp3"), "Zz Top", 1000, 60000);
  showTitles();
  bool wasDisabled = false;
  onPass = [&](int pass) {
    if (pass != 60) return false;
    // Start found, listening to the end: a half-set pair.
    EXPECT_NE(num(a, "CueStart"), 0);
    wasDisabled = !main().cmdLoad[0]->isEnabled() && !main().cmdCuePoint01[1]->isEnabled() &&
                  !main().cmdSeekForward[1]->isEnabled() && !main().tabDB->isEnabled() && !main().tabGenre->isEnabled();
    EXPECT_EQ(main().lblPlayerStatus[0]->text(), "Playing (Setting AutoPlay CuePoints)");
    EXPECT_EQ(frmDialog::get().lblProgress->text(), "00001 of 00002");
    frmDialog::get().CancelButton_Click();
    return true;
  };

  subStartCuePointUtility(QString(), true);

  EXPECT_TRUE(wasDisabled);
  EXPECT_EQ(num(a, "CueStart"), 0);
  EXPECT_EQ(num(a, "CueEnd"), 0);
  EXPECT_EQ(num(b, "CueStart"), 0);
  expectRestored(3);
  EXPECT_TRUE(player(0).FileName().isEmpty());
}

TEST_F(CuePointTest, CancelBeforeTheFirstTitleStopsTheScan) {
  const int32_t a = add(silenceToneFade("a.mp3"), "Aaa");
  showTitles();
  onPass = [&](int pass) {
    if (pass == 1) frmDialog::get().CancelButton_Click();
    return pass == 1;
  };

  subStartCuePointUtility(QString(), true);

  EXPECT_EQ(passes, 1);
  EXPECT_EQ(num(a, "CueStart"), 0);
  expectRestored(1);
}

TEST_F(CuePointTest, ATitleWithOnlyAStartMarkIsPlayedFromItsScanWindow) {
  const QString f = silenceToneFade("half.mp3");
  const int32_t id = add(f, "Abba", 3000, 0);
  showTitles();

  subStartCuePointUtility(QString(), true);

  EXPECT_EQ(num(id, "CueStart"), 3000);
  EXPECT_NEAR(num(id, "CueEnd"), 65600, 300);
  EXPECT_LT(elapsed, 15000 + 1500);
}

TEST_F(CuePointTest, ASilentTitleEndsWithoutMarksAndTheScanGoesOn) {
  // Never reaching the start level, it would otherwise be started again and again.
  const int32_t quiet = add(makeTitle("silent.mp3", {"synth", "4", "sine", "440", "vol", "0"}), "Aaa");
  const int32_t tone = add(toneFromStart("tone.mp3", "6"), "Bbb");
  showTitles();

  subStartCuePointUtility(QString(), true);

  EXPECT_EQ(num(quiet, "CueStart"), 0);
  EXPECT_EQ(num(quiet, "CueEnd"), 0);
  EXPECT_EQ(num(tone, "CueStart"), 50);
  EXPECT_NEAR(num(tone, "CueEnd"), 6000, 250);
  expectRestored(2);
}

TEST_F(CuePointTest, NothingToScanSaysSoUnlessSilent) {
  add(titleFile("done.mp3"), "Abba", 1000, 60000);
  showTitles();
  prompts->expect("All AutoPlay CuePoints are already set!");
  subStartCuePointUtility(QString(), false);
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(passes, 0);
  subStartCuePointUtility(QString(), true);
  EXPECT_EQ(prompts->seen().size(), 1);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);
  EXPECT_EQ(main().grdTitles->Rows() - 1, 1);
}

TEST_F(CuePointTest, AMissingFileEndsTheScanWithItsMessage) {
  const QString f = toneFromStart("gone.mp3", "5");
  const int32_t id = add(f, "Abba");
  QFile::remove(f);
  showTitles();
  prompts->expect("At least one title loaded for setting CuePoints cannot be located on disk!");
  subStartCuePointUtility(QString(), true);
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(num(id, "CueStart"), 0);
  expectRestored(1);
}

TEST_F(CuePointTest, OneChosenTitleIsScannedAfreshWithTheDialogsScanTime) {
  const QString f = toneFromStart("one.mp3", "30");
  const int32_t id = add(f, "Abba", 1000, 20000);
  add(toneFromStart("other.mp3", "5"), "Zz Top");
  showTitles();
  selectTitle(id);
  QTimer::singleShot(0, [] {
    frmCuePointTime* d = frmCuePointTime::loaded();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->spnCuePointScanTime->value(), 15);
    d->spnCuePointScanTime->setValue(10);
    d->cmdOK->click();
  });

  frmCuePointTime::showModal(&main());

  EXPECT_EQ(pv().lngCuePointScanTime, 10000);
  EXPECT_EQ(frmCuePointTime::loaded(), nullptr);
  EXPECT_EQ(num(id, "CueStart"), 50);
  EXPECT_NEAR(num(id, "CueEnd"), 30000, 250);
  // The 10-s window: the start plus 10 s.
  EXPECT_LT(elapsed, 10000 + 1500);
  expectRestored(2);
}

TEST_F(CuePointTest, TheCommandListStartsAndStopsTheUtility) {
  const int32_t a = add(silenceToneFade("a.mp3"), "Aaa");
  showTitles();
  subFillMenuList();
  QListWidget* list = nullptr;
  int listIndex = -1;
  for (size_t i = 0; i < main().lstMenu.size(); ++i)
    for (int r = 0; r < main().lstMenu[i]->count(); ++r)
      if (main().lstMenu[i]->item(r)->text() == "Set AutoPlay CuePoints") {
        list = main().lstMenu[i];
        listIndex = static_cast<int>(i);
        list->setCurrentRow(r);
      }
  ASSERT_NE(list, nullptr);
  prompts->expect("required is approximately 16 seconds per song.", tvd::vbYes);
  onPass = [&](int pass) {
    if (pass != 60) return false;
    // Deck 0 plays: the command still stops the utility, without a question.
    EXPECT_TRUE(deck(0).Playing);
    main().lstMenu_DblClick(listIndex);
    return true;
  };

  main().lstMenu_DblClick(listIndex);

  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(prompts->seen().size(), 1);
  EXPECT_EQ(num(a, "CueStart"), 0);
  expectRestored(1);
}

}  // namespace

namespace {

// The utility's own waiting loop on the real clock, with the sound engine's
// threads and its null output, on a short title and a short scan time.
class CuePointRealTime : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    frmMain::unload();
    tvd::audio::AudioEngineConfig config;
    config.backend = tvd::audio::AudioEngineConfig::Backend::Null;
    real = std::make_shared<tvd::audio::AudioEngine>(config);
    tvd::audio::AudioEngine::setShared(real);
    clock.reset();  // the program's clock is the system's here
    frmMain& m = frmMain::get();
    for (int16_t d = 0; d < 2; ++d) {
      m.sldBpm[d]->setRange(-800, 800);
      subResetPlayerWindow(d);
      subUnloadSong(d);
    }
    m.show();
    pv().lngCuePointScanTime = 1000;
  }
  void TearDown() override {
    frmMain::unload();
    frmDialog::unload();
    QCoreApplication::processEvents();
    real.reset();
    DeckTest::TearDown();
  }
  std::shared_ptr<tvd::audio::AudioEngine> real;
};

TEST_F(CuePointRealTime, ScansATitleOnTheRealClock) {
  const QString f = makeTitle("real.mp3", {"synth", "2", "sine", "440", "vol", "0.5", "pad", "0.5", "0"});
  const int32_t id = addTitle(f);
  showTitles();
  subStartCuePointUtility(QString(), true);
  EXPECT_NEAR(column(id, "CueStart").toInt(), 500, 200);
  EXPECT_NEAR(column(id, "CueEnd").toInt(), 2500, 300);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);
  EXPECT_FALSE(deck(0).Loaded);
}

TEST(CuePointProgress, TheRemainingTimeCountsDownButNeverToZero) {
  frmDialog& d = frmDialog::get();
  d.lngRemainTime = 2 * 16000;
  d.tmrRemain_Timer();
  EXPECT_EQ(d.lngRemainTime, 31000);
  EXPECT_EQ(d.lblTimeRemain->text(), "00:31");
  d.lngRemainTime = 1500;
  d.tmrRemain_Timer();
  EXPECT_EQ(d.lngRemainTime, 500);
  d.tmrRemain_Timer();
  EXPECT_EQ(d.lngRemainTime, 500);
  d.lngRemainTime = 754000;
  d.tmrRemain_Timer();
  EXPECT_EQ(d.lblTimeRemain->text(), "12:33");
  frmDialog::unload();
}

}  // namespace

namespace {

class FixedScreen : public tvd::DisplayBackend {
 public:
  tvd::ScreenInfo screen() override { return {1024, 768, 32}; }
  int changeMode(int, int, int) override { return tvd::kDispChanged; }
};

// After a database conversion the start runs the scan for real (on the
// real clock and the engine's null output) before it stores "NO".
TEST(CuePointAtStart, ANewConversionScansTheTitlesLackingMarks) {
  ingest::freshCatalogue();
  const QString f = makeTitle("conv.mp3", {"synth", "2", "sine", "440", "vol", "0.5", "pad", "0.5", "0"});
  tvd::cnDatabase().exec("INSERT INTO Titles (Artist, Song, FileName, Dp05) VALUES ('Abba', 'Waterloo', ?, 1)", {f});
  const qlonglong id = tvd::cnDatabase().lastInsertId();
  tvd::cnDatabase().close();
  tvd::saveSetting("Database", "MDB_Name", tvd::Paths::defaultDatabase());
  tvd::saveSetting("System", "NewConversion", "YES");
  tvd::saveSetting("AutoPlay", "CuePointScanTime", "1");
  QDir().mkpath(tvd::Paths::musicDir());
  tvd::audio::AudioEngineConfig config;
  config.backend = tvd::audio::AudioEngineConfig::Backend::Null;
  tvd::audio::AudioEngine::setShared(std::make_shared<tvd::audio::AudioEngine>(config));
  FixedScreen screen;
  tvd::setDisplayBackend(&screen);
  tvd::clearEndRequest();
  tvd::setEndProcessHandler([](int) {});
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("A database conversion or software update has just been completed.");
    prompts.allow("");
    Main();
  }
  EXPECT_EQ(tvd::setting("System", "NewConversion"), "NO");
  EXPECT_NEAR(tvd::cnDatabase().scalar("SELECT CueStart FROM Titles WHERE ID = ?", {id}).toInt(), 500, 200);
  EXPECT_NEAR(tvd::cnDatabase().scalar("SELECT CueEnd FROM Titles WHERE ID = ?", {id}).toInt(), 2500, 300);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);

  frmMain::unload();
  frmSplash::unload();
  frmMSG::unload();
  frmEQPro::unload();
  frmDialog::unload();
  QCoreApplication::processEvents();
  tvd::cnDatabase().close();
  tvd::instanceLock().unlock();
  tvd::setDisplayBackend(nullptr);
  tvd::setEndProcessHandler(nullptr);
  tvd::clearEndRequest();
  tvd::audio::AudioEngine::setShared(nullptr);
  resetPublicVariables();
  tvd::setErrorTrap(nullptr);
}

}  // namespace
