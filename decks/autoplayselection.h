#pragma once
// The random title selection that fills the waitlist for AutoPlay: titles of
// the AutoPlay genres not played since a day boundary, drawn at random and
// rejected when their file is missing, when they are already queued or when
// they are on a deck. Nothing here needs a widget.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

namespace tvd {

class Database;
class WaitlistRows;

// The settings one fill reads.
struct FillRules {
  bool ignoreLastPlayed = false;
  bool allowDuplicateArtists = false;
  int maxRecords = 25;  // titles one fill tries to add
  int maxRetry = 20;    // rejections after which it stops (at least 1)
  // Reads AutoPlay/IgnoreLastPlayedDates, AllowDuplicateArtists,
  // MaxPlaylistRecords and TarvoPro's AutoPlay/MaxRetryNum.
  static FillRules fromSettings();
};

// What a fill must not queue again: the titles on the decks.
struct DeckTitle {
  bool loaded = false;
  int64_t titleId = 0;
  QString artist;
  QString song;
};

struct FillResult {
  int candidates = 0;   // titles the draw chose from (estimated when sampled)
  int counted = 0;      // of them with an artist
  int target = 0;       // titles the fill set out to add
  int added = 0;
  int rejections = 0;
  bool ranDraws = false;  // false when the fill ended before drawing
  bool sampled = false;   // drawn by sampling title IDs; the two counts are estimates
  int probes = 0;         // title IDs looked at while sampling
  // Why draws were rejected.
  int missingFiles = 0;
  QString firstMissingFile;
  int queued = 0;
  int onDeck = 0;
  QStringList genres;  // the genres ticked for AutoPlay (none: the whole catalogue)
  int unplayable = 0;   // titles left out because their file could not be played
  // The second pass queues in the order of play, longest ago first; `fresh`
  // of its candidates were not played since the first pass's boundary.
  bool byLastPlayed = false;
  int fresh = 0;
};

// The day the 06:00 rule takes: today, or yesterday before 06:00.
QDate referenceDay(const QDateTime& now);
// Titles last played at or after this moment are left out: midnight of the
// reference day on the first pass, the next midnight on any other.
QDateTime notPlayedBoundary(const QDateTime& now, int pass);
// What the window says of the rule a fill applied ("Selecting From 14 Titles
// Not Played Since: ..."); empty when the fill found too few titles to say it.
QString autoPlayRuleText(const QDateTime& now, int pass, const FillRules& rules, const FillResult& res);

class AutoPlaySelection {
 public:
  // A number in [0, 1) for each draw.
  using Random = std::function<double()>;

  AutoPlaySelection(Database& db, WaitlistRows& waitlist) : db_(db), waitlist_(waitlist) {}

  // Adds titles to the waitlist's end.
  FillResult fill(const QDateTime& now, int pass, const FillRules& rules, const std::array<DeckTitle, 2>& decks,
                  const Random& random);

  // Titles of the AutoPlay genres (or of the catalogue) up to which the
  // candidates are listed whole; above it the draw samples title IDs.
  static constexpr int kListWhole = 8192;
  void setListWhole(int titles) { listWhole_ = titles; }

 private:
  Database& db_;
  WaitlistRows& waitlist_;
  int listWhole_ = kListWhole;
};

// Why a fill that queued nothing found nothing, in the user's terms: no
// genre ticked for AutoPlay, no titles in the ticked genres, all of them
// played today, their files missing, too few of them. `last` is the result
// of the last pass.
QString autoPlayUnavailableText(Database& db, const FillRules& rules, const FillResult& last, bool retried = false);
// The result of the program's last fill (subLoadPlaylist).
const FillResult& lastFillResult();

// The random source the program's fills use; tests install a script.
AutoPlaySelection::Random& autoPlayRandom();

}  // namespace tvd

// Fills the waitlist at random from the AutoPlay genres for the pass in
// intFillAttempt, and shows the rule it used.
void subLoadPlaylist();
// The text AutoPlay shows when its start finds nothing to queue, for the
// catalogue and the settings as they are now. `retried`: AutoStart tries
// again by itself, so the text says so instead of asking for the button.
QString fncAutoPlayUnavailableText(bool retried = false);
// A genre's AP box changed (or a genre went): the notice that no genre is
// ticked follows at once.
void subAutoPlayGenresChanged();
// AutoPlay starts: nothing drawn from the whole catalogue in this run yet.
void subAutoPlayStarting();
