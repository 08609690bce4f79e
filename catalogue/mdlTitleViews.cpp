#include "catalogue/mdlTitleViews.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <memory>
#include <optional>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "mdlProcedures";

bool g_noGenreQueryBusy = false;

// The last view bound under the day-part box: it is read again when the box
// or the current day part changes. Views that hold every title of their query
// are not remembered here.
std::weak_ptr<TitleRowsView> g_dayPartView;

const QString kAllTitlesOrder = QStringLiteral("Artist,Song");

// Sets a flag for the life of a scope.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

// The file name and day-part columns only where the titles area is wide enough.
void showTitleColumns(TitlesWindow& w) {
  const PublicVariables& p = pv();
  const bool wide = w.titlesWidthTwips() > 9015;
  if (wide) {
    w.setTitleColumnHidden(kColFileName, lenientNumber(setting("System", "ShowFileName", "0")) != 1);
    for (int k = 1; k <= 5; ++k) w.setTitleColumnHidden(kColID + k, p.blnUseDayPart[k - 1] == 0);
  } else {
    w.setTitleColumnHidden(kColFileName, true);
    for (int k = 1; k <= 5; ++k) w.setTitleColumnHidden(kColID + k, true);
  }
  for (int col : {int(kColID), int(kColStartPlayDate), int(kColEndPlayDate)}) w.setTitleColumnHidden(col, true);
}

// While a view is read: the wait cursor, and the count caption saying so,
// both on the screen before the reading starts.
class WorkingIndication {
 public:
  explicit WorkingIndication(TitlesWindow* w) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    if (w) w->showWorkingCaption(workingCaption());
  }
  ~WorkingIndication() { QGuiApplication::restoreOverrideCursor(); }
  WorkingIndication(const WorkingIndication&) = delete;
  WorkingIndication& operator=(const WorkingIndication&) = delete;
};

}  // namespace

namespace tvd {

QString workingCaption() { return QStringLiteral("Master Title Database ( Searching ... )"); }

bool dayPartFilterOn() { return lenientNumber(setting("System", "ShowDPTitlesOnly", "0")) == 1; }

int currentDayPartFilter() {
  const int n = pv().intCurrentDayPart;
  return n >= 1 && n <= 5 ? n : 5;
}

QString titleCountCaption(int count, int dayPart) {
  QString s = "Master Title Database ( Current Filter Found " + QString::number(count) + " Titles )";
  if (dayPart) s += "  (Showing Titles Where DP = " + QString::number(dayPart) + " Only)";
  return s;
}

TitleQuery genreTitlesQuery(const QString& genreName, const QString& orderBy) {
  // GenreLink.GenreName compares without regard to case, so links written
  // with another letter case belong to the genre too.
  return TitleQuery::when(QStringLiteral("ID IN (SELECT TitleID FROM GenreLink WHERE GenreName = ?)"), {genreName},
                          orderBy);
}

TitleQuery textSearchQuery(const QString& column, const QString& text, bool anywhere, const QString& orderBy) {
  if (text.isEmpty()) return TitleQuery::when(column + " IS NOT NULL", {}, orderBy);
  if (anywhere)
    return TitleQuery::when(column + " LIKE ? ESCAPE '\\'", {"%" + escapeLike(text) + "%"}, orderBy);
  // A range on the column's case-blind index: a text lies between the search
  // text and the search text followed by U+FFFF (the highest code unit the
  // collation orders by) exactly when it begins with the search text (a
  // U+FFFF right after it aside, a code point no name holds), so the index
  // alone answers the search.
  return TitleQuery::when(column + " >= ? AND " + column + " < ?", {text, text + QChar(0xFFFF)}, orderBy);
}

bool noGenreQueryBusy() { return g_noGenreQueryBusy; }

bool shownViewFollowsDayParts() {
  const auto& shown = pv().rsTitles;
  return shown && g_dayPartView.lock() == shown;
}

bool dayPartViewIsStale() {
  if (!shownViewFollowsDayParts()) return false;
  const int wanted = dayPartFilterOn() ? currentDayPartFilter() : 0;
  return pv().rsTitles->dayPart() != wanted;
}

}  // namespace tvd

void subOpenRSBindGrids(const TitleQuery& Query, DayPartRule DayParts) {
  constexpr const char* kProc = "subOpenRSBindGrids";
  PublicVariables& p = pv();
  const int dayPart = (DayParts == DayPartRule::AsSet && dayPartFilterOn()) ? currentDayPartFilter() : 0;

  std::shared_ptr<TitleRowsView> view;
  std::optional<WorkingIndication> working;
  working.emplace(titlesWindow());
  step(kModule, kProc, [&] { view = TitleRowsView::open(cnDatabase(), Query, dayPart); }, {err::kIllegalCall});
  // A rejected query leaves an empty view rather than the previous one.
  if (!view) view = std::make_shared<TitleRowsView>(Query.fullSql(), QVector<int64_t>{});
  const auto previous = p.rsTitles;  // released once the grid has let go of it
  p.rsTitles = view;
  p.rsTitlesWork = view;
  if (DayParts == DayPartRule::AsSet) g_dayPartView = view;
  else g_dayPartView.reset();

  TitlesWindow* w = titlesWindow();
  if (w) {
    step(kModule, kProc, [&] { w->setTitleCountCaption(titleCountCaption(view->recordCount(), view->dayPart())); },
         {err::kIllegalCall});
    step(kModule, kProc, [&] {
      w->showTitles(view.get());
      showTitleColumns(*w);
    }, {err::kIllegalCall});
  }
  working.reset();
  // The grid shows its first screen before the caller goes on.
  QCoreApplication::processEvents();
}

void subOpenRSBindGrids(const QString& SqlFull, const QString& /*SqlGrid*/, const QString& /*SortKey*/) {
  subOpenRSBindGrids(TitleQuery::sql(SqlFull));
}

void subShowAllTitles() {
  // The whole catalogue, whatever the day-part box says; the box stays as it is.
  pv().TitleView.blnGenreView = kFalse;
  subOpenRSBindGrids(TitleQuery::all(kAllTitlesOrder), DayPartRule::Ignore);
  if (TitlesWindow* w = titlesWindow()) w->restoreFocus();
}

void readAheadAllTitles() { TitleRowsView::readAhead(cnDatabase(), TitleQuery::all(kAllTitlesOrder)); }

void subShowAllTitlesAndGenres() {
  pv().TitleView.blnGenreView = kFalse;
  subOpenRSBindGrids(TitleQuery::all(kAllTitlesOrder));
  subOpenGenreBindGrid();
}

void subSelectTitlesByGenre(const QString& GenreName) {
  step(kModule, "subSelectTitlesByGenre", [&] {
    PublicVariables& p = pv();
    if (!p.rsGenre || p.rsGenre->empty()) return;
    p.TitleView.blnGenreView = kTrue;
    subOpenRSBindGrids(genreTitlesQuery(GenreName));
    if (p.rsTitles && !p.rsTitles->empty())
      if (TitlesWindow* w = titlesWindow()) w->moveToPosition(0, false, true);
  });
}

namespace {
QString withoutLeadingBlanks(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.mid(i);
}
}  // namespace

void subSelectTitlesByArtist(const QString& SearchText) {
  step(kModule, "subSelectTitlesByArtist", [&] {
    const bool anywhere = titlesWindow() && titlesWindow()->findAnywhere();
    pv().TitleView.blnGenreView = kFalse;
    subOpenRSBindGrids(textSearchQuery("Artist", withoutLeadingBlanks(SearchText), anywhere, "Artist,Song,Version"));
  });
}

void subSelectTitlesBySong(const QString& SearchText) {
  step(kModule, "subSelectTitlesBySong", [&] {
    const bool anywhere = titlesWindow() && titlesWindow()->findAnywhere();
    pv().TitleView.blnGenreView = kFalse;
    subOpenRSBindGrids(textSearchQuery("Song", withoutLeadingBlanks(SearchText), anywhere, "Song,Version,Artist"));
  });
}

void subSelectTitlesByBpm(const QString& SearchText) {
  step(kModule, "subSelectTitlesByBpm", [&] {
    PublicVariables& p = pv();
    if (!p.rsTitlesWork || p.rsTitlesWork->empty()) return;
    const double value = lenientNumber(SearchText);
    const QString text = formatNumber(value);
    p.TitleView.blnGenreView = kFalse;
    subOpenRSBindGrids(TitleQuery::when(QStringLiteral("Bpm >= ?"), {value - 6}, QStringLiteral("Bpm,Artist,Song,Version")));
    // The first title whose tempo cell begins with the text searched for.
    TitlesWindow* w = titlesWindow();
    const TitleRowsView* shown = w ? w->shownTitles() : nullptr;
    if (!shown) return;
    const QModelIndexList hits =
        shown->match(shown->index(0, kColBpm), Qt::DisplayRole, text, 1, Qt::MatchStartsWith);
    const int row = hits.isEmpty() ? -1 : hits.first().row();
    if (row >= 0) {
      FlagGuard refill(p.blnGridRefill);
      w->moveToPosition(row, false, true);
    }
  });
}

void subSelectTitlesWithNoGenre() {
  if (g_noGenreQueryBusy) return;
  step(kModule, "subSelectTitlesWithNoGenre", [&] {
    if (fncIsSystemPlaying()) {
      MsgBox("Cannot run this utility while songs are playing!", vbInformation, kCaption);
      return;
    }
    if (MsgBox("This utility will locate titles with no Genre assignment,\rand can take several minutes to "
               "process.\r\rDo you want to continue?",
               vbYesNo | vbQuestion, kCaption) != vbYes)
      return;
    PublicVariables& p = pv();
    if (!p.rsGenre || p.rsGenre->empty()) return;
    FlagGuard busy(g_noGenreQueryBusy);
    p.TitleView.blnGenreView = kFalse;
    TitlesWindow* w = titlesWindow();
    if (w) w->showStandBy(QStringLiteral("Locating Titles With No Genre Assignment ...Please Stand By"), kCaption);
    QCoreApplication::processEvents();
    // A link row without a title ID hides no title.
    subOpenRSBindGrids(TitleQuery::withoutGenre(kAllTitlesOrder));
    if ((w = titlesWindow())) w->closeStandBy();
    QCoreApplication::processEvents();
  });
}

void subSortTitlesDB(int32_t Col) {
  step(kModule, "subSortTitlesDB", [&] {
    PublicVariables& p = pv();
    udtTitleView& tv = p.TitleView;
    TitlesWindow* w = titlesWindow();
    if (!w) return;
    // The title to keep selected, by its ID.
    const int position = w->currentPosition();
    const int64_t id = (p.rsTitles && position >= 0) ? p.rsTitles->idAt(position) : 0;
    const QString genre = (p.rsGenre && !p.rsGenre->empty()) ? p.rsGenre->genreName() : QString();
    const TitleRowsView* shown = w->shownTitles();
    const QString header = shown && Col >= 0 && Col < shown->columnCount() ? titleGridHeader(Col) : QString();
    const bool genreView = tv.blnGenreView != 0;

    std::optional<TitleQuery> query;
    int newCol = -1;
    auto flip = [](int16_t& flag) { flag = flag ? kFalse : kTrue; };
    if (header == "Artist") {
      const QString order = tv.blnArtistAsc ? "Artist,Song" : "Artist DESC,Song";
      flip(tv.blnArtistAsc);
      tv.blnSongAsc = tv.blnBpmAsc = kTrue;
      tv.blnSortByArtist = kTrue;
      tv.blnSortBySong = tv.blnSortByBpm = kFalse;
      query = genreView ? genreTitlesQuery(genre, order) : TitleQuery::all("Artist,Song");
      newCol = kColArtist;
    } else if (header == "Song") {
      const QString order = tv.blnSongAsc ? "Song,Artist" : "Song DESC,Artist";
      flip(tv.blnSongAsc);
      tv.blnArtistAsc = tv.blnBpmAsc = kTrue;
      tv.blnSortBySong = kTrue;
      tv.blnSortByArtist = tv.blnSortByBpm = kFalse;
      query = genreView ? genreTitlesQuery(genre, order) : TitleQuery::all("Song,Artist");
      newCol = kColSong;
    } else if (header == "Bpm") {
      const QString order = tv.blnBpmAsc ? "Bpm,Artist" : "Bpm DESC,Artist";
      flip(tv.blnBpmAsc);
      tv.blnArtistAsc = tv.blnSongAsc = kTrue;
      tv.blnSortByBpm = kTrue;
      tv.blnSortByArtist = tv.blnSortBySong = kFalse;
      query = genreView ? genreTitlesQuery(genre, order) : TitleQuery::all("Bpm,Artist,Song");
      newCol = kColBpm;
    } else if (header == "FileName") {
      query = TitleQuery::all("FileName");
    }
    if (query) {
      subOpenRSBindGrids(*query);
      if (newCol >= 0) w->setCurrentColumn(newCol);
    }
    QCoreApplication::processEvents();
    if (id > 0) {
      const TitleRowsView* now = w->shownTitles();
      const int row = now ? now->rowOfId(id) : -1;
      if (row >= 0) w->moveToPosition(row, false, true);
    }
  });
}
