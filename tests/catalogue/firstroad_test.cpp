// The road a new user takes: start the program on a fresh machine, create a
// genre, import a folder of MP3s through the import window, measure the
// tempos, and play a title; everything through the command list.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "catalogue/frmBpmCalc.h"
#include "catalogue/frmImportAudio.h"
#include "drumloop.h"
#include "platform/audio/audioengine.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/frmSplash.h"
#include "mainwindow/startupmain.h"
#include "support/scriptedprompts.h"
#include "support/fixedscreen.h"
#include "windowsfixture.h"

using namespace tvd;

namespace {

// Display, audio engine, end handler and public variables are process-wide, so SetUp installs test
// versions of them and TearDown puts them back. The test then drives the real windows through
// their own click handlers.
class FirstRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    tvdtest::resetHome();
    resetPublicVariables();
    clearEndRequest();
    // An empty handler, so a request to end the program cannot take the test process with it; the
    // test checks endRequested() itself.
    setEndProcessHandler([](int) {});
    setDisplayBackend(&display);
    audio::AudioEngineConfig config;
    config.backend = audio::AudioEngineConfig::Backend::Virtual;
    engine = std::make_shared<audio::AudioEngine>(config);
    audio::AudioEngine::setShared(engine);
  }
  void TearDown() override {
    // The windows go first, while the catalogue, engine and display they may use are still in
    // place. The display is a member of this fixture, so its pointer must be cleared before the
    // fixture is destroyed.
    frmBpmCalc::unload();
    frmMain::unload();
    frmSplash::unload();
    frmMSG::unload();
    cnDatabase().close();
    instanceLock().unlock();
    audio::AudioEngine::setShared(nullptr);
    setDisplayBackend(nullptr);
    setEndProcessHandler(nullptr);
    clearEndRequest();
    resetPublicVariables();
  }
  // Double-clicks the command list item with this text.
  static void command(const QString& text) {
    QListWidget* list = frmMain::get().lstMenu[0];
    const auto items = list->findItems(text, Qt::MatchExactly);
    // A failed ASSERT here leaves only this helper, not the calling test, so callers check the
    // outcome of the command themselves.
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items[0]);
    frmMain::get().lstMenu_DblClick(0);
  }
  tvdtest::Screen1024 display;
  std::shared_ptr<audio::AudioEngine> engine;
};

TEST_F(FirstRoad, StartCreateAGenreImportMeasureAndPlay) {
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Welcome, and thanks for installing");
  Main();
  ASSERT_FALSE(endRequested());

  // A folder of MP3s: drum loops, named "Artist - Song".
  const QString folder = tvdtest::scratchDir("My Records");
  // Two tempos far apart, so swapped rows or a halved value (64 for 128) fall outside the
  // tolerance of 1 used below.
  const double tempos[] = {100, 128};
  const char* names[] = {"Deep Groove - Sunrise.mp3", "Night Shift - Pulse.mp3"};
  for (int i = 0; i < 2; ++i) {
    drumloop::LoopSpec spec;
    spec.bpm = tempos[i];
    spec.seconds = 20;
    spec.channels = 1;
    ASSERT_TRUE(drumloop::writeMp3(QFile::encodeName(folder + "/" + names[i]).toStdString(), drumloop::render(spec),
                                   44100, 1, 128));
  }
  // Must be stored before the import command runs: the scan question below names this folder.
  saveSetting("System", "Import_Folder", folder);

  prompts.expect("Enter New Genre Name:", vbOK, "House");
  prompts.expect("Create another Genre now?", vbNo);
  command("Create New Genre");
  ASSERT_EQ(pv().rsGenre->recordCount(), 1);

  prompts.expect("Scan for new titles in " + folder + " ?", vbYes);
  // The genre was typed as "House", but this question shows it in capitals.
  prompts.expect("Add genre [ HOUSE ]  to newly imported titles?", vbYes);
  prompts.expect("2 new titles were added.");
  prompts.expect("The <SET AUTOPLAY CUEPOINT> and <VERIFY TITLES> utilities");
  // The command does not return until the import window is done, so the clicks must come from a
  // timer running in the event loop meanwhile.
  QTimer poll;
  bool scanned = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    frmImportAudio* w = frmImportAudio::loaded();
    if (scanned || !w || !w->isVisible()) return;
    // Set before the clicks: if one of them processes events, the timer fires again and would
    // otherwise start a second import.
    scanned = true;
    w->chkImportWithGenre->setChecked(true);
    w->cmdImport_Click(0);
    w->cmdImport_Click(1);
  });
  poll.start(0);
  command("Import New Titles");
  poll.stop();
  ASSERT_TRUE(scanned);
  DataGrid& grid = *frmMain::get().grdTitles;
  // Row 0 holds the headings, so two titles make three rows.
  ASSERT_EQ(grid.Rows(), 3);
  EXPECT_EQ(grid.TextMatrix(1, kColArtist), "Deep Groove");
  EXPECT_EQ(grid.TextMatrix(2, kColSong), "Pulse");

  prompts.expect("This will calculate the Bpm for all titles that have a Bpm of ZERO.", vbYes);
  command("Calculate All Bpm");
  ASSERT_NE(frmBpmCalc::loaded(), nullptr);
  // The first click runs the whole calculation before it returns; the same button then closes the
  // window.
  frmBpmCalc::loaded()->cmdOK_Click();
  EXPECT_EQ(frmBpmCalc::loaded()->lblBpmCalc->text(), "Bpm Calculations completed.");
  // Stored, and shown in the grid (the library's accuracy is tested with it).
  EXPECT_NEAR(grid.TextMatrix(1, kColBpm).toDouble(), 100, 1);
  EXPECT_NEAR(grid.TextMatrix(2, kColBpm).toDouble(), 128, 1);
  frmBpmCalc::loaded()->cmdOK_Click();  // Exit

  grid.setRow(2);
  frmMain::get().grdTitles_DblClick();
  ASSERT_EQ(pv().Player[0].Loaded, kTrue);
  EXPECT_EQ(pv().Player[0].Artist, "Night Shift");
  frmMain::get().cmdPlay_Click(0);
  // Playback on the virtual backend is moved on by hand; queued events are then delivered before
  // Playing is read.
  engine->advance(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(pv().Player[0].Playing, kTrue);
  EXPECT_EQ(prompts.remaining(), 0);
}

}  // namespace
