// Tempo slider, pitch steps and bends, reset and tempo match, heard on the
// virtual clock's null output.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cmath>
#include <functional>

#include "../catalogue/ingestfixture.h"
#include "deckfixture.h"
#include "decks/mdlDecks.h"

using namespace tvd;
using namespace decktest;

namespace {

class DeckTempoTest : public DeckTest {
 protected:
  int32_t loadTitle(int d, double bpm) {
    TitleSpec spec;
    spec.bpm = bpm;
    const QString file = titleFile(QString("tempo%1.mp3").arg(d));
    const int32_t id = addTitle(file, spec);
    subLoadSong(static_cast<int16_t>(d), file, false, id);
    EXPECT_EQ(deck(d).Loaded, kTrue);
    EXPECT_DOUBLE_EQ(deck(d).Bpm, bpm);
    return id;
  }
  // The title's time that passes in 2 s of sound: the ratio the deck plays at.
  double heardRatio(int d) {
    run(100);  // whatever the change left in the ring has been played
    const int before = player(d).Position();
    run(2000);
    return (player(d).Position() - before) / 2000.0;
  }
  int V(int d) { return main().sldBpm[static_cast<size_t>(d)]->Value(); }
  QString shown(int d) { return main().ledBpm[static_cast<size_t>(d)]->Caption(); }
};

// Zero crossings per second of the left channel: twice the tone's pitch.
double pitchHz(const std::vector<float>& lr) {
  int crossings = 0;
  for (size_t i = 2; i < lr.size(); i += 2)
    if ((lr[i - 2] < 0) != (lr[i] < 0)) ++crossings;
  return crossings / 2.0 / (double(lr.size() / 2) / 44100.0);
}

}  // namespace

TEST_F(DeckTempoTest, SliderStepsAndBendsAreHeardAtTheShownTempoWithThePitchKept) {
  loadTitle(0, 120.0);
  frmMain& m = main();
  m.cmdPlay_Click(0);
  run(1000);
  EXPECT_NEAR(heardRatio(0), 1.0, 0.004);

  struct Case {
    const char* what;
    std::function<void()> act;
    int v;
    const char* display;
  } cases[] = {
      {"slider put to -250", [&] { m.sldBpm[0]->setValue(-250); }, -250, "122.50"},
      {"left click on the step down", [&] { m.cmdPitchMinus_MouseDown(0, 1); }, -240, "122.40"},
      {"right click on the step down", [&] { m.cmdPitchMinus_MouseDown(0, 2); }, -239, "122.39"},
      {"left click on the step up", [&] { m.cmdPitchPlus_MouseDown(0, 1); }, -249, "122.49"},
      {"bend down pressed", [&] { m.cmdBendMinus_MouseDown(0, 1); }, -149, "121.49"},
      {"bend down released", [&] { m.cmdBendMinus_MouseUp(0, 1); }, -249, "122.49"},
      {"bend up pressed", [&] { m.cmdBendPlus_MouseDown(0, 1); }, -349, "123.49"},
      {"bend up released", [&] { m.cmdBendPlus_MouseUp(0, 1); }, -249, "122.49"},
      {"slider put to +800 (slower)", [&] { m.sldBpm[0]->setValue(800); }, 800, "112.00"},
      {"reset", [&] { m.cmdReset_Click(0); }, 0, "120.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(V(0), c.v);
    EXPECT_EQ(shown(0), c.display);
    EXPECT_FLOAT_EQ(player(0).TempoChange(), static_cast<float>(-c.v / 100.0));
    EXPECT_NEAR(heardRatio(0), (120.0 - c.v / 100.0) / 120.0, 0.004);
  }

  // The pitch stays the tone's 440 Hz at a tempo 8 % slow.
  m.sldBpm[0]->setValue(800);
  run(200);
  engine->setCapture(0, true);
  run(1000);
  EXPECT_NEAR(pitchHz(engine->takeCapture(0)), 440.0, 5.0);
  engine->setCapture(0, false);
}

TEST_F(DeckTempoTest, BendReleaseRestoresTheSliderWhateverHappensInBetween) {
  loadTitle(0, 128.0);
  frmMain& m = main();
  m.sldBpm[0]->setValue(-250);
  EXPECT_EQ(shown(0), "130.50");
  EXPECT_FLOAT_EQ(player(0).TempoChange(), 2.5f);

  // Press lights the display, release brings slider and display back.
  m.cmdBendMinus_MouseDown(0, 1);
  EXPECT_EQ(V(0), -150);
  EXPECT_EQ(m.ledBpm[0]->LedStyle(), 2);
  m.cmdBendMinus_MouseUp(0, 1);
  EXPECT_EQ(V(0), -250);
  EXPECT_EQ(m.ledBpm[0]->LedStyle(), 0);
  EXPECT_FLOAT_EQ(player(0).TempoChange(), 2.5f);

  // A press ignored while the verification runs is followed by no change at release.
  pv().blnBusy = kTrue;
  m.cmdBendPlus_MouseDown(0, 1);
  pv().blnBusy = kFalse;
  m.cmdBendPlus_MouseUp(0, 1);
  EXPECT_EQ(V(0), -250);

  // At the slider's end the press moves less than a bend; the release takes
  // back only that.
  m.sldBpm[0]->setValue(750);
  m.cmdBendMinus_MouseDown(0, 1);
  EXPECT_EQ(V(0), 800);
  m.cmdBendMinus_MouseUp(0, 1);
  EXPECT_EQ(V(0), 750);

  // The hotkeys: a held F9 repeats its key-down but bends once; its release bends back.
  keyBendDown(0, true);
  keyBendDown(0, true);
  EXPECT_EQ(V(0), 800);
  EXPECT_EQ(deck(0).KeyBendMinus, kTrue);
  keyBendUp(0, true);
  EXPECT_EQ(V(0), 750);
  EXPECT_EQ(deck(0).KeyBendMinus, kFalse);

  // F10 pressed while F9 is held takes over; letting both go restores the tempo.
  m.sldBpm[0]->setValue(0);
  keyBendDown(0, true);
  EXPECT_EQ(V(0), 100);
  keyBendDown(0, false);
  EXPECT_EQ(V(0), -100);
  EXPECT_EQ(deck(0).KeyBendMinus, kFalse);
  EXPECT_EQ(deck(0).KeyBendPlus, kTrue);
  keyBendUp(0, true);
  EXPECT_EQ(V(0), -100);
  keyBendUp(0, false);
  EXPECT_EQ(V(0), 0);

  // A deck cleared under a held key: its release leaves the cleared slider alone.
  keyBendDown(0, true);
  subUnloadSong(0);
  subResetPlayerWindow(0);
  keyBendUp(0, true);
  EXPECT_EQ(V(0), 0);
  loadTitle(0, 128.0);

  // Player 2's keys bend player 2 only.
  loadTitle(1, 100.0);
  keyBendDown(1, false);
  EXPECT_EQ(V(1), -100);
  EXPECT_EQ(V(0), 0);
  keyBendUp(1, false);
  EXPECT_EQ(V(1), 0);
}

TEST_F(DeckTempoTest, BendHotkeysReachTheDeckFromTheMainWindow) {
  loadTitle(1, 100.0);
  frmMain& m = main();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(m.grdTitles, &press);
  EXPECT_EQ(V(1), 100);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(m.grdTitles, &repeat);
  QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(m.grdTitles, &repeatUp);
  EXPECT_EQ(V(1), 100);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(m.grdTitles, &release);
  EXPECT_EQ(V(1), 0);
}

TEST_F(DeckTempoTest, TempoMatchBetweenTwoDecksOfKnownTempo) {
  loadTitle(0, 120.0);
  loadTitle(1, 123.5);
  frmMain& m = main();

  // Matching deck 0 lowers its V by 350: it shows and plays 123.50.
  m.cmdMatch_MouseDown(0, 1);
  EXPECT_EQ(V(0), -350);
  EXPECT_EQ(shown(0), "123.50");
  m.cmdPlay_Click(0);
  run(500);
  EXPECT_NEAR(heardRatio(0), 123.5 / 120.0, 0.004);

  // Matching deck 1 instead raises its V by 350: it shows 120.00.
  m.sldBpm[0]->setValue(0);
  m.cmdMatch_MouseDown(1, 1);
  EXPECT_EQ(V(1), 350);
  EXPECT_EQ(shown(1), "120.00");

  // The window: 4.00 apart is matched (also where the binary fractions make
  // the difference a hair above 4), 4.01 is left alone.
  struct Case {
    double own, other;
    bool matched;
  } cases[] = {{120.0, 124.0, true}, {120.1, 124.1, true}, {124.1, 120.1, true}, {120.0, 124.01, false},
               {130.0, 125.99, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    m.sldBpm[0]->setValue(0);
    m.sldBpm[1]->setValue(0);
    deck(0).Bpm = c.own;
    deck(1).Bpm = c.other;
    subBpmMatch(0);
    EXPECT_EQ(V(0) != 0, c.matched);
    if (c.matched) {
      EXPECT_EQ(shown(0), formatDeckBpm(c.other));
    }
  }

  // Nothing unless both decks are loaded; nothing in AutoPlay.
  m.sldBpm[0]->setValue(0);
  deck(0).Bpm = 120.0;
  deck(1).Bpm = 121.0;
  pv().blnAutoPlayOn = kTrue;
  m.cmdMatch_MouseDown(0, 1);
  EXPECT_EQ(V(0), 0);
  pv().blnAutoPlayOn = kFalse;
  subUnloadSong(1);
  subBpmMatch(0);
  EXPECT_EQ(V(0), 0);
}

TEST_F(DeckTempoTest, AutoPlayAndTheAnalyserLeaveTheTempoAloneButTheResetReachesThePlayer) {
  loadTitle(0, 128.0);
  frmMain& m = main();
  m.sldBpm[0]->setValue(-250);
  pv().blnAutoPlayOn = kTrue;
  m.sldBpm[0]->setValue(-400);  // a put by code: the change handler ignores AutoPlay
  EXPECT_FLOAT_EQ(player(0).TempoChange(), 2.5f);
  m.sldBpm_OnTrackEnd(0);  // a released thumb springs back without touching the player
  EXPECT_EQ(V(0), 0);
  EXPECT_FLOAT_EQ(player(0).TempoChange(), 2.5f);
  m.sldBpm[0]->setValue(-250);
  subResetBpm(0);
  EXPECT_EQ(V(0), 0);
  EXPECT_FLOAT_EQ(player(0).TempoChange(), 0.0f);
  EXPECT_EQ(shown(0), "130.50");  // the display keeps its text
  pv().blnAutoPlayOn = kFalse;

  // An empty deck: the slider changes neither player nor display.
  subUnloadSong(0);
  subResetPlayerWindow(0);
  m.sldBpm[0]->setValue(300);
  EXPECT_EQ(shown(0), "000.00");
  EXPECT_FLOAT_EQ(player(0).TempoChange(), 0.0f);
}
