#pragma once
// The day parts of a venue's day: up to five, each with a start time and an
// in-use flag (section DayPart of the settings). The current day part is the
// one in use whose start time passed last; before the day's first start the
// last one of the evening before is still on. A day part not in use is never
// current. Needs no widget: the main window asks it on its clock.
#include <QDateTime>
#include <QString>
#include <QTime>
#include <array>

namespace tvd {

struct DayPartSchedule {
  std::array<bool, 5> use{true, true, true, true, true};
  std::array<QTime, 5> start{};

  // DayPart/UseDayPart01..05 (default "1") and DayPart/DayPartStart01..05
  // (defaults 11:00 AM, 02:00 PM, 05:00 PM, 08:00 PM, 11:00 PM).
  static DayPartSchedule fromSettings();
  // Stores the schedule in the same keys.
  void save() const;

  // The current day part (1 to 5) at a time of day; 0 when none is in use.
  int currentAt(const QTime& now) const;
  // The next moment after `now` at which a day part in use starts; invalid
  // when none is in use.
  QDateTime nextChangeAfter(const QDateTime& now) const;
};

// A time of day as the settings keep it ("11:00 AM", also "23:00"); invalid
// when the text is none.
QTime parseSettingsTime(const QString& text);
// The settings' form of a time of day: "hh:mm AP".
QString settingsTimeText(const QTime& t);

// Follows the clock: tick() sets intCurrentDayPart from the schedule and says
// whether it changed.
class DayPartClock {
 public:
  void setSchedule(const DayPartSchedule& s) { schedule_ = s; }
  const DayPartSchedule& schedule() const { return schedule_; }
  // Reads the time of the program's clock; true when the current day part changed.
  bool tick();

 private:
  DayPartSchedule schedule_;
};

}  // namespace tvd
