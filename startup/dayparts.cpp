/*
 * Keeps five day part start times in the settings and works out which one is on and when the next
 * begins. A stored text that cannot be read gives way to the built-in start, so a loaded schedule
 * has valid times. The clock's tick asks the schedule for the present time and writes
 * intCurrentDayPart when the answer differs.
 */
#include "startup/dayparts.h"

#include <QLocale>

#include "platform/clock.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlPublic.h"

namespace tvd {

namespace {
const char* const kDefaultStarts[5] = {"11:00 AM", "02:00 PM", "05:00 PM", "08:00 PM", "11:00 PM"};
QString key(const char* name, int i) { return QString("%1%2").arg(name).arg(i + 1, 2, 10, QChar('0')); }
}  // namespace

QTime parseSettingsTime(const QString& text) {
  const QString t = text.trimmed();
  const QLocale c = QLocale::c();
  for (const char* fmt : {"hh:mm AP", "h:mm AP", "hh:mm:ss AP", "h:mm:ss AP", "HH:mm", "H:mm", "HH:mm:ss"}) {
    const QTime v = c.toTime(t, fmt);
    if (v.isValid()) return v;
  }
  // Last resort is a full date and time, of which only the time is kept.
  const QDateTime dt = c.toDateTime(t, "M/d/yyyy h:mm:ss AP");
  return dt.isValid() ? dt.time() : QTime();
}

QString settingsTimeText(const QTime& t) { return QLocale::c().toString(t, "hh:mm AP"); }

DayPartSchedule DayPartSchedule::fromSettings() {
  DayPartSchedule s;
  for (int i = 0; i < 5; ++i) {
    s.use[static_cast<size_t>(i)] = lenientNumber(setting("DayPart", key("UseDayPart", i), "1")) != 0;
    QTime t = parseSettingsTime(setting("DayPart", key("DayPartStart", i), kDefaultStarts[i]));
    if (!t.isValid()) t = parseSettingsTime(kDefaultStarts[i]);
    s.start[static_cast<size_t>(i)] = t;
  }
  return s;
}

void DayPartSchedule::save() const {
  for (int i = 0; i < 5; ++i) {
    saveSetting("DayPart", key("UseDayPart", i), use[static_cast<size_t>(i)] ? "1" : "0");
    saveSetting("DayPart", key("DayPartStart", i), settingsTimeText(start[static_cast<size_t>(i)]));
  }
}

// Works with starts in any order by keeping two candidates. With the default starts, 15:00 gives
// 2; at 09:30 nothing has started yet, so the latest of all, 5, is returned. On equal starts the
// higher number wins.
int DayPartSchedule::currentAt(const QTime& now) const {
  int best = 0, latest = 0;
  QTime bestStart, latestStart;
  for (int i = 0; i < 5; ++i) {
    const auto k = static_cast<size_t>(i);
    if (!use[k] || !start[k].isValid()) continue;
    // The one that started last today...
    if (start[k] <= now && (!bestStart.isValid() || start[k] >= bestStart)) {
      best = i + 1;
      bestStart = start[k];
    }
    // ...else the last one of the day before, which runs on past midnight.
    if (!latestStart.isValid() || start[k] >= latestStart) {
      latest = i + 1;
      latestStart = start[k];
    }
  }
  return best ? best : latest;
}

QDateTime DayPartSchedule::nextChangeAfter(const QDateTime& now) const {
  QDateTime next;
  for (int i = 0; i < 5; ++i) {
    const auto k = static_cast<size_t>(i);
    if (!use[k] || !start[k].isValid()) continue;
    QDateTime at(now.date(), start[k], now.timeSpec());
    // A start equal to now counts as past: at exactly 11:00 AM the next change is 02:00 PM, and
    // 11:00 AM comes back tomorrow.
    if (at <= now) at = at.addDays(1);
    if (!next.isValid() || at < next) next = at;
  }
  return next;
}

bool DayPartClock::tick() {
  const int now = schedule_.currentAt(appClock().now().time());
  PublicVariables& p = pv();
  if (p.intCurrentDayPart == now) return false;
  p.intCurrentDayPart = static_cast<int16_t>(now);
  return true;
}

}  // namespace tvd
