#pragma once
// What the catalogue needs of the window that shows it: the titles list and
// the genre list, the tabs above them, the count caption, the "find anywhere"
// box and the stand-by note. The main window implements it and registers
// itself; with none registered the catalogue's procedures still do their
// catalogue work and leave the showing out.
//
// A position is a title's place in the shown view, from 0 (the view's own
// row numbering); titles are otherwise named by their ID.
#include <QPoint>
#include <QString>
#include <QVector>
#include <cstdint>

class QWidget;

namespace tvd {

class TitleRowsView;
class GenreRowsView;

class TitlesWindow {
 public:
  virtual ~TitlesWindow() = default;

  // ---- the titles list ----
  // Shows a view: its first title current and at the top, columns as wide
  // as the list's own design. The view stays owned by the caller.
  virtual void showTitles(TitleRowsView* view) = 0;
  // The view the list shows (nullptr when none).
  virtual const TitleRowsView* shownTitles() const = 0;
  // Width of the titles area, in twips (it decides which columns fit).
  virtual int titlesWidthTwips() const = 0;
  virtual void setTitleColumnHidden(int column, bool hidden) = 0;
  // The current title's position, -1 when none.
  virtual int currentPosition() const = 0;
  // Makes the title at a position current: the only one selected, or the
  // selection kept; with toTop it also becomes the first one in sight.
  // Positions outside the shown view are passed over.
  virtual void moveToPosition(int position, bool keepSelection = false, bool toTop = false) = 0;
  // Makes a column current in the current title's row.
  virtual void setCurrentColumn(int column) = 0;
  // The selected titles' positions in view order.
  virtual QVector<int> selectedPositions() const = 0;
  // A title taken out of the shown list without reading the view again.
  virtual void hidePosition(int position) = 0;
  virtual bool positionHidden(int position) const = 0;
  // The caption that counts the titles of the view.
  virtual void setTitleCountCaption(const QString& text) = 0;
  // Puts a text in that caption and shows it on the screen at once, before
  // the work that follows it runs.
  virtual void showWorkingCaption(const QString& text) { setTitleCountCaption(text); }
  // "Find anywhere" ticked: searches match a name anywhere, not only its start.
  virtual bool findAnywhere() const = 0;
  virtual void focusTitles() = 0;
  // Puts the focus where the window keeps it between tasks.
  virtual void restoreFocus() = 0;
  // Where a tool window centres itself over the titles area (screen pixels).
  virtual QPoint titlesAreaCentre() const = 0;

  // ---- the tabs: titles tab 0 is the titles list, genre tab 0 the genre list ----
  virtual int titleTab() const = 0;
  virtual void showTitleTab(int index) = 0;
  virtual int genreTab() const = 0;
  virtual void showGenreTab(int index) = 0;
  // The genre tab is closed to the user while a job walks the titles.
  virtual void enableGenreTab(bool enabled) = 0;

  // ---- the genre list ----
  // Shows the genres, the first one current; the AutoPlay column only when wanted.
  virtual void showGenres(GenreRowsView* genres, bool autoPlayColumn) = 0;
  // Makes the genre at a position current and in sight, when the list shows `genres`.
  virtual void moveToGenre(const GenreRowsView* genres, int position) = 0;

  // ---- the window ----
  // The window dialogs are parented to.
  virtual QWidget* dialogParent() = 0;
  // The small stand-by note over the window; a null caption keeps its title.
  virtual void showStandBy(const QString& text, const QString& caption = QString()) = 0;
  virtual void closeStandBy() = 0;
};

// The registered window, nullptr when none is.
TitlesWindow* titlesWindow();
void setTitlesWindow(TitlesWindow* window);
// Unregisters `window` if it is the one registered.
void dropTitlesWindow(TitlesWindow* window);

// The shown view's title at a position, 0 when the list shows another view or none.
int64_t shownTitleId(int position);
// The current title of the list, 0 when none.
int64_t currentTitleId();
// The selected titles' IDs, in view order.
QVector<int64_t> selectedTitleIds();

}  // namespace tvd
