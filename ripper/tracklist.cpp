/*
 * Holds the rows of a disc and derives names, times and file paths from them. fillFromDisc creates
 * rows with placeholder names, copyAlbum and the split and swap helpers rewrite the texts, and
 * outputFileName turns a row into a path. Track numbers passed to row() count from 1, with null
 * for a number out of range, while rows itself is indexed from 0. markNamesKept takes a copy of
 * the names, and namesEdited compares the rows with it.
 */
#include "ripper/tracklist.h"

#include "startup/mdlFunctions.h"

namespace tvd::ripper {

namespace {
// Only the plain blank is removed; tabs and other white space stay, unlike with QString::trimmed.
QString trimLeft(const QString& s) {
  int i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.mid(i);
}
QString trimBoth(const QString& s) {
  int b = 0, e = static_cast<int>(s.size());
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.mid(b, e - b);
}
}  // namespace

// Two is the least width, not a limit: 7 gives "07" and 100 gives "100".
QString twoDigits(int n) { return QString("%1").arg(n, 2, 10, QChar('0')); }

int TrackList::checkedCount() const {
  int n = 0;
  for (const TrackRow& r : rows) n += r.checked ? 1 : 0;
  return n;
}

void TrackList::fillFromDisc(const std::vector<cd::TrackInfo>& tracks, const QString& folder, bool uppercase) {
  clear();
  for (const cd::TrackInfo& t : tracks) {
    TrackRow r;
    r.track = twoDigits(t.number);
    r.artist = "Artist" + twoDigits(t.number);
    r.title = "Title" + twoDigits(t.number);
    if (uppercase) {
      r.artist = r.artist.toUpper();
      r.title = r.title.toUpper();
    }
    r.startFrame = t.start;
    r.lengthFrames = t.length;
    r.startTime = cd::framesToTime(t.start);
    // The end is the first frame after the track: start 1000 and length 500 give 1500. The sum is
    // made in 64 bits so that it cannot overflow.
    r.endTime = cd::framesToTime(static_cast<int64_t>(t.start) + t.length);
    r.length = cd::framesToTime(t.length);
    r.type = t.audio ? "Audio" : "Data ";
    r.directory = folder;
    rows.push_back(r);
  }
  // The placeholders count as kept, so a disc just read does not show as edited.
  markNamesKept();
}

bool TrackList::namesEdited() const {
  // A different count means that no copy was taken for these rows; they count as edited unless the
  // list is empty.
  if (rows.size() != keptNames_.size()) return !rows.empty();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].artist != keptNames_[i].first || rows[i].title != keptNames_[i].second) return true;
  return false;
}

void TrackList::markNamesKept() {
  keptNames_.clear();
  for (const TrackRow& r : rows) keptNames_.emplace_back(r.artist, r.title);
}

void TrackList::setAllChecked(bool on) {
  for (TrackRow& r : rows) r.checked = on;
}

void TrackList::setSelectedChecked(bool on) {
  if (TrackRow* r = row(selected)) r->checked = on;
}

void TrackList::setTracksDirectory(const QString& folder) {
  for (TrackRow& r : rows) r.directory = folder;
}

QString fncLastNameFirst(const QString& artist) {
  if (artist.contains(',')) return artist;
  const int blank = static_cast<int>(artist.indexOf(' '));
  if (blank < 0) return artist;
  // The split is at the first blank, so "Mary Ann Smith" becomes "Ann Smith, Mary".
  return trimLeft(artist.mid(blank + 1)) + ", " + artist.left(blank);
}

void TrackList::lastNameFirst() {
  if (TrackRow* r = row(selected)) r->artist = fncLastNameFirst(r->artist);
}

void TrackList::sameArtistForAll() {
  const TrackRow* r = row(selected);
  if (!r) return;
  const QString a = r->artist;
  for (TrackRow& x : rows) x.artist = a;
}

std::pair<QString, QString> fncCompilationSplit(const QString& title, const QString& artist) {
  QString s = title;
  // The order of the separators decides, not their place in the title: "A-B / C" is split at the
  // slash into artist "A-B" and title "C".
  for (QChar sep : {QChar('/'), QChar('-'), QChar(';')}) {
    const int at = static_cast<int>(s.indexOf(sep));
    if (at >= 0) return {trimBoth(s.left(at)), trimLeft(s.mid(at + 1))};
  }
  const int open = static_cast<int>(s.indexOf('('));
  const int close = static_cast<int>(s.indexOf(')'));
  if (open >= 0 && close >= 0) {
    // As many characters as the position (counted from 1) of the first ")".
    QString inner = s.mid(open + 1, close + 1);
    // In brackets the artist comes second: "Song (Artist)" has "(" at 5 and ")" at 12, inner
    // starts as "Artist)" and is cut at 6, giving artist "Artist" and title "Song".
    const int cut = static_cast<int>(inner.indexOf(')'));
    if (cut >= 0) inner = inner.left(cut);
    return {inner, trimBoth(s.left(open))};
  }
  const int pair = static_cast<int>(s.indexOf("  "));
  if (pair >= 0) return {trimBoth(s.left(pair)), trimLeft(s.mid(pair + 1))};
  return {title, artist};
}

void TrackList::compilationSplit() {
  for (TrackRow& r : rows) {
    auto [a, t] = fncCompilationSplit(r.title, r.artist);
    r.artist = a;
    r.title = t;
  }
}

QString fncRemoveChar(const QString& Text) {
  QString t = Text;
  t.replace('/', ' ');
  t.replace('\\', ' ');
  return t;
}

void TrackList::copyAlbum(const cddb::Album& album, bool uppercase) {
  // Stops at the shorter of the two lists, so surplus rows keep their texts. The kept names are
  // not renewed here, so looked-up names that differ from them count as edited.
  for (size_t i = 0; i < album.tracks.size() && i < rows.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    QString artist = album.artist.isEmpty() ? "Artist" + twoDigits(n) : album.artist;
    QString title = album.tracks[i];
    if (title == "*" || title.isEmpty()) title = "Title" + twoDigits(n);
    artist = fncProper(fncRemoveChar(artist));
    title = fncProper(fncRemoveChar(title));
    rows[i].artist = uppercase ? artist.toUpper() : artist;
    rows[i].title = uppercase ? title.toUpper() : title;
  }
}

cddb::Toc TrackList::toc(int32_t leadOut) const {
  cddb::Toc t;
  // Data tracks are included, as every row adds its start.
  for (const TrackRow& r : rows) t.trackStarts.push_back(r.startFrame);
  t.leadOut = leadOut;
  return t;
}

QString safeFileName(const QString& stem, const QString& extension) {
  QString s;
  s.reserve(stem.size());
  for (QChar c : stem) {
    // A slash would be taken as a folder separator, and a NUL would end the name.
    if (c == '/' || c == QChar(0)) s += ' ';
    else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)) continue;
    else s += c;
  }
  // A name that begins with a dot would be a hidden file, which neither the
  // file chooser nor the import shows: the leading dots and blanks go.
  qsizetype lead = 0;
  while (lead < s.size() && (s[lead] == u'.' || s[lead] == u' ')) ++lead;
  s.remove(0, lead);
  if (s.isEmpty()) s = QStringLiteral("Track");
  // The limit counts UTF-8 bytes, not characters: ".mp3" leaves 251 for the stem.
  const int limit = 255 - static_cast<int>(extension.toUtf8().size());
  // Cut whole characters (never half a surrogate pair) until the name fits.
  while (s.toUtf8().size() > limit && !s.isEmpty()) {
    s.chop(1);
    // If the low half of a pair was just removed, its high half goes too, as it cannot stand
    // alone.
    if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
  }
  return s + extension;
}

QString outputFileName(const TrackRow& row, bool beginWithNumber, bool wave) {
  QString stem;
  if (beginWithNumber) stem = row.track + " ";
  stem += row.artist + " - " + row.title;
  QString dir = row.directory;
  // An empty folder stays empty, since adding the slash would point the file at the root.
  if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
  // Only the stem is cleaned, because the folder needs its slashes. Track "01", artist "A/B" and
  // title "C" in "/music" give "/music/01 A B - C.mp3".
  return dir + safeFileName(stem, wave ? ".wav" : ".mp3");
}

std::pair<QString, QString> splitVersion(const QString& title) {
  if (!title.startsWith('(') && title.contains('(') && title.contains(')')) {
    const int open = static_cast<int>(title.indexOf('('));
    QString album = title.mid(open + 1);
    const int close = static_cast<int>(album.indexOf(')'));
    // The ")" is looked for after the "(", and without one there the whole rest is the album: "A)
    // B (Mix" gives "A) B " and "Mix".
    if (close >= 0) album = album.left(close);
    return {trimLeft(title.left(open)), trimLeft(album)};
  }
  return {title, QString()};
}

}  // namespace tvd::ripper
