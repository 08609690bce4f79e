// The hotkey table, driven by real key events sent to the main window's
// real controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "../decks/deckfixture.h"
#include "mainwindow/mdlHotkeys.h"

namespace {

class HotkeysTest : public decktest::DeckTest {};

TEST_F(HotkeysTest, Builds) {
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Q, Qt::AltModifier);
  QCoreApplication::sendEvent(main().grdTitles, &e);
  EXPECT_TRUE(pv().blnCancel);
}

}  // namespace
