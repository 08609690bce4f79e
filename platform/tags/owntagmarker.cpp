/*
 * Finds a program's own block of 19 user text items inside a tag's item list and swaps it for a
 * new one. A marker item anchors the search; the other items are then matched by description, or
 * by position in one narrow case. Recognising a block as ours is stricter than collecting items to
 * replace, so items of a block that is not accepted can still be replaced. Results are indexes
 * into the list passed in and hold only while that list is unchanged.
 */
#include "platform/tags/owntagmarker.h"

#include <algorithm>

namespace tvd {

namespace {

// Items our writer never leaves empty, so no tagger drops them: by 0-based
// position in the tag.
constexpr int kAlwaysFilled[] = {1, 4, 10, 11, 12, 16};
constexpr int kLastPlayed = 13, kTimesPlayed = 14, kStartPlay = 17, kEndPlay = 18;

// The marker item: the first described "Software Developer" with the marker
// value, else a first item with the marker value; -1 without one.
int markerIndex(const QList<UserTextItem>& items) {
  const QString& desc = ownTagDescriptions()[0];
  for (int i = 0; i < items.size(); ++i)
    if (items[i].description == desc && items[i].value == kOwnTagMarker) return i;
  // Only the first item may be the marker by value alone; further on, the description must match
  // too.
  if (!items.isEmpty() && items[0].value == kOwnTagMarker) return 0;
  return -1;
}

// Each description's item, looked for from the marker on, then before it.
OwnTagPlaces byDescription(const QList<UserTextItem>& items, int marker) {
  OwnTagPlaces at;
  at.fill(-1);
  at[0] = marker;
  const int n = static_cast<int>(items.size());
  for (int k = 1; k < kOwnTagItemCount; ++k) {
    const QString& desc = ownTagDescriptions()[static_cast<size_t>(k)];
    for (int step = 1; step < n && at[static_cast<size_t>(k)] < 0; ++step) {
      // Wraps round the list and stops short of the marker: with 5 items and the marker at 3 the
      // order is 4, 0, 1, 2. A duplicate after the marker thus wins over one before it.
      const int i = (marker + step) % n;
      if (items[i].description == desc) at[static_cast<size_t>(k)] = i;
    }
  }
  return at;
}

}  // namespace

const std::array<QString, kOwnTagItemCount>& ownTagDescriptions() {
  static const std::array<QString, kOwnTagItemCount> d = {
      QStringLiteral("Software Developer"),  QStringLiteral("Software Name"),
      QStringLiteral("Name of Artist"),      QStringLiteral("Title of Song"),
      QStringLiteral("Song Version"),        QStringLiteral("Beats Per Minute"),
      QStringLiteral("Primary Genre"),       QStringLiteral("AutoPlay Cue Start"),
      QStringLiteral("AutoPlay Cue End"),    QStringLiteral("DJ Cue Point #1"),
      QStringLiteral("DJ Cue Point #2"),     QStringLiteral("DJ Cue Point #3"),
      QStringLiteral("DayPart Assignments"), QStringLiteral("Last Played Date"),
      QStringLiteral("Times Played"),        QStringLiteral("Volume Level"),
      QStringLiteral("File Name/Path"),      QStringLiteral("Start Play Date"),
      QStringLiteral("End Play Date")};
  return d;
}

std::optional<OwnTagPlaces> ownTagPlaces(const QList<UserTextItem>& items) {
  const int marker = markerIndex(items);
  if (marker < 0) return std::nullopt;
  const OwnTagPlaces at = byDescription(items, marker);
  auto valueAt = [&](int k) { return at[static_cast<size_t>(k)] < 0 ? QString() : items[at[static_cast<size_t>(k)]].value; };
  const bool filled = std::all_of(std::begin(kAlwaysFilled), std::end(kAlwaysFilled),
                                  [&](int k) { return at[static_cast<size_t>(k)] >= 0; });
  if (filled) {
    // A full set is still turned down when it has neither play date and shows the untouched values
    // 01/01/2000 and 0.
    const bool rippersList = at[kStartPlay] < 0 && at[kEndPlay] < 0 && at[kLastPlayed] >= 0 &&
                             valueAt(kLastPlayed) == QStringLiteral("01/01/2000") && at[kTimesPlayed] >= 0 &&
                             valueAt(kTimesPlayed) == QStringLiteral("0");
    if (rippersList) return std::nullopt;
    return at;
  }
  // Nineteen items with other descriptions: read by position.
  const bool anyOurs = std::any_of(std::begin(kAlwaysFilled), std::end(kAlwaysFilled),
                                   [&](int k) { return at[static_cast<size_t>(k)] >= 0; });
  // One matching description among the always filled ones rules this out, since positions would
  // then contradict the descriptions.
  if (!anyOurs && items.size() == kOwnTagItemCount && items[0].value == kOwnTagMarker) {
    OwnTagPlaces byPosition;
    for (int k = 0; k < kOwnTagItemCount; ++k) byPosition[static_cast<size_t>(k)] = k;
    return byPosition;
  }
  return std::nullopt;
}

QList<int> ownItemIndexes(const QList<UserTextItem>& items) {
  QList<int> out;
  OwnTagPlaces at;
  if (const auto places = ownTagPlaces(items)) {
    at = *places;
  } else {
    // Without accepted places, whatever stands by description is still taken, down to the marker
    // alone.
    const int marker = markerIndex(items);
    if (marker < 0) return out;
    at = byDescription(items, marker);
  }
  for (int i : at)
    if (i >= 0) out.append(i);
  // The places come in description order, not list order.
  std::sort(out.begin(), out.end());
  return out;
}

QList<UserTextItem> withOwnItems(const QList<UserTextItem>& items, const QList<UserTextItem>& ours) {
  const QList<int> old = ownItemIndexes(items);
  QList<UserTextItem> out;
  out.reserve(items.size() - old.size() + ours.size());
  bool placed = false;
  for (int i = 0; i < items.size(); ++i) {
    if (old.contains(i)) {
      // The new block goes in once, at the first old item; later old ones just drop out. With 7
      // items and old indexes 2 and 5, the result is items 0 and 1, ours, then 3, 4 and 6.
      if (!placed) out.append(ours);
      placed = true;
      continue;
    }
    out.append(items[i]);
  }
  if (!placed) out.append(ours);
  return out;
}

}  // namespace tvd
