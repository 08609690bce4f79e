// The waitlist's procedures over the main window's waitlist.
#include "decks/mdlWaitlist.h"

#include <QCoreApplication>

#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "decks/waitlist.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "mdlProcedures";

// True while a waitlist load runs: the events it lets run may ask for another
// load (an AutoPlay tick, a click), which must not take the same row twice.
bool g_loading = false;
}  // namespace

namespace tvd {

WaitlistRows& waitlist() { return deckViewOrNone().waitlistRows(); }

void addSelectedTitlesToWaitlist() {
  // The selection is taken first: adding rows lets nothing change it, but the
  // list of rows must not shift under the loop.
  const QVector<int> selected = deckViewOrNone().selectedTitleRows();
  for (int row : selected) subAddTitleToWaitlist(row);
  if (waitlist().Rows() >= 2) waitlist().setRow(1);
}

}  // namespace tvd

void subLoadSongFromWaitlist(int16_t Index, int32_t Row) {
  constexpr const char* proc = "subLoadSongFromWaitlist";
  WaitlistRows& wl = waitlist();
  if (wl.Rows() > 1 && !g_loading) {
    g_loading = true;
    step(kModule, proc, [&] {
      udtPlayer& p = deckRecord(Index);
      // 2. The row to load.
      wl.setRow(Row == 0 ? 1 : Row);
      QCoreApplication::processEvents();
      const int current = wl.Row();
      if (current < 1) return;  // the list was emptied meanwhile
      // The row is read once and the row loaded is the row removed, even when
      // the events let run below move the current row.
      const WaitlistRow row = wl.at(current);
      const uint64_t serial = wl.serialOf(current);
      const QString fileName = row.cells[WaitlistRow::kFileName];
      // 3./4. The deck record the load relies on. The row's ID stands only for
      // the title whose file the row names; a row from a playlist file can
      // carry any number.
      const int32_t titleId = resolveTitleId(cnDatabase(), row.id(), fileName);
      p.TitleID = titleId;
      p.Bpm = row.bpm();
      p.Version = row.cells[WaitlistRow::kVersion];
      p.StartPos = row.cueStart();
      p.MixOutPos = row.cueEnd() != 0 ? row.cueEnd() - p.LeadInTime : 0;
      QCoreApplication::processEvents();
      // 6. A file that is not in the catalogue is played as a file from disk:
      // nothing is written to a catalogue row for it.
      subLoadSong(Index, fileName, titleId == 0, titleId);
      QCoreApplication::processEvents();
      // 8./9. The row leaves the waitlist whatever the load did.
      const int noted = wl.rowOfSerial(serial);
      if (noted >= 1) {
        wl.RemoveItem(noted);
        wl.keepRowAfterRemoval(noted);
      }
    });
    g_loading = false;
  }
  deckViewOrNone().restoreFocus();
}

void subClearWaitlist() { waitlist().Clear(); }

void subAddTitleToWaitlist(int32_t Row) {
  step(kModule, "subAddTitleToWaitlist", [&] {
    PublicVariables& pub = pv();
    const DeckView& titles = deckViewOrNone();
    if (!pub.rsTitles || pub.rsTitles->recordCount() < 1 || titles.selectedTitleRows().isEmpty()) return;
    if (Row < 1 || Row > titles.titlesListed()) return;
    const QString artist = titles.titleCell(Row, kColArtist);
    const QString song = titles.titleCell(Row, kColSong);
    // The list groups thousands in the tempo it shows.
    const double bpm = lenientNumber(titles.titleCell(Row, kColBpm).remove(QChar(',')));
    const QString version = titles.titleCell(Row, kColVersion);
    const QString fileName = titles.titleCell(Row, kColFileName);
    const int64_t id = static_cast<int64_t>(lenientNumber(titles.titleCell(Row, kColID)));
    int64_t cueStart = 0, cueEnd = 0;
    Statement s = cnDatabase().prepare(QStringLiteral("SELECT CueStart,CueEnd FROM Titles WHERE ID = ?"));
    s.bind(1, QVariant::fromValue<qlonglong>(id));
    if (s.next()) {
      cueStart = s.integer(0);
      cueEnd = s.integer(1);
    }
    WaitlistRows& wl = waitlist();
    wl.AddRow(WaitlistRow::make(artist, song, bpm, version, id, fileName, cueStart, cueEnd));
    wl.setRow(wl.Rows() - 1);
  });
}

void subMovePlaylistTitle(int32_t NewRow) {
  step(kModule, "subMovePlaylistTitle", [&] { waitlist().moveCurrentTo(NewRow); });
}

void subDeleteCurrentPLTitle() {
  step(kModule, "subDeleteCurrentPLTitle", [&] { waitlist().deleteCurrent(); });
}
