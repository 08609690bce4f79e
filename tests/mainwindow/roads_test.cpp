// The main window's roads as a person takes them: mouse clicks at a cell's
// place and keys on the focused control, through Qt's own event delivery.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "deckfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/deckwidgets.h"
#include "mainwindow/frmMenu.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"

using namespace decktest;
using namespace tvd;

namespace {

class RoadsTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    frmMain& m = main();
    m.setHeightTwips(11520);
    m.show();
    m.activateWindow();
    QApplication::setActiveWindow(&m);
    frmMenu::setPopup([this](QMenu* menu) { opened << menu; });
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    frmMenu::setPopup({});
    frmMenu::unload();
    DeckTest::TearDown();
  }

  // A left click in the middle of a titles-grid cell.
  static void clickCell(int row, int col) {
    DataGrid* g = main().grdTitles;
    const QRect r = g->visualRect(g->model()->index(row - 1, col));
    ASSERT_TRUE(r.isValid()) << "cell " << row << "," << col << " is not on screen";
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
  static QString v1Title(const QString& file) {
    TagEditor t;
    t.readTags(file);
    return t.title();
  }

  QList<QMenu*> opened;
};

TEST_F(RoadsTest, EnterEditsACellInPlaceAndItsKeysStayInTheEditor) {
  const QString file = titleFile("road.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  frmMain& m = main();
  DataGrid* g = m.grdTitles;
  // A title on deck 0 that the hotkeys would unload, seek or bend.
  subLoadSong(0, file, false, id);
  ASSERT_TRUE(deck(0).Loaded);
  const int tempo = m.sldBpm[0]->Value();

  clickCell(1, kColSong);
  EXPECT_EQ(g->Col(), kColSong);
  QTest::keyClick(g, Qt::Key_Return);
  ASSERT_TRUE(g->editing());
  QLineEdit* box = g->cellEditor();
  EXPECT_EQ(QApplication::focusWidget(), box);
  EXPECT_EQ(box->text(), "Waterloo");
  // Keys the hotkeys would take: unload deck 0, tempo up, bend down.
  QTest::keyClick(box, Qt::Key_F2);
  QTest::keyClick(box, Qt::Key_3, Qt::AltModifier);
  QTest::keyClick(box, Qt::Key_F9);
  QTest::keyClick(box, Qt::Key_1);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, "Dancing Queen 2");
  QTest::keyClick(box, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_FALSE(g->editing());
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_EQ(m.sldBpm[0]->Value(), tempo);
  EXPECT_FALSE(deck(0).KeyBendMinus);
  // Catalogue, grid and the file's tag at once; the grid has the keys again.
  EXPECT_EQ(column(id, "Song").toString(), "Dancing Queen 2");
  EXPECT_EQ(g->TextMatrix(1, kColSong), "Dancing Queen 2");
  EXPECT_EQ(v1Title(file), "Dancing Queen 2");
  EXPECT_EQ(QApplication::focusWidget(), g);

  // Esc cancels.
  QTest::keyClick(g, Qt::Key_Return);
  ASSERT_TRUE(g->editing());
  QTest::keyClicks(g->cellEditor(), "Nobody");
  QTest::keyClick(g->cellEditor(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(column(id, "Song").toString(), "Dancing Queen 2");
  EXPECT_EQ(QApplication::focusWidget(), g);
  // The editor's Esc was its own; Esc in the grid still asks a running utility to stop.
  EXPECT_FALSE(pv().blnCancel);
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_TRUE(pv().blnCancel);
  pv().blnCancel = false;
}

TEST_F(RoadsTest, EveryNamedColumnEditsAndFileNameAndIdStayReadOnly) {
  const QString file = titleFile("cols.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  DataGrid* g = main().grdTitles;
  g->setRow(1);
  struct Case {
    int col;
    const char* typed;
    const char* field;
    QVariant stored;
  };
  const Case cases[] = {
      {kColArtist, "Blondie", "Artist", QString("Blondie")},
      {kColBpm, "121.5", "Bpm", 121.5},
      {kColVersion, "Extended", "Version", QString("Extended")},
      {kColStartPlayDate, "2027-03-01", "StartPlayDate", QString("2027-03-01 00:00:00")},
      {kColEndPlayDate, "2027-12-31", "EndPlayDate", QString("2027-12-31 00:00:00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    g->setCol(c.col);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Return);
    ASSERT_TRUE(g->editing());
    g->cellEditor()->clear();
    QTest::keyClicks(g->cellEditor(), c.typed);
    QTest::keyClick(g->cellEditor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(column(id, c.field), c.stored);
  }
  // A day-part cell changes with Enter, as with a click.
  const bool dp3 = column(id, "Dp03").toInt() != 0;
  g->setCol(kColDp01 + 2);
  QTest::keyClick(g, Qt::Key_Return);
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(column(id, "Dp03").toInt() != 0, !dp3);
  // FileName and ID open no editor.
  for (int col : {int(kColFileName), int(kColID)}) {
    g->setCol(col);
    QTest::keyClick(g, Qt::Key_Return);
    EXPECT_FALSE(g->editing()) << col;
  }
  EXPECT_EQ(column(id, "FileName").toString(), file);
}

TEST_F(RoadsTest, EditCurrentTitleOpensTheArtistCell) {
  const QString file = titleFile("menu.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  DataGrid* g = main().grdTitles;
  clickCell(1, kColBpm);
  // The right click opens the titles menu at the row; its item opens the Artist cell.
  const QRect r = g->visualRect(g->model()->index(0, kColSong));
  QTest::mousePress(g->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
  QTest::mouseRelease(g->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
  ASSERT_EQ(opened.size(), 1);
  frmMenu::get().mnuTitleOpts[24]->trigger();
  QCoreApplication::processEvents();
  ASSERT_TRUE(g->editing());
  EXPECT_EQ(g->Col(), kColArtist);
  QTest::keyClick(g->cellEditor(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(g->cellEditor(), "Cher");
  QTest::keyClick(g->cellEditor(), Qt::Key_Return);
  EXPECT_EQ(column(id, "Artist").toString(), "Cher");
}

TEST_F(RoadsTest, ANewViewEndsAnOpenEditWithoutStoringIt) {
  const int32_t a = addTitle(titleFile("a.mp3"));
  TitleSpec s;
  s.artist = "Zappa";
  const int32_t z = addTitle(titleFile("z.mp3"), s);
  showTitles();
  DataGrid* g = main().grdTitles;
  g->setRow(1);
  g->setCol(kColArtist);
  QTest::keyClick(g, Qt::Key_Return);
  ASSERT_TRUE(g->editing());
  QTest::keyClicks(g->cellEditor(), "Typed");
  subSelectTitlesByArtist("Zappa");
  QCoreApplication::processEvents();
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(column(a, "Artist").toString(), "Abba");
  EXPECT_EQ(column(z, "Artist").toString(), "Zappa");
}

}  // namespace
