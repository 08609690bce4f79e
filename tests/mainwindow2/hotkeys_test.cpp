// The hotkey table, driven by real key events sent to the main window's
// real controls.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "catalogue/mdlTitleViews.h"
#include "decks/mdlDecks.h"
#include "decks/mdlDecks.h"
#include "mw2fixture.h"

namespace {

using namespace mw2;

class HotkeysTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    threeTitles();
  }
  // Both decks loaded from the titles list through their hotkeys.
  void loadBoth() {
    main().grdTitles->setRow(1);
    press(main().grdTitles, Qt::Key_F1);
    main().grdTitles->setRow(2);
    press(main().grdTitles, Qt::Key_F5);
    ASSERT_TRUE(deck(0).Loaded);
    ASSERT_TRUE(deck(1).Loaded);
  }
  void hold(int d, int32_t markPos) {
    deck(d).Hold = kTrue;
    deck(d).MarkPos = markPos;
    main().sldPos[d]->setValue(markPos);
  }
};

TEST_F(HotkeysTest, FunctionKeysLoadUnloadAndFocusTheTitles) {
  frmMain& m = main();
  m.grdWaitList->setFocus();
  main().grdTitles->setRow(2);
  press(m.cmdPlay[1], Qt::Key_F1);
  EXPECT_TRUE(deck(0).Loaded);
  EXPECT_EQ(deck(0).TitleID, ids[1]);
  EXPECT_TRUE(m.grdTitles->hasFocus());
  main().grdTitles->setRow(3);
  press(m.sldVolume[0], Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_EQ(deck(1).TitleID, ids[2]);

  // A playing deck is neither replaced nor unloaded, and F1 still takes the focus.
  deck(0).Playing = kTrue;
  m.grdWaitList->setFocus();
  main().grdTitles->setRow(1);
  press(m.grdWaitList, Qt::Key_F1);
  EXPECT_EQ(deck(0).TitleID, ids[1]);
  EXPECT_TRUE(m.grdTitles->hasFocus());
  press(m.grdTitles, Qt::Key_F2);
  EXPECT_TRUE(deck(0).Loaded);
  deck(0).Playing = kFalse;
  press(m.grdTitles, Qt::Key_F2);
  EXPECT_FALSE(deck(0).Loaded);
  press(m.grdTitles, Qt::Key_F6);
  EXPECT_FALSE(deck(1).Loaded);
}

TEST_F(HotkeysTest, ConsumedKeys) {
  // Rows of the table that keep the key from the control, and those that do not.
  struct Case {
    int key, shift;
    bool consumed;
  } cases[] = {{112, 0, true},  {113, 0, false}, {114, 0, true},  {115, 0, true},  {116, 0, true},
               {117, 0, false}, {118, 0, true},  {119, 0, true},  {120, 0, false}, {121, 0, false},
               {122, 0, false}, {123, 0, false}, {37, 0, false},  {39, 0, false},  {'Q', 4, false},
               {'G', 0, false},  {27, 0, false},  {13, 0, false},  {9, 0, false},   {'1', 0, false}};
  for (const Case& c : cases) {
    deck(0).Playing = kTrue;  // nothing loads or unloads: only the verdict counts
    deck(1).Playing = kTrue;
    EXPECT_EQ(subGetKeyState(c.key, c.shift), c.consumed) << "key " << c.key;
  }
  deck(0).Playing = deck(1).Playing = kFalse;
}

TEST_F(HotkeysTest, SeekKeysWhileHeld) {
  loadBoth();
  frmMain& m = main();
  hold(0, 5000);
  EXPECT_TRUE(press(m.grdTitles, Qt::Key_1));
  EXPECT_EQ(deck(0).MarkPos, 4975);
  press(m.grdTitles, Qt::Key_2);
  press(m.grdTitles, Qt::Key_2);
  EXPECT_EQ(deck(0).MarkPos, 5025);
  // Shift with the digit key arrives as its symbol and still seeks.
  press(m.grdTitles, Qt::Key_Exclam, Qt::ShiftModifier);
  EXPECT_EQ(deck(0).MarkPos, 5000);
  // Left and Right follow the one deck in hold.
  press(m.grdTitles, Qt::Key_Right);
  EXPECT_EQ(deck(0).MarkPos, 5025);
  press(m.grdTitles, Qt::Key_Left);
  EXPECT_EQ(deck(0).MarkPos, 5000);

  // Ctrl+1 while deck 0 holds seeks back instead of doubling the tempo.
  const double bpm = column(ids[0], "Bpm").toDouble();
  press(m.grdTitles, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(deck(0).MarkPos, 4975);
  EXPECT_DOUBLE_EQ(column(ids[0], "Bpm").toDouble(), bpm);

  // Deck 1 seeks with 9 and 0.
  deck(0).Hold = kFalse;
  hold(1, 3000);
  press(m.cmdCue[1], Qt::Key_9);
  EXPECT_EQ(deck(1).MarkPos, 2975);
  press(m.cmdCue[1], Qt::Key_0);
  press(m.cmdCue[1], Qt::Key_Right);
  EXPECT_EQ(deck(1).MarkPos, 3025);

  // Both decks in hold: Left seeks neither, and the grid gets the key.
  hold(0, 5000);
  m.grdTitles->setCol(2);
  EXPECT_FALSE(subGetKeyState(37, 0));
  press(m.grdTitles, Qt::Key_Left);
  EXPECT_EQ(deck(0).MarkPos, 5000);
  EXPECT_EQ(deck(1).MarkPos, 3025);
  EXPECT_EQ(m.grdTitles->Col(), 1);
  // Without a hold the digits fall through: 1 does nothing.
  deck(0).Hold = deck(1).Hold = kFalse;
  press(m.grdTitles, Qt::Key_1);
  EXPECT_EQ(deck(0).MarkPos, 5000);
}

TEST_F(HotkeysTest, TempoKeys) {
  frmMain& m = main();
  struct Case {
    Qt::Key key;
    int deck, value;
  } steps[] = {{Qt::Key_3, 0, 10}, {Qt::Key_3, 0, 20}, {Qt::Key_4, 0, 10}, {Qt::Key_7, 1, 10}, {Qt::Key_8, 1, 0}};
  for (const Case& c : steps) {
    press(m.grdTitles, c.key, Qt::AltModifier);
    EXPECT_EQ(m.sldBpm[c.deck]->value(), c.value) << "key " << c.key;
  }
  // Alt is Alt alone: Ctrl+Alt+3 changes nothing.
  press(m.grdTitles, Qt::Key_3, Qt::AltModifier | Qt::ControlModifier);
  EXPECT_EQ(m.sldBpm[0]->value(), 10);
  m.sldBpm[1]->setValue(-50);
  press(m.grdTitles, Qt::Key_5, Qt::AltModifier);
  EXPECT_EQ(m.sldBpm[0]->value(), 0);
  EXPECT_EQ(m.sldBpm[1]->value(), -50);
  press(m.grdTitles, Qt::Key_6, Qt::AltModifier);
  EXPECT_EQ(m.sldBpm[1]->value(), 0);
}

TEST_F(HotkeysTest, HeldBendKeyKeepsItsFlagOnceAndTheReleaseClearsIt) {
  frmMain& m = main();
  loadBoth();
  m.grdWaitList->setFocus();
  press(m.cmdPlay[0], Qt::Key_F9);
  EXPECT_TRUE(m.grdTitles->hasFocus());
  const int bent = m.sldBpm[0]->value();
  for (int i = 0; i < 5; ++i) press(m.grdTitles, Qt::Key_F9, Qt::NoModifier, true);
  EXPECT_EQ(deck(0).KeyBendMinus, kTrue);
  EXPECT_EQ(deck(0).KeyBendPlus, kFalse);
  EXPECT_EQ(m.sldBpm[0]->value(), bent);  // repeats bend no further
  // Auto-repeat releases are no release.
  release(m.grdTitles, Qt::Key_F9, Qt::NoModifier, true);
  EXPECT_EQ(deck(0).KeyBendMinus, kTrue);
  release(m.grdTitles, Qt::Key_F9);
  EXPECT_EQ(deck(0).KeyBendMinus, kFalse);
  EXPECT_EQ(m.sldBpm[0]->value(), 0);
  // Deck 1's keys touch deck 1 only.
  press(m.grdTitles, Qt::Key_F12);
  EXPECT_EQ(deck(1).KeyBendPlus, kTrue);
  EXPECT_EQ(deck(0).KeyBendPlus, kFalse);
  release(m.grdTitles, Qt::Key_F12);
  EXPECT_EQ(deck(1).KeyBendPlus, kFalse);
}

TEST_F(HotkeysTest, HeldBendMovesTheTempoOnceAndBack) {
  frmMain& m = main();
  loadBoth();
  press(m.grdTitles, Qt::Key_F9);
  const int bent = m.sldBpm[0]->value();
  EXPECT_NE(bent, 0);
  for (int i = 0; i < 5; ++i) press(m.grdTitles, Qt::Key_F9, Qt::NoModifier, true);
  EXPECT_EQ(m.sldBpm[0]->value(), bent);
  release(m.grdTitles, Qt::Key_F9);
  EXPECT_EQ(m.sldBpm[0]->value(), 0);
}

TEST_F(HotkeysTest, CatalogueKeys) {
  frmMain& m = main();
  // Ctrl+1 and Ctrl+2 double and halve the current title's tempo.
  const double bpm = column(ids[0], "Bpm").toDouble();
  press(m.grdTitles, Qt::Key_1, Qt::ControlModifier);
  EXPECT_NEAR(column(ids[0], "Bpm").toDouble(), bpm * 2, 0.01);
  press(m.grdTitles, Qt::Key_2, Qt::ControlModifier);
  EXPECT_NEAR(column(ids[0], "Bpm").toDouble(), bpm, 0.01);
  // Alt+U switches the day parts of the current title on the titles tab.
  ASSERT_EQ(column(ids[0], "Dp05").toInt(), 1);
  press(m.grdTitles, Qt::Key_U, Qt::AltModifier);
  EXPECT_EQ(column(ids[0], "Dp05").toInt(), 0);
  // Alt+L on the Artist column turns the name round.
  tvd::cnDatabase().exec("UPDATE Titles SET Artist = 'Tina Turner' WHERE ID = ?", {ids[0]});
  pv().rsTitles->refreshTitle(ids[0]);
  m.grdTitles->setRow(1);
  m.grdTitles->setCol(0);
  press(m.grdTitles, Qt::Key_L, Qt::AltModifier);
  EXPECT_EQ(column(ids[0], "Artist").toString(), "Turner, Tina");
}

TEST_F(HotkeysTest, GenreKeysStepOnEveryTab) {
  genres({"Disco", "Pop", "Rock"});
  frmMain& m = main();
  ASSERT_EQ(pv().rsGenre->genreName(), "Disco");
  press(m.grdTitles, Qt::Key_Z, Qt::AltModifier);
  EXPECT_EQ(pv().rsGenre->genreName(), "Pop");
  press(m.grdTitles, Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(pv().rsGenre->genreName(), "Rock");
  m.tabDB->setCurrentIndex(1);
  press(m.grdWaitList, Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(pv().rsGenre->genreName(), "Pop");
  // Plain G is no genre key.
  press(m.grdWaitList, Qt::Key_G);
  EXPECT_EQ(pv().rsGenre->genreName(), "Pop");
}

TEST_F(HotkeysTest, WaitlistKeys) {
  frmMain& m = main();
  // Alt+W on the titles tab queues the selected titles and selects row 1.
  selectRows({1, 3});
  press(m.grdTitles, Qt::Key_W, Qt::AltModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Cher"}));
  EXPECT_EQ(wl().Row(), 1);
  main().grdTitles->setRow(2);
  press(m.grdTitles, Qt::Key_W, Qt::AltModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Cher", "Blondie"}));
  // The third title went in last; the queue is reordered from Cher, Abba, Blondie.
  wl().setRow(2);
  subMovePlaylistTitle(1);
  ASSERT_EQ(waitlistArtists(), QStringList({"Cher", "Abba", "Blondie"}));
  wl().setRow(1);

  m.tabDB->setCurrentIndex(1);
  QWidget* g = m.grdWaitList;
  press(g, Qt::Key_U);  // row 1: no move
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba", "Blondie"}));
  press(g, Qt::Key_D);
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Cher", "Blondie"}));
  EXPECT_EQ(wl().Row(), 2);
  press(g, Qt::Key_B, Qt::ShiftModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Blondie", "Cher"}));
  press(g, Qt::Key_D);  // last row: no move
  EXPECT_EQ(waitlistArtists(), QStringList({"Abba", "Blondie", "Cher"}));
  press(g, Qt::Key_T);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba", "Blondie"}));
  wl().setRow(3);
  // Alt+U on the waitlist tab moves up (the day-part key belongs to the titles tab).
  press(g, Qt::Key_U, Qt::AltModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Blondie", "Abba"}));
  // Alt+D on the waitlist tab deletes the current row, without a question.
  press(g, Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba"}));
  // Letters typed on the titles tab move nothing.
  m.tabDB->setCurrentIndex(0);
  wl().setRow(2);
  press(m.grdTitles, Qt::Key_T);
  EXPECT_EQ(waitlistArtists(), QStringList({"Cher", "Abba"}));

  // On an empty waitlist the moves do nothing.
  subClearWaitlist();
  m.tabDB->setCurrentIndex(1);
  for (Qt::Key k : {Qt::Key_U, Qt::Key_D, Qt::Key_T, Qt::Key_B}) press(g, k);
  EXPECT_EQ(wl().Rows(), 1);
  EXPECT_TRUE(prompts->seen().isEmpty());
}

TEST_F(HotkeysTest, FocusTabsAndCancelKeys) {
  frmMain& m = main();
  // Up, Down, PgUp and PgDn give the focus to the current tab's grid.
  struct Case {
    int tab;
    Qt::Key key;
    QWidget* grid;
  } cases[] = {{1, Qt::Key_Up, m.grdWaitList},
               {2, Qt::Key_Down, m.grdPlayList},
               {3, Qt::Key_PageUp, m.grdHistory},
               {0, Qt::Key_PageDown, m.grdTitles}};
  for (const Case& c : cases) {
    m.tabDB->setCurrentIndex(c.tab);
    m.cmdPlay[0]->setFocus();
    press(m.cmdPlay[0], c.key);
    EXPECT_TRUE(c.grid->hasFocus()) << "tab " << c.tab;
  }
  // The grid that has the focus keeps the key and moves its cursor.
  m.grdTitles->setRow(2);
  m.grdTitles->setFocus();
  press(m.grdTitles, Qt::Key_Up);
  EXPECT_EQ(m.grdTitles->Row(), 1);
  // Alt+A goes to the next tab.
  m.tabDB->setCurrentIndex(0);
  press(m.grdTitles, Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(m.tabDB->currentIndex(), 1);

  // Q in any forwarding control, with or without modifiers, asks a utility to stop.
  QList<QWidget*> controls{m.grdTitles, m.grdWaitList, m.cmdPlay[0], m.cmdUnload[1], m.sldPos[0], m.sldBpm[1],
                           m.sldVolume[0], m.cmdOpts[5], m.findChild<QPushButton*>("cmdGenre_2")};
  for (QWidget* w : controls) {
    ASSERT_NE(w, nullptr);
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier),
                                       Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier)}) {
      pv().blnCancel = false;
      press(w, Qt::Key_Q, mods);
      EXPECT_TRUE(pv().blnCancel) << w->objectName().toStdString();
    }
  }
  // Esc in the titles grid also asks it; Esc anywhere puts the focus back.
  pv().blnCancel = false;
  m.tabDB->setCurrentIndex(1);
  m.cmdPlay[1]->setFocus();
  press(m.cmdPlay[1], Qt::Key_Escape);
  EXPECT_FALSE(pv().blnCancel);
  EXPECT_TRUE(m.grdWaitList->hasFocus());
  press(m.grdTitles, Qt::Key_Escape);
  EXPECT_TRUE(pv().blnCancel);
  // The check boxes keep their keys.
  pv().blnCancel = false;
  press(m.chkSubString, Qt::Key_Q);
  EXPECT_FALSE(pv().blnCancel);
}

TEST_F(HotkeysTest, TranslatorCodes) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int code, shift;
  } cases[] = {{Qt::Key_Return, Qt::NoModifier, 13, 0},   {Qt::Key_Enter, Qt::KeypadModifier, 13, 0},
               {Qt::Key_Tab, Qt::NoModifier, 9, 0},       {Qt::Key_Backtab, Qt::ShiftModifier, 9, 1},
               {Qt::Key_Escape, Qt::NoModifier, 27, 0},   {Qt::Key_F1, Qt::NoModifier, 112, 0},
               {Qt::Key_F12, Qt::ControlModifier, 123, 2}, {Qt::Key_A, Qt::AltModifier, 65, 4},
               {Qt::Key_Z, Qt::ShiftModifier, 90, 1},     {Qt::Key_0, Qt::NoModifier, 48, 0},
               {Qt::Key_ParenLeft, Qt::ShiftModifier, 57, 1}, {Qt::Key_PageDown, Qt::NoModifier, 34, 0},
               {Qt::Key_Left, Qt::NoModifier, 37, 0},      {Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier, 40, 5}};
  for (const Case& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
    EXPECT_EQ(vbKeyCode(&e), c.code) << c.key;
    EXPECT_EQ(vbShiftState(&e), c.shift) << c.key;
  }
}

}  // namespace

namespace {

using namespace mw2;

TEST_F(HotkeysTest, TabFromTheFocusedTempoBoxGoesToTheArtistBox) {
  frmMain& m = main();
  // The search boxes of the window, or stand-ins with their names.
  auto box = [&](const char* name) {
    auto* b = m.findChild<QLineEdit*>(name);
    if (!b) {
      b = new QLineEdit(m.pnldb);
      b->setObjectName(name);
      b->show();
    }
    return b;
  };
  QLineEdit* bpm = box("txtBpmSrch");
  QLineEdit* artist = box("txtArtistSrch");
  bpm->setFocus();
  bpm->setProperty("BackColor", QVariant::fromValue<qlonglong>(0xFFFF));
  // Taken before the focus chain: the artist box keeps the focus.
  EXPECT_TRUE(subGetKeyState(9, 0));
  EXPECT_TRUE(artist->hasFocus());
  // Without the focus colour Tab is left to the control.
  bpm->setProperty("BackColor", QVariant::fromValue<qlonglong>(0xFFFFFF));
  EXPECT_FALSE(subGetKeyState(9, 0));
}

}  // namespace
