/*
 * Keeps one process-wide pointer to the registered window and answers title queries through it,
 * turning list positions into IDs. Without a window or a view, the answers are 0 or an empty list.
 */
#include "catalogue/titleswindow.h"

#include "catalogue/titlerowsview.h"

namespace tvd {

namespace {
TitlesWindow* g_window = nullptr;
}  // namespace

TitlesWindow* titlesWindow() { return g_window; }

void setTitlesWindow(TitlesWindow* window) { g_window = window; }

void dropTitlesWindow(TitlesWindow* window) {
  // A window dropped after another has registered leaves the newer registration in place.
  if (g_window == window) g_window = nullptr;
}

int64_t shownTitleId(int position) {
  const TitleRowsView* view = g_window ? g_window->shownTitles() : nullptr;
  return view ? view->idAt(position) : 0;
}

int64_t currentTitleId() { return g_window ? shownTitleId(g_window->currentPosition()) : 0; }

QVector<int64_t> selectedTitleIds() {
  QVector<int64_t> ids;
  if (!g_window) return ids;
  for (int position : g_window->selectedPositions())
    if (const int64_t id = shownTitleId(position); id > 0) ids << id;
  return ids;
}

}  // namespace tvd
