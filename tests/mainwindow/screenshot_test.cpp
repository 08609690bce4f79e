// Pictures of the main window for the documentation, in English and in
// Spanish: run with TVD_SCREENSHOT_DIR set (under Xvfb for real fonts);
// skipped otherwise.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPixmap>
#include <QTabWidget>

#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleViews.h"
#include "platform/prompts.h"
#include "decks/mdlDecks.h"
#include "decks/mdlWaitlist.h"
#include "deckfixture.h"
#include "mainwindow/datagrid.h"
#include "startup/mdlDatabase.h"

using namespace decktest;

namespace {

// Renders the filled main window to a PNG, once per language. Each run drops the old window, sets
// the language, stores titles and genres, and only then gets the new window and fills it. It next
// loads both decks, queues a title, starts the first deck and grabs the widget. The splash window
// gets a similar picture without a language. Both tests need the output directory from the
// environment and skip without it.
class MainWindowPicture : public DeckTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MainWindowPicture, Shot) {
  const QString dir = qEnvironmentVariable("TVD_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "TVD_SCREENSHOT_DIR is not set";
  const QString language = GetParam();
  // Must come before the language change: the window fetched further down is then obtained with
  // the new language already set.
  frmMain::unload();
  pv().strLanguage = language;
  struct T {
    const char* artist;
    const char* song;
    const char* version;
    double bpm;
  };
  const T titles[] = {{"Abba", "Dancing Queen", "Album", 100.8},  {"Blondie", "Heart Of Glass", "12 Inch", 117.2},
                      {"Chic", "Le Freak", "", 119.6},             {"Donna Summer", "I Feel Love", "Extended", 124.0},
                      {"Earth, Wind & Fire", "September", "", 125.9}, {"Gloria Gaynor", "I Will Survive", "", 117.0},
                      {"Kool & The Gang", "Celebration", "Single", 121.3}, {"Sister Sledge", "We Are Family", "", 118.4},
                      {"The Trammps", "Disco Inferno", "Album", 130.2}, {"Village People", "Y.M.C.A.", "", 127.0}};
  int32_t first = 0;
  for (const T& t : titles) {
    // The file name is the artist's first four characters, such as Blon.mp3 for Blondie. These
    // differ for all ten artists, so no two titles share a file.
    const int32_t id = addTitle(titleFile(QString(t.artist).left(4) + ".mp3"),
                                TitleSpec{t.artist, t.song, QString(t.version), t.bpm});
    // Zero means no id kept yet. The selections below add offsets to this id, so they rely on
    // consecutive ids: first + 3 is Donna Summer, first + 6 Kool & The Gang.
    if (!first) first = id;
  }
  for (const char* g : {"Disco", "Funk", "Pop", "Soul"})
    tvd::cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES (?, 1)", {QString(g)});
  frmMain& m = frmMain::get();
  for (int16_t d = 0; d < 2; ++d) {
    m.sldBpm[d]->setRange(-800, 800);
    subResetPlayerWindow(d);
    subUnloadSong(d);
  }
  subShowAllTitlesAndGenres();
  subGetEntertainerOptsStatus();
  subApplyScreenColors(true);
  subArrangeDeckControls();
  subSetGenreTabCaption();
  m.tabDB->setTabVisible(2, false);
  m.tabDB->setTabVisible(3, false);
  m.show();
  m.setHeightTwips(11000);
  m.cmdTaskBar_Click();
  m.lstMenu[0]->setCurrentRow(0);
  m.lblPrgVersion->setText(tvd::kCaption);
  m.tmrClock_Timer();
  // Deck 1 playing a title, deck 2 holding the next one.
  selectTitle(first + 3);
  m.grdTitles_DblClick();
  selectTitle(first + 6);
  m.grdTitles_DblClick();
  selectTitle(first + 8);
  tvd::addSelectedTitlesToWaitlist();
  m.cmdPlay_Click(0);
  run(42300);
  selectTitle(first + 1);
  QElapsedTimer t;
  // Handles events for 300 ms of real time, so that pending repaints and short timers are done
  // before the grab.
  t.start();
  while (t.elapsed() < 300) QCoreApplication::processEvents();
  const QString name = language == "Spanish" ? "main-window-layout-es.png" : "main-window-layout-en.png";
  EXPECT_TRUE(m.grab().save(dir + "/" + name));
  subUnloadSong(0);
}

// The parameter is both the language setting and the choice of file name, where anything but
// Spanish gives the English name.
INSTANTIATE_TEST_SUITE_P(Languages, MainWindowPicture, ::testing::Values("English", "Spanish"));

}  // namespace

#include "startup/frmSplash.h"

namespace {
TEST(SplashPicture, Shot) {
  const QString dir = qEnvironmentVariable("TVD_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "TVD_SCREENSHOT_DIR is not set";
  frmSplash& s = frmSplash::get();
  s.lblStatus->setText("Opening system database ...");
  s.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.grab().save(dir + "/splash-window.png"));
  frmSplash::unload();
}
}  // namespace
