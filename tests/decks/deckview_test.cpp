// The deck procedures through a small fake of the deck view, without the
// main window: what they show, and that they run with no view at all.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <algorithm>
#include <map>
#include <utility>

#include "decks/deckaccess.h"
#include "decks/deckview.h"
#include "decks/nodeckview.h"
#include "decks/mdlDecks.h"
#include "decks/waitlist.h"
#include "mainwindow/frmMain.h"
#include "platform/audio/audioengine.h"

namespace {

using tvd::DeckView;

// Remembers what the decks show; its sliders keep their values inside their
// ranges. Everything else is the view that shows nothing.
class FakeDeckView : public tvd::NoDeckView {
 public:
  // The defaults are a centred slider that runs from -800 to 800, so a slider no test has set up
  // still takes values on either side of zero.
  struct SliderState {
    int value = 0, min = -800, max = 800;
  };
  std::map<std::pair<int, Text>, QString> texts;
  std::map<std::pair<int, Text>, bool> shown;
  std::map<std::pair<int, Led>, QString> leds;
  std::map<int, std::pair<TimeDigits, TimeDigits>> digits;
  std::map<std::pair<int, Slider>, SliderState> sliders;
  std::map<std::pair<int, int>, std::pair<int64_t, int64_t>> cueSlots;
  std::map<int, bool> resting, monitor;

  QString text(int d, Text w) const override { return get(texts, {d, w}); }
  void setText(int d, Text w, const QString& t) override { texts[{d, w}] = t; }
  void showText(int d, Text w, bool v) override { shown[{d, w}] = v; }
  QString led(int d, Led w) const override { return get(leds, {d, w}); }
  void setLed(int d, Led w, const QString& c) override { leds[{d, w}] = c; }
  void setTimeDigits(int d, const TimeDigits& p, const TimeDigits& l) override { digits[d] = {p, l}; }
  int sliderValue(int d, Slider w) const override { return get(sliders, {d, w}).value; }
  // The first put creates the slider with its default range, and every put is held inside the
  // range. From 750, a put of 850 is kept as 800, which is how a bend comes to be cut short in
  // these tests.
  void setSliderValue(int d, Slider w, int v) override {
    SliderState& s = sliders[{d, w}];
    s.value = std::clamp(v, s.min, s.max);
  }
  int sliderMax(int d, Slider w) const override { return get(sliders, {d, w}).max; }
  // Only the upper end changes. A value already above the new end stays as it is until the next
  // setSliderValue clamps it.
  void setSliderMax(int d, Slider w, int m) override { sliders[{d, w}].max = m; }
  void setMetersResting(int d, bool r, bool) override { resting[d] = r; }
  void setCueSlotLook(int d, int slot, int64_t face, int64_t edges) override { cueSlots[{d, slot}] = {face, edges}; }
  void startMonitor(int d) override { monitor[d] = true; }
  void stopMonitor(int d) override { monitor[d] = false; }

 private:
  // Looks the key up with find because operator[] would insert an entry, which the const readers
  // cannot do. What was never put reads as a default: an empty string, or a SliderState with value
  // 0 and max 800.
  template <class M>
  static typename M::mapped_type get(const M& m, const typename M::key_type& k) {
    const auto it = m.find(k);
    return it == m.end() ? typename M::mapped_type() : it->second;
  }
};

class DeckViewTest : public ::testing::Test {
 protected:
  // The main window is unloaded first, so a test that ends with frmMain::loaded() still null shows
  // that the deck procedures did not create one. The shared audio engine is replaced by one on the
  // virtual back end.
  void SetUp() override {
    frmMain::unload();
    tvd::audio::AudioEngineConfig config;
    config.backend = tvd::audio::AudioEngineConfig::Backend::Virtual;
    tvd::audio::AudioEngine::setShared(std::make_shared<tvd::audio::AudioEngine>(config));
    view = std::make_unique<FakeDeckView>();
    tvd::setDeckView(view.get());
  }
  void TearDown() override {
    // setDeckView gets a bare pointer while the fixture owns the view, so the view is taken out of
    // use before it is destroyed.
    tvd::setDeckView(nullptr);
    view.reset();
  }
  std::unique_ptr<FakeDeckView> view;
};

TEST_F(DeckViewTest, TheTimeDisplaysFollowThePositionSlider) {
  struct Case {
    int at, max;
    DeckView::TimeDigits played, left;
    QString playedLed, leftLed;
  };
  // Positions are in milliseconds, and the displays cut off what is below a hundredth. 65430 is 1
  // min 5 s 43, and the 134570 left of 200000 is 2 min 14 s 57. At 599999 of 600000 the last
  // millisecond shows as zero left, not as a rounded-up hundredth.
  const Case cases[] = {
      {65430, 200000, {1, 5, 43}, {2, 14, 57}, "01:05.43", "02:14.57"},
      {0, 0, {0, 0, 0}, {0, 0, 0}, "00:00.00", "00:00.00"},
      {599999, 600000, {9, 59, 99}, {0, 0, 0}, "09:59.99", "00:00.00"},
      {60000, 725009, {1, 0, 0}, {11, 5, 0}, "01:00.00", "11:05.00"},
  };
  for (const Case& c : cases) {
    auto& s = view->sliders[{1, DeckView::Slider::Position}];
    // Written straight into the map, past setSliderValue, so value and range change together and
    // the range of the case before cannot clamp the new position.
    s = {c.at, 0, c.max};
    subDisplayTime(1);
    subDisplayPosition(1);
    const auto& [played, left] = view->digits[1];
    EXPECT_EQ(played.minutes, c.played.minutes) << c.at;
    EXPECT_EQ(played.seconds, c.played.seconds) << c.at;
    EXPECT_EQ(played.hundredths, c.played.hundredths) << c.at;
    EXPECT_EQ(left.minutes, c.left.minutes) << c.at;
    EXPECT_EQ(left.seconds, c.left.seconds) << c.at;
    EXPECT_EQ(left.hundredths, c.left.hundredths) << c.at;
    EXPECT_EQ(view->led(1, DeckView::Led::CurrentTime), c.playedLed) << c.at;
    EXPECT_EQ(view->led(1, DeckView::Led::RemainTime), c.leftLed) << c.at;
  }
  EXPECT_EQ(frmMain::loaded(), nullptr);
}

TEST_F(DeckViewTest, ABendCutShortByTheSlidersEndIsTakenBackExactly) {
  // Each start leaves different room for a bend of 100: 750 is cut short going up, -750 going
  // down, 0 in neither direction, and 800 cannot go up at all.
  for (const int start : {750, -750, 0, 800}) {
    view->sliders[{0, DeckView::Slider::Tempo}] = {start, -800, 800};
    tvd::forgetBend(0);
    const int moved = tvd::pressBend(0, true);
    // The return value is the distance really moved: 50 from 750, 100 from -750 and from 0, and 0
    // from 800.
    EXPECT_EQ(moved, std::min(100, 800 - start)) << start;
    tvd::releaseBend(0);
    // The release has to take back the distance moved and not the distance asked for. From 750 the
    // slider stops at 800, and taking back a full 100 would leave it at 700.
    EXPECT_EQ(view->sliderValue(0, DeckView::Slider::Tempo), start) << start;
    tvd::pressBend(0, false);
    tvd::releaseBend(0);
    EXPECT_EQ(view->sliderValue(0, DeckView::Slider::Tempo), start) << start;
  }
}

TEST_F(DeckViewTest, AnEmptiedDeckShowsRestAndTheWaitingText) {
  // The monitor runs and the tempo is off centre before the deck is emptied, so the checks below
  // see a real change and not the fake's defaults.
  view->monitor[0] = true;
  view->sliders[{0, DeckView::Slider::Tempo}] = {-300, -800, 800};
  subUnloadSong(0);
  subResetPlayerWindow(0);
  EXPECT_FALSE(view->monitor[0]);
  EXPECT_TRUE(view->resting[0]);
  const std::pair<int64_t, int64_t> grey(0xC0C0C0, 0);
  // Cue slots count from 1. A slot that was never painted reads here as a pair of zeros, which
  // differs from the grey face, so a slot left out fails the test.
  for (int slot = 1; slot <= 5; ++slot) EXPECT_EQ(view->cueSlots[std::make_pair(0, slot)], grey) << slot;
  EXPECT_EQ(view->text(0, DeckView::Text::Title), "Waiting for media to be loaded ...");
  EXPECT_EQ(view->led(0, DeckView::Led::Bpm), "000.00");
  EXPECT_FALSE(view->shown[std::make_pair(0, DeckView::Text::BitRate)]);
  EXPECT_EQ(view->sliderValue(0, DeckView::Slider::Tempo), 0);
  EXPECT_FLOAT_EQ(tvd::deckPlayer(0).TempoChange(), 0.0f);
  // Compares addresses: deckPlayer must hand out the very player that the view in use holds, not
  // another one for the same deck.
  EXPECT_EQ(&tvd::deckPlayer(1), view->player(1));
  EXPECT_EQ(frmMain::loaded(), nullptr);
}

TEST_F(DeckViewTest, WithoutAnyViewTheDecksShowNothingAndCreateNoWindow) {
  // The fixture's fake still exists but is no longer in use, so whatever runs below has to manage
  // without it. TearDown puts the null pointer once more, which changes nothing.
  tvd::setDeckView(nullptr);
  EXPECT_EQ(tvd::deckView(), nullptr);
  subUnloadSong(1);
  subResetPlayerWindow(1);
  subDisplayTime(1);
  subDisplayPosition(1);
  EXPECT_EQ(tvd::pressBend(1, true), 0);  // a slider that is not there does not move
  // The player has to work without a view too: it keeps the volume it is given.
  tvd::deckPlayer(1).setVolume(1234);
  EXPECT_EQ(tvd::deckPlayer(1).Volume(), 1234);
  EXPECT_EQ(tvd::deckViewOrNone().waitlistRows().Rows(), 1);
  EXPECT_FALSE(tvd::cuePointTimerRuns());
  EXPECT_FALSE(tvd::autoPlayTimerRuns());
  EXPECT_EQ(frmMain::loaded(), nullptr);
}

}  // namespace
