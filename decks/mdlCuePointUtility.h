#pragma once
// The cue point utility: finds the AutoPlay start and mix-out marks of every
// title that lacks one (or of one chosen title) from the titles' decoded
// sound, on a worker thread, while a progress window shows how far it has
// come and offers a cancel. The decks and the window stay free meanwhile.
#include <QString>
#include <atomic>
#include <functional>

#include "decks/cuepointscan.h"

// Starts a run over one title (FileName not empty) or over every title
// lacking a mark, and returns at once; the run goes on in the background.
// A start while a run goes on adds the titles to that run. Silent only
// suppresses the notice that nothing needs scanning.
void subStartCuePointUtility(const QString& FileName, bool Silent);
// Ends a running scan (the title under analysis keeps nothing of it) and
// clears half-set pairs of marks; also the normal end of a run (declared
// with the deck procedures too).
void subStopCuePointUtility();
// Enables or disables the deck controls and the two tab strips.
void subEnableDeckControls(bool Enabled);

namespace tvd {

// The run goes on: the module's own state, which pv().blnCuePointUtilityOn mirrors.
bool cuePointRunActive();
// Lets events run until the current run has ended (callers that need the
// marks before they go on; tests).
void waitForCuePointRun();

// What the last run did, for its progress and for the logs.
struct CuePointRunStats {
  int titles = 0;      // in the run's list
  int done = 0;        // results applied
  int marked = 0;
  int corrupt = 0;
  int skipped = 0;     // missing or unreadable files
  double seconds = 0;  // from the start to the last result
};
CuePointRunStats lastCuePointRunStats();

// Called on the worker before it scans the title at `index` of the run's
// list; a test holds the run at a chosen title with it (until `cancel` is
// set). nullptr removes it.
void setCuePointWorkerHook(std::function<void(int index, const std::atomic<bool>& cancel)> hook);

}  // namespace tvd
