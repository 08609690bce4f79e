// The catalogue's procedures against a small fake of the window they show
// in, and with no window at all: the catalogue work is the same, only the
// showing differs.
#include <QPoint>
#include <QSet>
#include <QVector>

#include "catalogue/frmTag.h"
#include "catalogue/mdlBpmTools.h"
#include "catalogue/mdlDeleteTitle.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleTools.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titleswindow.h"
#include "support/scriptedprompts.h"
#include "viewsfixture.h"

using namespace tvd;

namespace tvdtest {
namespace {

// Records what the catalogue asks of the window; the list is a plain
// position, a selection and a set of hidden positions.
class FakeTitlesWindow : public TitlesWindow {
 public:
  void showTitles(TitleRowsView* view) override {
    shown = view;
    hidden.clear();
    selected.clear();
    current = view && !view->empty() ? 0 : -1;
    if (current == 0) selected = {0};
    ++shows;
  }
  const TitleRowsView* shownTitles() const override { return shown; }
  int titlesWidthTwips() const override { return widthTwips; }
  void setTitleColumnHidden(int column, bool h) override {
    if (h) hiddenColumns.insert(column);
    else hiddenColumns.remove(column);
  }
  int currentPosition() const override { return current; }
  void moveToPosition(int position, bool keepSelection, bool toTop) override {
    if (!shown || position < 0 || position >= shown->recordCount()) return;
    current = position;
    if (!keepSelection) selected = {position};
    if (toTop) top = position;
  }
  void setCurrentColumn(int column) override { currentColumn = column; }
  QVector<int> selectedPositions() const override { return selected; }
  void hidePosition(int position) override { hidden.insert(position); }
  bool positionHidden(int position) const override { return hidden.contains(position); }
  void setTitleCountCaption(const QString& text) override { caption = text; }
  bool findAnywhere() const override { return anywhere; }
  void focusTitles() override {}
  void restoreFocus() override {}
  QPoint titlesAreaCentre() const override { return {}; }
  int titleTab() const override { return titleTabIndex; }
  void showTitleTab(int index) override { titleTabIndex = index; }
  int genreTab() const override { return genreTabIndex; }
  void showGenreTab(int index) override { genreTabIndex = index; }
  void enableGenreTab(bool enabled) override { genreTabEnabled = enabled; }
  void showGenres(GenreRowsView* g, bool autoPlayColumn) override {
    genres = g;
    apColumn = autoPlayColumn;
  }
  void moveToGenre(const GenreRowsView* g, int position) override {
    if (g == genres) genrePosition = position;
  }
  QWidget* dialogParent() override { return nullptr; }
  void showStandBy(const QString& text, const QString&) override { standBy << text; }
  void closeStandBy() override { standBy << QStringLiteral("closed"); }

  // The IDs the list shows, hidden ones left out.
  QVector<int64_t> ids() const {
    QVector<int64_t> out;
    for (int r = 0; shown && r < shown->recordCount(); ++r)
      if (!hidden.contains(r)) out << shown->idAt(r);
    return out;
  }

  TitleRowsView* shown = nullptr;
  int shows = 0;
  int current = -1;
  int top = -1;
  int currentColumn = -1;
  QVector<int> selected;
  QSet<int> hidden;
  QSet<int> hiddenColumns;
  int widthTwips = 12000;
  QString caption;
  bool anywhere = false;
  int titleTabIndex = 0, genreTabIndex = 0;
  bool genreTabEnabled = true;
  GenreRowsView* genres = nullptr;
  bool apColumn = false;
  int genrePosition = -1;
  QStringList standBy;
};

// The fixture's catalogue without the main window; a fake is registered
// where a test asks for one.
class CatalogueWindowless : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    frmMain::unload();
    ASSERT_EQ(titlesWindow(), nullptr);
  }
  void TearDown() override {
    dropTitlesWindow(&fake);
    ViewsTest::TearDown();
  }
  void useFake() { setTitlesWindow(&fake); }
  int positionOf(int64_t id) const { return fake.shown ? fake.shown->rowOfId(id) : -1; }
  FakeTitlesWindow fake;
};

TEST_F(CatalogueWindowless, WithoutAWindowTheViewsOpenAndNothingAsksOrFails) {
  ScriptedPrompts prompts;  // any prompt fails the test
  subShowAllTitlesAndGenres();
  ASSERT_TRUE(pv().rsTitles);
  EXPECT_EQ(pv().rsTitles->recordCount(), 11);
  ASSERT_TRUE(pv().rsGenre);
  EXPECT_EQ(pv().rsGenre->recordCount(), 3);
  subSelectTitlesByArtist("ab");  // "find anywhere" counts as not ticked
  EXPECT_EQ(pv().rsTitles->ids(), (QVector<int64_t>{kAbbaQueen, kAbbaWaterloo}));
  subSelectTitlesByGenre("Rock");
  EXPECT_EQ(pv().rsTitles->recordCount(), 3);
  subStepGenre(false);
  EXPECT_EQ(pv().rsGenre->genreName(), "Pop");
  subSortTitlesDB(kColSong);
  subSelectTitlesByBpm("128");
  EXPECT_EQ(pv().rsTitles->recordCount(), 6);  // 122 and up
  // The procedures that work on the list's titles find none and leave the catalogue alone.
  subDeleteCurrentTitle();
  subReverseArtistName();
  subToggleAllDayParts();
  subBpmTimes2();
  subShowTagDialog();
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM Titles").toInt(), 11);
  EXPECT_EQ(db().scalar("SELECT Bpm FROM Titles WHERE ID = 4").toDouble(), 128.25);
  EXPECT_TRUE(prompts.seen().isEmpty());
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CatalogueWindowless, SearchesShowTheirViewCaptionAndColumnsThatFit) {
  useFake();
  saveSetting("System", "ShowFileName", "1");
  struct Case {
    bool anywhere;
    int widthTwips;
    QVector<int64_t> ids;
    bool fileNameShown;
  } cases[] = {
      {false, 12000, {kBrien}, true},                      // begins with "bri"
      {true, 12000, {kBrien, kOBrien}, true},              // contains "bri", by artist
      {true, 8000, {kBrien, kOBrien}, false},              // too narrow for the file name
  };
  for (const Case& c : cases) {
    fake.anywhere = c.anywhere;
    fake.widthTwips = c.widthTwips;
    subSelectTitlesByArtist(" bri");
    ASSERT_EQ(fake.shown, pv().rsTitles.get());
    EXPECT_EQ(fake.ids(), c.ids) << c.anywhere;
    EXPECT_EQ(fake.current, 0);
    EXPECT_EQ(fake.caption, caption(static_cast<int>(c.ids.size())));
    EXPECT_EQ(!fake.hiddenColumns.contains(kColFileName), c.fileNameShown) << c.widthTwips;
    for (int col : {int(kColID), int(kColStartPlayDate), int(kColEndPlayDate)})
      EXPECT_TRUE(fake.hiddenColumns.contains(col)) << col;
  }
  // The tempo search puts the first title of that tempo current and on top.
  subSelectTitlesByBpm("128");
  ASSERT_GE(fake.current, 0);
  EXPECT_EQ(fake.shown->idAt(fake.current), kOBrien);
  EXPECT_EQ(fake.top, fake.current);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CatalogueWindowless, SortKeepsTheCurrentTitleAndGenreStepsShowTheTitlesTab) {
  useFake();
  subShowAllTitlesAndGenres();
  EXPECT_EQ(fake.genres, pv().rsGenre.get());
  EXPECT_TRUE(fake.apColumn);  // the simple AutoPlay options choose genres in the list
  fake.moveToPosition(positionOf(kOBrien), false, false);
  subSortTitlesDB(kColSong);
  EXPECT_EQ(fake.shown->idAt(0), kZed);  // "Abba Tribute" first by song
  EXPECT_EQ(fake.shown->idAt(fake.current), kOBrien);
  EXPECT_EQ(fake.top, fake.current);
  EXPECT_EQ(fake.currentColumn, int(kColSong));

  fake.titleTabIndex = 2;
  fake.genreTabIndex = 1;
  subStepGenre(true);  // from the first genre back to the last
  EXPECT_EQ(fake.titleTabIndex, 0);
  EXPECT_EQ(fake.genreTabIndex, 0);
  EXPECT_EQ(fake.genrePosition, 2);
  EXPECT_EQ(pv().rsGenre->genreName(), "Rock");
  EXPECT_EQ(fake.ids(), (QVector<int64_t>{kAUnderB, kAbbaWaterloo, kOBrien}));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CatalogueWindowless, GenreLinksFollowTheSelectedTitlesById) {
  useFake();
  subShowAllTitlesAndGenres();
  subSelectTitlesByGenre("Rock");  // a_b, Abba, O'Brien
  pv().rsGenre->setAbsolutePosition(2);  // Rock
  ASSERT_EQ(pv().rsGenre->genreName(), "Rock");
  fake.selected = {0, 2};
  fake.current = 0;
  {
    ScriptedPrompts prompts;
    prompts.expect("Delete All Selected Titles From Genre [ Rock ] ?", vbYes)
        .expect("All selected titles were deleted from genre [ ROCK ].");
    subDeleteMultiTitlesFromGenre();
  }
  EXPECT_EQ(fake.ids(), (QVector<int64_t>{kAbbaWaterloo}));
  EXPECT_EQ(fake.current, 1);  // the nearest title still in the list
  EXPECT_EQ(links("GenreName = 'Rock'"), 1);
  EXPECT_EQ(links("TitleID = 5 OR TitleID = 3"), 0);

  // Adding goes by the selected titles too; the first becomes current, the selection stays.
  subShowAllTitles();
  pv().rsGenre->setAbsolutePosition(0);  // Dance
  fake.selected = {positionOf(kBrien), positionOf(kZed)};
  {
    ScriptedPrompts prompts;
    prompts.expect("Add All Selected Titles To Genre [ Dance ] ?", vbYes)
        .expect("All selected titles were added to genre [ DANCE ].");
    subAddMultiTitlesToGenre();
  }
  EXPECT_EQ(links("GenreName = 'Dance'"), 2);
  EXPECT_EQ(links("GenreName = 'Dance' AND TitleID IN (10, 11)"), 2);
  EXPECT_EQ(fake.current, positionOf(kBrien));
  EXPECT_EQ(fake.selected.size(), 2);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
}  // namespace tvdtest
