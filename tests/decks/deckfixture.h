#pragma once
// The decks with real widgets offscreen, a real catalogue, MP3 titles made
// with sox, scripted prompts, and the sound engine on its virtual clock
// together with the program's virtual clock: time moves only in run().
#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <ostream>

#include "decks/deckaccess.h"
#include "decks/mdlAutoPlay.h"
#include "mainwindow/frmMain.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/clock.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace decktest {

// A 70-second 440 Hz tone, 128 kbit/s, made once per test run.
QString longToneMp3();
// A 440 Hz tone of that many seconds, made the same way.
QString toneMp3(int seconds);
// A fresh copy of the 70 s tone (or of a tone of `seconds`) in the test's own folder.
QString titleFile(const QString& name, int seconds = 70);

struct TitleSpec {
  QString artist = "Abba";
  QString song = "Waterloo";
  QVariant version = QString();
  double bpm = 128.4;
  bool dp05 = true;
  int32_t cueStart = 0;
  int32_t cueEnd = 0;
  int32_t volumeLevel = 0;
  int32_t timesPlayed = 0;
  QVariant lastPlayed = QVariant();  // catalogue date text, or null
};

class DeckTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A catalogue title for a file; returns its ID.
  int32_t addTitle(const QString& file, const TitleSpec& spec = TitleSpec());
  // Binds the titles grid to all titles and puts it on a title.
  void showTitles();
  void selectTitle(int32_t id);

  // Moves both clocks by ms in steps of 100 ms, running the deck timers that
  // are on as their QTimers would.
  void run(int64_t ms);

  static frmMain& main() { return frmMain::get(); }
  static udtPlayer& deck(int i) { return pv().Player[static_cast<size_t>(i)]; }
  static tvd::audio::AudioPlayer& player(int i) { return *frmMain::get().AudioPlayer[static_cast<size_t>(i)]; }
  static QVariant column(int32_t id, const QString& name);

  std::unique_ptr<tvd::ScopedVirtualClock> clock;
  std::shared_ptr<tvd::audio::AudioEngine> engine;
  std::unique_ptr<tvdtest::ScriptedPrompts> prompts;
  int64_t elapsed = 0;
};

}  // namespace decktest
