// The deck controls: who raises which slider event, meters, LED displays.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include "mainwindow/deckwidgets.h"
#include "platform/apperror.h"

namespace {

// Writes down each signal with the value the slider has at that moment, so a signal raised before
// the value is in place shows up as a wrong number. The connections hold the address of this log
// and of the slider, so a log must not be copied or moved, and the slider must not signal once the
// log is gone.
struct SliderLog {
  QStringList events;
  explicit SliderLog(DeckSlider& s) {
    QObject::connect(&s, &DeckSlider::OnChange, [this, &s] { events << QString("Change %1").arg(s.Value()); });
    QObject::connect(&s, &DeckSlider::OnTrack, [this, &s] { events << QString("Track %1").arg(s.Value()); });
    QObject::connect(&s, &DeckSlider::OnTrackEnd, [this, &s] { events << QString("End %1").arg(s.Value()); });
  }
};

}  // namespace

TEST(DeckSlider, CodePutRaisesOnChangeOnly) {
  DeckSlider s(Qt::Horizontal);
  s.setRange(0, 1000);
  // Connected after setRange, so nothing raised while the range is set gets into the log.
  SliderLog log(s);
  s.setValue(250);
  // Lets queued signals arrive before the comparison, so a late Track or End would be caught as
  // well.
  QCoreApplication::processEvents();
  EXPECT_EQ(log.events, QStringList({"Change 250"}));
}

TEST(DeckSlider, DragRaisesTrackWithTheNewValueAndTrackEndOnRelease) {
  DeckSlider s(Qt::Horizontal);
  s.setRange(0, 1000);
  SliderLog log(s);
  s.setSliderDown(true);
  s.setSliderPosition(300);
  s.setSliderPosition(400);
  s.setSliderDown(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(log.events, QStringList({"Change 300", "Track 300", "Change 400", "Track 400", "End 400"}));
}

TEST(DeckSlider, StepByTheUserRaisesTrackAndTrackEndOnceTheValueStands) {
  DeckSlider s(Qt::Horizontal);
  s.setRange(0, 1000);
  s.setPageStep(100);
  SliderLog log(s);
  // Qt announces a slider action before it sets the new value. A Track raised directly from that
  // announcement would log 0 instead of 100, hence the expected order with Change first.
  s.triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCoreApplication::processEvents();
  EXPECT_EQ(log.events, QStringList({"Change 100", "Track 100", "End 100"}));
}

TEST(DeckWidgets, MeterLevelLedsAndPanels) {
  LevelMeter meter(Qt::Vertical);
  EXPECT_EQ(meter.Level(), 0);
  double level = 42.4;
  // The source is asked again at each Level() call. It refers to the local variable, so the new
  // value below counts without another setSource. 42.4 reads as 42, and 180 is held at 100.
  meter.setSource([&] { return level; });
  EXPECT_EQ(meter.Level(), 42);
  level = 180;
  EXPECT_EQ(meter.Level(), 100);
  meter.setMeterSettingA(32768);
  EXPECT_TRUE(meter.resting());
  meter.setMeterSettingA(0);
  EXPECT_FALSE(meter.resting());

  LedLabel led("000.00");
  led.setLedStyle(2);
  EXPECT_EQ(led.LedStyle(), 2);
  led.setCaption("128.50");
  EXPECT_EQ(led.text(), "128.50");

  LedPanel panel;
  panel.setValue(7);
  EXPECT_EQ(panel.Value(), 7);
  EXPECT_EQ(panel.text(), "07");

  // This colour has equal high and low bytes, so it cannot show their order; the next one can.
  EXPECT_EQ(colourCss(0xFF00FF), "#ff00ff");
  EXPECT_EQ(colourCss(0xC00000), "#0000c0");  // blue is the high byte
}

TEST(DeckWidgets, FileDialogCancelRaisesItsError) {
  FileDialog dlg;
  dlg.CancelError = true;
  // The chooser is static and answers for every FileDialog until it is reset at the end of the
  // test. An empty name counts as a cancel.
  FileDialog::setChooser([](const FileDialog&) { return QString(); });
  try {
    dlg.ShowOpen();
    ADD_FAILURE() << "no cancel error";
  } catch (const tvd::AppError& e) {
    EXPECT_EQ(e.number(), FileDialog::kCancelError);
  }
  // With CancelError off, the same cancel returns normally and leaves the earlier file name in
  // place.
  dlg.CancelError = false;
  dlg.FileName = "kept";
  dlg.ShowOpen();
  EXPECT_EQ(dlg.FileName, "kept");
  FileDialog::setChooser(nullptr);
}
