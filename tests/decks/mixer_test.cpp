// The mixer window over a mixer back end in memory, and over the machine's
// own cards where it has any.
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QCoreApplication>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "decks/frmDialog.h"
#include "decks/frmEQPro.h"
#include "decks/ucEQPro.h"
#include "deckfixture.h"
#include "fakemixer.h"
#include "platform/audio/mixer.h"
#include "platform/settings.h"

using namespace decktest;

namespace {

class MixerTest : public DeckTest {
 protected:
  void TearDown() override {
    frmEQPro::unload();
    DeckTest::TearDown();
  }
  static QString stored(const QString& key) { return tvd::setting("Mixers", key, "missing"); }
  FakeMixer mixer;
};

TEST_F(MixerTest, TheFirstLoadLeavesEveryCardAsTheDesktopHasIt) {
  mixer.cards = {{"HDA Intel PCH", 87, true, 10, 20}, {"USB Audio", 31, false, 5, 0}};
  frmEQPro& w = frmEQPro::get();

  EXPECT_EQ(mixer.puts, 0);
  EXPECT_EQ(mixer.cards[0].rawMaster, 10);
  EXPECT_EQ(mixer.cards[0].rawWave, 20);
  EXPECT_EQ(mixer.cards[1].rawMaster, 5);
  // Nothing is stored that the user did not set.
  for (const char* key : {"MasterVolume00", "WaveVolume00", "MasterVolume01", "WaveVolume01"})
    EXPECT_EQ(stored(key), "missing") << key;

  ASSERT_EQ(w.cboMixer->count(), 2);
  EXPECT_EQ(w.cboMixer->currentIndex(), 0);
  EXPECT_EQ(w.eqMasterVol->MixerIndex(), 0);
  EXPECT_EQ(w.eqMasterVol->MixerLine(), ucEQPro::kMasterLine);
  EXPECT_EQ(w.eqWaveVol->MixerLine(), ucEQPro::kWaveLine);
  // The controls show the card's own levels.
  EXPECT_EQ(w.eqMasterVol->Level(), 7533);  // 10 of 87
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MixerTest, LevelsTheUserSetComeBackAtEveryLoadAndNoOthers) {
  mixer.cards = {{"Card A", 65535, true, 50000, 50000}, {"Card B", 100, true, 70, 70}};
  // The user set card A's master and card B's master in the window.
  tvd::saveSetting("Mixers", "MasterVolume00", "40000");
  tvd::saveSetting("Mixers", "MasterVolume00ByUser", "1");
  tvd::saveSetting("Mixers", "MasterVolume01", "30000");
  tvd::saveSetting("Mixers", "MasterVolume01ByUser", "1");
  // Levels an earlier version stored by itself at every start.
  tvd::saveSetting("Mixers", "WaveVolume00", "65535");
  tvd::saveSetting("Mixers", "WaveVolume01", "0");
  frmEQPro::get();
  EXPECT_EQ(mixer.cards[0].rawMaster, 40000);
  EXPECT_EQ(mixer.cards[0].rawWave, 50000);
  EXPECT_EQ(mixer.cards[1].rawMaster, 46);  // 30000 of 65535 on a scale of 100
  EXPECT_EQ(mixer.cards[1].rawWave, 70);
  // Loading stores nothing.
  EXPECT_EQ(stored("MasterVolume01"), "30000");
  EXPECT_EQ(stored("WaveVolume00"), "65535");

  // Something else turned the card down; the next load puts the level back.
  mixer.cards[0].rawMaster = 3;
  mixer.cards[0].rawWave = 4;
  frmEQPro::unload();
  frmEQPro::get();
  EXPECT_EQ(mixer.cards[0].rawMaster, 40000);
  EXPECT_EQ(mixer.cards[0].rawWave, 4);
}

TEST_F(MixerTest, OnlyTheUsersOwnMovesAreStoredUnderTheChosenCard) {
  mixer.cards = {{"Card A"}, {"Card B"}};
  frmEQPro& w = frmEQPro::get();
  w.cboMixer->setCurrentIndex(1);
  w.cboMixer_Click();
  EXPECT_EQ(w.eqWaveVol->MixerIndex(), 1);

  // The user drags the master control of card B.
  w.eqMasterVol->slider()->setValue(20000);
  EXPECT_EQ(mixer.cards[1].rawMaster, 20000);
  EXPECT_EQ(stored("MasterVolume01"), "20000");
  EXPECT_EQ(stored("MasterVolume01ByUser"), "1");
  EXPECT_EQ(stored("MasterVolume00"), "missing");
  w.eqWaveVol->slider()->setValue(123);
  EXPECT_EQ(stored("WaveVolume01"), "123");

  // A level the program puts is applied and never taken for the user's.
  w.eqMasterVol->setLevel(0);
  EXPECT_EQ(mixer.cards[1].rawMaster, 0);
  EXPECT_EQ(stored("MasterVolume01"), "20000");

  // With no card chosen a move stores nothing.
  w.cboMixer->setCurrentIndex(-1);
  w.eqMasterVol->slider()->setValue(5000);
  EXPECT_EQ(stored("MasterVolume01"), "20000");
  EXPECT_EQ(stored("MasterVolume00"), "missing");

  // The user's level comes back at the next load.
  mixer.cards[1].rawMaster = 1;
  frmEQPro::unload();
  frmEQPro::get();
  EXPECT_EQ(mixer.cards[1].rawMaster, 20000);
}

TEST_F(MixerTest, ADeviceNamedNoWaveIsNotListedAndNoCardListsNone) {
  frmEQPro& none = frmEQPro::get();
  EXPECT_EQ(none.cboMixer->count(), 0);
  EXPECT_FALSE(none.eqMasterVol->isEnabled());
  EXPECT_EQ(none.lblNoControls->text(), "No sound card with volume controls was found.");
  EXPECT_EQ(stored("MasterVolume00"), "missing");
  frmEQPro::unload();

  mixer.cards = {{"Card A"}, {"no WAVE output device"}};
  EXPECT_EQ(frmEQPro::get().cboMixer->count(), 1);
}

TEST_F(MixerTest, TheVolToolButtonShowsTheWindowUnlessAUtilityRuns) {
  mixer.cards = {{"Card A"}};
  pv().blnCuePointUtilityOn = true;
  main().cmdOpts_Click(4);
  EXPECT_EQ(frmEQPro::loaded(), nullptr);
  pv().blnCuePointUtilityOn = false;
  pv().blnBusy = true;
  main().cmdOpts_Click(4);
  EXPECT_EQ(frmEQPro::loaded(), nullptr);
  pv().blnBusy = false;

  main().cmdOpts_Click(4);
  ASSERT_NE(frmEQPro::loaded(), nullptr);
  EXPECT_TRUE(frmEQPro::loaded()->isVisible());
  EXPECT_EQ(frmEQPro::loaded()->windowTitle(), " Mixer Volume Controls");
  // Closing unloads it; the next click loads it again.
  frmEQPro::loaded()->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(frmEQPro::loaded(), nullptr);
  main().cmdOpts_Click(4);
  EXPECT_NE(frmEQPro::loaded(), nullptr);
}

TEST_F(MixerTest, OpensOverTheProgramAndClosesByButtonAndEsc) {
  mixer.cards = {{"Card A"}};
  main().move(300, 200);
  QCoreApplication::processEvents();
  for (const char* how : {"button", "Esc"}) {
    SCOPED_TRACE(how);
    QTest::mouseClick(main().cmdOpts[4], Qt::LeftButton, {}, main().cmdOpts[4]->rect().center());
    frmEQPro* w = frmEQPro::loaded();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    EXPECT_TRUE(main().frameGeometry().contains(w->frameGeometry().center()))
        << "the window opened at " << w->x() << "," << w->y();
    if (QString(how) == "button")
      QTest::mouseClick(w->cmdClose, Qt::LeftButton, {}, w->cmdClose->rect().center());
    else
      QTest::keyClick(w->eqMasterVol->slider(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(frmEQPro::loaded(), nullptr);
  }
}

TEST_F(MixerTest, ACardWithoutControlsSaysSoInsteadOfSliders) {
  // Card B has a master line only; card C (no lines at all) is a card whose
  // mixer offers nothing this window can set.
  mixer.cards = {{"Card A"}, {"Card B", 65535, false}};
  frmEQPro& w = frmEQPro::get();
  w.show();
  EXPECT_TRUE(w.eqMasterVol->isVisible());
  EXPECT_TRUE(w.eqWaveVol->isVisible());
  EXPECT_FALSE(w.lblNoControls->isVisible());
  w.cboMixer->setCurrentIndex(1);
  w.cboMixer_Click();
  EXPECT_TRUE(w.eqMasterVol->isVisible());
  EXPECT_FALSE(w.eqWaveVol->isVisible());
  EXPECT_TRUE(w.lblNoControls->isVisible());
  EXPECT_EQ(w.lblNoControls->text(), "This sound card has no wave volume control.");
  // An entry beyond the mixers (a device listed without a mixer of its own).
  w.cboMixer->addItem("Card C");
  w.cboMixer->setCurrentIndex(2);
  w.cboMixer_Click();
  EXPECT_FALSE(w.eqMasterVol->isVisible());
  EXPECT_FALSE(w.eqWaveVol->isVisible());
  EXPECT_EQ(w.lblNoControls->text(), "This sound card has no volume controls that this window can set.");
}

// The machine's own mixers, where it has a card: a level read is put back
// unchanged and reads the same.
TEST(AlsaMixer, ALevelPutBackReadsTheSame) {
  tvd::audio::AlsaMixerBackend alsa;
  if (alsa.mixerCount() == 0) GTEST_SKIP() << "no sound card";
  EXPECT_FALSE(alsa.mixerName(0).isEmpty());
  for (int m = 0; m < alsa.mixerCount(); ++m) {
    const std::optional<int> before = alsa.level(m, tvd::audio::MixerLine::Master);
    if (!before) continue;
    EXPECT_TRUE(alsa.setLevel(m, tvd::audio::MixerLine::Master, *before));
    EXPECT_EQ(alsa.level(m, tvd::audio::MixerLine::Master), before);
  }
  EXPECT_FALSE(alsa.level(alsa.mixerCount(), tvd::audio::MixerLine::Master).has_value());
}

}  // namespace

namespace {

// Pictures of the progress window and the mixer window, when asked for.
TEST_F(MixerTest, ScreenshotForTheDocumentation) {
  const QString shot = QString::fromLocal8Bit(qgetenv("TVD_CUEPOINT_SCREENSHOT"));
  if (shot.isEmpty()) GTEST_SKIP() << "no screenshot asked for";
  mixer.cards = {{"default"}, {"HDA Intel PCH", 87}};
  tvd::saveSetting("Mixers", "MasterVolume01", "52000");
  tvd::saveSetting("Mixers", "WaveVolume01", "40000");
  frmEQPro& w = frmEQPro::get();
  w.cboMixer->setCurrentIndex(1);
  w.cboMixer_Click();
  w.show();
  frmDialog* loaded = frmDialog::load();
  ASSERT_NE(loaded, nullptr);
  frmDialog& d = *loaded;
  d.lngRemainTime = 37 * 16000;
  d.tmrRemain_Timer();
  d.lblProgress->setText("00004 of 00040");
  d.prgCuePoint->setRange(0, 40);
  d.prgCuePoint->setValue(4);
  d.show();
  QCoreApplication::processEvents();
  const QPixmap a = d.grab(), b = w.grab();
  QPixmap both(a.width() + b.width() + 16, std::max(a.height(), b.height()));
  both.fill(Qt::white);
  QPainter painter(&both);
  painter.drawPixmap(0, 0, a);
  painter.drawPixmap(a.width() + 16, 0, b);
  painter.end();
  EXPECT_TRUE(both.save(shot));
  frmDialog::unload();
}

}  // namespace
