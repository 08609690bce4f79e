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
#include <QFileInfo>
#include <QTest>
#include <cmath>
#include <functional>
#include <thread>

#include "../catalogue/ingestfixture.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "decks/frmEQPro.h"
#include "platform/apperror.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/frmSplash.h"
#include "mainwindow/startupmain.h"
#include "decks/frmCuePointTime.h"
#include "decks/frmDialog.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlDecks.h"
#include "deckfixture.h"
#include "fakemixer.h"
#include "platform/db.h"
#include "platform/tags/tageditor.h"
#include "platform/textcodec.h"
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
  }
  void TearDown() override {
    if (pv().blnCuePointUtilityOn) subStopCuePointUtility();
    tvd::setCuePointWorkerHook(nullptr);
    frmDialog::unload();
    QCoreApplication::processEvents();
    DeckTest::TearDown();
  }

  // Starts a run and lets events run until it has ended.
  void scan(const QString& fileName = QString(), bool silent = true) {
    subStartCuePointUtility(fileName, silent);
    tvd::waitForCuePointRun();
    QCoreApplication::processEvents();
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

  // What the end of every run leaves: nothing of it, and the window as it was.
  void expectEnded(int titles) {
    frmMain& m = main();
    EXPECT_FALSE(pv().blnCuePointUtilityOn);
    EXPECT_FALSE(tvd::cuePointRunActive());
    EXPECT_FALSE(tvd::cuePointTimerRuns());
    EXPECT_EQ(frmDialog::loaded(), nullptr);
    EXPECT_TRUE(m.cmdLoad[0]->isEnabled());
    EXPECT_TRUE(m.cmdCuePoint05[1]->isEnabled());
    EXPECT_TRUE(m.tabDB->isEnabled());
    EXPECT_EQ(m.grdTitles->Rows() - 1, titles);
  }
};

TEST_F(CuePointTest, FindsTheStartAfterSilenceAndTheLastLoudWindowOfTheFadeWithoutADeck) {
  const QString f = silenceToneFade("fade.mp3");
  const int32_t id = add(f, "Abba");
  const int32_t done = add(titleFile("done.mp3"), "Zz Top", 1000, 60000);
  showTitles();
  engine->setCapture(0, true);
  FakeMixer mixer;
  mixer.cards = {{"Card A"}};

  scan();

  // The sound starts after 3 s of silence.
  EXPECT_NEAR(num(id, "CueStart"), 3000, 150);
  // Level = 35.4 % x (70 s - t) / 10 s; the last window above 15 (a meter
  // reading of 16 or more) ends at about 65.6 s.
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

  // No deck played, no time passed on the decks' clock, no mixer was touched.
  EXPECT_FALSE(deck(0).Loaded);
  EXPECT_EQ(elapsed, 0);
  EXPECT_TRUE(engine->takeCapture(0).empty());
  EXPECT_EQ(mixer.puts, 0);
  const tvd::CuePointRunStats stats = tvd::lastCuePointRunStats();
  EXPECT_EQ(stats.titles, 1);
  EXPECT_EQ(stats.marked, 1);
  expectEnded(2);
}

TEST_F(CuePointTest, SoundFromTheFirstSampleStartsAt50AndAShortTitleEndsAtItsLastSound) {
  const QString f = toneFromStart("short.mp3", "8");
  const int32_t id = add(f, "Abba");
  showTitles();

  scan();

  EXPECT_EQ(num(id, "CueStart"), 50);
  EXPECT_EQ(tagCue(f).CueStart.value_or(-1), 50);
  // A title of 70 s or less counts any sound as loud: the end is its last window.
  EXPECT_NEAR(num(id, "CueEnd"), 8000, 150);
  expectEnded(1);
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

  scan();

  EXPECT_NEAR(num(ia, "CueEnd"), 70000, 150);
  EXPECT_EQ(num(ia, "PlayLength"), 70000);
  // No loud window: the deck's default mix-out position (length - fade - 2 s).
  EXPECT_EQ(num(ib, "CueEnd"), 70001 - 5000 - 2000);
  EXPECT_EQ(num(ib, "PlayLength"), 70001);
  // Nothing loud was measured for it, and nothing is left from the title before.
  EXPECT_EQ(num(ib, "CueVolume"), 0);
}

TEST_F(CuePointTest, AFullScaleSquareWaveIsMarkedCorruptWithItsMarksAndTheNextTitleInheritsNoLevel) {
  // A full-scale square wave, then 2 s of silence (an MP3's very last frame
  // is never at full level).
  const QString sq = makeExactTitle("square.mp3", {"synth", "20", "square", "440", "vol", "0.99", "pad", "0", "2"});
  // Long and quiet: its end has no loud window at all.
  const QString quiet = toneFromStart("quiet.mp3", "75", "0.14");
  const int32_t isq = add(sq, "Aaa");
  const int32_t iq = add(quiet, "Bbb");
  showTitles();

  scan();

  EXPECT_EQ(num(isq, "CorruptFlag"), 1);
  EXPECT_EQ(column(isq, "CorruptNote").toString(), "Volume Exceeds System Limits");
  EXPECT_EQ(column(isq, "Artist").toString(), "*Aaa");
  EXPECT_GT(num(isq, "CueVolume"), 90);
  EXPECT_EQ(num(isq, "CueStart"), 50);
  EXPECT_NEAR(num(isq, "CueEnd"), 20000, 150);
  EXPECT_EQ(tagCue(sq).CueEnd.value_or(-1), num(isq, "CueEnd"));

  EXPECT_EQ(num(iq, "CorruptFlag"), 0);
  EXPECT_EQ(num(iq, "CueVolume"), 0);
  EXPECT_EQ(column(iq, "Artist").toString(), "Bbb");
  expectEnded(2);
}

// Damaged, cut, missing and lying files: each gets a clear result and the
// run goes on to the titles after it.
TEST_F(CuePointTest, DamagedTruncatedMissingAndLyingFilesGetAClearResultAndTheRunGoesOn) {
  const QString whole = toneFromStart("whole.mp3", "20");
  const QString dir = tvdtest::homeRoot() + "/Music/";
  auto cutOf = [&](const QString& name, qint64 bytes) {
    QFile in(whole), out(dir + name);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(in.read(bytes));
    return dir + name;
  };
  const QString tiny = cutOf("tiny.mp3", 300);
  // Half the file: it plays, and is as long as what is left.
  const QString half = cutOf("half.mp3", QFileInfo(whole).size() / 2);
  const QString text = dir + "text.mp3";
  {
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(QByteArray(20000, 'x'));
  }
  const QString gone = dir + "gone.mp3";
  const QString folder = dir + "folder.mp3";
  QDir().mkpath(folder);
  const int32_t iTiny = add(tiny, "A tiny");
  const int32_t iHalf = add(half, "B half");
  const int32_t iText = add(text, "C text");
  const int32_t iGone = add(gone, "D gone");
  const int32_t iFolder = add(folder, "E folder");
  const int32_t iWhole = add(whole, "F whole");
  showTitles();
  prompts->expect("At least one title loaded for setting CuePoints cannot be located on disk!");

  scan();

  for (int32_t id : {iTiny, iText}) {
    EXPECT_EQ(num(id, "CorruptFlag"), 1) << id;
    EXPECT_EQ(column(id, "CorruptNote").toString(), "Audio File Corrupt!");
    EXPECT_TRUE(column(id, "Artist").toString().startsWith("*"));
    EXPECT_EQ(num(id, "CueStart"), 0);
  }
  EXPECT_EQ(num(iHalf, "CorruptFlag"), 0);
  EXPECT_EQ(num(iHalf, "CueStart"), 50);
  EXPECT_NEAR(num(iHalf, "CueEnd"), num(iHalf, "PlayLength"), 150);
  EXPECT_NEAR(num(iHalf, "PlayLength"), 10000, 600);
  // Skipped: not marked, not changed.
  for (int32_t id : {iGone, iFolder}) {
    EXPECT_EQ(num(id, "CorruptFlag"), 0);
    EXPECT_EQ(num(id, "CueStart"), 0);
    EXPECT_FALSE(column(id, "Artist").toString().startsWith("*"));
  }
  EXPECT_EQ(num(iWhole, "CueStart"), 50);
  EXPECT_NEAR(num(iWhole, "CueEnd"), 20000, 150);
  EXPECT_EQ(prompts->remaining(), 0);
  const tvd::CuePointRunStats stats = tvd::lastCuePointRunStats();
  EXPECT_EQ(stats.done, 6);
  EXPECT_EQ(stats.skipped, 2);
  EXPECT_EQ(stats.corrupt, 2);
  expectEnded(6);
}

TEST_F(CuePointTest, ATitleWithOnlyAStartMarkKeepsItAndGetsItsEnd) {
  const QString f = silenceToneFade("half.mp3");
  const int32_t id = add(f, "Abba", 3000, 0);
  showTitles();

  scan();

  EXPECT_EQ(num(id, "CueStart"), 3000);
  EXPECT_NEAR(num(id, "CueEnd"), 65600, 300);
}

TEST_F(CuePointTest, ASilentTitleEndsWithoutMarksAndTheScanGoesOn) {
  const int32_t quiet = add(makeTitle("silent.mp3", {"synth", "4", "sine", "440", "vol", "0"}), "Aaa");
  const int32_t tone = add(toneFromStart("tone.mp3", "6"), "Bbb");
  showTitles();

  scan();

  EXPECT_EQ(num(quiet, "CueStart"), 0);
  EXPECT_EQ(num(quiet, "CueEnd"), 0);
  EXPECT_EQ(num(quiet, "CorruptFlag"), 0);
  EXPECT_EQ(num(tone, "CueStart"), 50);
  EXPECT_NEAR(num(tone, "CueEnd"), 6000, 150);
  expectEnded(2);
}

TEST_F(CuePointTest, NothingToScanSaysSoUnlessSilent) {
  add(titleFile("done.mp3"), "Abba", 1000, 60000);
  showTitles();
  prompts->expect("All AutoPlay CuePoints are already set!");
  subStartCuePointUtility(QString(), false);
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(frmDialog::loaded(), nullptr);
  subStartCuePointUtility(QString(), true);
  EXPECT_EQ(prompts->seen().size(), 1);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);
  EXPECT_EQ(main().grdTitles->Rows() - 1, 1);
}

TEST_F(CuePointTest, OneChosenTitleIsScannedAfreshWithTheDialogsScanTime) {
  const QString f = toneFromStart("one.mp3", "30");
  const int32_t id = add(f, "Abba", 1000, 20000);
  const int32_t other = add(toneFromStart("other.mp3", "5"), "Zz Top");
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
  tvd::waitForCuePointRun();

  EXPECT_EQ(pv().lngCuePointScanTime, 10000);
  EXPECT_EQ(frmCuePointTime::loaded(), nullptr);
  EXPECT_EQ(num(id, "CueStart"), 50);
  EXPECT_NEAR(num(id, "CueEnd"), 30000, 150);
  // Only the chosen title.
  EXPECT_EQ(num(other, "CueStart"), 0);
  EXPECT_EQ(tvd::lastCuePointRunStats().titles, 1);
  expectEnded(2);
}

TEST_F(CuePointTest, AStartWhileARunGoesOnAddsItsTitlesToThatRun) {
  const int32_t a = add(toneFromStart("a.mp3", "5"), "Aaa");
  showTitles();
  subStartCuePointUtility(QString(), true);
  ASSERT_TRUE(pv().blnCuePointUtilityOn);
  // An import adds a title meanwhile, and starts the utility again.
  const int32_t b = add(toneFromStart("b.mp3", "6"), "Bbb");
  subStartCuePointUtility(QString(), true);
  tvd::waitForCuePointRun();
  EXPECT_EQ(num(a, "CueStart"), 50);
  EXPECT_EQ(num(b, "CueStart"), 50);
  EXPECT_NEAR(num(b, "CueEnd"), 6000, 150);
  EXPECT_EQ(tvd::lastCuePointRunStats().titles, 2);
}

TEST_F(CuePointTest, ATitleChosenForAFreshScanWhileARunGoesOnIsScannedAgain) {
  // The worker holds before its second title until the test lets it go on.
  std::atomic<bool> go{false};
  tvd::setCuePointWorkerHook([&go](int index, const std::atomic<bool>& cancel) {
    while (index == 1 && !go.load() && !cancel.load()) std::this_thread::yield();
  });
  const QString fa = toneFromStart("a.mp3", "5");
  const int32_t a = add(fa, "Aaa");
  const int32_t b = add(toneFromStart("b.mp3", "6"), "Bbb");
  showTitles();
  subStartCuePointUtility(QString(), true);
  while (tvd::lastCuePointRunStats().done < 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_EQ(num(a, "CueStart"), 50);
  // "Rescan CuePoints For This Title" on the title already done.
  subStartCuePointUtility(fa, false);
  EXPECT_EQ(num(a, "CueStart"), 0);
  go = true;
  tvd::waitForCuePointRun();
  EXPECT_EQ(num(a, "CueStart"), 50);
  EXPECT_NEAR(num(a, "CueEnd"), 5000, 150);
  EXPECT_EQ(num(b, "CueStart"), 50);
}

// The road a person takes: the command list's entry starts the run; a deck
// loads and plays meanwhile; Esc in the progress window stops the run, and
// the playing deck goes on.
TEST_F(CuePointTest, TheCommandListRunsInTheBackgroundWhileADeckPlaysAndEscCancels) {
  // The worker takes three titles, then waits at the fourth until the run is cancelled.
  tvd::setCuePointWorkerHook([](int index, const std::atomic<bool>& cancel) {
    while (index >= 3 && !cancel.load()) std::this_thread::yield();
  });
  std::vector<int32_t> ids;
  const QString fade = silenceToneFade("fade.mp3");
  for (int i = 0; i < 6; ++i) {
    const QString f = tvdtest::homeRoot() + QString("/Music/t%1.mp3").arg(i);
    ASSERT_TRUE(QFile::copy(fade, f));
    ids.push_back(add(f, QString("Artist %1").arg(i, 2, 10, QChar('0'))));
  }
  // The title the user plays has its marks: the run does not take it up.
  const int32_t song = add(titleFile("song.mp3"), "Abba", 1000, 60000);
  showTitles();
  subFillMenuList();
  QListWidget* list = nullptr;
  QListWidgetItem* item = nullptr;
  for (auto* l : main().lstMenu)
    for (int r = 0; r < l->count(); ++r)
      if (l->item(r)->text() == "Set AutoPlay CuePoints") {
        list = l;
        item = l->item(r);
      }
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  prompts->expect("The Time\rrequired is less than one second per song", tvd::vbYes);
  const QPoint at = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(prompts->remaining(), 0);
  ASSERT_TRUE(pv().blnCuePointUtilityOn);
  frmDialog* dlg = frmDialog::loaded();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->lblProgress->text(), "00001 of 00006");

  // The user picks a title in the grid while the first results come in.
  selectTitle(song);
  while (tvd::lastCuePointRunStats().done < 3) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_TRUE(pv().blnCuePointUtilityOn);
  // The run wrote three titles' rows and tags; the grid still stands on the user's title.
  EXPECT_EQ(pv().rsTitles->currentId(), song);

  // The decks are free: deck 1 loads that title and plays it by its buttons.
  EXPECT_TRUE(main().cmdLoad[1]->isEnabled());
  EXPECT_TRUE(main().tabDB->isEnabled());
  QTest::mouseClick(main().cmdLoad[1], Qt::LeftButton);
  ASSERT_TRUE(deck(1).Loaded);
  EXPECT_EQ(deck(1).TitleID, song);
  QTest::mouseClick(main().cmdPlay[1], Qt::LeftButton);
  run(1000);
  EXPECT_TRUE(deck(1).Playing);
  EXPECT_GT(player(1).Position(), 500);
  EXPECT_FALSE(deck(0).Loaded);
  dlg = frmDialog::loaded();
  ASSERT_NE(dlg, nullptr);
  EXPECT_NE(dlg->lblProgress->text(), "00001 of 00006");
  QTest::keyClick(dlg, Qt::Key_Escape);
  QCoreApplication::processEvents();

  expectEnded(7);
  // Titles done before the cancel keep both marks; the others have none.
  int marked = 0;
  for (int32_t id : ids) {
    const bool both = num(id, "CueStart") != 0 && num(id, "CueEnd") != 0;
    const bool none = num(id, "CueStart") == 0 && num(id, "CueEnd") == 0;
    EXPECT_TRUE(both || none) << id;
    marked += both;
  }
  EXPECT_EQ(marked, 3);
  // The deck played on through all of it.
  EXPECT_TRUE(deck(1).Playing);
  EXPECT_TRUE(deck(1).Loaded);
  run(1000);
  EXPECT_GT(player(1).Position(), 1500);
}

// The run is the analyser's running state; the decks stay free meanwhile: a
// deck's Cue press neither ends the run nor touches the marks of the title
// the grid stands on, and the pitch step moves the tempo.
TEST_F(CuePointTest, TheRunIsTheAnalysersStateAndADecksCueAndPitchStepLeaveItAlone) {
  tvd::setCuePointWorkerHook([](int, const std::atomic<bool>& cancel) {
    while (!cancel.load()) std::this_thread::yield();
  });
  const int32_t waiting = add(silenceToneFade("fade.mp3"), "Waiting");
  const int32_t song = add(titleFile("song.mp3"), "Abba", 1000, 60000);
  showTitles();
  selectTitle(song);
  EXPECT_FALSE(tvd::cuePointTimerRuns());
  subStartCuePointUtility(QString(), true);
  ASSERT_TRUE(tvd::cuePointTimerRuns());

  QTest::mouseClick(main().cmdLoad[0], Qt::LeftButton);
  ASSERT_TRUE(deck(0).Loaded);
  EXPECT_EQ(deck(0).TitleID, song);
  QTest::mouseClick(main().cmdPlay[0], Qt::LeftButton);
  run(1000);
  EXPECT_TRUE(deck(0).Playing);
  QTest::mouseClick(main().cmdCue[0], Qt::LeftButton);
  run(200);
  EXPECT_FALSE(deck(0).Playing);
  EXPECT_TRUE(tvd::cuePointTimerRuns());
  EXPECT_TRUE(pv().blnCuePointUtilityOn);
  EXPECT_EQ(num(song, "CueStart"), 1000);
  EXPECT_EQ(num(song, "CueEnd"), 60000);

  QTest::mouseClick(main().cmdPitchPlus[0], Qt::LeftButton);
  EXPECT_EQ(main().sldBpm[0]->Value(), -10);

  subStopCuePointUtility();
  expectEnded(2);
  EXPECT_EQ(num(waiting, "CueStart"), 0);
  EXPECT_EQ(num(waiting, "CueEnd"), 0);
}

TEST_F(CuePointTest, ExitCancelsTheRunAndThenActsAsWithoutIt) {
  tvd::setCuePointWorkerHook([](int, const std::atomic<bool>& cancel) {
    while (!cancel.load()) std::this_thread::yield();
  });
  const int32_t held = add(toneFromStart("held.mp3", "5"), "Aaa");
  const int32_t song = addTitle(titleFile("song.mp3"));
  showTitles();
  subLoadSong(0, column(song, "FileName").toString(), false, song);
  main().cmdPlay_Click(0);
  run(500);
  subStartCuePointUtility(QString(), true);
  ASSERT_TRUE(pv().blnCuePointUtilityOn);
  // A deck plays: the exit is refused as always, and the run has ended.
  prompts->expect("You must stop all players before exiting Tarvo Vesk Didu!");
  main().cmdOpts_Click(0);
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);
  EXPECT_EQ(frmDialog::loaded(), nullptr);
  EXPECT_TRUE(deck(0).Playing);
  QCoreApplication::processEvents();
  EXPECT_FALSE(tvd::cuePointRunActive());
  EXPECT_EQ(num(held, "CueStart"), 0);
}

TEST_F(CuePointTest, CancelRightAfterTheStartWritesNothing) {
  const int32_t a = add(silenceToneFade("a.mp3"), "Aaa");
  const int32_t b = add(silenceToneFade("b.mp3"), "Bbb");
  showTitles();
  subStartCuePointUtility(QString(), true);
  ASSERT_NE(frmDialog::loaded(), nullptr);
  QTest::mouseClick(frmDialog::loaded()->CancelButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(num(a, "CueStart"), 0);
  EXPECT_EQ(num(b, "CueStart"), 0);
  expectEnded(2);
}

// The progress window's load lets events run: a run that ends in them (a
// short one, or a stop) unloads it there, and the start uses no window that
// is gone.
TEST_F(CuePointTest, ARunThatEndsWhileItsWindowLoadsLeavesNoWindow) {
  const int32_t a = add(silenceToneFade("a.mp3"), "Aaa");
  showTitles();
  QTimer::singleShot(0, [] { subStopCuePointUtility(); });
  subStartCuePointUtility(QString(), true);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);
  EXPECT_EQ(frmDialog::loaded(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(num(a, "CueStart"), 0);
  expectEnded(1);
  // The next start loads the window again and keeps it up.
  subStartCuePointUtility(QString(), true);
  ASSERT_NE(frmDialog::loaded(), nullptr);
  EXPECT_TRUE(frmDialog::loaded()->isVisible());
  QTest::mouseClick(frmDialog::loaded()->CancelButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(frmDialog::loaded(), nullptr);
}

// The marks a deck's meters give when the title plays in real time (read
// every 100 ms on the virtual clock, to the null output), as the reference
// for the marks read from the decoded sound.
struct MeterMarks {
  int32_t cueStart = 0;
  int32_t cueEnd = 0;
  int32_t cueVolume = 0;
};

class CuePointAgainstTheMeters : public CuePointTest {
 protected:
  MeterMarks playAndListen(const QString& file, int32_t scanTime) {
    tvd::audio::AudioPlayer& pl = player(0);
    EXPECT_TRUE(pl.setFileName(file));
    pl.setDeviceIndex(tvd::audio::AudioEngine::kNullDevice);
    bool ended = false;
    // The player outlives this call: its stop signal must not reach `ended`
    // once this frame is gone, on any of the returns below.
    QObject watcher;
    QObject::connect(&pl, &tvd::audio::AudioPlayer::OnStop, &watcher, [&] { ended = true; });
    auto level = [&] { return (std::nearbyint(pl.LevelLeft()) + std::nearbyint(pl.LevelRight())) / 2.0; };
    MeterMarks m;
    const int32_t length = pl.Length();
    pl.setPosition(0);
    pl.Play();
    int32_t startPos = 0;
    for (int ticks = 0;; ++ticks) {
      run(100);
      QCoreApplication::processEvents();
      if (ended || ticks > 20000) {
        ADD_FAILURE() << "no start found in " << file.toStdString();
        return m;
      }
      if (level() < tvd::kCueStartLevel) {
        startPos = pl.Position();
        continue;
      }
      break;
    }
    m.cueStart = std::max(startPos, tvd::kSmallestCueStart);
    pl.setPosition(tvd::cueScanWindowStart(length, scanTime));
    const double threshold = length > tvd::kLongTitleMs ? tvd::kLongTitleMixOutLevel : 0.0;
    m.cueEnd = length - 7000;
    for (int ticks = 0; ticks < 20000; ++ticks) {
      run(100);
      QCoreApplication::processEvents();
      const double lv = level();
      if (lv > threshold) {
        m.cueVolume = static_cast<int32_t>(tvd::roundHalfEven(lv));
        m.cueEnd = pl.Position();
      } else if (ended) {
        break;
      }
    }
    pl.setFileName(QString());
    return m;
  }
};

// Excerpts of recorded music from the system's free music packages, cut and
// encoded here: a quiet lead-in, a fade at the end, titles on both sides of
// 70 s.
TEST_F(CuePointAgainstTheMeters, RecordedExcerptsGetTheMarksTheMetersGiveWithinOneWindow) {
  QStringList sources;
  for (const QString& dir : {QString("/usr/share/games/asc/music"), QString("/usr/share/games/singularity/music")})
    for (const QFileInfo& fi : QDir(dir).entryInfoList({"*.mp3", "*.ogg"}, QDir::Files, QDir::Name)) sources << fi.filePath();
  if (sources.size() < 2) GTEST_SKIP() << "no recorded music installed (asc-music, singularity-music)";
  struct Cut {
    int source;
    QStringList effects;
  };
  const std::vector<Cut> cuts = {
      // 2.5 s of silence, 40 s of music fading out over 6 s: short, any sound is loud.
      {0, {"trim", "30", "40", "fade", "t", "0", "40", "6", "pad", "2.5", "0"}},
      // 80 s of music between 1.3 s and 3 s of silence, 10 s fade: long, threshold 15.
      {0, {"trim", "60", "80", "fade", "t", "0", "80", "10", "pad", "1.3", "3"}},
      // A title's own beginning, cut hard at 35 s.
      {1, {"trim", "0", "35"}},
      // The middle of another, cut hard after 75 s.
      {static_cast<int>(sources.size()) - 1, {"trim", "45", "75", "pad", "0.75", "0"}},
  };
  const QString dir = tvdtest::homeRoot() + "/Music/";
  QDir().mkpath(dir);
  int n = 0;
  for (const Cut& c : cuts) {
    const QString wav = dir + QString("cut%1.wav").arg(n);
    const QString mp3 = dir + QString("cut%1.mp3").arg(n++);
    QStringList args{sources[c.source], "-r", "44100", "-c", "2", "-b", "16", wav};
    args += c.effects;
    ASSERT_EQ(tvdtest::runTool("sox", args), 0) << sources[c.source].toStdString();
    ASSERT_EQ(tvdtest::runTool("lame", {"--quiet", "-b", "192", wav, mp3}), 0);
    QFile::remove(wav);

    const MeterMarks ref = playAndListen(mp3, 15000);
    tvd::CuePointScanRequest req;
    req.fileName = mp3;
    req.scanTimeMs = 15000;
    const tvd::CuePointScan got = tvd::scanCuePoints(req);
    ASSERT_EQ(got.outcome, tvd::CuePointScan::Outcome::Marked) << mp3.toStdString();
    SCOPED_TRACE(sources[c.source].toStdString() + " " + c.effects.join(' ').toStdString());
    EXPECT_NEAR(got.CueStart, ref.cueStart, tvd::kLevelWindowMs);
    EXPECT_NEAR(got.CueEnd, ref.cueEnd, tvd::kLevelWindowMs);
    EXPECT_NEAR(got.CueVolume, ref.cueVolume, 3);
  }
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
  tvd::waitForCuePointRun();
  EXPECT_NEAR(column(id, "CueStart").toInt(), 500, 200);
  EXPECT_NEAR(column(id, "CueEnd").toInt(), 2500, 300);
  EXPECT_FALSE(pv().blnCuePointUtilityOn);
  EXPECT_FALSE(deck(0).Loaded);
}

TEST(CuePointProgress, TheRemainingTimeCountsDownButNeverToZero) {
  frmDialog* loaded = frmDialog::load();
  ASSERT_NE(loaded, nullptr);
  frmDialog& d = *loaded;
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
    tvd::waitForCuePointRun();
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
