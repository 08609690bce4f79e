#include "catalogue/titledata.h"

#include <QLocale>
#include <cmath>

#include "platform/textcodec.h"
#include "startup/mdlFunctions.h"

namespace tvd {

namespace {

// Control characters (TAB, CR, LF, ESC, ...) would split the lines of the
// catalogue's exports and playlists and garble the grids: each becomes a blank.
QString blankedControls(QString s) {
  for (QChar& c : s) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) c = u' ';
  }
  return s;
}

// Texts from other programs' ID3v2 frames: quotes would end a text field of
// the catalogue's exports, TABs split their lines, NULs end C strings.
QString cleaned(QString s) {
  s.replace(u'"', u'\'');
  s.remove(u'\t');
  s.remove(QChar(0));
  return blankedControls(s);
}

// A tempo is a finite number from 0 to 999.99; anything else counts as absent.
std::optional<double> saneBpm(double bpm) {
  if (!std::isfinite(bpm) || bpm < 0 || bpm > 999.99) return std::nullopt;
  return bpm;
}

// The tempo other taggers keep in the standard TBPM frame: a plain number
// from 1 to 999 in the C locale ("128", "127.5"); anything else is no tempo.
std::optional<double> tempoOfOtherTaggers(const TagEditor& editor) {
  if (!editor.hasV2Tag()) return std::nullopt;
  bool ok = false;
  const double v = QLocale::c().toDouble(editor.frameText(QStringLiteral("TBPM")).trimmed(), &ok);
  if (!ok || !std::isfinite(v) || v < 1 || v > 999) return std::nullopt;
  return static_cast<double>(roundHalfEven(v * 10)) / 10.0;
}

QString withoutTrailingBlanks(const QString& s) {
  int e = static_cast<int>(s.size());
  while (e > 0 && s[e - 1] == u' ') --e;
  return s.left(e);
}

QString withoutLeadingBlanks(const QString& s) {
  int b = 0;
  while (b < s.size() && s[b] == u' ') ++b;
  return s.mid(b);
}

// The name in title case up to its first ".mp", at most 100 characters.
QString songFromName(const QString& fileName) {
  QString s = fncProper(fileName);
  const auto mp = s.indexOf(QStringLiteral(".MP"), 0, Qt::CaseInsensitive);
  if (mp >= 0) s.truncate(mp);
  return s.left(100);
}

}  // namespace

void titleFromFileName(const QString& fileName, QString& artist, QString& song) {
  song = songFromName(fileName);
  for (QChar sep : {u'-', u'_', u';', u'^', u'|'}) {
    const auto at = song.indexOf(sep);
    if (at < 0) continue;
    artist = withoutTrailingBlanks(song.left(at));
    song = withoutLeadingBlanks(song.mid(at + 1));
    break;
  }
  if (artist.isEmpty()) artist = QStringLiteral("??");
  if (song.isEmpty()) song = songFromName(fileName);
}

TitleData titleDataFromTags(const TagEditor& editor, const QString& fileName) {
  TitleData d;
  if (const auto own = OwnTag::read(editor)) {
    d.Artist = blankedControls(own->Artist);
    d.Song = blankedControls(own->Song);
    d.Version = blankedControls(own->Version);
    d.Bpm = saneBpm(own->Bpm);
    d.CueStart = own->CueStart;
    d.CueEnd = own->CueEnd;
    d.CuePoint1 = own->CuePoint1;
    d.CuePoint2 = own->CuePoint2;
    d.CuePoint3 = own->CuePoint3;
    d.Dp = own->Dp;
    d.Genre = blankedControls(own->Genre);
    d.Verified = true;
  } else {
    if (editor.hasV2Tag()) {
      d.Artist = cleaned(fncProper(editor.frameText(QStringLiteral("TPE1"))));
      d.Song = cleaned(fncProper(editor.frameText(QStringLiteral("TIT2"))));
      d.Version = QString();
      d.Bpm = 0;
    } else {
      d.Artist = fncProper(blankedControls(editor.artist()));
      const V1TagLayout::TitleParts parts = V1TagLayout::splitTitle(blankedControls(editor.title()));
      d.Song = fncProper(parts.Song);
      if (parts.Version) d.Version = fncProper(*parts.Version);
    }
    d.Dp.fill(true);
    // Only a comment with a "~" is taken for a cue text; every value in it
    // counts only where it stands whole, so a foreign or cut comment never
    // makes the import fail.
    const CueDataText cue = CueDataText::parse(editor.comment());
    if (cue.HasCueMark) {
      d.Bpm = saneBpm(V1TagLayout::bpmFromYear(editor.year()));
      d.Version = blankedControls(editor.album());
      if (cue.CueStart) d.CueStart = cue.CueStart;
      if (cue.CueEnd) d.CueEnd = cue.CueEnd;
      if (cue.Letters)
        for (int n = 1; n <= 5; ++n) d.Dp[n - 1] = cue.dayPart(n);
    }
    // A file another tagger gave a tempo comes in with it, unless our own
    // cue text brought one. The frame is only read, never written.
    if (d.Bpm.value_or(0) == 0)
      if (const auto tbpm = tempoOfOtherTaggers(editor)) d.Bpm = tbpm;
  }

  if (d.Artist.isEmpty()) d.Artist = QStringLiteral("??");
  if (d.Song.isEmpty()) {
    titleFromFileName(fileName, d.Artist, d.Song);
    d.SongFromFileName = true;
  }
  return d;
}

void writeNameBack(TagEditor& editor, const TitleData& data, const QString& path) {
  editor.setArtist(data.Artist);
  editor.setTitle(V1TagLayout::joinTitle(data.Song, data.Version.value_or(QString())));
  editor.writeV1Tag(path);
}

}  // namespace tvd
