#pragma once
// The main window with its decks, a real catalogue and titles made of real
// MP3 files; keys and clicks arrive as real Qt events on the real controls.
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include "../decks/deckfixture.h"
#include "catalogue/genrerowsview.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMenu.h"
#include "mainwindow/mdlHotkeys.h"
#include "startup/mdlDatabase.h"

namespace mw2 {

class MainWindowTest : public decktest::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    QApplication::setActiveWindow(&main());
    frmMenu::setPopup([this](QMenu* menu) { opened << menu; });
  }
  void TearDown() override {
    frmMenu::setPopup({});
    frmMenu::unload();
    DeckTest::TearDown();
  }

  // Three catalogue titles with files; the titles grid on the first.
  void threeTitles() {
    ids.clear();
    const char* artists[3] = {"Abba", "Blondie", "Cher"};
    for (int i = 0; i < 3; ++i) {
      decktest::TitleSpec s;
      s.artist = artists[i];
      s.song = QString("Song %1").arg(i + 1);
      ids << addTitle(decktest::titleFile(QString("t%1.mp3").arg(i + 1)), s);
    }
    showTitles();
    main().grdTitles->setRow(1);
  }

  // Selects titles-grid rows in this order.
  void selectRows(std::initializer_list<int> rows) {
    DataGrid& g = *main().grdTitles;
    g.setRow(*rows.begin());
    for (int r : rows) {
      if (r == *rows.begin()) continue;
      g.selectionModel()->select(g.model()->index(r - 1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  void genres(std::initializer_list<const char*> names) {
    for (const char* n : names) tvd::cnDatabase().exec("INSERT INTO Genre (GenreName) VALUES (?)", {QString(n)});
    subOpenGenreBindGrid();
  }

  // A key pressed (and released unless held) in a control, as a real event.
  bool press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
    QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
    return QCoreApplication::sendEvent(w, &e);
  }
  void release(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
    QKeyEvent e(QEvent::KeyRelease, key, mods, QString(), repeat);
    QCoreApplication::sendEvent(w, &e);
  }
  void rightClick(QWidget* grid) {
    QWidget* vp = static_cast<QAbstractScrollArea*>(grid)->viewport();
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), vp->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &e);
  }

  static tvd::WaitlistRows& wl() { return tvd::waitlist(); }
  // Artists of the waitlist, top down.
  static QStringList waitlistArtists() {
    QStringList out;
    for (int r = 1; r < wl().Rows(); ++r) out << wl().TextMatrix(r, 0);
    return out;
  }

  QList<QMenu*> opened;
  QList<int32_t> ids;
};

}  // namespace mw2
