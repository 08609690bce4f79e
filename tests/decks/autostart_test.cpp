// The AutoStart week on the virtual clock: which moments are inside opening
// hours, when AutoPlay is switched, and the program's AutoPlay following it.
#include <QCoreApplication>
#include <QTimer>

#include "deckfixture.h"
#include "decks/autoplayselection.h"
#include "decks/autostart.h"
#include "decks/mdlAutoPlay.h"
#include "decks/mdlNotices.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "platform/settings.h"

using namespace tvd;
using namespace decktest;

namespace {

// 2026-03-09 is a Monday.
QDateTime at(int dayOfMonth, int hour, int minute = 0, int second = 0) {
  return QDateTime(QDate(2026, 3, dayOfMonth), QTime(hour, minute, second));
}

AutoStartSchedule week() {
  AutoStartSchedule s;
  s.enabled = true;
  for (auto& d : s.days) d.open = false;
  s.days[0] = {true, QTime(9, 0), QTime(17, 0)};   // Monday 9 to 5
  s.days[4] = {true, QTime(20, 0), QTime(2, 0)};   // Friday night to Saturday 2 AM
  s.days[5] = {true, QTime(18, 0), QTime(18, 0)};  // Saturday 6 PM, open 24 hours
  return s;
}

TEST(AutoStartSchedule, OpenDaysClosedDaysNightsPastMidnightAndWholeDays) {
  const AutoStartSchedule s = week();
  struct Case {
    QDateTime when;
    bool open;
  };
  const Case cases[] = {
      {at(9, 8, 59, 59), false},  {at(9, 9, 0), true},     {at(9, 16, 59, 59), true}, {at(9, 17, 0), false},
      {at(10, 12, 0), false},     // Tuesday is closed
      {at(13, 19, 59), false},    {at(13, 20, 0), true},    {at(13, 23, 59), true},
      {at(14, 1, 59, 59), true},  // past midnight: still Friday's night
      {at(14, 2, 0), false},      {at(14, 17, 59), false},  {at(14, 18, 0), true},
      {at(15, 6, 0), true},       {at(15, 17, 59, 59), true}, {at(15, 18, 0), false},  // Sunday itself is closed
      {at(16, 8, 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(s.isOpen(c.when), c.open) << qPrintable(c.when.toString("ddd HH:mm:ss"));
  // A night of a closed day does not spill over.
  AutoStartSchedule noFriday = s;
  noFriday.days[4].open = false;
  EXPECT_FALSE(noFriday.isOpen(at(14, 1, 0)));
}

TEST(AutoStartSwitch, SwitchesAtOpeningAndClosingAndAtAStartInsideTheHours) {
  struct Step {
    QDateTime when;
    bool autoPlayOn;
    AutoStartSwitch::Action expect;
  };
  using A = AutoStartSwitch::Action;
  const AutoStartSchedule s = week();
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a start outside the hours waits for the opening",
       {{at(9, 8, 0), false, A::None}, {at(9, 8, 59, 59), false, A::None}, {at(9, 9, 0), false, A::SwitchOn},
        {at(9, 12, 0), true, A::None}, {at(9, 17, 0), true, A::SwitchOff}, {at(9, 18, 0), false, A::None}}},
      {"a start inside the hours switches on at once",
       {{at(14, 1, 0), false, A::SwitchOn}, {at(14, 1, 30), true, A::None}, {at(14, 2, 0), true, A::SwitchOff}}},
      {"the user's own stop inside the hours stands until the next opening",
       {{at(9, 10, 0), false, A::SwitchOn}, {at(9, 11, 0), false, A::None}, {at(9, 17, 0), false, A::None},
        {at(13, 20, 0), false, A::SwitchOn}}},
      {"AutoPlay already on is left on at the opening",
       {{at(9, 8, 0), true, A::None}, {at(9, 9, 0), true, A::None}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AutoStartSwitch sw;
    for (const Step& st : c.steps)
      EXPECT_EQ(sw.look(s, st.when, st.autoPlayOn), st.expect) << qPrintable(st.when.toString("ddd HH:mm:ss"));
  }
  // Unticked, the week does nothing.
  AutoStartSchedule off = s;
  off.enabled = false;
  AutoStartSwitch sw;
  EXPECT_EQ(sw.look(off, at(9, 10, 0), false), A::None);
}

TEST(AutoStartSchedule, ReadsTheOptionsDialogsKeysAndDefaults) {
  tvd::saveSetting("AutoStart", "UseAutoStart", "1");
  tvd::saveSetting("AutoStart", "TueOpen", "0");
  tvd::saveSetting("AutoStart", "WedStart", "07:30 PM");
  tvd::saveSetting("AutoStart", "WedEnd", "3/14/2026 1:15:00 AM");
  const AutoStartSchedule s = AutoStartSchedule::fromSettings();
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.days[0].open);
  EXPECT_EQ(s.days[0].start, QTime(6, 0));
  EXPECT_EQ(s.days[0].end, QTime(2, 0));
  EXPECT_FALSE(s.days[1].open);
  EXPECT_EQ(s.days[2].start, QTime(19, 30));
  EXPECT_EQ(s.days[2].end, QTime(1, 15));
}

class AutoStartProgramTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    autoPlayRandom() = [] { return 0.0; };
    tvd::autoPlayTimer().setInterval(1 << 30);
    tvd::saveSetting("AutoStart", "UseAutoStart", "1");
    for (const char* d : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sun"}) tvd::saveSetting("AutoStart", QString(d) + "Open", "0");
    tvd::saveSetting("AutoStart", "SatStart", "08:00 PM");
    tvd::saveSetting("AutoStart", "SatEnd", "02:00 AM");
    queueTitles("", "t");
  }
  void TearDown() override {
    autoPlayRandom() = [] { return 0.5; };
    if (tvd::autoPlayTimerRuns()) tvd::autoPlayTimer().stop();
    pv().blnAutoPlayOn = false;
    DeckTest::TearDown();
  }
  void at(const QDateTime& when) {
    clock->setWall(when);
    subAutoStartTick();
  }
  // Three titles of the catalogue on the waitlist; `name` leads their artists
  // and songs, `file` their file names.
  void queueTitles(const QString& name, const QString& file) {
    for (int i = 0; i < 3; ++i) {
      TitleSpec s;
      s.artist = QString("%1Artist %2").arg(name).arg(i);
      s.song = QString("%1Song %2").arg(name).arg(i);
      const QString path = titleFile(QString("%1%2.mp3").arg(file).arg(i));
      const int32_t id = addTitle(path, s);
      waitlist().AddRow(WaitlistRow::make(s.artist, s.song, s.bpm, QString(), id, path, 0, 0));
    }
  }
};

TEST_F(AutoStartProgramTest, AutoPlayGoesOnAtOpeningAndOffAtClosingAsTheButtonDoes) {
  // The fixture's clock starts on Saturday 14 March 2026 at noon: closed.
  subStartAutoStartSchedule();
  EXPECT_FALSE(pv().blnAutoPlayOn);
  at(QDateTime(QDate(2026, 3, 14), QTime(19, 59, 59)));
  EXPECT_FALSE(tvd::autoPlayTimerRuns());
  at(QDateTime(QDate(2026, 3, 14), QTime(20, 0, 0)));
  ASSERT_TRUE(pv().blnAutoPlayOn);
  EXPECT_TRUE(tvd::autoPlayTimerRuns());
  run(1000);
  EXPECT_TRUE(deck(0).Playing);
  at(QDateTime(QDate(2026, 3, 15), QTime(1, 59, 59)));
  EXPECT_TRUE(pv().blnAutoPlayOn);
  at(QDateTime(QDate(2026, 3, 15), QTime(2, 0, 0)));
  EXPECT_FALSE(pv().blnAutoPlayOn);
  EXPECT_FALSE(tvd::autoPlayTimerRuns());
  EXPECT_TRUE(deck(0).Playing);  // the playing title plays on, as after the button
}

TEST_F(AutoStartProgramTest, AStartInsideOpeningHoursSwitchesAutoPlayOnByItself) {
  clock->setWall(QDateTime(QDate(2026, 3, 15), QTime(1, 0)));  // Saturday's night
  subStartAutoStartSchedule();
  EXPECT_TRUE(pv().blnAutoPlayOn);
  EXPECT_TRUE(tvd::autoPlayTimerRuns());
  EXPECT_TRUE(deck(0).Loaded);
}

TEST_F(AutoStartProgramTest, AnOpeningWithNothingToPlaySaysSoOnTheWindowAndTriesAgainWhileOpen) {
  // Nobody is at the machine: no box may wait for a click (the fixture's
  // prompts fail the test on any), the reason stands on the window instead.
  subClearWaitlist();
  subStartAutoStartSchedule();
  at(QDateTime(QDate(2026, 3, 14), QTime(20, 0, 0)));
  EXPECT_FALSE(pv().blnAutoPlayOn);
  EXPECT_FALSE(tvd::noticeText().isEmpty());
  EXPECT_TRUE(main().lblNotice->isVisibleTo(&main()));
  // It tries again by itself: nobody is asked to press the button.
  EXPECT_TRUE(tvd::noticeText().contains("AutoStart tries again by itself every 30 seconds while the opening hours last."))
      << qPrintable(tvd::noticeText());
  EXPECT_FALSE(tvd::noticeText().contains("press AutoPlay again")) << qPrintable(tvd::noticeText());

  // Titles queued later start the music at the next try inside the hours.
  queueTitles("Late ", "late");
  at(QDateTime(QDate(2026, 3, 14), QTime(20, 0, 10)));
  EXPECT_FALSE(pv().blnAutoPlayOn);  // not before the retry interval
  at(QDateTime(QDate(2026, 3, 14), QTime(20, 0, 30)));
  EXPECT_TRUE(pv().blnAutoPlayOn);
  EXPECT_TRUE(tvd::noticeText().isEmpty());
}

}  // namespace
