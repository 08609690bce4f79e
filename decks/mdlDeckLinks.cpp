// The play count the deck procedures call.
#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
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
