// Title views in the titles grid: every view against its ordered titles and
// count label, the day-part filter, header sorts, the tempo search's jump,
// updates by title ID and the lazy grid.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTest>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleViews.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/sidereads.h"
#include "mainwindow/startupmain.h"
#include "support/scriptedprompts.h"
#include "support/fixedscreen.h"
#include "viewsfixture.h"

using namespace tvd;
using namespace tvdtest;

namespace {

struct ViewCase {
  const char* name;
  bool subString;
  bool dayPartBox;
  std::function<void()> open;
  QVector<int64_t> ids;
  bool genreView;
  bool labelSuffix;
};

}  // namespace

class TitleViews : public ViewsTest {};

TEST_F(TitleViews, EachViewShowsItsTitlesInOrderWithTheCountLabel) {
  const QVector<int64_t> all = {kFiftyPercent, kFiveHundred, kAUnderB, kAbbaQueen, kAbbaWaterloo, kAxb,
                                kBrien,        kOBrien,      kZed,     kEmile,     kEmilie};
  const QVector<int64_t> allDp5 = {kFiftyPercent, kAUnderB, kAbbaWaterloo, kAxb, kBrien,
                                   kOBrien,       kZed,     kEmile,        kEmilie};
  const ViewCase cases[] = {
      {"all titles and genres", false, false, [] { subShowAllTitlesAndGenres(); }, all, false, false},
      {"all titles and genres, day part", false, true, [] { subShowAllTitlesAndGenres(); }, allDp5, false, true},
      {"all titles ignore the day-part box", false, true, [] { subShowAllTitles(); }, all, false, false},
      {"genre, links in any letter case", false, false, [] { subSelectTitlesByGenre("Rock"); },
       {kAUnderB, kAbbaWaterloo, kOBrien}, true, false},
      {"genre by another letter case", false, false, [] { subSelectTitlesByGenre("ROCK"); },
       {kAUnderB, kAbbaWaterloo, kOBrien}, true, false},
      {"genre, day part", false, true, [] { subSelectTitlesByGenre("Pop"); }, {kFiftyPercent}, true, true},
      {"artist prefix", false, false, [] { subSelectTitlesByArtist("ab"); }, {kAbbaQueen, kAbbaWaterloo}, false, false},
      {"artist prefix with leading blanks", false, false, [] { subSelectTitlesByArtist("   aBBa"); },
       {kAbbaQueen, kAbbaWaterloo}, false, false},
      {"artist prefix with a quote", false, false, [] { subSelectTitlesByArtist("o'b"); }, {kOBrien}, false, false},
      {"artist prefix with a percent sign", false, false, [] { subSelectTitlesByArtist("50%"); }, {kFiftyPercent},
       false, false},
      {"artist prefix with an underscore", false, false, [] { subSelectTitlesByArtist("a_"); }, {kAUnderB}, false,
       false},
      {"artist prefix beyond ASCII", false, false, [] { subSelectTitlesByArtist("ÉMI"); }, {kEmile, kEmilie}, false,
       false},
      {"artist prefix, day part", false, true, [] { subSelectTitlesByArtist("a"); },
       {kAUnderB, kAbbaWaterloo, kAxb}, false, true},
      {"artist prefix finds nothing", false, false, [] { subSelectTitlesByArtist("Nobody"); }, {}, false, false},
      {"artist anywhere", true, false, [] { subSelectTitlesByArtist("BRIEN"); }, {kBrien, kOBrien}, false, false},
      {"artist anywhere, percent sign", true, false, [] { subSelectTitlesByArtist("%"); }, {kFiftyPercent}, false,
       false},
      {"artist anywhere, underscore", true, false, [] { subSelectTitlesByArtist("_"); }, {kAUnderB}, false, false},
      {"song prefix with a quote", false, false, [] { subSelectTitlesBySong("O'Brien"); }, {kBrien}, false, false},
      {"song anywhere", true, false, [] { subSelectTitlesBySong("abba"); }, {kZed}, false, false},
      {"song prefix, ordered by song", false, false, [] { subSelectTitlesBySong("a"); }, {kZed, kEmilie}, false, false},
      {"tempo", false, false, [] { subSelectTitlesByBpm("128"); },
       {kFiveHundred, kOBrien, kFiftyPercent, kEmilie, kAbbaWaterloo, kZed}, false, false},
      {"tempo, day part", false, true, [] { subSelectTitlesByBpm("128"); },
       {kOBrien, kFiftyPercent, kEmilie, kAbbaWaterloo, kZed}, false, true},
      {"tempo of a text that is no number", false, false, [] { subSelectTitlesByBpm("fast"); },
       {kEmile, kAUnderB, kAxb, kBrien, kAbbaQueen, kFiveHundred, kOBrien, kFiftyPercent, kEmilie, kAbbaWaterloo, kZed},
       false, false},
      {"no genre", false, false,
       [] {
         ScriptedPrompts prompts;
         prompts.expect("This utility will locate titles with no Genre assignment,\rand can take several minutes to "
                        "process.\r\rDo you want to continue?",
                        vbYes);
         subSelectTitlesWithNoGenre();
       },
       {kFiveHundred, kAxb, kBrien, kZed, kEmile, kEmilie}, false, false},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    main().chkSubString->setChecked(c.subString);
    main().chkShowByDP->setChecked(c.dayPartBox);
    subShowAllTitlesAndGenres();
    // A genre view before each case shows that the view flag is set anew.
    pv().TitleView.blnGenreView = c.genreView ? kFalse : kTrue;
    c.open();
    EXPECT_EQ(shownIds(), c.ids);
    EXPECT_EQ(label(), caption(static_cast<int>(c.ids.size()), c.labelSuffix));
    EXPECT_EQ(pv().TitleView.blnGenreView, c.genreView ? kTrue : kFalse);
    EXPECT_EQ(pv().rsTitles, pv().rsTitlesWork);
    if (!c.ids.isEmpty() && !QString(c.name).startsWith("tempo")) {
      EXPECT_EQ(titles().Row(), 1);
      EXPECT_EQ(pv().rsTitlesWork->currentId(), c.ids.first());
    }
    // The box keeps its state, and the setting follows the box.
    EXPECT_EQ(main().chkShowByDP->isChecked(), c.dayPartBox);
    EXPECT_EQ(setting("System", "ShowDPTitlesOnly", "0"), c.dayPartBox ? "1" : "0");
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Link rows that name no title (none at all, a deleted one, a number far
// beyond the catalogue) neither hide titles nor stop the view.
TEST_F(TitleViews, NoGenreViewIgnoresLinksThatNameNoTitle) {
  db().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Rock', NULL), ('Rock', -3), ('Pop', 0), "
            "('Pop', 9223372036854775807), ('Dance', 500000)");
  db().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Dance', 'not a number')");
  const QVector<int64_t> expected = {kFiveHundred, kAxb, kBrien, kZed, kEmile, kEmilie};
  for (const bool dayPart : {false, true}) {
    SCOPED_TRACE(dayPart ? "day-part filter on" : "day-part filter off");
    main().chkShowByDP->setChecked(dayPart);
    subShowAllTitlesAndGenres();
    ScriptedPrompts prompts;
    prompts.expect("This utility will locate titles with no Genre assignment", vbYes);
    subSelectTitlesWithNoGenre();
    QVector<int64_t> want;
    for (int64_t id : expected)
      if (!dayPart || db().scalar("SELECT Dp05 FROM Titles WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)}).toInt())
        want << id;
    EXPECT_EQ(shownIds(), want);
    EXPECT_EQ(label(), caption(static_cast<int>(want.size()), dayPart));
  }
}

// A search of the grid reads the view's own order again; titles changed or
// deleted since the view was opened are still found where the grid shows them.
TEST_F(TitleViews, GridSearchFollowsTheViewAfterChangesElsewhere) {
  subShowAllTitles();
  const int zedRow = rowOf(kZed);
  const int emileRow = rowOf(kEmile);
  ASSERT_GT(zedRow, 0);
  EXPECT_EQ(titles().FindRow("1,280", 1, kColBpm, false, true), zedRow);
  // Another window renames one title (its place in the order changes) and deletes another.
  db().exec("UPDATE Titles SET Artist = 'Aardvark' WHERE ID = ?", {QVariant::fromValue<qlonglong>(kZed)});
  db().exec("DELETE FROM Titles WHERE ID = ?", {QVariant::fromValue<qlonglong>(kAbbaQueen)});
  EXPECT_EQ(titles().FindRow("1,280", 1, kColBpm, false, true), zedRow);
  EXPECT_EQ(titles().FindRow("0", 1, kColBpm, false, true), emileRow);
  EXPECT_EQ(titles().FindRow("100.5", 1, kColBpm, false, true), -1);
}

TEST_F(TitleViews, PrefixSearchesUseTheTextIndexes) {
  auto plan = [](const TitleQuery& q) {
    Statement s = db().prepare("EXPLAIN QUERY PLAN SELECT ID FROM Titles WHERE " + q.where + " ORDER BY " + q.orderBy);
    s.bindAll(q.params);
    QString out;
    while (s.next()) out += s.text(3) + "\n";
    return out;
  };
  EXPECT_TRUE(plan(textSearchQuery("Artist", "o'b", false, "Artist,Song,Version")).contains("INDEX TitlesArtist (Artist>? AND Artist<?)"));
  EXPECT_TRUE(plan(textSearchQuery("Song", "wat", false, "Song,Version,Artist")).contains("INDEX TitlesSong (Song>? AND Song<?)"));
  EXPECT_TRUE(plan(genreTitlesQuery("Rock")).contains("GenreLinkName"));
}

TEST_F(TitleViews, TempoSearchJumpsToTheFirstTitleOfThatTempo) {
  subShowAllTitlesAndGenres();
  subSelectTitlesByBpm("128");
  EXPECT_EQ(titles().Row(), 2);  // 122 first, then 128
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kOBrien);
  EXPECT_FALSE(pv().blnGridRefill);
  EXPECT_EQ(titles().TextMatrix(3, kColBpm), "128.25");
  EXPECT_EQ(titles().TextMatrix(6, kColBpm), "1,280");

  // 128.25 is found by its own text; 1280 is shown as "1,280" and not found by "1280".
  subSelectTitlesByBpm("128.25");
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kFiftyPercent);
  subSelectTitlesByBpm("1280");
  EXPECT_EQ(titles().Row(), 1);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kZed);

  // An empty current view runs no tempo search.
  subSelectTitlesByArtist("Nobody");
  subSelectTitlesByBpm("128");
  EXPECT_EQ(label(), caption(0));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(TitleViews, HeaderSortsOutsideAGenreViewShowTheWholeCatalogueAndKeepTheTitle) {
  subShowAllTitlesAndGenres();
  subSelectTitlesByArtist("Abba");
  titles().setRow(2);
  ASSERT_EQ(pv().rsTitlesWork->currentId(), kAbbaWaterloo);

  main().grdTitles_AfterSort(kColSong);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kZed, kEmilie, kEmile, kAbbaQueen, kOBrien, kAxb, kBrien, kFiveHundred,
                                          kFiftyPercent, kAUnderB, kAbbaWaterloo}));
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kAbbaWaterloo);
  EXPECT_EQ(titles().Row(), 11);
  EXPECT_EQ(titles().Col(), kColSong);
  const udtTitleView& tv = pv().TitleView;
  EXPECT_EQ(tv.blnSortBySong, kTrue);
  EXPECT_EQ(tv.blnSortByArtist, kFalse);
  EXPECT_EQ(tv.blnArtistAsc, kTrue);

  main().grdTitles_AfterSort(kColBpm);
  EXPECT_EQ(shownIds().first(), kEmile);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kAbbaWaterloo);
  EXPECT_EQ(titles().Col(), kColBpm);
  EXPECT_EQ(tv.blnSortByBpm, kTrue);

  // Version is no sort key: nothing is queried and the title stays.
  const auto before = pv().rsTitles;
  main().grdTitles_AfterSort(kColVersion);
  EXPECT_EQ(pv().rsTitles, before);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kAbbaWaterloo);

  main().grdTitles_AfterSort(kColFileName);
  EXPECT_EQ(shownIds().first(), kBrien);  // file names count down with the IDs
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kAbbaWaterloo);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(TitleViews, HeaderSortsInAGenreViewAlternateAndStayInTheGenre) {
  // Start-up sets the three directions to ascending.
  udtTitleView& tv = pv().TitleView;
  tv.blnArtistAsc = tv.blnSongAsc = tv.blnBpmAsc = kTrue;
  subShowAllTitlesAndGenres();
  selectGenre("Rock");
  subSelectTitlesByGenre(pv().rsGenre->genreName());
  titles().setRow(3);
  ASSERT_EQ(pv().rsTitlesWork->currentId(), kOBrien);

  struct Step {
    int col;
    QVector<int64_t> ids;
  };
  const Step steps[] = {
      {kColArtist, {kAUnderB, kAbbaWaterloo, kOBrien}},  // first sort: ascending
      {kColArtist, {kOBrien, kAbbaWaterloo, kAUnderB}},  // then descending
      {kColSong, {kOBrien, kAUnderB, kAbbaWaterloo}},    // another column starts ascending
      {kColBpm, {kAUnderB, kOBrien, kAbbaWaterloo}},
      {kColBpm, {kAbbaWaterloo, kOBrien, kAUnderB}},
      {kColArtist, {kAUnderB, kAbbaWaterloo, kOBrien}},
  };
  for (const Step& s : steps) {
    main().grdTitles_AfterSort(s.col);
    EXPECT_EQ(shownIds(), s.ids);
    EXPECT_EQ(pv().rsTitlesWork->currentId(), kOBrien);
    EXPECT_EQ(titles().Col(), s.col);
    EXPECT_EQ(tv.blnGenreView, kTrue);
  }
  // A file-name sort shows the whole catalogue but leaves the view flag alone.
  main().grdTitles_AfterSort(kColFileName);
  EXPECT_EQ(shownIds().size(), 11);
  EXPECT_EQ(tv.blnGenreView, kTrue);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kOBrien);
}

TEST_F(TitleViews, CallersOwnStatementsGetTheDayPartTestOnlyWithAnOrder) {
  main().chkShowByDP->setChecked(true);
  subOpenRSBindGrids("SELECT * FROM Titles WHERE Bpm > 120 ORDER BY Bpm DESC", "", "");
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kZed, kAbbaWaterloo, kEmilie, kFiftyPercent, kOBrien}));
  EXPECT_EQ(label(), caption(5, true));

  subOpenRSBindGrids("SELECT * FROM Titles WHERE Bpm > 120", "", "");
  QVector<int64_t> unordered = shownIds();
  std::sort(unordered.begin(), unordered.end());
  EXPECT_EQ(unordered, (QVector<int64_t>{kAbbaWaterloo, kOBrien, kFiftyPercent, kFiveHundred, kEmilie, kZed}));
  EXPECT_EQ(label(), caption(6));

  // A work list of a utility holds every title, whatever the box says.
  subOpenRSBindGrids(TitleQuery::when("Bpm = 0 OR Dp05 = 0", {}, "ID"), DayPartRule::Ignore);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAbbaQueen, kFiveHundred, kEmile}));
  EXPECT_EQ(label(), caption(3));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(TitleViews, GridRowChangesMoveTheCurrentTitleExceptWhileBusy) {
  subShowAllTitlesAndGenres();
  titles().setRow(3);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kAUnderB);
  EXPECT_EQ(pv().rsTitlesWork->field("Song").toString(), "Underscore");
  pv().blnBusy = true;
  titles().setRow(5);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kAUnderB);
  pv().blnBusy = false;
  titles().setRow(4);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kAbbaQueen);
}

TEST_F(TitleViews, UpdatesGoByTitleIdAndShowAtOnce) {
  subShowAllTitlesAndGenres();
  subSortTitlesDB(kColBpm);
  const int row = rowOf(kOBrien);
  titles().setRow(row);
  TitleRowsView& view = *pv().rsTitlesWork;
  EXPECT_EQ(titles().TextMatrix(row, kColArtist), "O'Brien");
  view.updateFields(view.currentId(), {{"Artist", "Sinead O'Brien"}, {"CueStart", 1234}});
  EXPECT_EQ(titles().TextMatrix(row, kColArtist), "Sinead O'Brien");
  EXPECT_EQ(view.field("CueStart").toInt(), 1234);
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM Titles WHERE CueStart = 1234").toInt(), 1);
  EXPECT_EQ(db().scalar("SELECT CueStart FROM Titles WHERE ID = ?", {QVariant::fromValue<qlonglong>(kOBrien)}).toInt(),
            1234);
  // The neighbours keep their own data.
  EXPECT_EQ(titles().TextMatrix(row - 1, kColArtist), "500 Off");
  EXPECT_EQ(titles().TextMatrix(row + 1, kColArtist), "50% Off");
  EXPECT_THROW(view.updateFields(view.currentId(), {{"Artist = 'x', Song", "y"}}), AppError);
}

TEST_F(TitleViews, DayPartColumnsAndFileNameFollowTheLayoutAndSettings) {
  main().resize(1024, 768);
  QCoreApplication::processEvents();
  pv().blnUseDayPart = {kTrue, kFalse, kFalse, kFalse, kTrue};
  saveSetting("System", "ShowFileName", "1");
  subShowAllTitlesAndGenres();
  ASSERT_GT(main().tabDB->width(), 601);
  EXPECT_FALSE(titles().ColHidden(kColFileName));
  EXPECT_FALSE(titles().ColHidden(kColDp01));
  EXPECT_TRUE(titles().ColHidden(kColDp01 + 1));
  EXPECT_FALSE(titles().ColHidden(kColDp01 + 4));
  for (int col : {int(kColID), int(kColStartPlayDate), int(kColEndPlayDate)}) EXPECT_TRUE(titles().ColHidden(col));
  EXPECT_EQ(titles().TextMatrix(0, kColDp01 + 4), "DayPart 5");
  EXPECT_EQ(titles().TextMatrix(rowOf(kAbbaQueen), kColDp01 + 4), "False");
  EXPECT_EQ(titles().TextMatrix(rowOf(kAbbaQueen), kColDp01), "True");

  saveSetting("System", "ShowFileName", "0");
  subShowAllTitles();
  EXPECT_TRUE(titles().ColHidden(kColFileName));
}

TEST_F(TitleViews, NoGenreViewAsksFirstAndIsRefusedWhilePlaying) {
  subShowAllTitlesAndGenres();
  {
    ScriptedPrompts prompts;
    pv().Player[1].Playing = kTrue;
    prompts.expect("Cannot run this utility while songs are playing!");
    subSelectTitlesWithNoGenre();
    pv().Player[1].Playing = kFalse;
    EXPECT_EQ(prompts.seen().first().style, vbInformation);
    prompts.expect("This utility will locate titles with no Genre assignment", vbNo);
    subSelectTitlesWithNoGenre();
    EXPECT_EQ(prompts.seen().last().style & 7, vbYesNo);
  }
  EXPECT_EQ(shownIds().size(), 11);

  // A second start while the first one's stand-by window lets events run returns at once.
  bool nestedRan = false;
  {
    ScriptedPrompts prompts;
    prompts.expect("This utility will locate titles with no Genre assignment", vbYes);
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(noGenreQueryBusy());
      EXPECT_TRUE(frmMSG::isLoaded() && frmMSG::get().isVisible());
      subSelectTitlesWithNoGenre();
      nestedRan = true;
    });
    subSelectTitlesWithNoGenre();
  }
  EXPECT_TRUE(nestedRan);
  EXPECT_FALSE(noGenreQueryBusy());
  EXPECT_FALSE(frmMSG::isLoaded());
  EXPECT_EQ(shownIds().size(), 6);

  // Without any genre the question is asked and nothing else happens.
  db().execScript("DELETE FROM Genre");
  subShowAllTitlesAndGenres();
  ScriptedPrompts prompts;
  prompts.expect("This utility will locate titles with no Genre assignment", vbYes);
  subSelectTitlesWithNoGenre();
  EXPECT_EQ(shownIds().size(), 11);
}

TEST_F(TitleViews, ARejectedQueryIsReportedOnceAndLeavesAnEmptyGrid) {
  subShowAllTitlesAndGenres();
  subOpenRSBindGrids(TitleQuery::sql("SELECT * FROM NoSuchTable ORDER BY ID"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().startsWith("subOpenRSBindGrids: "));
  EXPECT_EQ(titles().Rows(), 1);
  EXPECT_EQ(label(), caption(0));
  EXPECT_TRUE(pv().rsTitlesWork->empty());
}

// A larger catalogue: the grid reads only the rows it shows.
class LazyGrid : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    Transaction tx(db());
    Statement s = db().prepare("INSERT INTO Titles (Artist, Song, Bpm, FileName, Dp05) VALUES (?, ?, ?, ?, 1)");
    for (int i = 0; i < 20000; ++i) {
      s.reset();
      s.bindAll({QString("Bulk %1").arg(i, 5, 10, QChar('0')), QString("Song %1").arg(i), 60 + i % 140,
                 QString("/bulk/%1.mp3").arg(i)});
      s.run();
    }
    tx.commit();
  }
};

TEST_F(LazyGrid, TheFirstScreenAndTheLastReadOnlyTheirRows) {
  main().resize(1024, 768);
  subShowAllTitlesAndGenres();
  QCoreApplication::processEvents();
  const int total = 20011;
  EXPECT_EQ(titles().Rows(), total + 1);
  EXPECT_EQ(label(), caption(total));
  EXPECT_GT(pv().rsTitles->cachedRows(), 0);
  EXPECT_LE(pv().rsTitles->cachedRows(), 128);

  titles().scrollToBottom();
  QCoreApplication::processEvents();
  titles().viewport()->repaint();
  EXPECT_LE(pv().rsTitles->cachedRows(), 256);
  EXPECT_EQ(titles().TextMatrix(total, kColArtist), "émilie");

  // Scrolling through everything keeps a bounded cache.
  for (int top = 1; top < total; top += 500) titles().setTopRow(top);
  for (int r = 1; r <= total; r += 37) titles().TextMatrix(r, kColArtist);
  EXPECT_LE(pv().rsTitles->cachedRows(), 64 * 64);

  // Finding a title by ID and a tempo by text does not need the grid's pages.
  EXPECT_EQ(rowOf(kZed), total - 2);
  subSelectTitlesByBpm("199");
  EXPECT_EQ(titles().TextMatrix(titles().Row(), kColBpm), "199");
  EXPECT_EQ(titles().TextMatrix(titles().Row() - 1, kColBpm), "198");
  EXPECT_EQ(titles().TopRow(), titles().Row());
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// The day-part filter over a long view keeps exactly the titles approved for
// the current day part (any value but 0), in the view's order; gaps in the
// IDs and IDs far beyond the rest change nothing.
TEST_F(LazyGrid, TheDayPartFilterKeepsExactlyTheApprovedTitlesInOrder) {
  db().exec("UPDATE Titles SET Dp05 = ID % 3 <> 0, Dp02 = CASE ID % 4 WHEN 0 THEN 0 WHEN 1 THEN -1 ELSE 1 END "
            "WHERE Artist LIKE 'Bulk%'");
  db().exec("DELETE FROM Titles WHERE ID % 97 = 5");
  struct Case {
    const char* what;
    const char* script;
  };
  const Case cases[] = {
      {"IDs from 1 with gaps", ""},
      {"two titles with IDs far beyond the rest",
       "INSERT INTO Titles (ID, Artist, Song, Dp02, Dp05) VALUES (1099511627776, 'Bulk 00500a', 'Far', 1, 0), "
       "(1099511627777, 'Bulk 00500b', 'Farther', 0, 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.script) db().exec(c.script);
    for (const int dayPart : {5, 2}) {
      SCOPED_TRACE(dayPart);
      pv().intCurrentDayPart = dayPart;
      subShowAllTitles();
      const QVector<int64_t> all = shownIds();
      QHash<int64_t, int> approval;
      Statement s = db().prepare(QString("SELECT ID, Dp0%1 FROM Titles").arg(dayPart));
      while (s.next()) approval.insert(s.integer(0), static_cast<int>(s.integer(1)));
      QVector<int64_t> want;
      for (int64_t id : all)
        if (approval.value(id) != 0) want << id;
      ASSERT_GT(want.size(), 4 * 500);
      ASSERT_LT(want.size(), all.size());
      main().chkShowByDP->setChecked(true);
      subShowAllTitlesAndGenres();
      EXPECT_EQ(shownIds(), want);
      EXPECT_EQ(label(), titleCountCaption(static_cast<int>(want.size()), dayPart));
      main().chkShowByDP->setChecked(false);
    }
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A catalogue whose IDs reach far enough that the sets a view needs beside
// its keys (the approved titles of a day part, the titles a genre names) are
// read on a connection of their own while the keys are read: every view
// keeps exactly its titles in its order, also inside a transaction (where
// nothing is read beside) and for a short list looked up by key.
TEST_F(LazyGrid, ViewsOfAWideCatalogueReadBesideAndKeepExactlyTheirTitles) {
  // IDs four apart: 20,011 titles up to ID 80,044.
  db().execScript("UPDATE Titles SET ID = -ID * 4; UPDATE Titles SET ID = -ID; "
                  "UPDATE Titles SET Dp05 = (ID / 4) % 3 <> 0, Dp02 = (ID / 4) % 5 = 0 WHERE Artist LIKE 'Bulk%';"
                  "DELETE FROM GenreLink; INSERT INTO GenreLink (GenreName, TitleID) "
                  "SELECT 'Rock', ID FROM Titles WHERE (ID / 4) % 7 <> 0; "
                  "INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Rock', 999999);");
  ASSERT_GE(db().scalar("SELECT MAX(ID) FROM Titles").toLongLong(), kTitlesReadBeside);
  auto idsOf = [&](const QString& sql) {
    QVector<int64_t> out;
    Statement s = db().prepare(sql);
    while (s.next()) out << s.integer(0);
    return out;
  };
  struct Case {
    const char* what;
    TitleQuery query;
    int dayPart;
    QString want;
  };
  const Case cases[] = {
      {"all titles, day part 5", TitleQuery::all("Artist,Song"), 5,
       "SELECT ID FROM Titles WHERE IFNULL(Dp05, 0) <> 0 ORDER BY Artist, Song"},
      {"all titles by tempo, day part 2", TitleQuery::all("Bpm,Artist,Song,Version"), 2,
       "SELECT ID FROM Titles WHERE IFNULL(Dp02, 0) <> 0 ORDER BY Bpm, Artist, Song, Version"},
      {"a short artist search, day part 2 (looked up by key)",
       TitleQuery::when("Artist >= ? AND Artist < ?", {"Bulk 001", "Bulk 002"}, "Artist,Song,Version"), 2,
       "SELECT ID FROM Titles WHERE Artist >= 'Bulk 001' AND Artist < 'Bulk 002' AND IFNULL(Dp02, 0) <> 0 "
       "ORDER BY Artist, Song, Version"},
      {"an artist search, day part 5", TitleQuery::when("Artist >= ? AND Artist < ?", {"Bulk 1", "Bulk 2"}, "Artist,Song,Version"),
       5, "SELECT ID FROM Titles WHERE Artist >= 'Bulk 1' AND Artist < 'Bulk 2' AND IFNULL(Dp05, 0) <> 0 ORDER BY Artist, Song, Version"},
      {"titles without a genre", TitleQuery::withoutGenre("Artist,Song"), 0,
       "SELECT ID FROM Titles WHERE ID NOT IN (SELECT TitleID FROM GenreLink) ORDER BY Artist, Song"},
      {"titles without a genre, day part 5", TitleQuery::withoutGenre("Artist,Song"), 5,
       "SELECT ID FROM Titles WHERE ID NOT IN (SELECT TitleID FROM GenreLink) AND IFNULL(Dp05, 0) <> 0 ORDER BY Artist, Song"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QVector<int64_t> want = idsOf(c.want);
    ASSERT_GT(want.size(), 0);
    EXPECT_EQ(TitleRowsView::open(db(), c.query, c.dayPart)->ids(), want);
    {
      Transaction tx(db());
      EXPECT_EQ(TitleRowsView::open(db(), c.query, c.dayPart)->ids(), want) << "inside a transaction";
    }
  }
  // The keys of the all-titles view read ahead are taken while the catalogue
  // is as it was; a title added since is in the view all the same.
  readAheadAllTitles();
  subShowAllTitles();
  EXPECT_EQ(shownIds(), idsOf("SELECT ID FROM Titles ORDER BY Artist, Song"));
  readAheadAllTitles();
  db().exec("INSERT INTO Titles (Artist, Song) VALUES ('Aaa First', 'New')");
  subShowAllTitles();
  const QVector<int64_t> shown = shownIds();
  EXPECT_EQ(shown, idsOf("SELECT ID FROM Titles ORDER BY Artist, Song"));
  EXPECT_EQ(shown.size(), 20012);
  // A catalogue file put in the place of the one read ahead (a backup copy
  // restored) shows its own titles.
  {
    const QString other = path + ".other";
    db().backupTo(other);
    {
      Database copy;
      copy.open(other);
      copy.exec("DELETE FROM Titles WHERE ID % 8 = 0");
    }
    readAheadAllTitles();
    db().close();
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    db().open(path);
    subShowAllTitles();
    EXPECT_EQ(shownIds(), idsOf("SELECT ID FROM Titles ORDER BY Artist, Song"));
    EXPECT_LT(shownIds().size(), 20012);
  }
  // A read ahead is taken only by a view of its own query.
  readAheadAllTitles();
  EXPECT_EQ(TitleRowsView::open(db(), TitleQuery::all("Song,Artist"))->ids(),
            idsOf("SELECT ID FROM Titles ORDER BY Song, Artist"));
  subShowAllTitles();
  EXPECT_EQ(shownIds(), idsOf("SELECT ID FROM Titles ORDER BY Artist, Song"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Start-up binds the views: the day-part filter as stored, the genre list,
// and a first header sort in a genre view that runs ascending.
TEST_F(TitleViews, StartUpShowsTheViewsAndTheFirstGenreSortIsAscending) {
  frmMain::unload();
  cnDatabase().close();
  resetPublicVariables();
  Paths::ensureDir(Paths::dataDir());
  Paths::ensureDir(Paths::musicDir());
  ASSERT_TRUE(QFile::copy(path, Paths::defaultDatabase()));
  saveSetting("System", "ShowDPTitlesOnly", "1");
  // Start-up sets the current day part from the clock: late evening is day part 5.
  tvd::ScopedVirtualClock lateEvening(QDateTime(QDate(2026, 3, 9), QTime(23, 30)));
  tvdtest::Screen1024 screen;
  setDisplayBackend(&screen);
  setEndProcessHandler([](int) {});
  {
    ScriptedPrompts prompts;
    Main();
  }
  ASSERT_FALSE(endRequested());
  EXPECT_TRUE(main().chkShowByDP->isChecked());
  EXPECT_EQ(label(), caption(9, true));
  EXPECT_EQ(titles().Row(), 1);
  EXPECT_EQ(pv().rsTitlesWork->currentId(), kFiftyPercent);
  EXPECT_EQ(genres().Rows(), 4);

  selectGenre("Rock");
  main().grdGenre_DblClick();
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAUnderB, kAbbaWaterloo, kOBrien}));
  main().grdTitles_AfterSort(kColArtist);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAUnderB, kAbbaWaterloo, kOBrien}));
  main().grdTitles_AfterSort(kColArtist);
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kOBrien, kAbbaWaterloo, kAUnderB}));

  frmMain::unload();
  cnDatabase().close();
  instanceLock().unlock();
  setDisplayBackend(nullptr);
  setEndProcessHandler(nullptr);
  clearEndRequest();
}

// Older catalogues get the wider indexes the views read their order from.
TEST_F(TitleViews, TheUpgradeWidensNarrowTitleIndexesOnce) {
  db().execScript(
      "DROP INDEX TitlesArtist; CREATE INDEX TitlesArtist ON Titles(Artist, Song);"
      "DROP INDEX TitlesBpm; CREATE INDEX TitlesBpm ON Titles(Bpm);"
      "DROP INDEX TitlesSong; CREATE INDEX TitlesSong ON Titles(Song, Version, Artist);");
  auto columns = [](const char* index) {
    QStringList out;
    Statement s = db().prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
    s.bind(1, QString(index));
    while (s.next()) out << s.text(0);
    return out.join(',');
  };
  subUpgradeDatabase();
  EXPECT_EQ(columns("TitlesArtist"), "Artist,Song,Version");
  EXPECT_EQ(columns("TitlesBpm"), "Bpm,Artist,Song,Version");
  EXPECT_EQ(columns("TitlesSong"), "Song,Artist,Version");
  const QString schema = db().scalar("SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'index'").toString();
  subUpgradeDatabase();
  EXPECT_EQ(db().scalar("SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'index'").toString(), schema);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

namespace {
// Whether the count caption reached the screen saying that a view is being
// read, with the wait cursor up, before the view was bound.
class WorkingWatch : public QObject {
 public:
  bool seenWorking = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && static_cast<QLabel*>(o)->text() == workingCaption()) {
      const QCursor* c = QGuiApplication::overrideCursor();
      seenWorking = c && c->shape() == Qt::WaitCursor;
    }
    return QObject::eventFilter(o, e);
  }
};
}  // namespace

// The views through the window's own controls: a double click on a genre
// shows that genre's titles, header clicks order them, and each click shows
// at once that the view is being read, then the count.
TEST_F(TitleViews, GenreDoubleClickAndHeaderClicksShowAndOrderTheGenre) {
  udtTitleView& tv = pv().TitleView;
  tv.blnArtistAsc = tv.blnSongAsc = tv.blnBpmAsc = kTrue;
  subShowAllTitlesAndGenres();
  WorkingWatch watch;
  main().lblDBTitle->installEventFilter(&watch);

  DataGrid& g = genres();
  int rockRow = -1;
  for (int r = 1; r < g.Rows(); ++r)
    if (g.TextMatrix(r, kGenreColName) == "Rock") rockRow = r;
  ASSERT_GE(rockRow, 1);
  const QPoint rock = g.visualRect(g.model()->index(rockRow - 1, kGenreColName)).center();
  QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, rock);
  QTest::mouseDClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, rock);
  QCoreApplication::processEvents();
  EXPECT_EQ(shownIds(), (QVector<int64_t>{kAUnderB, kAbbaWaterloo, kOBrien}));
  EXPECT_EQ(label(), caption(3));
  EXPECT_EQ(tv.blnGenreView, kTrue);
  EXPECT_TRUE(watch.seenWorking);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  QHeaderView* header = titles().horizontalHeader();
  auto clickHeader = [&](int col) {
    watch.seenWorking = false;
    const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
    ASSERT_EQ(header->logicalIndexAt(at), col);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    EXPECT_TRUE(watch.seenWorking) << col;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << col;
  };
  const struct {
    int col;
    QVector<int64_t> ids;
  } clicks[] = {
      {kColArtist, {kAUnderB, kAbbaWaterloo, kOBrien}},  // ascending first
      {kColArtist, {kOBrien, kAbbaWaterloo, kAUnderB}},  // then descending
      {kColSong, {kOBrien, kAUnderB, kAbbaWaterloo}},
      {kColBpm, {kAUnderB, kOBrien, kAbbaWaterloo}},
  };
  for (const auto& c : clicks) {
    clickHeader(c.col);
    EXPECT_EQ(shownIds(), c.ids) << c.col;
    EXPECT_EQ(label(), caption(3)) << c.col;
    EXPECT_EQ(tv.blnGenreView, kTrue);
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}
