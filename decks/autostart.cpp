/*
 * Turns the AutoStart settings into a week of opening hours and tells the caller when AutoPlay has
 * to change. The settings' times pass through parseTimeOfDay into the schedule, isOpen tests a
 * moment against it, and look compares that answer with the one from its previous call. That
 * remembered answer is the only state, so the same AutoStartSwitch must serve successive calls.
 */
#include "decks/autostart.h"

#include <QLocale>

#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/dayparts.h"

namespace tvd {

namespace {
// Monday first, so an index here matches dayOfWeek() - 1 in isOpen.
constexpr const char* kDays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
}

std::optional<QTime> parseTimeOfDay(const QString& raw) {
  const QTime t = parseSettingsTime(raw);
  if (t.isValid()) return t;
  // Two more date-and-time forms, of which only the time counts.
  const QString text = raw.trimmed();
  const QLocale c = QLocale::c();
  for (const char* fmt : {"M/d/yyyy h:mm AP", "yyyy-MM-dd HH:mm:ss"}) {
    const QDateTime dt = c.toDateTime(text, fmt);
    if (dt.isValid()) return dt.time();
  }
  return std::nullopt;
}

AutoStartSchedule AutoStartSchedule::fromSettings() {
  AutoStartSchedule s;
  s.enabled = lenientNumber(setting("AutoStart", "UseAutoStart", "0")) == 1;
  for (int d = 0; d < 7; ++d) {
    Day& day = s.days[size_t(d)];
    day.open = lenientNumber(setting("AutoStart", QString(kDays[d]) + "Open", "1")) == 1;
    // Text that cannot be parsed falls back to the same time as a missing setting.
    day.start = parseTimeOfDay(setting("AutoStart", QString(kDays[d]) + "Start", "06:00 AM")).value_or(QTime(6, 0));
    day.end = parseTimeOfDay(setting("AutoStart", QString(kDays[d]) + "End", "02:00 AM")).value_or(QTime(2, 0));
  }
  return s;
}

bool AutoStartSchedule::isOpen(const QDateTime& at) const {
  // Today's opening, and yesterday's when it runs past midnight.
  for (int back = 0; back <= 1; ++back) {
    const QDate date = at.date().addDays(-back);
    const Day& day = days[size_t(date.dayOfWeek() - 1)];
    if (!day.open) continue;
    // Seconds are dropped: a start of 06:00:30 opens at 06:00:00.
    const QTime start(day.start.hour(), day.start.minute());
    const QTime end(day.end.hour(), day.end.minute());
    const QDateTime from(date, start);
    // With Friday 06:00 to 02:00, Saturday 01:30 is found at back = 1: the end is before the
    // start, so it becomes Saturday 02:00.
    const QDateTime to = end > start ? QDateTime(date, end)
                         : end == start ? from.addSecs(24 * 3600)
                                        : QDateTime(date.addDays(1), end);
    if (from <= at && at < to) return true;
  }
  return false;
}

AutoStartSwitch::Action AutoStartSwitch::look(const AutoStartSchedule& schedule, const QDateTime& now,
                                              bool autoPlayOn) {
  if (!schedule.enabled) {
    wasOpen_.reset();  // ticked again later, it looks afresh
    return Action::None;
  }
  const bool open = schedule.isOpen(now);
  const std::optional<bool> was = wasOpen_;
  // Stored before the returns below, so a change counts as seen even when AutoPlay already stands
  // as wanted.
  wasOpen_ = open;
  if (open && (!was || !*was)) return autoPlayOn ? Action::None : Action::SwitchOn;
  // A first look outside the hours has no earlier answer, so AutoPlay already running is left on.
  if (!open && was && *was) return autoPlayOn ? Action::SwitchOff : Action::None;
  return Action::None;
}

}  // namespace tvd
