#include "decks/autoplayselection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <vector>

#include "decks/waitlist.h"
#include "decks/mdlWaitlist.h"
#include "mainwindow/frmMain.h"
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

FillResult AutoPlaySelection::fill(const QDateTime& now, int pass, const FillRules& rules,
                                   const std::array<DeckTitle, 2>& decks, const Random& random) {
  FillResult res;
  // The candidates: titles linked to an AutoPlay genre (every title when no
  // genre is marked), not played since the boundary unless the dates are
  // ignored. Only their IDs are held; each draw reads one row.
  const bool apGenres = db_.scalar("SELECT COUNT(*) FROM Genre WHERE AP <> 0").toLongLong() > 0;
  // The AutoPlay genres' titles through the link index, one genre at a time;
  // then one pass over the titles for the date rule. IDs only: each draw
  // reads its one row.
  QVector<int64_t> ids;
  std::vector<bool> linked;
  if (apGenres) {
    QStringList names;
    Statement g = db_.prepare("SELECT GenreName FROM Genre WHERE AP <> 0");
    while (g.next()) names << g.text(0);
    Statement l = db_.prepare("SELECT TitleID FROM GenreLink WHERE GenreName = ?");
    for (const QString& name : names) {
      l.reset();
      l.bind(1, name);
      while (l.next()) {
        const int64_t id = l.integer(0);
        if (id <= 0 || id > 100'000'000) continue;
        if (static_cast<size_t>(id) >= linked.size()) linked.resize(static_cast<size_t>(id) + 1, false);
        linked[static_cast<size_t>(id)] = true;
      }
    }
  }
  {
    // The date rule reads the last-played index alone (ID and artist are in it).
    Statement s = db_.prepare(rules.ignoreLastPlayed
                                  ? QStringLiteral("SELECT ID, Artist IS NOT NULL FROM Titles")
                                  : QStringLiteral("SELECT ID, Artist IS NOT NULL FROM Titles "
                                                   "INDEXED BY TitlesLastPlayed WHERE LastPlayed < ?"));
    if (!rules.ignoreLastPlayed) s.bind(1, dbDateTime(notPlayedBoundary(now, pass)));
    while (s.next()) {
      const int64_t id = s.integer(0);
      if (apGenres && (id <= 0 || static_cast<size_t>(id) >= linked.size() || !linked[static_cast<size_t>(id)])) continue;
      ids << id;
      if (s.integer(1)) ++res.counted;
    }
  }
  std::sort(ids.begin(), ids.end());  // the draw order does not follow the index
  res.candidates = static_cast<int>(ids.size());
  if (res.candidates == 0 || res.counted < 5) return res;

  int target = rules.maxRecords;
  if (res.candidates - 1 < target) target = res.candidates - 1;
  res.target = target;
  if (target <= 10) return res;
  res.ranDraws = true;

  Statement row = db_.prepare(
      "SELECT ID, Artist, Song, Bpm, Version, FileName, CueStart, CueEnd FROM Titles WHERE ID = ?");
  for (int slot = 1; slot <= target; ++slot) {
    bool accepted = false;
    while (!accepted) {
      // Every candidate is equally likely, the first one too.
      const double r = std::clamp(random ? random() : 0.0, 0.0, std::nextafter(1.0, 0.0));
      const int p = std::min(res.candidates - 1, static_cast<int>(std::floor(r * res.candidates)));
      row.reset();
      row.bind(1, QVariant::fromValue<qlonglong>(ids[p]));
      bool reject = true;
      if (row.next()) {
        const QString artist = withoutNul(row.text(1));
        const QString song = withoutNul(row.text(2));
        const QString file = row.text(5);
        if (!QFileInfo(file).isFile()) {
          reject = true;
        } else if (rules.allowDuplicateArtists ? waitlist_.FindRow(song, 1, WaitlistRow::kSong, false, true) > 0
                                               : waitlist_.FindRow(artist, 1, WaitlistRow::kArtist, false, true) > 0) {
          reject = true;
        } else if (onADeck(decks, row.integer(0), artist, song, row.isNull(1), row.isNull(2))) {
          reject = true;
        } else {
          waitlist_.AddRow(WaitlistRow::make(artist, song, row.real(3), row.text(4), row.integer(0), file,
                                             row.integer(6), row.integer(7)));
          ++res.added;
          reject = false;
        }
      }
      if (reject) {
        ++res.rejections;
        if (res.rejections >= rules.maxRetry) return res;
      } else {
        accepted = true;
      }
    }
  }
  return res;
}

AutoPlaySelection::Random& autoPlayRandom() {
  static AutoPlaySelection::Random random = [] { return QRandomGenerator::global()->generateDouble(); };
  return random;
}

}  // namespace tvd

using namespace tvd;

void subLoadPlaylist() {
  step("mdlLoadPlaylist", "subLoadPlaylist", [] {
    PublicVariables& p = pv();
    const FillRules rules = FillRules::fromSettings();
    const QDateTime now = appClock().now();
    p.dtmNotPlayedSince = now.addDays(-p.intFillAttempt);
    std::array<DeckTitle, 2> decks;
    for (int i = 0; i < 2; ++i) {
      const udtPlayer& d = p.Player[static_cast<size_t>(i)];
      decks[static_cast<size_t>(i)] = DeckTitle{d.Loaded != 0, d.NotInCatalogue ? 0 : d.TitleID, d.Artist, d.Song};
    }
    WaitlistRows& list = waitlist();
    AutoPlaySelection sel(cnDatabase(), list);
    const FillResult res = sel.fill(now, p.intFillAttempt, rules, decks, autoPlayRandom());
    if (frmMain* m = frmMain::loaded(); m && res.candidates > 0 && res.counted >= 5) {
      if (rules.ignoreLastPlayed) {
        m->lblPullDateInfo->setText("Last Played Dates Are Not In Use For AutoPlay Playlist Selection");
      } else if (p.intFillAttempt == 1) {
        m->lblPullDateInfo->setText("Selecting From " + QString::number(res.candidates) +
                                    " Titles Not Played Since:  " +
                                    QLocale::c().toString(p.dtmNotPlayedSince, "M/d/yyyy h:mm:ss AP"));
        m->lblPreview->setVisible(false);
      } else {
        m->lblPreview->setVisible(false);
      }
      m->lblPullDateInfo->setVisible(true);
    }
    if (list.Rows() > 1) list.setRow(1);
  });
}
