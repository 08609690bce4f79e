// The main window with real widgets offscreen, a real catalogue and real MP3
// titles: language, layout, colours, the task-bar toggle, the clock and its
// keep-alive file, focus and title tabs, grid edits, double-click loading and
// the three search boxes.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QStyledItemDelegate>
#include <QTimer>

#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "decks/waitlist.h"
#include "deckfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMainLayout.h"
#include "mainwindow/mdlHotkeys.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/tags/tageditor.h"
#include "platform/textcodec.h"
#include "support/testenv.h"
#include "startup/mdlDatabase.h"

using namespace decktest;
using namespace tvd;

namespace {

// One call of the hotkey observer: the key code, the shift state, and whether it was the release.
// The codes are not Qt's own values: Esc arrives as 27 and F9 as 120.
struct Key {
  int code;
  int shift;
  bool up;
  // Lets a whole recorded sequence be compared with an expected vector, so a missing, doubled or
  // reordered key fails the test.
  bool operator==(const Key& o) const { return code == o.code && shift == o.shift && up == o.up; }
};

// Base for the window tests: on top of the deck fixture it records what reaches the hotkeys, and
// gives the window its full height and the focus. The tests mostly call the window's handlers
// directly and then read widgets, settings or the catalogue. Flags set through pv() are put back
// by the test that sets them.
class MainWindowTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    // The lambda holds this fixture's pointer, so TearDown must remove it before the fixture is
    // destroyed; a later key would otherwise write into a dead vector.
    setHotkeyObserver([this](int code, int shift, bool up) { keys.push_back({code, shift, up}); });
    frmMain& m = main();
    // 11520 twips are 768 pixels at 15 twips per pixel, the height the layout test expects.
    m.setHeightTwips(11520);
    m.activateWindow();
    // The focus tests read QApplication::focusWidget(), which needs an active window. The events
    // are processed next so that the activation has taken effect before a test starts.
    QApplication::setActiveWindow(&m);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    setHotkeyObserver(nullptr);
    // The width is set through a static function and outlives the window, so it goes back to 0
    // here, or the width chosen in the drag test would stay for later tests.
    frmMain::setScreenWidthTwipsForTest(0);
    DeckTest::TearDown();
  }

  // A key pressed and released on a control, as the keyboard delivers it.
  static void press(QWidget* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    // sendEvent delivers at once and straight to the widget, so the handlers have run when press
    // returns, and the widget need not have the focus. The events can therefore live on the stack.
    QKeyEvent down(QEvent::KeyPress, qtKey, mods, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, qtKey, mods, text);
    QCoreApplication::sendEvent(w, &up);
  }
  static void type(QWidget* w, const QString& text) {
    // Qt's key values for letters, digits and the blank equal the upper-case character code: 'a'
    // is sent as key 65 with the text "a". This works for plain characters, not for signs that
    // need Shift.
    for (QChar c : text) press(w, c.toUpper().unicode(), Qt::NoModifier, QString(c));
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  // -1 stands for no record set at all, which keeps that case apart from a search that found 0
  // titles.
  int titleCount() const { return pv().rsTitles ? pv().rsTitles->recordCount() : -1; }

  // Filled by the observer in order of arrival; tests clear it between steps so that each
  // expectation covers one action.
  std::vector<Key> keys;
};

// ------------------------------------------------------------ language

struct LanguageCase {
  const char* language;
  bool spanish;
};

class LanguageTest : public MainWindowTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageTest, OnlyTheExactWordSpanishSwitchesTheCaptions) {
  const LanguageCase c = GetParam();
  // SetUp has already used the window under the earlier language. It is unloaded first, so that
  // get() below builds a new one that takes its captions from this case's language.
  frmMain::unload();
  pv().strLanguage = c.language;
  frmMain& m = frmMain::get();
  const QString exit = c.spanish ? "Salida" : "Exit";
  EXPECT_EQ(m.cmdOpts[0]->text(), exit);
  EXPECT_EQ(m.cmdOpts[2]->text(), c.spanish ? "Ayuda" : "Help");
  EXPECT_EQ(m.cmdOpts[3]->text(), "CFG");  // never translated
  EXPECT_EQ(m.cmdGenre[0]->text(), c.spanish ? QString::fromUtf8("Agregue el Título(s) Al Género") : "Add Title(s) To Genre");
  EXPECT_EQ(m.cmdGenre[7]->text(), c.spanish ? QString::fromUtf8("Importe los Títulos Nuevos") : "Import New Titles");
  EXPECT_EQ(m.lblArtistSrch->text(), c.spanish ? QString::fromUtf8("La Búsqueda del artista") : "Artist Search");
  EXPECT_EQ(m.lblSongSrch->text(), c.spanish ? QString::fromUtf8("La Búsqueda de la canción") : "Song Search");
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(m.lblCurrentTime[d]->text(), c.spanish ? "Tiempo actual" : "Current Time");
    EXPECT_EQ(m.lblRemainTime[d]->text(), c.spanish ? "Tiempo restante" : "Remain Time");
  }
  // The blank before "Today's" and the "&" of the last tab belong to the expected text: tabText
  // returns the mnemonic sign as it was set.
  const QStringList tabsEn{"Titles", "Song Waitlist", " Today's Playlist", "&Historical Playlist"};
  const QStringList tabsEs{QString::fromUtf8("Los títulos"), "La canción Waitlist", "Playlist actual",
                           QString::fromUtf8("Playlist histórico")};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(m.tabDB->tabText(t), (c.spanish ? tabsEs : tabsEn)[t]);
  EXPECT_TRUE(m.lblTitleInstructions[0]->text().contains("<ENTER>"));
}

// The comparison is exact: another case, a trailing blank or an empty word all leave the captions
// English.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest,
                         ::testing::Values(LanguageCase{"English", false}, LanguageCase{"spanish", false},
                                           LanguageCase{"SPANISH", false}, LanguageCase{"Spanish ", false},
                                           LanguageCase{"", false}, LanguageCase{"Spanish", true}));

TEST_F(MainWindowTest, LabelsShowTheirTextAsItStands) {
  frmMain& m = main();
  // A QLabel starts with Qt::AutoText, which would take text such as "<b>" for markup and swallow
  // it. The search is recursive, so labels inside nested panels are checked too.
  for (QLabel* l : m.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
  // A caption that looks like markup keeps every character.
  m.lblArtist[0]->setText("<b>Band</b> & <ENTER>");
  EXPECT_EQ(m.lblArtist[0]->textFormat(), Qt::PlainText);
}

// ------------------------------------------------------------ layout

TEST_F(MainWindowTest, TheWindowIsOneInstrumentOf1024By768) {
  frmMain& m = main();
  EXPECT_EQ(m.width(), 1024);
  EXPECT_EQ(m.height(), 768);
  EXPECT_TRUE(m.windowFlags() & Qt::FramelessWindowHint);
  // Controls sit in different panels and their own positions are relative to those, so they are
  // mapped to window coordinates before being compared.
  auto at = [&](QWidget* w) { return QRect(w->mapTo(&m, QPoint(0, 0)), w->size()); };
  // Decks side by side across the top, the catalogue below, the bottom bar last.
  EXPECT_LT(at(m.pnlPlayer[0]).right(), at(m.pnlPlayer[1]).left());
  // QRect::bottom() is the last row inside the rectangle, top + height - 1, so a control that ends
  // exactly at the border still passes.
  EXPECT_LE(at(m.sldVolume[0]).bottom(), frmMainLayout::kTopHeight);
  EXPECT_GE(at(m.tabDB).top(), frmMainLayout::kTopHeight);
  EXPECT_LT(at(m.tabDB).right(), at(m.tabGenre).left());
  EXPECT_LE(at(m.lstMenu[0]).bottom(), frmMainLayout::kBottomTop);
  EXPECT_GE(at(m.cmdOpts[7]).top(), frmMainLayout::kBottomTop);
  // Every visible control lies inside the window.
  for (QWidget* w : m.findChildren<QWidget*>())
    if (w->isVisibleTo(&m) && w->parentWidget() == &m) {
      // Only visible direct children are measured; deeper widgets are clipped to their parents by
      // Qt. isVisibleTo leaves out controls that are themselves hidden.
      EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(at(w))) << w->objectName().toStdString();
    }
  // Names for tests and tools.
  EXPECT_EQ(m.findChild<QPushButton*>("cmdOpts_5"), m.cmdOpts[5]);
  EXPECT_EQ(m.findChild<QSlider*>("sldPos_1"), m.sldPos[1]);
  // The clock panel stands over the first deck's left edge.
  EXPECT_EQ(at(m.pnlClock).left(), at(m.pnlPlayer[0]).left());
}

TEST_F(MainWindowTest, ArrangedDecksFollowTheirPanels) {
  frmMain& m = main();
  subArrangeDeckControls();
  for (int d = 0; d < 2; ++d) {
    QFrame* panel = m.pnlPlayer[d];
    // 5055 twips are 337 pixels. The level meters below are measured beside the panel, in its
    // parent's coordinates, while the Play and Cue buttons are measured from the panel's own left
    // edge.
    EXPECT_EQ(panel->width(), twipsToPixels(5055));
    EXPECT_EQ(m.lvlLeft[d]->x(), panel->x() + panel->width() + twipsToPixels(30));
    EXPECT_EQ(m.lvlRight[d]->x(), panel->x() + panel->width() + twipsToPixels(300));
    EXPECT_EQ(m.cmdPlay[d]->x() + m.cmdPlay[d]->width(), panel->width());  // flush right
    // The gap between Cue and Play is 120 twips, 8 pixels.
    EXPECT_EQ(m.cmdCue[d]->x() + m.cmdCue[d]->width() + twipsToPixels(120), m.cmdPlay[d]->x());
    EXPECT_EQ(m.lblRemainMinutes[d]->x(), twipsToPixels(3640));
    EXPECT_EQ(m.lblRemainTenths[d]->x(), twipsToPixels(4600));
    EXPECT_EQ(m.sldVolume[d]->width(), twipsToPixels(4755));
    EXPECT_TRUE(m.sldBpm[d]->isVisible());
    EXPECT_TRUE(m.cmdFileLoad[d]->isEnabled());
  }
  EXPECT_FALSE(m.grdWaitList->ColHidden(WaitlistRow::kBpm));
  EXPECT_FALSE(m.grdPlayList->ColHidden(4));
  EXPECT_TRUE(m.txtBpmSrch->isVisible());
  EXPECT_TRUE(m.lblProductName->styleSheet().contains("#ffff00"));
  // The same call again sets the same places.
  const QRect play = m.cmdPlay[1]->geometry();
  subArrangeDeckControls();
  EXPECT_EQ(m.cmdPlay[1]->geometry(), play);
}

TEST_F(MainWindowTest, LoadingADeckDoesNotMoveTheGrid) {
  const QString file = titleFile("a.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  selectTitle(id);
  frmMain& m = main();
  const QPoint before = m.grdTitles->mapTo(&m, QPoint(0, 0));
  // Two things could shift: the grid inside the window, and the rows inside the grid through a
  // scroll. Both places are noted before the load and compared after it.
  const QRect rowBefore = m.grdTitles->visualRect(m.grdTitles->model()->index(0, 0));
  // Both decks are empty here, so the double-click loads deck 0.
  m.grdTitles_DblClick();
  ASSERT_EQ(deck(0).FilePath, file);
  QCoreApplication::processEvents();
  EXPECT_EQ(m.grdTitles->mapTo(&m, QPoint(0, 0)), before);
  EXPECT_EQ(m.grdTitles->visualRect(m.grdTitles->model()->index(0, 0)), rowBefore);
}

TEST_F(MainWindowTest, FileNameColumnFollowsTheSettingFromTheFirstView) {
  addTitle(titleFile("a.mp3"));
  // Stored before the first showTitles, so the first view already has to obey it; the second call
  // below shows that a changed setting is picked up without a new window.
  saveSetting("System", "ShowFileName", "1");
  showTitles();
  EXPECT_FALSE(main().grdTitles->ColHidden(kColFileName));
  EXPECT_FALSE(main().grdTitles->ColHidden(kColDp01 + 4));
  EXPECT_TRUE(main().grdTitles->ColHidden(kColID));
  saveSetting("System", "ShowFileName", "0");
  showTitles();
  EXPECT_TRUE(main().grdTitles->ColHidden(kColFileName));
}

TEST_F(MainWindowTest, BackgroundPictureIsStoredOnlyWhenItExists) {
  frmMain::unload();
  frmMain& plain = frmMain::get();
  // The fallback comes back, which proves that building the window without a picture wrote nothing
  // to the setting.
  EXPECT_EQ(setting("System", "BackgroundFile", "unset"), "unset");
  EXPECT_TRUE(plain.pnlCtlr->styleSheet().contains("black"));
  EXPECT_TRUE(plain.imgCtlr->pixmap().isNull());
  frmMain::unload();
  const QString picture = tvdtest::scratchDir("pictures") + "/steel.png";
  QPixmap steel(64, 16);
  steel.fill(QColor(0x70, 0x70, 0x70));
  ASSERT_TRUE(steel.save(picture));
  // The path is stored while no window exists, because the next get() is what reads it and loads
  // the picture.
  saveSetting("System", "BackgroundFile", picture);
  frmMain& pictured = frmMain::get();
  EXPECT_FALSE(pictured.imgCtlr->pixmap().isNull());
  EXPECT_FALSE(pictured.imgBot->pixmap().isNull());
  EXPECT_EQ(setting("System", "BackgroundFile", ""), picture);
  EXPECT_EQ(pictured.pos(), QPoint(0, 0));
}

// The handler's arguments are the old top row and left column, then the new ones. With 40 titles,
// a scroll from top row 1 to 5 puts the current row at 5 + 18 = 23, and a scroll to 30 would need
// row 48, so the row stays at 5.
TEST_F(MainWindowTest, ScrollFollowingWhileAUtilityMovesTheGrid) {
  for (int i = 0; i < 40; ++i)
    addTitle(QString("/nowhere/t%1.mp3").arg(i), TitleSpec{QString("A%1").arg(i, 2, 10, QChar('0')), "S"});
  showTitles();
  frmMain& m = main();
  DataGrid* g = m.grdTitles;
  g->setRow(3);
  // Without the refill flag the row stays where it is.
  m.grdTitles_AfterScroll(1, 0, 5, 0);
  EXPECT_EQ(g->Row(), 3);
  pv().blnGridRefill = true;
  m.grdTitles_AfterScroll(1, 0, 5, 0);  // down: the last of 19 visible rows
  EXPECT_EQ(g->Row(), 23);
  m.grdTitles_AfterScroll(10, 0, 5, 0);  // up: the top row
  EXPECT_EQ(g->Row(), 5);
  m.grdTitles_AfterScroll(5, 0, 30, 0);  // 30 + 18 is past the last row: stays
  EXPECT_EQ(g->Row(), 5);
  pv().blnGridRefill = false;
  // A current column at FileName or beyond follows the left column, always.
  g->setCol(kColDp01);
  // The refill flag is already off here, so this checks that column following does not depend on
  // it: the left column moves from 0 to 2 and the current column goes with it.
  m.grdTitles_AfterScroll(5, 0, 5, 2);
  EXPECT_EQ(g->Col(), 2);
}

TEST_F(MainWindowTest, WaitlistScrollFollowingOnlyWhileTheGridIsRefilled) {
  WaitlistRows& wl = *main().waitlistRows;
  // Each item is one tab-separated line. %1 fills both the artist and the file name, and %2 is the
  // running number padded to six digits, such as 000001.
  for (int i = 0; i < 60; ++i)
    wl.AddItem(QString("A%1\tS\t120\t \t%2\t/nowhere/%1.mp3\t0\t0").arg(i).arg(i + 1, 6, 10, QChar('0')));
  frmMain& m = main();
  m.tabDB->setCurrentIndex(1);
  wl.setRow(2);
  m.grdWaitList_AfterScroll(1, 0, 10, 0);
  EXPECT_EQ(wl.Row(), 2);
  pv().blnGridRefill = true;
  // With 60 entries, top row 10 gives row 10 + 18 = 28. Upward, both a move of 18 rows (30 to 12)
  // and one of 25 (40 to 15) end on the new top row.
  m.grdWaitList_AfterScroll(1, 0, 10, 0);  // down
  EXPECT_EQ(wl.Row(), 28);
  m.grdWaitList_AfterScroll(30, 0, 12, 0);  // up by less than 21 rows
  EXPECT_EQ(wl.Row(), 12);
  m.grdWaitList_AfterScroll(40, 0, 15, 0);  // a jump of 21 rows or more
  EXPECT_EQ(wl.Row(), 15);
  m.grdWaitList_AfterScroll(15, 0, 50, 0);  // 50 + 18 is past the last row
  EXPECT_EQ(wl.Row(), 15);
  pv().blnGridRefill = false;
}

// ------------------------------------------------------------ task bar, colours, genre tab

TEST_F(MainWindowTest, TaskBarToggleHeights) {
  frmMain& m = main();
  m.setHeightTwips(11000);  // start-up's height before its one call
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    m.cmdTaskBar_Click();
    seen.push_back(m.heightTwips());
  }
  // The starting 11000 counts as the short state, so the first click gives the full height; from
  // then on the two heights alternate, and 11000 itself does not come back.
  EXPECT_EQ(seen, (std::vector<int>{11520, 10970, 11520, 10970}));
  // The shorter window ends above the bottom bar.
  EXPECT_LE(m.height(), frmMainLayout::kBottomTop + 1);
}

TEST_F(MainWindowTest, ScreenColoursAreStoredOnlyFromTheOptionsDialog) {
  frmMain& m = main();
  // With true the colours are applied but not stored, so both reads below return their fallback
  // "none".
  subApplyScreenColors(true);
  EXPECT_EQ(setting("ScreenColors", "Background", "none"), "none");
  EXPECT_EQ(setting("ScreenColors", "Border", "none"), "none");
  for (int i = 0; i <= 10; ++i) {
    // Button 6 keeps a BackColor of 0 and is left out of the shared colours, so it is checked
    // apart from the other ten.
    if (i == 6) {
      EXPECT_EQ(m.cmdOpts[6]->property("BackColor").toLongLong(), 0);
      continue;
    }
    EXPECT_EQ(m.cmdOpts[i]->property("BackColor").toLongLong(), 0xC0) << i;
    EXPECT_EQ(m.cmdOpts[i]->property("ForeColor").toLongLong(), 0xE0E0E0) << i;
    EXPECT_EQ(m.cmdOpts[i]->property("BorderStyle").toInt(), 3) << i;
  }
  for (int d = 0; d < 2; ++d)
    for (QPushButton* b : {m.cmdReset[d], m.cmdMatch[d], m.cmdBendPlus[d]}) {
      EXPECT_EQ(b->property("HighlightColor").toLongLong(), 0x808080);
      EXPECT_EQ(b->property("BorderColor").toLongLong(), 0);
    }
  // Stands in for the colours chosen in the dialog. The two numbers are stored as decimal text,
  // and the reader is removed again right after the call because it is not tied to the window.
  setScreenColourReader([] { return std::pair<int64_t, int64_t>{255, 16711680}; });
  subApplyScreenColors(false);
  setScreenColourReader(nullptr);
  EXPECT_EQ(setting("ScreenColors", "Background", ""), "255");
  EXPECT_EQ(setting("ScreenColors", "Border", ""), "16711680");
}

TEST_F(MainWindowTest, GenreTabCaption) {
  frmMain& m = main();
  saveSetting("AutoPlay", "UseAdvApOptions", "1");
  saveSetting("System", "UseEntertainerOpts", "1");
  // Both settings are on, and the caption for the advanced options wins over the entertainer one.
  subSetGenreTabCaption();
  EXPECT_EQ(m.tabGenre->tabText(0), "Advanced AutoPlay Options Are In Use");
  EXPECT_EQ(m.tabGenre->tabBar()->tabTextColor(0), QColor(0, 0, 0x80));
  subGetEntertainerOptsStatus();
  EXPECT_EQ(m.tabGenre->tabText(0), "Genre / Edit / Import");
  // With the advanced options off, the entertainer setting, still "1", decides the caption, and
  // the text colour goes back to black.
  saveSetting("AutoPlay", "UseAdvApOptions", "0");
  subSetGenreTabCaption();
  EXPECT_EQ(m.tabGenre->tabText(0), "Genre / Entertainer / Edit / Import");
  EXPECT_EQ(m.tabGenre->tabBar()->tabTextColor(0), QColor(0, 0, 0));
  EXPECT_EQ(m.cmdMatch[0]->toolTip(), "Match Bpm To Player 2");
  EXPECT_EQ(m.cmdMatch[1]->toolTip(), "Match Bpm To Player 1");
  EXPECT_TRUE(m.grdPlayList->ColHidden(5));
  EXPECT_TRUE(m.grdPLHistory->ColHidden(5));
}

TEST_F(MainWindowTest, ProductLabelDragsOnlyOnAFullWidthScreen) {
  frmMain& m = main();
  m.move(0, 0);
  auto drag = [&](QPoint from, QPoint to) {
    // The position inside the label stays at (5, 5) through the whole drag and only the global
    // position changes, so the window has to be moved by the global difference.
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(from), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(m.lblProductName, &down);
    QMouseEvent moved(QEvent::MouseMove, QPointF(5, 5), QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m.lblProductName, &moved);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(to), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(m.lblProductName, &up);
  };
  // 15000 twips are 1000 pixels, narrower than the 1024-pixel window, so the drag is ignored.
  // 15360 twips are exactly 1024, and the same drag moves the window by (100, 50).
  frmMain::setScreenWidthTwipsForTest(15000);
  drag({120, 10}, {220, 60});
  EXPECT_EQ(m.pos(), QPoint(0, 0));
  frmMain::setScreenWidthTwipsForTest(15360);
  drag({120, 10}, {220, 60});
  EXPECT_EQ(m.pos(), QPoint(100, 50));
  // Once the button is up the window stays where it is.
  QMouseEvent moved(QEvent::MouseMove, QPointF(5, 5), QPointF(400, 400), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(m.lblProductName, &moved);
  EXPECT_EQ(m.pos(), QPoint(100, 50));
}

// ------------------------------------------------------------ clock

TEST_F(MainWindowTest, ClockAndKeepAliveFileOverElevenTicks) {
  frmMain& m = main();
  clock->setWall(QDateTime(QDate(2026, 3, 14), QTime(21, 5, 30)));
  const QString spin = Paths::spinLog();
  // The folder must exist before the old file can be written. The block below closes that file at
  // its end, so its text is on disk before the first tick.
  Paths::ensureDir(QFileInfo(spin).absolutePath());
  {
    QFile old(spin);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("left from before");
  }
  // The running timer may have counted already; starting from 0 makes the tick at which the file
  // vanishes predictable.
  m.intSpinCount = 0;
  std::vector<bool> exists;
  for (int tick = 1; tick <= 11; ++tick) {
    m.tmrClock_Timer();
    exists.push_back(QFileInfo::exists(spin));
    if (tick == 1) {
      EXPECT_EQ(QFileInfo(spin).size(), 0);  // overwritten, empty
    }
  }
  // The file is there after ticks 1 to 9, gone after tick 10 and written again by tick 11.
  EXPECT_EQ(exists, (std::vector<bool>{true, true, true, true, true, true, true, true, true, false, true}));
  EXPECT_EQ(m.ledClock->text(), "09:05 PM");
  clock->setWall(QDateTime(QDate(2026, 3, 14), QTime(0, 7)));
  m.tmrClock_Timer();
  // Midnight is shown as 12, not 00, and the hours after noon carry a leading zero: 21:05 reads
  // "09:05 PM".
  EXPECT_EQ(m.ledClock->text(), "12:07 AM");
  EXPECT_TRUE(m.tmrClock->isActive());
}

TEST_F(MainWindowTest, PreviewLabelBlinksWithTheClockOnlyInAutoPlay) {
  frmMain& m = main();
  m.lblPreview->setVisible(true);
  const QVariant before = m.lblPreview->property("ForeColor");
  m.tmrClock_Timer();
  EXPECT_EQ(m.lblPreview->property("ForeColor"), before);  // AutoPlay off
  pv().blnAutoPlayOn = true;
  // In AutoPlay a tick switches the label between 0xFFFF and 0xE0E0E0. A hidden label is left
  // alone, so the last tick below does not bring 0xFFFF back.
  m.tmrClock_Timer();
  EXPECT_EQ(m.lblPreview->property("ForeColor").toLongLong(), 0xFFFF);
  m.tmrClock_Timer();
  EXPECT_EQ(m.lblPreview->property("ForeColor").toLongLong(), 0xE0E0E0);
  m.lblPreview->setVisible(false);
  m.tmrClock_Timer();
  EXPECT_EQ(m.lblPreview->property("ForeColor").toLongLong(), 0xE0E0E0);
  pv().blnAutoPlayOn = false;
}

// ------------------------------------------------------------ focus and tabs

TEST_F(MainWindowTest, FocusAfterEachTab) {
  frmMain& m = main();
  m.tabDB->setTabVisible(2, true);
  m.tabDB->setTabVisible(3, true);
  subFillMenuList();
  // The selection is cleared on purpose, so that row 0 further down can only come from the tab
  // change.
  m.lstMenu[0]->setCurrentRow(-1);
  m.txtArtistSrch->setFocus();
  m.txtArtistSrch->setText("half typ");
  m.tabDB->setCurrentIndex(1);
  EXPECT_EQ(focused(), m.grdWaitList);
  EXPECT_EQ(m.lstMenu[0]->currentRow(), 0);  // the command list has a selection again
  m.tabDB->setCurrentIndex(2);
  EXPECT_EQ(focused(), m.grdPlayList);
  m.tabDB->setCurrentIndex(3);
  EXPECT_EQ(focused(), m.grdPLHistory);
  m.tabDB->setCurrentIndex(0);
  EXPECT_EQ(focused(), m.txtArtistSrch);
  // Text is put back because coming to the first tab may already have emptied the box; subSetFocus
  // alone must now clear it.
  m.txtArtistSrch->setText("half typ");
  subSetFocus();
  EXPECT_EQ(m.txtArtistSrch->text(), "");
}

TEST_F(MainWindowTest, FocusStaysWhileTheOptionsDialogIsOpen) {
  frmMain& m = main();
  m.grdTitles->setFocus();
  m.lstMenu[0]->setCurrentRow(-1);
  // While this flag is set, subSetFocus does nothing visible: neither the focus nor the cleared
  // menu selection changes.
  pv().blnSysOptsOpen = true;
  subSetFocus();
  EXPECT_EQ(focused(), m.grdTitles);
  EXPECT_EQ(m.lstMenu[0]->currentRow(), -1);
  pv().blnSysOptsOpen = false;
}

TEST_F(MainWindowTest, AdvanceTitleTabsSkipsHiddenTabs) {
  frmMain& m = main();
  m.tabDB->setTabVisible(2, false);
  m.tabDB->setTabVisible(3, false);
  m.tabDB->setCurrentIndex(0);
  // The argument false goes forward and true goes back. With tabs 2 and 3 hidden, the step from
  // tab 1 wraps round to 0; once tab 2 is visible, the same step lands on it.
  subAdvanceTitleTabs(false);
  EXPECT_EQ(m.tabDB->currentIndex(), 1);
  EXPECT_EQ(focused(), m.grdWaitList);
  subAdvanceTitleTabs(false);
  EXPECT_EQ(m.tabDB->currentIndex(), 0);
  m.tabDB->setTabVisible(2, true);
  m.tabDB->setCurrentIndex(1);
  subAdvanceTitleTabs(false);
  EXPECT_EQ(m.tabDB->currentIndex(), 2);
  subAdvanceTitleTabs(true);
  EXPECT_EQ(m.tabDB->currentIndex(), 1);
}

TEST_F(MainWindowTest, ATabChangeWhileBusyReturnsToTheTitles) {
  frmMain& m = main();
  pv().blnBusy = true;
  // The change is undone inside this call, as the tab signal is delivered directly, so index 0 can
  // be read on the next line. The focus goes to the titles grid here, not to the artist search box
  // as on an ordinary return.
  m.tabDB->setCurrentIndex(1);
  EXPECT_EQ(m.tabDB->currentIndex(), 0);
  EXPECT_EQ(focused(), m.grdTitles);
  pv().blnBusy = false;
  m.tabDB->setCurrentIndex(1);
  EXPECT_EQ(m.tabDB->currentIndex(), 1);
}

TEST_F(MainWindowTest, MessageWindowStaysOnTop) {
  frmMSG& w = frmMSG::get();
  w.show();
  w.resize(300, 90);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w.lblMsg->text(), "Locating Titles With No Genre Assignment ...Please Stand By");
}

// ------------------------------------------------------------ double-click loading

struct DeckState {
  bool loaded, playing, hold;
};
// One starting state of both decks and the deck a double-click must choose. The name becomes part
// of the test's name, so it may hold only letters, digits and underscores and must be unique.
struct ChoiceCase {
  const char* name;
  DeckState a, b;
  int expected;  // deck, or -1 for none
};

class DeckChoiceTest : public MainWindowTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DeckChoiceTest, DoubleClickPicksTheDeckByTheFiveRules) {
  const ChoiceCase c = GetParam();
  const QString file = titleFile("pick.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  selectTitle(id);
  const DeckState states[2] = {c.a, c.b};
  for (int d = 0; d < 2; ++d) {
    // The state is written straight into the decks without loading any audio, so combinations such
    // as held but not playing are easy to set up.
    deck(d).Loaded = states[d].loaded ? kTrue : kFalse;
    deck(d).Playing = states[d].playing ? kTrue : kFalse;
    deck(d).Hold = states[d].hold ? kTrue : kFalse;
    // A loaded deck gets a different path, so finding the title's path afterwards proves that this
    // double-click loaded it.
    deck(d).FilePath = states[d].loaded ? "/elsewhere/other.mp3" : QString();
  }
  main().grdTitles_DblClick();
  // Both decks are checked each time: the chosen one must hold the file and the other must not.
  // With -1 no index matches, so neither may hold it.
  for (int d = 0; d < 2; ++d) EXPECT_EQ(deck(d).FilePath == file, d == c.expected) << c.name << " deck " << d;
}

// An empty deck is taken first, deck 0 before deck 1. With both loaded, the one that neither plays
// nor holds is replaced, and if there is none, nothing is loaded.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeckChoiceTest,
    ::testing::Values(ChoiceCase{"bothEmpty", {false, false, false}, {false, false, false}, 0},
                      ChoiceCase{"deck1Empty", {true, true, false}, {false, false, false}, 1},
                      ChoiceCase{"deck0PausedDeck1Playing", {true, false, false}, {true, true, false}, 0},
                      ChoiceCase{"deck0HeldDeck1Stopped", {true, false, true}, {true, false, false}, 1},
                      ChoiceCase{"bothPlayOrHold", {true, true, false}, {true, false, true}, -1}),
    [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

TEST_F(MainWindowTest, DoubleClickLoadsNothingInAutoPlayOrDuringVerification) {
  const int32_t id = addTitle(titleFile("a.mp3"));
  showTitles();
  selectTitle(id);
  // Each flag is tried on its own with both decks empty, a state in which the double-click would
  // otherwise load deck 0.
  for (bool* flag : {&pv().blnAutoPlayOn, &pv().blnBusy}) {
    *flag = true;
    main().grdTitles_DblClick();
    *flag = false;
    EXPECT_FALSE(deck(0).Loaded);
  }
}

// ------------------------------------------------------------ editing

class GridEditTest : public MainWindowTest {
 protected:
  // Types a new cell text into the titles grid's editor and presses Enter.
  void editCell(int col, const QString& text) {
    // Goes through the grid's real editor, so the commit on Enter runs as it does for a user. A
    // row must be selected first. The ASSERT leaves only this helper, not the calling test; the
    // events are processed so that the editor has closed before the next edit.
    DataGrid* g = main().grdTitles;
    g->setCol(col);
    g->EditCell();
    QLineEdit* box = g->cellEditor();
    ASSERT_NE(box, nullptr);
    box->setText(text);
    press(box, Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  static QString v1Artist(const QString& file) {
    // A new TagEditor reads the file again on each call, so the result is what was written to disk
    // and not a value kept in memory.
    TagEditor t;
    t.readTags(file);
    return t.artist();
  }
};

TEST_F(GridEditTest, AnEmptiedArtistIsStoredAsQuestionMarksAndReachesTheTag) {
  const QString file = titleFile("edit.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  selectTitle(id);
  editCell(kColArtist, "Blondie");
  EXPECT_EQ(column(id, "Artist").toString(), "Blondie");
  EXPECT_EQ(v1Artist(file), "Blondie");
  editCell(kColArtist, "");
  EXPECT_EQ(column(id, "Artist").toString(), "??");
  EXPECT_EQ(v1Artist(file), "??");
  // The grid counts its title rows from 1 while its model counts from 0: row 1 here is model row 0
  // in the visualRect calls.
  EXPECT_EQ(main().grdTitles->TextMatrix(1, kColArtist), "??");
  // An emptied version stays empty.
  editCell(kColVersion, "");
  EXPECT_EQ(column(id, "Version").toString(), "");
  // The version is stored as an empty text, not as NULL; toString() alone would give "" for both.
  EXPECT_FALSE(column(id, "Version").isNull());
}

TEST_F(GridEditTest, EscCancelsAndANonNumberLeavesTheTempo) {
  const QString file = titleFile("edit.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  selectTitle(id);
  DataGrid* g = main().grdTitles;
  g->setCol(kColArtist);
  g->EditCell();
  QLineEdit* box = g->cellEditor();
  ASSERT_NE(box, nullptr);
  box->setText("Nobody");
  press(box, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(column(id, "Artist").toString(), "Abba");
  editCell(kColBpm, "fast");
  // Text that is not a number leaves the stored 128.4 as it was instead of turning it into 0.
  EXPECT_DOUBLE_EQ(column(id, "Bpm").toDouble(), 128.4);
  editCell(kColBpm, "96.25");
  // The tempo is kept to one decimal and the half goes up: 96.25 becomes 96.3, where rounding half
  // to even would give 96.2.
  EXPECT_DOUBLE_EQ(column(id, "Bpm").toDouble(), 96.3);
}

TEST_F(GridEditTest, EditingATitleBothDecksHoldUpdatesBothDecks) {
  const QString file = titleFile("both.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  selectTitle(id);
  // Only the path is set, without a real load: the decks are matched to the edited title by their
  // file path.
  deck(0).FilePath = file;
  deck(1).FilePath = file;
  editCell(kColArtist, "smith, john");
  // The deck label turns "smith, john" round at the comma and capitalises both names.
  for (int d = 0; d < 2; ++d) EXPECT_EQ(main().lblArtist[d]->text(), "John Smith");
}

TEST_F(GridEditTest, AGraveAccentShowsAsAnApostropheInTheGridOnly) {
  const int32_t id = addTitle(titleFile("grave.mp3"), TitleSpec{"Guns N` Roses", "Don`t Cry", QString(), 120});
  showTitles();
  selectTitle(id);
  DataGrid* g = main().grdTitles;
  for (int col : {int(kColArtist), int(kColSong)}) {
    // The replacement happens in the column's delegate as it draws, so the model and the catalogue
    // keep the grave accent. The cast is needed because displayText belongs to
    // QStyledItemDelegate, not to the abstract base.
    auto* d = static_cast<QStyledItemDelegate*>(g->itemDelegateForColumn(col));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->displayText(g->model()->index(0, col).data(), QLocale::c()).contains('`'));
  }
  EXPECT_EQ(static_cast<QStyledItemDelegate*>(g->itemDelegateForColumn(kColArtist))
                ->displayText(g->model()->index(0, kColArtist).data(), QLocale::c()),
            "Guns N' Roses");
  EXPECT_EQ(column(id, "Artist").toString(), "Guns N` Roses");
}

TEST_F(GridEditTest, ADayPartClickChangesTheBoxAndTheTag) {
  const QString file = titleFile("dp.mp3");
  const int32_t id = addTitle(file);
  showTitles();
  selectTitle(id);
  DataGrid* g = main().grdTitles;
  g->setCol(kColDp01 + 4);
  // The handler works on the current column, so setCol above takes the place of the mouse
  // position. The fifth box goes from 1 to 0, and the last day-part letter at the end of the
  // comment becomes N.
  main().grdTitles_Click();
  EXPECT_EQ(column(id, "Dp05").toInt(), 0);
  TagEditor t;
  t.readTags(file);
  EXPECT_TRUE(t.comment().endsWith("YYYYN") || t.comment().endsWith("NNNNN")) << t.comment().toStdString();
  EXPECT_TRUE(t.comment().endsWith("N"));
  pv().blnBusy = true;
  // A second click would normally switch the box back to 1; while the busy flag is set it must
  // change nothing.
  main().grdTitles_Click();
  pv().blnBusy = false;
  EXPECT_EQ(column(id, "Dp05").toInt(), 0);
}

TEST_F(MainWindowTest, PlayListCellsOpenForEnterOnEntertainerAndComments) {
  frmMain& m = main();
  auto* model = static_cast<QStandardItemModel*>(m.grdPlayList->model());
  QList<QStandardItem*> cells;
  for (const char* t : {"03/14/26", "12:00", "A", "S", "120", "", "7", "Incorrect DayPart"}) cells << new QStandardItem(t);
  model->appendRow(cells);
  m.tabDB->setTabVisible(2, true);
  m.tabDB->setCurrentIndex(2);
  // Looks for a visible line edit inside the grid, after letting pending events run, because a
  // closed editor may still exist for a moment before Qt deletes it.
  auto editorOpen = [&] {
    QCoreApplication::processEvents();
    for (QLineEdit* e : m.grdPlayList->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return true;
    return false;
  };
  m.grdPlayList->setRow(1);
  m.grdPlayList->setCol(7);
  // Enter opens no editor on this column 7 text, nor on column 3. The direct call for column 5 at
  // the end does open one.
  m.grdPlayList_KeyDown(13, 0);
  EXPECT_FALSE(editorOpen());
  m.grdPlayList->setCol(3);
  m.grdPlayList_KeyDown(13, 0);
  EXPECT_FALSE(editorOpen());
  subEditPlaylistCell(5);
  EXPECT_TRUE(editorOpen());
}

// ------------------------------------------------------------ keys and searches

TEST_F(MainWindowTest, KeysReachTheHotkeysOnceAndRepeatedReleasesAreIgnored) {
  frmMain& m = main();
  m.grdTitles->setFocus();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
  QCoreApplication::sendEvent(m.grdTitles, &down);
  // The last argument marks this release as an auto-repeat, which the keyboard sends while a key
  // is held. It must leave no entry, so one press and one release remain.
  QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, "q", true);
  QCoreApplication::sendEvent(m.grdTitles, &repeatUp);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, "q");
  QCoreApplication::sendEvent(m.grdTitles, &up);
  EXPECT_EQ(keys, (std::vector<Key>{{81, 0, false}, {81, 0, true}}));
  keys.clear();
  press(m.grdTitles, Qt::Key_Escape);
  EXPECT_TRUE(pv().blnCancel);
  press(m.grdWaitList, Qt::Key_F9, Qt::ShiftModifier);
  // Esc on the titles grid records press and release, but F9 on the waitlist records only its
  // press. The 1 is the Shift key.
  EXPECT_EQ(keys, (std::vector<Key>{{27, 0, false}, {27, 0, true}, {120, 1, false}}));
  keys.clear();
  // The play list keeps its keys.
  press(m.grdPlayList, Qt::Key_Q);
  EXPECT_TRUE(keys.empty());
}

TEST_F(MainWindowTest, ArtistAndSongSearchesFromTheirBoxes) {
  for (const char* a : {"Abba", "Blondie", "Abc"}) addTitle(titleFile(QString(a) + ".mp3"), TitleSpec{a, QString(a) + " Song"});
  showTitles();
  frmMain& m = main();
  m.txtArtistSrch->setFocus();
  EXPECT_EQ(m.txtArtistSrch->property("BackColor").toLongLong(), 0xFFFF);
  type(m.txtArtistSrch, "  ab  ");
  EXPECT_EQ(keys.size(), 6u);  // every key but Enter goes to the hotkeys
  keys.clear();
  press(m.txtArtistSrch, Qt::Key_Return);
  EXPECT_TRUE(keys.empty());
  // The blanks around "ab" are dropped and case is ignored, so Abba and Abc are found and Blondie
  // is not.
  EXPECT_EQ(titleCount(), 2);
  EXPECT_EQ(m.txtArtistSrch->text(), "");  // the focus comes back to an empty box
  // Only blanks: a search with the empty text, every title.
  type(m.txtArtistSrch, "   ");
  press(m.txtArtistSrch, Qt::Key_Return);
  EXPECT_EQ(titleCount(), 3);

  m.txtSongSrch->setFocus();
  // The yellow 0xFFFF marks the box with the focus; losing the focus turns it white again.
  EXPECT_EQ(m.txtArtistSrch->property("BackColor").toLongLong(), 0xFFFFFF);
  type(m.txtSongSrch, "blon");
  press(m.txtSongSrch, Qt::Key_Return);
  EXPECT_EQ(titleCount(), 1);
  m.txtSongSrch->setFocus();
  press(m.txtSongSrch, Qt::Key_Return);  // empty: all titles
  EXPECT_EQ(titleCount(), 3);
}

TEST_F(MainWindowTest, TempoSearchFromItsBox) {
  for (double bpm : {100.0, 118.0, 120.0, 128.0}) addTitle(titleFile(QString("t%1.mp3").arg(bpm)), TitleSpec{"A", "S", QString(), bpm});
  showTitles();
  frmMain& m = main();
  m.txtBpmSrch->setFocus();
  type(m.txtBpmSrch, "ab");
  // Letters are refused by this box, so Enter meets an empty one.
  press(m.txtBpmSrch, Qt::Key_Return);
  EXPECT_EQ(m.txtBpmSrch->text(), "");
  EXPECT_EQ(titleCount(), 4);  // no search ran
  EXPECT_TRUE(keys.empty());   // nothing handed to the hotkeys either
  type(m.txtBpmSrch, "120");
  EXPECT_EQ(m.txtBpmSrch->text(), "120");
  EXPECT_EQ(keys.size(), 2u);  // "2" and "0": the first digit met an empty box
  press(m.txtBpmSrch, Qt::Key_Return);
  // 118, 120 and 128 remain and 100 is left out. The current row then stands on the 120 that was
  // asked for, not on the slower 118.
  EXPECT_EQ(titleCount(), 3);  // Bpm >= 114
  EXPECT_EQ(main().grdTitles->TextMatrix(main().grdTitles->Row(), kColBpm), "120");
}

TEST_F(MainWindowTest, ViewCheckBoxesPersist) {
  frmMain& m = main();
  // The setting is written as soon as the box changes, without closing the window, and clearing
  // the box stores "0" rather than removing the entry.
  m.chkSubString->setChecked(true);
  EXPECT_EQ(setting("System", "SubStringSearch", ""), "1");
  m.chkShowByDP->setChecked(true);
  EXPECT_EQ(setting("System", "ShowDPTitlesOnly", ""), "1");
  m.chkSubString->setChecked(false);
  EXPECT_EQ(setting("System", "SubStringSearch", ""), "0");
}

}  // namespace
