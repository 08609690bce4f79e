#pragma once
// The AutoStart week: with UseAutoStart ticked, AutoPlay switches on at an
// open day's start time and off at its end time. An end time at or before
// the start time belongs to the same opening and falls on the next day; an
// end equal to the start keeps the day open for 24 hours from its start. No
// widget here: the program's timer and the tests drive it alike.
#include <QDateTime>
#include <QString>
#include <QTime>
#include <array>
#include <optional>

namespace tvd {

// A time of day from the settings' text ("06:00 AM", "18:30", or a date and
// time of which only the time counts).
std::optional<QTime> parseTimeOfDay(const QString& text);

struct AutoStartSchedule {
  struct Day {
    bool open = true;
    QTime start{6, 0};
    QTime end{2, 0};
  };
  bool enabled = false;
  std::array<Day, 7> days;  // Monday first

  // The section AutoStart of the settings, with the options dialog's defaults.
  static AutoStartSchedule fromSettings();
  // Inside an open day's hours (including a night that began the day before).
  bool isOpen(const QDateTime& at) const;
};

// Turns the schedule into switches of AutoPlay: at the first look inside
// opening hours (a start of the program, the box ticked), at each opening
// and at each closing; in between, whatever the user does with the AutoPlay
// button stands.
class AutoStartSwitch {
 public:
  enum class Action { None, SwitchOn, SwitchOff };
  Action look(const AutoStartSchedule& schedule, const QDateTime& now, bool autoPlayOn);

 private:
  std::optional<bool> wasOpen_;
};

}  // namespace tvd
