#include "decks/mdlCuePointUtility.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <limits>

#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "decks/frmDialog.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
const QString kAllTitlesOrder = QStringLiteral("Artist,Song");

std::function<void()> g_pump;

// One pass of the waiting loop: whatever events are due, waiting a few ms
// for them rather than spinning.
void letEventsRun() {
  if (g_pump) {
    g_pump();
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(15, &loop, &QEventLoop::quit);
  loop.exec();
}

void showAllTitles() {
  pv().TitleView.blnGenreView = kFalse;
  subOpenRSBindGrids(TitleQuery::all(kAllTitlesOrder), DayPartRule::Ignore);
}

QString fiveDigits(int n) { return QStringLiteral("%1").arg(n, 5, 10, QChar('0')); }

}  // namespace

namespace tvd {
void setCuePointEventPump(std::function<void()> pump) { g_pump = std::move(pump); }
}  // namespace tvd

void subEnableDeckControls(bool Enabled) {
  step(kModule, "subEnableDeckControls", [&] {
    frmMain& m = frmMain::get();
    for (int d = 0; d < 2; ++d) {
      for (QWidget* w : std::initializer_list<QWidget*>{m.cmdLoad[d], m.cmdUnload[d], m.cmdFileLoad[d],
                                                        m.cmdSeekReverse[d], m.cmdSeekForward[d]})
        if (w) w->setEnabled(Enabled);
      for (int slot = 1; slot <= 5; ++slot)
        if (QWidget* w = m.cmdCuePoint(d, slot)) w->setEnabled(Enabled);
    }
    m.tabDB->setEnabled(Enabled);
    m.tabGenre->setEnabled(Enabled);
  });
}

void subStartCuePointUtility(const QString& FileName, bool Silent) {
  constexpr const char* kProc = "subStartCuePointUtility";
  auto run = [](auto&& body) { return step(kModule, kProc, body); };
  PublicVariables& pub = pv();
  // One scan at a time: a second start while one runs would take its deck.
  if (pub.blnCuePointUtilityOn) return;
  frmMain& m = frmMain::get();

  // 1. The scan-time dialog has closed itself before it starts a scan.
  // 2.
  pub.blnCuePointUtilityOn = true;
  resetCuePointAnalyser();
  for (int16_t d = 0; d < 2; ++d) {
    subUnloadSong(d);
    subResetPlayerWindow(d);
  }

  // 3.-5. The titles to scan.
  TitleQuery query;
  if (!FileName.isEmpty()) {
    run([&] { cnDatabase().exec("UPDATE Titles SET CueStart = 0, CueEnd = 0 WHERE FileName = ?", {FileName}); });
    QCoreApplication::processEvents();
    query = TitleQuery::when(QStringLiteral("FileName = ?"), {FileName}, kAllTitlesOrder);
  } else {
    query = TitleQuery::when(
        QStringLiteral("(COALESCE(CueStart, 0) = 0 OR COALESCE(CueEnd, 0) = 0) AND COALESCE(CorruptFlag, 0) = 0"), {},
        kAllTitlesOrder);
  }
  subOpenRSBindGrids(query, DayPartRule::Ignore);
  const std::shared_ptr<TitleRowsView> view = pub.rsTitlesWork;

  // 6. Nothing to scan.
  if (!view || view->empty()) {
    if (!Silent) MsgBox("All AutoPlay CuePoints are already set!", vbInformation, kCaption);
    showAllTitles();
    pub.blnCuePointUtilityOn = false;
    return;
  }

  // 7. The sound card is left alone: deck 0 plays each title to an output
  // of its own (the analyser routes it there).
  // 8. The progress window. A stop from here on counts, also before the
  // first title has started.
  const int count = view->recordCount();
  pub.blnCuePointUtilityStop = false;
  run([&] {
    frmDialog& dlg = frmDialog::get();
    dlg.lngRemainTime = static_cast<int32_t>(std::min<int64_t>(
        int64_t(count) * (int64_t(pub.lngCuePointScanTime) + 1000), std::numeric_limits<int32_t>::max()));
    dlg.prgCuePoint->setRange(0, count);
    dlg.show();
  });
  letEventsRun();
  if (pub.blnCuePointUtilityStop) return;

  // 9.
  subEnableDeckControls(false);

  // 10.
  run([&] {
    view->moveFirst();
    m.grdTitles->setRow(1);
  });
  letEventsRun();
  if (pub.blnCuePointUtilityStop) return;

  // 11. Title after title: the analyser's timer runs until it is done with one.
  while (!view->eof()) {
    const int position = view->absolutePosition() + 1;
    run([&] {
      frmDialog& dlg = frmDialog::get();
      dlg.lblProgress->setText(fiveDigits(position) + " of " + fiveDigits(count));
      dlg.prgCuePoint->setValue(position);
    });
    if (!m.tmrCuePoint->isActive()) m.tmrCuePoint->start();
    letEventsRun();
    if (pub.blnCuePointUtilityStop) return;
    if (!m.tmrCuePoint->isActive()) {
      if (!view->moveNext()) break;
      run([&] { m.grdTitles->setRow(view->absolutePosition() + 1); });
    }
    run([&] {
      const int64_t estimate = int64_t(count - (view->absolutePosition() + 1)) * pub.lngCuePointScanTime + 1000;
      frmDialog& dlg = frmDialog::get();
      if (dlg.lngRemainTime < estimate) dlg.lngRemainTime = static_cast<int32_t>(estimate);
    });
  }

  // 12.
  subStopCuePointUtility();
  pub.blnCuePointUtilityOn = false;
}

void subStopCuePointUtility() {
  constexpr const char* kProc = "subStopCuePointUtility";
  auto run = [](auto&& body) { return step(kModule, kProc, body); };
  PublicVariables& pub = pv();
  frmMain& m = frmMain::get();
  // 1.
  pub.blnCuePointUtilityOn = false;
  pub.blnCuePointUtilityStop = true;
  m.tmrCuePoint->stop();
  // 2.
  subCueButton(0);
  subUnloadSong(0);
  subResetPlayerWindow(0);
  // Deck 0 plays to its sound card again (not every load sets the device).
  run([&] { m.AudioPlayer[0]->setDeviceIndex(pub.Player[0].SoundCard); });
  // 3.
  frmDialog::unload();
  // 4. The mixer was never touched: nothing to put back.
  // 5.
  subEnableDeckControls(true);
  // 6. A title with only one mark loses it, so the next scan starts it afresh.
  run([&] { cnDatabase().exec("UPDATE Titles SET CueStart = 0, CueEnd = 0 WHERE (CueStart = 0 OR CueEnd = 0)"); });
  // 7.
  showAllTitles();
}
