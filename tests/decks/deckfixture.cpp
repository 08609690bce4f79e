/*
 * Builds the world a deck test runs in and moves its time by hand. SetUp installs the virtual
 * clock and engine, fills the shared deck records and shows the main window with both decks empty;
 * TearDown undoes this. Tests then copy a cached tone, insert a catalogue row for it, load it and
 * call run(), which advances sound, clock and deck timers in step. Decks, window and database are
 * process-wide, so each test depends on both ends of this cycle.
 */
#include "deckfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <map>

#include "../catalogue/ingestfixture.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "mainwindow/datagrid.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"
#include "support/testenv.h"

namespace decktest {

QString toneMp3(int seconds) {
  static std::map<int, QString> made;
  if (auto it = made.find(seconds); it != made.end()) return it->second;
  // Shared by the test processes of this build (ctest starts one per test):
  // made once under a name that says what it holds, and moved into place
  // whole. It lives in the build tree, not in a folder other runs share.
  const QString dir = QStringLiteral(TVD_TEST_CACHE_DIR "/deck-fixture");
  QDir().mkpath(dir);
  const QString p = QString("%1/tone440-%2s-44100-stereo-128k.mp3").arg(dir).arg(seconds);
  if (QFileInfo(p).size() == 0) {
    // The process id keeps test processes running at the same time from writing into one another's
    // partial file.
    const QString part = QString("%1/part-%2-%3.mp3").arg(dir).arg(QCoreApplication::applicationPid()).arg(seconds);
    const int rc = tvdtest::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-C", "128", part, "synth",
                                            QString::number(seconds), "sine", "440", "vol", "0.5"});
    // QFile::rename does not overwrite, so the slower of two processes fails here, drops its part
    // and uses the finished file; only a file still absent or empty counts as a failure.
    if (rc != 0 || QFileInfo(part).size() == 0 || !QFile::rename(part, p)) {
      QFile::remove(part);
      if (QFileInfo(p).size() == 0) ADD_FAILURE() << "sox could not make the deck fixture";
    }
  }
  made[seconds] = p;
  return p;
}

QString longToneMp3() { return toneMp3(70); }

QString titleFile(const QString& name, int seconds) {
  const QString p = tvdtest::homeRoot() + "/Music/" + name;
  QDir().mkpath(tvdtest::homeRoot() + "/Music");
  // QFile::copy refuses an existing target, so a name used twice in a test needs the old copy
  // removed first.
  QFile::remove(p);
  EXPECT_TRUE(QFile::copy(toneMp3(seconds), p));
  QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
  return p;
}

void DeckTest::SetUp() {
  ingest::freshCatalogue();  // fresh home and shared state, the error trap, an empty catalogue
  clock = std::make_unique<tvd::ScopedVirtualClock>(QDateTime(QDate(2026, 3, 14), QTime(12, 0)));
  tvd::audio::AudioEngineConfig config;
  config.backend = tvd::audio::AudioEngineConfig::Backend::Virtual;
  engine = std::make_shared<tvd::audio::AudioEngine>(config);
  tvd::audio::AudioEngine::setShared(engine);
  prompts = std::make_unique<tvdtest::ScriptedPrompts>();

  // The deck records as start-up fills them from default settings.
  PublicVariables& p = pv();
  for (int16_t d = 0; d < 2; ++d) {
    udtPlayer& r = p.Player[static_cast<size_t>(d)];
    r.SelectedCueSlot = 1;
    r.BufferSize = r.APBufferSize = 8192;
    r.BufferCount = r.APBufferCount = 40;
    r.FadeOutDuration = 5000;
    r.LeadInTime = 300;
    r.Stopped = kTrue;
  }
  p.intBpmRange = 800;
  p.intBpmRangeNeg = -800;
  frmMain& m = frmMain::get();
  for (int16_t d = 0; d < 2; ++d) {
    // The slider counts hundredths of a BPM and lowers the tempo as it rises: 200 turns 128.40
    // into 126.40.
    m.sldBpm[d]->setRange(-800, 800);
    subResetPlayerWindow(d);
    subUnloadSong(d);
  }
  // Until the window is shown, isVisible() is false for its labels too, and tests check it.
  m.show();
  QCoreApplication::processEvents();
}

void DeckTest::TearDown() {
  // The window goes first, while the engine, database and deck records it works with still exist.
  frmMain::unload();
  frmMSG::unload();
  prompts.reset();
  tvd::cnDatabase().close();
  resetPublicVariables();
  tvd::audio::AudioEngine::setShared(nullptr);
  engine.reset();
  clock.reset();
  tvd::setErrorTrap(nullptr);
}

int32_t DeckTest::addTitle(const QString& file, const TitleSpec& s) {
  tvd::cnDatabase().exec(
      "INSERT INTO Titles (Artist, Song, Version, Bpm, FileName, Dp05, CueStart, CueEnd, VolumeLevel, TimesPlayed, "
      "LastPlayed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {s.artist, s.song, s.version, s.bpm, file, s.dp05 ? 1 : 0, s.cueStart, s.cueEnd, s.volumeLevel, s.timesPlayed,
       s.lastPlayed});
  return static_cast<int32_t>(tvd::cnDatabase().lastInsertId());
}

void DeckTest::showTitles() {
  subShowAllTitles();
  QCoreApplication::processEvents();
}

void DeckTest::selectTitle(int32_t id) {
  DataGrid& g = *main().grdTitles;
  const int row = g.FindRow(QString::number(id), 1, tvd::kColID, false, true);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(row, 1) << "title " << id << " is not in the grid";
  g.setRow(row);
  ASSERT_EQ(pv().rsTitles->currentId(), id);
}

void DeckTest::run(int64_t ms) {
  frmMain& m = main();
  // A part step counts as a whole one: run(250) makes three steps and moves time by 300 ms.
  for (int64_t t = 0; t < ms; t += 100) {
    engine->advance(100);
    clock->advance(100);
    elapsed += 100;
    for (int d = 0; d < 2; ++d) {
      if (m.tmrPlaying[d]->isActive()) m.tmrPlaying_Timer(d);
      // The count carries over between calls, so after run(300) a second run(300) fires these
      // timers once, at 500 ms.
      if (elapsed % 500 == 0) {
        if (m.tmrPlayButton[d]->isActive()) m.tmrPlayButton_Timer(d);
        if (m.tmrCueButton[d]->isActive()) m.tmrCueButton_Timer(d);
        if (m.tmrPosThumb[d]->isActive()) m.tmrPosThumb_Timer(d);
      }
    }
    if (elapsed % 500 == 0 && tvd::autoPlayTimerRuns()) m.tmrAutoPlay_Timer();
  }
}

QVariant DeckTest::column(int32_t id, const QString& name) {
  // SQL cannot bind a column name, so it is joined in as text while the ID is bound.
  return tvd::cnDatabase().scalar("SELECT " + name + " FROM Titles WHERE ID = ?", {id});
}

}  // namespace decktest
