// The procedures of the AutoPlay engine and the cue point utility that the
// deck procedures call, in the form the decks need of them so far: the play
// count in full, the utility's stop as its smallest form.
#include <QTimer>

#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

void subAddTitleToPlaylist(int16_t Index) {
  step("mdlProcedures", "subAddTitleToPlaylist", [&] {
    const udtPlayer& p = deckRecord(Index);
    cnDatabase().exec("UPDATE Titles SET TimesPlayed = TimesPlayed + 1, LastPlayed = ? WHERE ID = ?",
                      {dbDateTime(appClock().now()), QVariant::fromValue<qlonglong>(p.TitleID)});
    PublicVariables& pub = pv();
    if (pub.rsTitles) pub.rsTitles->refreshTitle(p.TitleID);
    if (pub.rsTitlesWork && pub.rsTitlesWork != pub.rsTitles) pub.rsTitlesWork->refreshTitle(p.TitleID);
  });
}

// No scan runs yet; stopping one only stops the analyser's timer.
void subStopCuePointUtility() {
  if (frmMain* m = frmMain::loaded()) m->tmrCuePoint->stop();
  pv().blnCuePointUtilityStop = true;
}
