#pragma once
// The program's own ID3v2 tag, as far as every reader and writer of it must
// agree: its 19 user text items and how a loaded tag is taken for one. Kept
// here, below both the catalogue that writes the tag and the start-up code
// that tests for it.
//
// Our tag is written as exactly 19 TXXX frames in a fixed order, the marker
// first, beside whatever frames other programs keep in the file. Other
// taggers move things about: mutagen-based ones (mid3v2, beets, Picard) drop
// a TXXX frame whose value is empty when they save, and any of them may add
// TXXX frames of their own. So a loaded tag is ours when
//   - an item described "Software Developer" (or else the first item, as
//     older lists may describe it otherwise) holds the marker value exactly
//     (letter case and blanks included), and
//   - the items our writer never leaves empty ("Software Name", "Song
//     Version", "DJ Cue Point #2", "DJ Cue Point #3", "DayPart
//     Assignments", "File Name/Path") stand beside it, found by
//     their descriptions; each of our items is read by its description, and
//     one that is missing reads as empty;
//   - and it is not the CD ripper's shorter list: no "Start Play Date" and
//     no "End Play Date", with "Last Played Date" "01/01/2000" and "Times
//     Played" "0" (a title of ours last played on a day has been played).
// A list of exactly 19 items whose first value is the marker and which
// holds none of those described items is ours too, read by position. The
// marker item alone, with nothing else of ours, is not our tag.
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "platform/tags/tageditor.h"

namespace tvd {

inline constexpr int kOwnTagItemCount = 19;
inline const QString kOwnTagMarker = QStringLiteral("Tarvo Audio Software Company");

// The descriptions of our 19 items, in the tag's order.
const std::array<QString, kOwnTagItemCount>& ownTagDescriptions();

// Where each of our 19 items stands in a loaded item list: a 0-based index,
// or -1 for an item another tagger dropped (it reads as empty).
using OwnTagPlaces = std::array<int, kOwnTagItemCount>;

// Our items in the list, when the list is our tag (see above).
std::optional<OwnTagPlaces> ownTagPlaces(const QList<UserTextItem>& items);

// The items of a list that a write of our tag replaces: those of our tag
// when the list is one; else, beside a marker item, every item carrying one
// of our descriptions (the ripper's list, a marker alone); else none. Sorted.
QList<int> ownItemIndexes(const QList<UserTextItem>& items);

// The list with our items replaced by `ours`: every other item stays, in its
// order; ours stand together where the first of the old ones stood, or at
// the end of a list that held none.
QList<UserTextItem> withOwnItems(const QList<UserTextItem>& items, const QList<UserTextItem>& ours);

// The test on a loaded tag: it has an ID3v2 tag that holds our tag.
inline bool hasOwnTagMarker(const TagEditor& editor) {
  return editor.hasV2Tag() && ownTagPlaces(editor.userTextItems()).has_value();
}

}  // namespace tvd
