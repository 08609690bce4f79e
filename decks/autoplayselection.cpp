#include "decks/autoplayselection.h"

#include "decks/mdlNotices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QVector>
#include <sqlite3.h>
#include <algorithm>
#include <cmath>
#include <vector>

#include "decks/deckview.h"
#include "decks/playfailures.h"
#include "decks/waitlist.h"
#include "decks/mdlWaitlist.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

namespace tvd {

FillRules FillRules::fromSettings() {
  FillRules r;
  r.ignoreLastPlayed = lenientNumber(setting("AutoPlay", "IgnoreLastPlayedDates", "0")) == 1;
  QCoreApplication::processEvents();
  r.allowDuplicateArtists = lenientNumber(setting("AutoPlay", "AllowDuplicateArtists", "0")) == 1;
  QCoreApplication::processEvents();
  r.maxRecords = static_cast<int>(std::clamp<int64_t>(lenientWhole(setting("AutoPlay", "MaxPlaylistRecords", "25")),
                                                      -32768, 32767));
  // Below 1 the rejection count could never reach it: one rejection ends the fill.
  r.maxRetry = static_cast<int>(std::clamp<int64_t>(
      lenientWhole(GetSetting(kAppTarvoPro, "AutoPlay", "MaxRetryNum", "20")), 1, 32767));
  return r;
}

QDate referenceDay(const QDateTime& now) {
  return now.time() < QTime(6, 0) ? now.date().addDays(-1) : now.date();
}

QDateTime notPlayedBoundary(const QDateTime& now, int pass) {
  const QDate d = referenceDay(now);
  return QDateTime(pass == 1 ? d : d.addDays(1), QTime(0, 0));
}

namespace {
// A title is on a deck by its catalogue ID, or by its artist or song as the
// deck shows them, in any letter case.
bool onADeck(const std::array<DeckTitle, 2>& decks, int64_t id, const QString& artist, const QString& song,
             bool artistNull, bool songNull) {
  for (const DeckTitle& d : decks) {
    if (!d.loaded) continue;
    if (id != 0 && id == d.titleId) return true;
    if (artistNull || songNull) return true;
    const QString shownArtist = fncFormatString(artist, "ARTIST");
    const QString shownSong = fncFormatString(song, "SONG");
    for (const QString& a : {artist, shownArtist})
      if (a.compare(d.artist, Qt::CaseInsensitive) == 0) return true;
    for (const QString& s : {song, shownSong})
      if (s.compare(d.song, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QString withoutNul(QString s) { return s.remove(QChar(0)); }
}  // namespace

namespace {

// A title as a draw reads it.
struct DrawnTitle {
  int64_t id = 0;
  QString artist, song, version, file;
  bool artistNull = false, songNull = false;
  double bpm = 0;
  int64_t cueStart = 0, cueEnd = 0;
};

const char* const kRowColumns = "ID, Artist, Song, Bpm, Version, FileName, CueStart, CueEnd, LastPlayed";

DrawnTitle readTitle(const Statement& row) {
  DrawnTitle t;
  t.id = row.integer(0);
  t.artist = withoutNul(row.text(1));
  t.song = withoutNul(row.text(2));
  t.artistNull = row.isNull(1);
  t.songNull = row.isNull(2);
  t.bpm = row.real(3);
  t.version = row.text(4);
  t.file = row.text(5);
  t.cueStart = row.integer(6);
  t.cueEnd = row.integer(7);
  return t;
}

QStringList autoPlayGenres(Database& db) {
  QStringList names;
  Statement g = db.prepare("SELECT GenreName FROM Genre WHERE AP <> 0 ORDER BY GenreName");
  while (g.next())
    if (!g.isNull(0)) names << g.text(0);
  return names;
}

// Titles linked to the genres (every title when there are none), counted up
// to `limit` + 1 so that a large catalogue is never read whole for it.
int poolSizeUpTo(Database& db, const QStringList& genres, int limit) {
  if (genres.isEmpty())
    return static_cast<int>(
        db.scalar("SELECT COUNT(*) FROM (SELECT 1 FROM Titles LIMIT ?)", {QVariant(limit + 1)}).toLongLong());
  int total = 0;
  Statement c = db.prepare("SELECT COUNT(*) FROM (SELECT 1 FROM GenreLink WHERE GenreName = ? LIMIT ?)");
  for (const QString& name : genres) {
    c.reset();
    c.bindAll({name, QVariant(limit + 1 - total)});
    if (c.next()) total += static_cast<int>(c.integer(0));
    if (total > limit) break;
  }
  return total;
}

// One read snapshot for a whole fill: one lock instead of one per
// statement, and the pages read stay in the connection's cache.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Database& db) : db_(db), own_(sqlite3_get_autocommit(db.handle()) != 0) {
    if (own_) db_.execScript("BEGIN");
  }
  ~ReadSnapshot() {
    if (!own_) return;
    try {
      db_.execScript("COMMIT");
    } catch (...) {
    }
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Database& db_;
  bool own_;
};

}  // namespace

FillResult AutoPlaySelection::fill(const QDateTime& now, int pass, const FillRules& rules,
                                   const std::array<DeckTitle, 2>& decks, const Random& random) {
  FillResult res;
  // Titles whose file failed to play stay out until their file changes.
  const QSet<int64_t> unplayable = unplayableTitles(db_);
  const ReadSnapshot snapshot(db_);
  // The candidates: titles linked to an AutoPlay genre (every title when no
  // genre is marked) that were not played since the boundary, unless the
  // dates are ignored. A title never played has not been played today.
  res.genres = autoPlayGenres(db_);
  const bool apGenres = !res.genres.isEmpty();
  QSet<QString> folded;
  for (const QString& g : std::as_const(res.genres)) folded.insert(g.toCaseFolded());
  const QString boundary = dbDateTime(notPlayedBoundary(now, pass));
  auto notPlayedSince = [&](const Statement& s, int col) {
    return rules.ignoreLastPlayed || s.isNull(col) || s.text(col) < boundary;
  };
  auto nextRandom = [&] { return std::clamp(random ? random() : 0.0, 0.0, std::nextafter(1.0, 0.0)); };

  Statement row = db_.prepare(QStringLiteral("SELECT %1 FROM Titles WHERE ID = ?").arg(kRowColumns));
  Statement links = db_.prepare("SELECT GenreName FROM GenreLink WHERE TitleID = ?");
  auto linked = [&](int64_t id) {
    if (!apGenres) return true;
    links.reset();
    links.bind(1, QVariant::fromValue<qlonglong>(id));
    while (links.next())
      if (folded.contains(links.text(0).toCaseFolded())) return true;
    return false;
  };

  // The second pass runs when the titles not played today are too few for a
  // draw: it takes the titles played today too, but in the order they were
  // played, longest ago first, so that a title is never queued again while
  // one played before it could be instead.
  res.byLastPlayed = pass != 1 && !rules.ignoreLastPlayed;

  // A small pool is listed whole (exact counts, one row read per draw); a
  // large one is sampled: random IDs of the catalogue's range, each looked
  // up by key and kept when it is a candidate, so every candidate is equally
  // likely and nothing is read in proportion to the catalogue.
  QVector<int64_t> ids;
  int64_t lowId = 0, span = 0;
  int hits = 0, hitsWithArtist = 0;
  auto probe = [&](DrawnTitle* out) {
    ++res.probes;
    const int64_t id = lowId + std::min<int64_t>(span - 1, static_cast<int64_t>(nextRandom() * double(span)));
    // The genre first: it turns away most IDs without reading their rows.
    if (unplayable.contains(id) || !linked(id)) return false;
    row.reset();
    row.bind(1, QVariant::fromValue<qlonglong>(id));
    if (!row.next() || !notPlayedSince(row, 8)) return false;
    ++hits;
    if (!row.isNull(1)) ++hitsWithArtist;
    if (out) *out = readTitle(row);
    return true;
  };
  bool sample = !res.byLastPlayed && poolSizeUpTo(db_, res.genres, listWhole_) > listWhole_;
  if (sample) {
    // Apart, each is one step to an end of the key; together they read every row.
    const QVariant low = db_.scalar("SELECT MIN(ID) FROM Titles");
    const QVariant high = db_.scalar("SELECT MAX(ID) FROM Titles");
    if (!low.isNull() && !high.isNull()) {
      lowId = low.toLongLong();
      span = high.toLongLong() - lowId + 1;
    }
    // A first look at the range: when candidates are sparse in it (the
    // date rule left few, or the IDs have large gaps), listing them is cheaper.
    constexpr int kFirstLook = 128;
    for (int i = 0; i < kFirstLook && span > 0; ++i) probe(nullptr);
    sample = hits >= 4;
  }
  // The counts of a sample: its share of candidates over the ID range.
  auto estimate = [&](int n) { return static_cast<int>(std::llround(double(n) / res.probes * double(span))); };
  if (sample) {
    res.sampled = true;
    res.candidates = estimate(hits);
    res.counted = estimate(hitsWithArtist);
  } else if (res.byLastPlayed) {
    // In the order of play; never played first.
    const QString freshBefore = dbDateTime(notPlayedBoundary(now, 1));
    Statement l = db_.prepare(
        "SELECT T.ID, T.Artist IS NOT NULL, T.LastPlayed FROM Titles T WHERE (T.LastPlayed IS NULL OR T.LastPlayed < ?)" +
        QString(apGenres ? " AND T.ID IN (SELECT L.TitleID FROM GenreLink L WHERE L.GenreName IN "
                           "(SELECT GenreName FROM Genre WHERE AP <> 0))"
                         : "") +
        " ORDER BY T.LastPlayed, T.ID");
    l.bind(1, boundary);
    while (l.next()) {
      const int64_t id = l.integer(0);
      if (unplayable.contains(id)) {
        ++res.unplayable;
        continue;
      }
      ids << id;
      if (l.integer(1) != 0) ++res.counted;
      if (l.isNull(2) || l.text(2) < freshBefore) ++res.fresh;
    }
    res.candidates = static_cast<int>(ids.size());
  } else {
    // Listed whole: IDs only; each draw reads its one row.
    const QString date = rules.ignoreLastPlayed ? QString() : QStringLiteral(" AND (T.LastPlayed IS NULL OR T.LastPlayed < ?)");
    QVector<QPair<int64_t, bool>> found;
    auto collect = [&](Statement& s) {
      while (s.next()) found.push_back({s.integer(0), s.integer(1) != 0});
    };
    if (apGenres) {
      Statement l = db_.prepare("SELECT T.ID, T.Artist IS NOT NULL FROM GenreLink L JOIN Titles T ON T.ID = L.TitleID "
                                "WHERE L.GenreName = ?" + date);
      for (const QString& name : std::as_const(res.genres)) {
        l.reset();
        l.bind(1, name);
        if (!rules.ignoreLastPlayed) l.bind(2, boundary);
        collect(l);
      }
      // A title linked to two AutoPlay genres is one candidate.
      std::sort(found.begin(), found.end());
      found.erase(std::unique(found.begin(), found.end(), [](auto& a, auto& b) { return a.first == b.first; }),
                  found.end());
    } else {
      Statement t = db_.prepare("SELECT T.ID, T.Artist IS NOT NULL FROM Titles T WHERE 1" + date + " ORDER BY T.ID");
      if (!rules.ignoreLastPlayed) t.bind(1, boundary);
      collect(t);
    }
    ids.reserve(found.size());
    for (const auto& f : std::as_const(found)) {
      if (unplayable.contains(f.first)) {
        ++res.unplayable;
        continue;
      }
      ids << f.first;
      if (f.second) ++res.counted;
    }
    res.candidates = static_cast<int>(ids.size());
  }
  if (res.candidates == 0 || res.counted < 5) return res;

  int target = rules.maxRecords;
  if (res.candidates - 1 < target) target = res.candidates - 1;
  res.target = target;
  if (target <= 10) return res;
  res.ranDraws = true;

  // A title read for a draw is queued unless its file is missing or it is
  // queued or on a deck already; true when it was.
  auto offer = [&](const DrawnTitle& t) {
    if (!QFileInfo(t.file).isFile()) {
      if (res.missingFiles++ == 0) res.firstMissingFile = t.file;
      noteMissingFile(t.artist, t.song, t.file);
    } else if (rules.allowDuplicateArtists ? waitlist_.FindRow(t.song, 1, WaitlistRow::kSong, false, true) > 0
                                           : waitlist_.FindRow(t.artist, 1, WaitlistRow::kArtist, false, true) > 0) {
      ++res.queued;
    } else if (onADeck(decks, t.id, t.artist, t.song, t.artistNull, t.songNull)) {
      ++res.onDeck;
    } else {
      waitlist_.AddRow(WaitlistRow::make(t.artist, t.song, t.bpm, t.version, t.id, t.file, t.cueStart, t.cueEnd));
      ++res.added;
      return true;
    }
    ++res.rejections;
    return false;
  };

  if (res.byLastPlayed) {
    // Each candidate once, in the order of play, until the list holds enough;
    // the title played last may come too (a walk has no first draw to spare).
    res.target = target = std::min(rules.maxRecords, res.candidates);
    for (int64_t id : std::as_const(ids)) {
      if (res.added >= target) break;
      row.reset();
      row.bind(1, QVariant::fromValue<qlonglong>(id));
      if (row.next()) offer(readTitle(row));
    }
    return res;
  }

  // Draws that find no candidate in this many sampled IDs count as a rejection.
  constexpr int kProbesPerDraw = 4096;
  for (int slot = 1; slot <= target; ++slot) {
    bool accepted = false;
    while (!accepted) {
      DrawnTitle t;
      bool found = false;
      if (res.sampled) {
        for (int i = 0; i < kProbesPerDraw && !found; ++i) found = probe(&t);
      } else {
        // Every candidate is equally likely, the first one too.
        const int p = std::min(res.candidates - 1, static_cast<int>(std::floor(nextRandom() * res.candidates)));
        row.reset();
        row.bind(1, QVariant::fromValue<qlonglong>(ids[p]));
        found = row.next();
        if (found) t = readTitle(row);
      }
      if (found && offer(t)) {
        accepted = true;
      } else {
        if (!found) ++res.rejections;
        if (res.rejections >= rules.maxRetry) break;
      }
    }
    if (!accepted) break;
  }
  if (res.sampled) {
    // Every ID the draws looked at sharpens the estimate the label shows.
    res.candidates = estimate(hits);
    res.counted = estimate(hitsWithArtist);
  }
  return res;
}

QString autoPlayRuleText(const QDateTime& now, int pass, const FillRules& rules, const FillResult& res) {
  if (res.candidates == 0 || res.counted < 5) return QString();
  if (rules.ignoreLastPlayed) return QStringLiteral("Last Played Dates Are Not In Use For AutoPlay Playlist Selection");
  const QDateTime since = notPlayedBoundary(now, 1);
  if (pass == 1)
    return "Selecting From " + QString::number(res.candidates) + " Titles Not Played Since:  " +
           QLocale::c().toString(since, "M/d/yyyy h:mm:ss AP");
  // Two lines of the label: what is drawn, and why.
  return "Played Today Drawn Again, Oldest First: Only " + QString::number(res.fresh) + " Not Played Since " +
         QLocale::c().toString(since, "M/d/yyyy h:mm AP");
}

AutoPlaySelection::Random& autoPlayRandom() {
  static AutoPlaySelection::Random random = [] { return QRandomGenerator::global()->generateDouble(); };
  return random;
}

namespace {
FillResult& lastFill() {
  static FillResult r;
  return r;
}

// "the genre House ticked for AutoPlay", "the genres A, B and C ticked ...".
QString genresText(const QStringList& genres) {
  constexpr int kNamed = 4;
  QStringList shown = genres.mid(0, kNamed);
  for (QString& g : shown) g = "\"" + g + "\"";
  if (genres.size() > kNamed) shown << QStringLiteral("%1 more").arg(genres.size() - kNamed);
  QString list = shown.size() == 1 ? shown.first() : shown.mid(0, shown.size() - 1).join(", ") + " and " + shown.last();
  return (genres.size() == 1 ? QStringLiteral("the genre ") : QStringLiteral("the genres ")) + list +
         " ticked for AutoPlay";
}
}  // namespace

const FillResult& lastFillResult() { return lastFill(); }

QString autoPlayUnavailableText(Database& db, const FillRules& rules, const FillResult& last, bool retried) {
  const QStringList genres = autoPlayGenres(db);
  // Titles of the ticked genres (of the catalogue when none is ticked), by
  // any date. Read only on this road, when nothing could be queued.
  int64_t pool = 0;
  if (genres.isEmpty()) {
    pool = db.scalar("SELECT COUNT(*) FROM Titles").toLongLong();
  } else {
    Statement c = db.prepare(
        "SELECT COUNT(*) FROM Titles WHERE ID IN (SELECT TitleID FROM GenreLink WHERE GenreName IN "
        "(SELECT GenreName FROM Genre WHERE AP <> 0))");
    if (c.next()) pool = c.integer(0);
  }
  const QString where = genres.isEmpty() ? QStringLiteral("the catalogue (no genre is ticked for AutoPlay, so every title may be played)")
                                         : genresText(genres);
  const QString head = QStringLiteral("AutoPlay cannot start.\r\r");
  // AutoStart tries again by itself: nobody needs to press the button.
  const QString again = retried ? QStringLiteral(". AutoStart tries again by itself every 30 seconds while the opening "
                                                 "hours last.")
                                : QStringLiteral(", then press AutoPlay again.");
  if (pool == 0) {
    if (genres.isEmpty())
      return head + "No genre is ticked for AutoPlay, and the catalogue holds no titles.\r\r"
                    "Import a music folder and tick the AP box of its genre in the genre list" + again;
    return head + "No titles belong to " + where + ".\r\r"
                  "Add titles to " + (genres.size() == 1 ? "it" : "them") +
                  " or tick the AP box of another genre in the genre list" + again;
  }
  // The last pass is the lenient one: what it could not find, no pass can.
  if (last.candidates == 0 && !rules.ignoreLastPlayed)
    return head + "Every title of " + where + " has been played today.\r\r"
                  "They may be played again from 06:00. To play on now, tick the AP box of more genres" + again;
  if (last.ranDraws && last.added == 0 && last.missingFiles > 0)
    return head + "The files of the titles of " + where + " cannot be found, for example:\r" +
           last.firstMissingFile + "\r\rCheck that the music folder or its drive is there" + again;
  if (!last.ranDraws) {
    if (rules.maxRecords <= 10)
      return head + "AutoPlay/MaxPlaylistRecords in the settings is " + QString::number(rules.maxRecords) +
             "; AutoPlay queues titles only when it is above 10.";
    return head + "AutoPlay needs at least 12 titles not played today, 5 of them with an artist name, in " + where +
           "; there " + (last.candidates == 1 ? "is " : "are ") + QString::number(last.candidates) + ".\r\r" +
           (genres.isEmpty() ? QStringLiteral("Import more titles") : QStringLiteral("Add titles to them or tick the AP box of more genres")) + again;
  }
  return head + "The titles of " + where + " that may be played now are on the decks" + again;
}

}  // namespace tvd

using namespace tvd;

namespace {
// This run of AutoPlay drew from the whole catalogue: unticking every genre
// again says so again.
bool g_drewWithoutGenres = false;
constexpr const char* kAllGenresNotice =
    "AutoPlay: no genre is ticked for AutoPlay, so titles are drawn from the whole catalogue. Tick the AP box of a "
    "genre to limit it.";
}

void subLoadPlaylist() {
  step("mdlLoadPlaylist", "subLoadPlaylist", [] {
    PublicVariables& p = pv();
    const FillRules rules = FillRules::fromSettings();
    const QDateTime now = appClock().now();
    // The boundary the first pass applies, as the window shows it.
    p.dtmNotPlayedSince = notPlayedBoundary(now, 1);
    std::array<DeckTitle, 2> decks;
    for (int i = 0; i < 2; ++i) {
      const udtPlayer& d = p.Player[static_cast<size_t>(i)];
      decks[static_cast<size_t>(i)] = DeckTitle{d.Loaded != 0, d.NotInCatalogue ? 0 : d.TitleID, d.Artist, d.Song};
    }
    WaitlistRows& list = waitlist();
    AutoPlaySelection sel(cnDatabase(), list);
    const FillResult res = sel.fill(now, p.intFillAttempt, rules, decks, autoPlayRandom());
    lastFill() = res;
    // No genre ticked: the whole catalogue is drawn from, genres a venue
    // left unticked included; the window says so while it happens.
    if (res.added > 0 && res.genres.isEmpty()) g_drewWithoutGenres = true;
    if (res.added > 0 || !res.genres.isEmpty())
      setNotice(kNoticeAllGenres, res.genres.isEmpty() ? QString(kAllGenresNotice) : QString());
    if (DeckView* v = deckView(); v && res.candidates > 0 && res.counted >= 5) {
      // The window says the rule as it was applied: the boundary of the
      // first pass, or why the titles played today are drawn again.
      v->setAutoPlayRule(autoPlayRuleText(now, p.intFillAttempt, rules, res));
      if (!rules.ignoreLastPlayed) v->hideAutoPlayPreview(false);
      v->showAutoPlayRule(true);
    }
    if (list.Rows() > 1) list.setRow(1);
  });
}

void subAutoPlayStarting() { g_drewWithoutGenres = false; }

void subAutoPlayGenresChanged() {
  step("mdlLoadPlaylist", "subAutoPlayGenresChanged", [] {
    // The notice follows the AP boxes at once, not the next fill.
    QString text;
    if (!pv().blnAutoPlayOn) g_drewWithoutGenres = false;
    if (pv().blnAutoPlayOn && g_drewWithoutGenres && cnDatabase().isOpen() &&
        !cnDatabase().scalar("SELECT 1 FROM Genre WHERE AP <> 0 LIMIT 1").isValid())
      text = kAllGenresNotice;
    setNotice(kNoticeAllGenres, text);
  });
}

QString fncAutoPlayUnavailableText(bool retried) {
  return autoPlayUnavailableText(cnDatabase(), FillRules::fromSettings(), lastFillResult(), retried);
}
