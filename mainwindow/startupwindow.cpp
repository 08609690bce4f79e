#include "mainwindow/startupwindow.h"

#include <QTimer>
#include <QVariant>

#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "mainwindow/frmMain.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "startup/mdlPublic.h"
#include "startup/programwindow.h"

namespace tvd {

namespace {

class MainProgramWindow : public ProgramWindow {
 public:
  bool isUp() const override {
    const frmMain* m = frmMain::loaded();
    return m && m->isVisible();
  }
  void showCatalogueAgain() override {
    if (frmMain::loaded()) subShowAllTitlesAndGenres();
  }
};

// The cue point analyser met a title it cannot play: its run stops and the
// title it was on is marked corrupt, without a message.
bool cuePointScanTakesCorruptAudio() {
  if (!cuePointTimerRuns()) return false;
  if (frmMain* m = frmMain::loaded()) m->tmrCuePoint->stop();
  try {
    PublicVariables& p = pv();
    const int64_t id = p.rsTitlesWork ? p.rsTitlesWork->currentId() : 0;
    if (id > 0)
      cnDatabase().exec(
          "UPDATE Titles SET CorruptFlag = 1, CorruptNote = ?, Artist = '*' || COALESCE(Artist, '') WHERE ID = ?",
          {QStringLiteral("Audio File Corrupt!"), QVariant::fromValue<qlonglong>(id)});
  } catch (...) {
  }
  return true;
}

}  // namespace

void registerStartupWindow() {
  static MainProgramWindow window;
  setProgramWindow(&window);
  setCorruptAudioTaker(cuePointScanTakesCorruptAudio);
}

}  // namespace tvd
