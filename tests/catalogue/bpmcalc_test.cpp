// The tempo window on drum loops of known tempo, measured by the real tempo
// library through the program's loader.
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "catalogue/frmBpmCalc.h"
#include "catalogue/tagformats.h"
#include "drumloop.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/tags/tageditor.h"
#include "support/scriptedprompts.h"
#include "windowsfixture.h"

using namespace tvd;

namespace {

const QString kAllQuestion = QStringLiteral("This will calculate the Bpm for all titles that have a Bpm of ZERO.\r\rContinue?");
const QString kRefusal = QStringLiteral("You must stop all players before scanning a title's Bpm!");

class BpmCalc : public tvdtest::CatalogueWindowTest {
 protected:
  void TearDown() override {
    frmBpmCalc::unload();
    QCoreApplication::processEvents();
    CatalogueWindowTest::TearDown();
  }
  // A title whose file is a drum loop at that tempo.
  int64_t loopTitle(const QString& artist, double loopBpm, double storedBpm) {
    const QString path = music + "/" + artist + ".mp3";
    drumloop::LoopSpec spec;
    spec.bpm = loopBpm;
    spec.seconds = 20;
    spec.channels = 1;
    spec.seed = static_cast<uint32_t>(loopBpm);
    EXPECT_TRUE(drumloop::writeMp3(QFile::encodeName(path).toStdString(), drumloop::render(spec), 44100, 1));
    return addTitle(artist, "loop", storedBpm, artist + ".mp3", false);
  }
  // A title whose file is a steady tone: no beat at all.
  int64_t toneTitle(const QString& artist, double storedBpm) {
    const QString path = music + "/" + artist + ".mp3";
    std::vector<int16_t> pcm(20 * 44100);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    EXPECT_TRUE(drumloop::writeMp3(QFile::encodeName(path).toStdString(), pcm, 44100, 1));
    const int64_t id = addTitle(artist, "tone", storedBpm, artist + ".mp3", false);
    ingest::writeV1(path, artist, "tone", "", "1999", "");
    return id;
  }
  static QString yearOf(int64_t id) {
    TagEditor e;
    e.readV1Tag(field(id, "FileName").toString());
    return e.year();
  }
  static frmBpmCalc& window() { return *frmBpmCalc::loaded(); }
  static void startAllTitles() {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(kAllQuestion, vbYes);
    subCalculateAllBpm();
    ASSERT_NE(frmBpmCalc::loaded(), nullptr);
    EXPECT_EQ(prompts.seen()[0].style, vbYesNo | vbQuestion | vbDefaultButton2);
  }
};

TEST_F(BpmCalc, OneTitleIsMeasuredAndStoredByIdWhateverTheGridDoesMeanwhile) {
  const int64_t a = loopTitle("alpha", 128, 0);
  const int64_t b = loopTitle("beta", 100, 99);
  showAndSelect(a);
  subCalculateSingleBpm();
  ASSERT_NE(frmBpmCalc::loaded(), nullptr);
  frmBpmCalc& w = window();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), " Bpm Calculator");
  EXPECT_EQ(w.lblTitle->text(), "Alpha - Loop");
  EXPECT_EQ(w.lblBpmCalc->text(), "Click OK to calculate Bpm");
  EXPECT_EQ(w.spnBpmLow->value(), 90);
  EXPECT_EQ(w.spnBpmHigh->value(), 190);

  // The grid moves to another title while the library works.
  QString captionDuringCall;
  QTimer::singleShot(0, [&] {
    captionDuringCall = w.cmdOK->text();
    selectTitle(b);
  });
  w.cmdOK_Click();
  EXPECT_EQ(captionDuringCall, "Wait");
  EXPECT_NEAR(field(a, "Bpm").toDouble(), 128, 0.5);
  EXPECT_EQ(yearOf(a), V1TagLayout::yearFromBpm(field(a, "Bpm").toDouble()));
  EXPECT_DOUBLE_EQ(field(b, "Bpm").toDouble(), 99);
  EXPECT_EQ(w.cmdOK->text(), "OK");
  // The status tells the result once it is stored.
  EXPECT_EQ(w.lblBpmCalc->text(), "Bpm Calculation completed: " +
                                      QLocale::c().toString(field(a, "Bpm").toDouble(), 'f', 1) + " Bpm stored.");
  // The grid names the title OK will measure next.
  EXPECT_EQ(w.lblTitle->text(), "Beta - Loop");
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();

  // Closing stores the scan range.
  w.spnBpmLow->setValue(80);
  w.close();
  QCoreApplication::processEvents();
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);
  EXPECT_EQ(setting("System", "BpmScanLowValue"), "80");
  EXPECT_EQ(setting("System", "BpmScanHighValue"), "190");
}

// Before an all-titles run starts, the window names no title: the grid's
// current one is not what the run measures first, whether the window opens
// for the run or was open for one title, and whatever the grid does.
TEST_F(BpmCalc, TheAllTitlesWindowNamesNoTitleBeforeTheRunStarts) {
  const int64_t a = loopTitle("alpha", 128, 0);
  const int64_t b = loopTitle("beta", 100, 0);
  for (const bool openBefore : {false, true}) {
    SCOPED_TRACE(openBefore ? "open for one title" : "opened for the run");
    showAndSelect(a);
    if (openBefore) {
      subCalculateSingleBpm();
      ASSERT_EQ(window().lblTitle->text(), "Alpha - Loop");
    }
    startAllTitles();
    frmBpmCalc& w = window();
    EXPECT_EQ(w.lblTitle->text(), "");
    selectTitle(b);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.lblTitle->text(), "");
    w.close();
    frmBpmCalc::unload();
    QCoreApplication::processEvents();
  }
  EXPECT_DOUBLE_EQ(field(a, "Bpm").toDouble(), 0);
}

TEST_F(BpmCalc, APausedDeckRefusesAndAnEmptyGridSaysWhy) {
  subShowAllTitles();
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("There is no title in the list: Calculate Single Bpm has nothing to measure.");
    prompts.expect("There is no title in the list: Calculate All Bpm has nothing to measure.");
    subCalculateSingleBpm();
    subCalculateAllBpm();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);
  showAndSelect(addTitle("Some", "Title", 0));
  pv().Player[1].Paused = kTrue;
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(kRefusal);
    prompts.expect(kRefusal);
    subCalculateSingleBpm();
    subCalculateAllBpm();
  }
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);
  // Loaded but never started counts as stopped.
  pv().Player[1].Paused = kFalse;
  pv().Player[1].Loaded = kTrue;
  subCalculateSingleBpm();
  EXPECT_NE(frmBpmCalc::loaded(), nullptr);
}

TEST_F(BpmCalc, AllTitlesWithoutTempoAreMeasuredWhateverTheDayPartFilter) {
  const int64_t a = loopTitle("alpha", 128, 0);
  const int64_t missing = addTitle("Missing", "File", 0, QString(), false);
  const int64_t c = loopTitle("gamma", 100, 0);
  const int64_t d = loopTitle("delta", 140, 120);
  // Gamma's file carries the program's own tag, still without a tempo.
  OwnTagRow own;
  own.Artist = "gamma";
  own.Song = "loop";
  own.Bpm = 0;
  ingest::writeOwnTag(field(c, "FileName").toString(), own, "0~0@0#0!0^YYYYY");
  // Gamma is not approved for the day part the grid shows.
  db().exec("UPDATE Titles SET Dp05 = 0 WHERE ID = ?", {QVariant::fromValue<qlonglong>(c)});
  saveSetting("System", "ShowDPTitlesOnly", "1");
  pv().intCurrentDayPart = 5;
  showAndSelect(a);
  startAllTitles();
  frmBpmCalc& w = window();
  EXPECT_NE(w.blnBatchMode, 0);
  EXPECT_EQ(w.cmdOK->text(), "OK");

  // A click in the grid during the run changes nothing of what is stored where.
  bool clicked = false;
  auto conn = QObject::connect(&titles(), &DataGrid::AfterRowColChange, [&](int, int, int newRow, int) {
    if (clicked || newRow != 1) return;
    clicked = true;
    QTimer::singleShot(0, [&] { titles().setRow(titles().Rows() - 1); });
  });
  QStringList notices;
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("1 title(s) were not measured");
    w.cmdOK_Click();
    for (const PromptRequest& r : prompts.seen()) notices << r.text;
  }
  QObject::disconnect(conn);
  EXPECT_TRUE(clicked);

  EXPECT_NEAR(field(a, "Bpm").toDouble(), 128, 0.5);
  EXPECT_NEAR(field(c, "Bpm").toDouble(), 100, 0.5);
  EXPECT_EQ(yearOf(c), V1TagLayout::yearFromBpm(field(c, "Bpm").toDouble()));
  {
    // The measured tempo is in the own tag at once, not in a TBPM frame.
    TagEditor e;
    e.readTags(field(c, "FileName").toString());
    ASSERT_TRUE(OwnTag::read(e).has_value());
    EXPECT_DOUBLE_EQ(OwnTag::read(e)->Bpm, field(c, "Bpm").toDouble());
    EXPECT_EQ(e.frameText("TBPM"), "");
  }
  EXPECT_DOUBLE_EQ(field(d, "Bpm").toDouble(), 120);  // had a tempo: not measured
  EXPECT_DOUBLE_EQ(field(missing, "Bpm").toDouble(), 0);
  // The missing file never reached the library: it was logged and named once at the end.
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0], "1 title(s) were not measured because their audio file was not found:\r\r" +
                            field(missing, "FileName").toString());
  QFile log(Paths::errorLog());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("File not found, tempo not measured: "));

  EXPECT_EQ(w.lblBpmCalc->text(), "Bpm Calculations completed.");
  EXPECT_EQ(w.lblTitle->text(), "");
  EXPECT_EQ(w.cmdOK->text(), "Exit");
  EXPECT_EQ(w.blnBatchMode, 0);
  EXPECT_EQ(shownIds().size(), 4);
  // A finished window closes with Exit.
  w.cmdOK_Click();
  QCoreApplication::processEvents();
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);
}

TEST_F(BpmCalc, TheCloseBoxStartsTheRunAndDuringItCancelsAfterTheCurrentTitle) {
  const int64_t a = loopTitle("alpha", 128, 0);
  const int64_t b = loopTitle("beta", 100, 0);
  const int64_t c = loopTitle("gamma", 120, 0);
  showAndSelect(a);
  startAllTitles();
  frmBpmCalc& w = window();
  // During the first measurement the close box is pressed: the window stays
  // and the run stops before the next title.
  QTimer poll;
  bool pressed = false;
  bool stayed = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (pressed || !w.measuring()) return;
    pressed = true;
    stayed = !w.close();
  });
  poll.start(0);
  // The close box before OK starts the run.
  EXPECT_FALSE(w.close());
  // A guard against a run that never ends: one short title measures in
  // about a second, so 60 s is far more than ten times that.
  QElapsedTimer limit;
  limit.start();
  while (w.cmdOK->text() != "Exit" && limit.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  poll.stop();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(stayed);
  EXPECT_NEAR(field(a, "Bpm").toDouble(), 128, 0.5);
  EXPECT_DOUBLE_EQ(field(b, "Bpm").toDouble(), 0);
  EXPECT_DOUBLE_EQ(field(c, "Bpm").toDouble(), 0);
  EXPECT_EQ(w.lblBpmCalc->text(), "Bpm Calculations were cancelled.");
  EXPECT_EQ(w.cmdOK->text(), "Exit");
  EXPECT_EQ(w.blnCancelBatchMode, 0);
  EXPECT_EQ(shownIds().size(), 3);

  // A new all-titles run on the finished window starts again with OK.
  startAllTitles();
  EXPECT_EQ(w.cmdOK->text(), "OK");
  w.cmdOK_Click();
  EXPECT_NEAR(field(b, "Bpm").toDouble(), 100, 0.5);
  EXPECT_NEAR(field(c, "Bpm").toDouble(), 120, 0.5);
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
}

TEST_F(BpmCalc, NoTitleWithoutTempoSaysSoAndShowsAllTitles) {
  const int64_t a = addTitle("Has", "Tempo", 120);
  showAndSelect(a);
  startAllTitles();
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("All titles already contain a valid Bpm.");
  window().cmdOK_Click();
  EXPECT_EQ(window().lblBpmCalc->text(), "Bpm Calculations completed.");
  EXPECT_EQ(window().cmdOK->text(), "Exit");
  EXPECT_EQ(shownIds(), (QVector<int64_t>{a}));
}

}  // namespace

namespace {

TEST_F(BpmCalc, TheWindowFollowsTheMainWindowAndReadsLenientPositions) {
  saveSetting("Forms", "BpmCalcTop", "abc");
  saveSetting("Forms", "BpmCalcLeft", "1500 twips");
  saveSetting("System", "BpmScanLowValue", "85.5");
  showAndSelect(addTitle("Some", "Title", 0));
  subCalculateSingleBpm();
  frmBpmCalc& w = window();
  EXPECT_EQ(w.y(), 0);
  EXPECT_EQ(w.x(), 100);
  EXPECT_EQ(w.spnBpmLow->value(), 86);  // whole number, half to even
  // Minimised alone, it is restored at the next tick; with the main window it goes down too.
  w.showMinimized();
  w.tmrMinimize_Timer();
  EXPECT_FALSE(w.isMinimized());
  frmMain::get().showMinimized();
  w.tmrMinimize_Timer();
  EXPECT_TRUE(w.isMinimized());
  frmMain::get().showNormal();
  w.tmrMinimize_Timer();
  EXPECT_FALSE(w.isMinimized());
  EXPECT_EQ(w.tmrMinimize->interval(), 500);
  EXPECT_TRUE(w.tmrMinimize->isActive());
}

}  // namespace

namespace {

// A file without a beat measures 0, which means nothing was measured: the
// window says so, and neither the catalogue nor the tag changes.
TEST_F(BpmCalc, NoTempoFoundStoresNothing) {
  const int64_t tone = toneTitle("tone", 120.5);
  showAndSelect(tone);
  subCalculateSingleBpm();
  ASSERT_NE(frmBpmCalc::loaded(), nullptr);
  frmBpmCalc& w = window();
  w.cmdOK_Click();
  EXPECT_EQ(w.lastBpm(), 0);
  EXPECT_EQ(w.lblBpmCalc->text(), "No tempo found: nothing was stored.");
  EXPECT_EQ(w.cmdOK->text(), "OK");
  EXPECT_DOUBLE_EQ(field(tone, "Bpm").toDouble(), 120.5);
  EXPECT_EQ(yearOf(tone), "1999");
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
  frmBpmCalc::unload();
  QCoreApplication::processEvents();

  // In a run over all titles the title keeps its 0 and the notice at the end names it.
  const int64_t silent = toneTitle("hum", 0);
  const int64_t loop = loopTitle("alpha", 128, 0);
  showAndSelect(loop);
  startAllTitles();
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("No tempo found in 1 title(s); they keep a tempo of 0:\r\r" + field(silent, "FileName").toString());
    window().cmdOK_Click();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_NEAR(field(loop, "Bpm").toDouble(), 128, 0.5);
  EXPECT_DOUBLE_EQ(field(silent, "Bpm").toDouble(), 0);
  EXPECT_EQ(yearOf(silent), "1999");
  EXPECT_EQ(window().lblBpmCalc->text(), "Bpm Calculations completed.");
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
}

TEST_F(BpmCalc, CalculateAllAskedWhileOneTitleIsMeasuredSaysSoAndTheTitleEndsWithItsResult) {
  const int64_t a = loopTitle("alpha", 128, 0);
  showAndSelect(a);
  subCalculateSingleBpm();
  frmBpmCalc& w = window();
  // During the measurement the command is refused with a word; no question, no lost Yes.
  bool asked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (asked || !w.measuring()) return;
    asked = true;
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("A Bpm calculation is running.");
    subCalculateAllBpm();
    EXPECT_EQ(prompts.remaining(), 0);
  });
  poll.start(0);
  QTest::mouseClick(w.cmdOK, Qt::LeftButton);
  poll.stop();
  EXPECT_TRUE(asked);
  EXPECT_EQ(w.blnBatchMode, 0);
  EXPECT_EQ(w.cmdOK->text(), "OK");
  EXPECT_TRUE(w.lblBpmCalc->text().startsWith("Bpm Calculation completed: ")) << w.lblBpmCalc->text().toStdString();
  // Asked again once it is done, the run is offered.
  startAllTitles();
  EXPECT_EQ(w.blnBatchMode, kTrue);
  EXPECT_EQ(w.lblBpmCalc->text(), "Click OK to calculate Bpm for all titles with a Bpm of ZERO");
}

}  // namespace

namespace {
// The window closes from its own controls: the Close button and Esc between
// measurements; in all-titles mode Close waits for the run to end.
TEST_F(BpmCalc, TheWindowClosesFromItsOwnCloseButtonAndEsc) {
  const int64_t a = loopTitle("alpha", 128, 0);
  showAndSelect(a);
  subCalculateSingleBpm();
  ASSERT_NE(frmBpmCalc::loaded(), nullptr);
  frmBpmCalc* w = frmBpmCalc::loaded();
  ASSERT_NE(w->cmdClose, nullptr);
  EXPECT_EQ(w->cmdClose->text(), "Close");
  // During a measurement Close cannot be pressed.
  bool closeDuringCall = true;
  QTimer::singleShot(0, [&] { closeDuringCall = w->cmdClose->isEnabled(); });
  QTest::mouseClick(w->cmdOK, Qt::LeftButton);
  EXPECT_FALSE(closeDuringCall);
  EXPECT_NEAR(field(a, "Bpm").toDouble(), 128, 0.5);
  ASSERT_TRUE(w->cmdClose->isEnabled());
  w->spnBpmHigh->setValue(170);
  QTest::mouseClick(w->cmdClose, Qt::LeftButton, Qt::NoModifier, w->cmdClose->rect().center());
  QCoreApplication::processEvents();
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);
  EXPECT_EQ(setting("System", "BpmScanHighValue"), "170");

  // Esc from the spin box the DJ typed into.
  subCalculateSingleBpm();
  w = frmBpmCalc::loaded();
  ASSERT_NE(w, nullptr);
  w->spnBpmLow->setFocus();
  QTest::keyClick(w->spnBpmLow, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);

  // All-titles mode: Close is off until the run has ended, then it closes.
  tvdtest::ScriptedPrompts prompts;
  prompts.expect(kAllQuestion, vbYes);
  prompts.expect("All titles already contain a valid Bpm.");
  subCalculateAllBpm();
  w = frmBpmCalc::loaded();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->cmdClose->isEnabled());
  QTest::mouseClick(w->cmdOK, Qt::LeftButton);
  EXPECT_EQ(w->cmdOK->text(), "Exit");
  ASSERT_TRUE(w->cmdClose->isEnabled());
  QTest::mouseClick(w->cmdClose, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(frmBpmCalc::loaded(), nullptr);
  EXPECT_TRUE(errors.isEmpty()) << errorTexts().join("\n").toStdString();
}
}  // namespace
