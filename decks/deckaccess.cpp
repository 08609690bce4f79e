// The registered deck view, the view that shows nothing, the decks' players
// and the running state of the decks' background work.
#include "decks/deckaccess.h"

#include <QAbstractItemModel>
#include <QTimer>
#include <array>
#include <memory>

#include "decks/mdlAutoPlay.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/nodeckview.h"
#include "decks/waitlist.h"

namespace tvd {
namespace {

DeckView* g_view = nullptr;

// Left to the end of the process: its players and model must not outlive
// the application object in a static destructor.
NoDeckView& noView() {
  static NoDeckView* v = new NoDeckView;
  return *v;
}

}  // namespace

void setDeckView(DeckView* view) {
  g_view = view;
  // AutoPlay mixes the decks a window shows: it ends with the window, as
  // the window's own timer did.
  if (!view && autoPlayTimerRuns()) autoPlayTimer().stop();
}

DeckView* deckView() { return g_view; }

DeckView& deckViewOrNone() { return g_view ? *g_view : noView(); }

audio::AudioPlayer& deckPlayer(int16_t Index) { return *deckViewOrNone().player(deckNumber(Index)); }

bool cuePointTimerRuns() { return cuePointRunActive(); }

bool autoPlayTimerRuns() { return autoPlayTimer().isActive(); }

}  // namespace tvd
