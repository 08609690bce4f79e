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

// Counts one play of the deck's title in its catalogue row, marks the deck as counted and
// refreshes the title views, then reads the row back so the decks show the stored count and date.
void subAddTitleToPlaylist(int16_t Index) {
  step("mdlProcedures", "subAddTitleToPlaylist", [&] {
    const udtPlayer& p = deckRecord(Index);
    cnDatabase().exec("UPDATE Titles SET TimesPlayed = TimesPlayed + 1, LastPlayed = ? WHERE ID = ?",
                      {dbDateTime(appClock().now()), QVariant::fromValue<qlonglong>(p.TitleID)});
    deckRecord(Index).Counted = kTrue;
    PublicVariables& pub = pv();
    if (pub.rsTitles) pub.rsTitles->refreshTitle(p.TitleID);
    if (pub.rsTitlesWork && pub.rsTitlesWork != pub.rsTitles) pub.rsTitlesWork->refreshTitle(p.TitleID);
    // Every deck that holds the title shows the play just counted.
    Statement s = cnDatabase().prepare(QStringLiteral("SELECT TimesPlayed,LastPlayed FROM Titles WHERE ID = ?"));
    s.bind(1, QVariant::fromValue<qlonglong>(p.TitleID));
    // With no row for this ID, the return leaves the whole step, so the now-playing refresh below
    // is skipped too.
    if (!s.next()) return;
    const int64_t times = s.integer(0);
    const QString last = s.text(1);
    for (int16_t d = 0; d < 2; ++d) {
      const udtPlayer& other = deckRecord(d);
      // Unloading a deck leaves its TitleID in place, so a match on the ID alone could update an
      // empty deck.
      if (other.Loaded && !other.NotInCatalogue && other.TitleID == p.TitleID) showPlayStatistics(d, times, last);
    }
    subRefreshNowPlayingCount(Index);
  });
}
