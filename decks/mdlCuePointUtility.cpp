#include "decks/mdlCuePointUtility.h"

#include "decks/mdlDecks.h"
#include "startup/mdlPublic.h"

// The analysis itself arrives with the decks; both decks are cleared first as it requires.
void subStartCuePointUtility(const QString& FileName, bool Silent) {
  (void)FileName;
  (void)Silent;
  for (int16_t d = 0; d < 2; ++d) {
    subUnloadSong(d);
    subResetPlayerWindow(d);
  }
}
