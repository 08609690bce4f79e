#pragma once
// Title views bound to the titles grid: all titles, one genre, artist, song
// and tempo searches, titles without a genre, and the header sorts.
#include <QString>
#include <cstdint>

#include "catalogue/titlerowsview.h"

namespace tvd {

// Whether a bound view follows the day-part box (the views the user browses)
// or holds every title of its query (all titles, and the work lists of utilities).
enum class DayPartRule { AsSet, Ignore };

// True when the titles grid shows only the current day part's titles
// (System/ShowDPTitlesOnly, which the day-part box stores at each click).
bool dayPartFilterOn();
// The day part the filter keeps: intCurrentDayPart, or 5 when none is set.
int currentDayPartFilter();
// Text of the count label for a view of `count` titles (dayPart 0: unfiltered).
QString titleCountCaption(int count, int dayPart);
// The count caption while a view is being read.
QString workingCaption();

// The genre view's query, with its order clause.
TitleQuery genreTitlesQuery(const QString& genreName, const QString& orderBy = QStringLiteral("Artist,Song"));
// Titles whose column begins with the text (through the column's index), or
// contain it anywhere. The text matches literally (%, _ and \ included).
TitleQuery textSearchQuery(const QString& column, const QString& text, bool anywhere, const QString& orderBy);

// True while the no-genre view is being opened.
bool noGenreQueryBusy();

// True when the shown view was bound under the day-part box (DayPartRule::AsSet).
bool shownViewFollowsDayParts();
// True when the shown view follows the day-part box and was read under another
// day part than the box and the clock now ask for (the box was ticked or
// cleared, or the current day part changed since).
bool dayPartViewIsStale();

}  // namespace tvd

// Opens a view and binds the titles grid to it; both rsTitles and rsTitlesWork
// then stand on its first title.
void subOpenRSBindGrids(const tvd::TitleQuery& Query, tvd::DayPartRule DayParts = tvd::DayPartRule::AsSet);
// The same for a caller's own "SELECT * FROM Titles ..." statement; the grid
// statement and the sort key are not needed (the grid reads its columns by ID).
void subOpenRSBindGrids(const QString& SqlFull, const QString& SqlGrid, const QString& SortKey);
// All titles by artist and song, whatever the day-part box says.
void subShowAllTitles();
// All titles by artist and song (the day-part filter as set), then the genre list.
void subShowAllTitlesAndGenres();
// Starts reading the keys of the view above beside the catalogue's own
// connection, for its next showing.
void readAheadAllTitles();
void subSelectTitlesByGenre(const QString& GenreName);
void subSelectTitlesByArtist(const QString& SearchText);
void subSelectTitlesBySong(const QString& SearchText);
void subSelectTitlesByBpm(const QString& SearchText);
void subSelectTitlesWithNoGenre();
// Reorders the current view by the column whose header was clicked.
void subSortTitlesDB(int32_t Col);
