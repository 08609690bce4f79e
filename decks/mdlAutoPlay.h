#pragma once
// Switching AutoPlay on and off, and its engine in the program.

class QTimer;

// Starts AutoPlay when its timer is off, stops it otherwise.
void subStartStopAutoPlay();
// One step of the AutoPlay engine and the AutoPlay button's blink; AutoPlay's
// timer runs it every half second.
void subAutoPlayTick();
// The two fill passes of an empty waitlist: titles not played since the
// reference day first, then those played on it; stops at the first pass that
// queues a title.
void subFillWaitlistPasses();

// The AutoStart week: looks at it once now (a start inside opening hours
// switches AutoPlay on) and then every second.
void subStartAutoStartSchedule();
// One look at the AutoStart week: AutoPlay on at an opening, off at a closing.
void subAutoStartTick();

namespace tvd {
class AutoPlayEngine;
// The engine the program's AutoPlay timer drives.
AutoPlayEngine& autoPlayEngine();
// AutoPlay's timer (500 ms): runs while AutoPlay is on, except while its deck
// is paused. autoPlayTimerRuns() tells whether it runs.
QTimer& autoPlayTimer();
}  // namespace tvd
