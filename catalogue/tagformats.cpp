/*
 * Converts a title's catalogue values to the texts kept in its audio file and back. The comment
 * text is parsed first, because its DJ cue points go into the item list that OwnTag builds from a
 * catalogue row; that list is then merged into the editor's items. Reading runs the other way: the
 * items are found by description, put in fixed order and converted by position. Missing or
 * unusable values come out as empty optionals, empty texts or 0, and the functions keep no state
 * between calls.
 */
#include "catalogue/tagformats.h"

#include <QLocale>
#include <limits>
#include <type_traits>

#include "platform/textcodec.h"

namespace tvd {

namespace {

// The order is the layout: separator k ends position k, and parse uses the same index for its
// targets and LeftOut.
constexpr char16_t kSeparators[5] = {u'~', u'@', u'#', u'!', u'^'};

// A position in whole milliseconds; a value outside the 32-bit range is no
// position at all.
std::optional<int32_t> wholeMs(const QString& text) {
  const double v = lenientNumber(text);
  // The test is negated so that NaN fails it too. It must come before the cast, which is undefined
  // for a value outside the 32-bit range.
  if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  return static_cast<int32_t>(roundHalfEven(v));
}

// Strips spaces only; unlike QString::trimmed it leaves tabs and line breaks. A text of nothing
// but spaces becomes empty.
QString trimBlanks(const QString& s) {
  int b = 0, e = static_cast<int>(s.size());
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return s.mid(b, e - b);
}

QString num(int32_t v) { return QString::number(v); }

template <class T>
QString orEmpty(const std::optional<T>& v) {
  // A Null column becomes an empty text, not "0", so the tag keeps the two apart.
  if (!v) return QString();
  if constexpr (std::is_same_v<T, QString>)
    return *v;
  else if constexpr (std::is_same_v<T, double>)
    return formatNumber(*v);
  else
    return QString::number(*v);
}

}  // namespace

// ---- CueDataText ---------------------------------------------------------

CueDataText CueDataText::parse(const QString& text) {
  CueDataText r;
  r.HasCueMark = text.contains(u'~');

  // Each separator is looked for after the last one found, so the
  // separators that do stand in the text are taken in their order.
  int at[5];
  int from = 0;
  for (int k = 0; k < 5; ++k) {
    at[k] = static_cast<int>(text.indexOf(QChar(kSeparators[k]), from));
    if (at[k] >= 0) from = at[k] + 1;
  }

  std::optional<int32_t>* targets[5] = {&r.CuePoint1, &r.CuePoint2, &r.CuePoint3, &r.CueStart, &r.CueEnd};
  for (int k = 0; k < 5; ++k) {
    const bool started = k == 0 || at[k - 1] >= 0;
    // A position needs both of its separators. "100~200@30" gives CuePoint1 100 and CuePoint2 200;
    // the 30 has no "#" after it and may be cut short, so it is dropped, and CueStart and CueEnd
    // stay empty.
    if (!started || at[k] < 0) continue;
    const int begin = k == 0 ? 0 : at[k - 1] + 1;
    if (at[k] == begin) {  // left out to fit the comment field
      r.LeftOut[static_cast<size_t>(k)] = true;
      continue;
    }
    *targets[k] = wholeMs(text.mid(begin, at[k] - begin));
  }
  // Letters depend on the "^" alone, so they are read even when earlier separators are missing.
  if (at[4] >= 0) r.Letters = text.mid(at[4] + 1);
  return r;
}

bool CueDataText::complete() const { return CuePoint1 && CuePoint2 && CuePoint3 && CueStart && CueEnd; }

bool CueDataText::dayPart(int n) const {
  // The bounds are checked before the access, so a day part beyond the letters present reads as
  // not approved.
  return Letters && n >= 1 && n <= Letters->size() && Letters->at(n - 1) == u'Y';
}

QString CueDataText::letters(const DayParts& dp) {
  QString s;
  for (bool approved : dp) s += approved ? u'Y' : u'N';
  return s;
}

QString CueDataText::shortForm(int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3, int32_t cueStart,
                               int32_t cueEnd) {
  return num(cuePoint1) + u'~' + num(cuePoint2) + u'@' + num(cuePoint3) + u'#' + num(cueStart) + u'!' +
         num(cueEnd) + u'^';
}

QString CueDataText::fullForm(int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3, int32_t cueStart,
                              int32_t cueEnd, const DayParts& dp) {
  return shortForm(cuePoint1, cuePoint2, cuePoint3, cueStart, cueEnd) + letters(dp);
}

QString CueDataText::forComment(int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3, int32_t cueStart,
                                int32_t cueEnd, const QString& letters) {
  QString dj[3] = {num(cuePoint1), num(cuePoint2), num(cuePoint3)};
  QString tail = letters;
  auto text = [&] {
    return dj[0] + u'~' + dj[1] + u'@' + dj[2] + u'#' + num(cueStart) + u'!' + num(cueEnd) + u'^' + tail;
  };
  auto fits = [&] { return toCp1252(text()).size() <= TagEditor::kCommentSize; };
  // The text is rebuilt and measured after each removal. Three 6-digit cue points, two 7-digit
  // marks, five separators and five letters make 42 bytes; clearing the third point gives 36,
  // clearing the second gives 30, which fits, so the first point and the letters stay.
  for (int k = 2; k >= 0 && !fits(); --k) dj[k].clear();
  if (!fits()) tail.clear();
  return text();
}

QString CueDataText::placeholderForm(const DayParts& dp) { return kDefault + letters(dp); }

// ---- OwnTag --------------------------------------------------------------

const std::array<QString, OwnTag::kItemCount>& OwnTag::descriptions() { return ownTagDescriptions(); }

QString OwnTag::shortDateText(const QDateTime& t) {
  return t.isValid() ? QLocale::c().toString(t.date(), QStringLiteral("MM/dd/yyyy")) : QString();
}

QString OwnTag::defaultDateText(const QDateTime& t) {
  if (!t.isValid()) return QString();
  QString s = shortDateText(t);
  // A time of exactly midnight is left out, so the text is the date alone; 14:05:09 would add "
  // 2:05:09 PM".
  if (t.time() != QTime(0, 0)) s += u' ' + QLocale::c().toString(t.time(), QStringLiteral("h:mm:ss AP"));
  return s;
}

QList<UserTextItem> OwnTag::items(const OwnTagRow& row, const CueDataText& fileCue) {
  const QString version = row.Version.value_or(QString());
  const int32_t cp1 = fileCue.CuePoint1.value_or(0);
  // The order must match descriptions(), and read() picks values by the same positions counted
  // from 1. Blank versions and genres are stored as "***", which read() turns back. With no first
  // cue point in the comment and a CueStart of 1500, item 10 becomes "1500".
  const QString values[kItemCount] = {
      kMarker,
      kSoftwareName,
      orEmpty(row.Artist),
      orEmpty(row.Song),
      trimBlanks(version).isEmpty() ? QStringLiteral("***") : version,
      orEmpty(row.Bpm),
      row.Genre && !trimBlanks(*row.Genre).isEmpty() ? *row.Genre : QStringLiteral("***"),
      orEmpty(row.CueStart),
      orEmpty(row.CueEnd),
      cp1 == 0 ? orEmpty(row.CueStart) : num(cp1),
      num(fileCue.CuePoint2.value_or(0)),
      num(fileCue.CuePoint3.value_or(0)),
      CueDataText::letters(row.Dp),
      row.LastPlayed ? shortDateText(*row.LastPlayed) : QString(),
      orEmpty(row.TimesPlayed),
      orEmpty(row.VolumeLevel),
      orEmpty(row.FileName),
      row.StartPlayDate ? defaultDateText(*row.StartPlayDate) : QString(),
      row.EndPlayDate ? defaultDateText(*row.EndPlayDate) : QString(),
  };
  QList<UserTextItem> out;
  out.reserve(kItemCount);
  for (int i = 0; i < kItemCount; ++i) out.append(UserTextItem{descriptions()[i], values[i]});
  return out;
}

void OwnTag::store(TagEditor& editor, const OwnTagRow& row, const CueDataText& fileCue) {
  storeItems(editor, items(row, fileCue));
}

void OwnTag::storeItems(TagEditor& editor, const QList<UserTextItem>& ours) {
  // The merged list is built before the editor is cleared, because it takes other programs' items
  // from there.
  const QList<UserTextItem> all = withOwnItems(editor.userTextItems(), ours);
  editor.clearUserTextItems();
  for (const UserTextItem& item : all) editor.addUserTextItem(item.value, item.description);
}

bool OwnTag::hasMarker(const TagEditor& editor) {
  return hasOwnTagMarker(editor);
}

std::optional<QList<UserTextItem>> OwnTag::fileItems(const TagEditor& editor) {
  if (!editor.hasV2Tag()) return std::nullopt;
  const std::optional<OwnTagPlaces> at = ownTagPlaces(editor.userTextItems());
  if (!at) return std::nullopt;
  QList<UserTextItem> out;
  out.reserve(kItemCount);
  for (int k = 0; k < kItemCount; ++k) {
    // A negative place means the item is missing from the tag. An empty text takes its slot, so
    // the list keeps its full length and read() can index it without checks.
    const int i = (*at)[static_cast<size_t>(k)];
    out.append(UserTextItem{descriptions()[static_cast<size_t>(k)],
                            i < 0 ? QString() : editor.userTextItems()[i].value});
  }
  return out;
}

std::optional<OwnTag::Values> OwnTag::read(const TagEditor& editor) {
  const std::optional<QList<UserTextItem>> own = fileItems(editor);
  if (!own) return std::nullopt;
  auto item = [&](int n) -> const QString& { return (*own)[n - 1].value; };
  // Text that gives no valid position counts as 0, so one damaged item does not make the whole tag
  // unreadable.
  auto ms = [&](int n) { return wholeMs(item(n)).value_or(0); };
  Values v;
  v.Artist = item(3);
  v.Song = item(4);
  v.Version = item(5) == QStringLiteral("***") ? QStringLiteral(" ") : item(5);
  v.Bpm = lenientNumber(item(6));
  v.Genre = item(7) == QStringLiteral("***") ? QString() : trimBlanks(item(7));
  v.CueStart = ms(8);
  v.CueEnd = ms(9);
  v.CuePoint1 = ms(10);
  // Mirrors the rule in items(), so tags holding 0 or nothing for this point also start at
  // CueStart.
  if (v.CuePoint1 == 0) v.CuePoint1 = v.CueStart;
  v.CuePoint2 = ms(11);
  v.CuePoint3 = ms(12);
  const QString& dp = item(13);
  for (int n = 0; n < 5; ++n) v.Dp[n] = n < dp.size() && dp[n] == u'Y';
  return v;
}

// ---- V1TagLayout ---------------------------------------------------------

QString V1TagLayout::yearFromBpm(double bpm) { return QString::number(roundHalfEven(bpm * 10)); }

// The year keeps one decimal of the tempo: 95.46 is stored as "955" and comes back as 95.5.
double V1TagLayout::bpmFromYear(const QString& year) { return lenientNumber(year) / 10; }

V1TagLayout::TitleParts V1TagLayout::splitTitle(const QString& title) {
  // "Song (Live) (Edit)" gives the version "Live" and drops what follows its ")". Without a ")"
  // the whole remainder is the version, and "()" gives an empty version rather than none.
  const auto open = title.indexOf(u'(');
  if (open < 0) return TitleParts{title, std::nullopt};
  QString rest = title.mid(open + 1);
  const auto close = rest.indexOf(u')');
  if (close >= 0) rest.truncate(close);
  return TitleParts{title.left(open), trimBlanks(rest)};
}

QString V1TagLayout::joinTitle(const QString& song, const QString& version) {
  return version.isEmpty() ? song : song + QStringLiteral(" (") + version + u')';
}

}  // namespace tvd
