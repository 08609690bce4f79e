#pragma once
// The three forms in which a title's catalogue data travels inside its audio
// file, so that a copied file keeps its tempo, cue positions, day parts and
// version: the cue text of the ID3v1 comment (CueDataText), the program's own
// list of 19 ID3v2 user text items (OwnTag), and what the ID3v1 fields hold
// (V1TagLayout). Pure functions over texts and the tag editor; no database.
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/tags/owntagmarker.h"
#include "platform/tags/tageditor.h"

namespace tvd {

// Day-part approvals Dp01 to Dp05, in order.
using DayParts = std::array<bool, 5>;

// The cue positions and day-part letters kept in the ID3v1 comment:
// CuePoint1 "~" CuePoint2 "@" CuePoint3 "#" CueStart "!" CueEnd "^" and
// optionally five letters "Y"/"N" for day parts 1 to 5.
//
// Every reader goes through parse(). A number counts only when the separator
// before it and the one that ends it both stand in the text, in this order,
// and something stands between them (an empty place is a mark left out),
// so a comment cut short by the 30-byte field keeps the positions it still
// holds whole, a text with "^" but no "!" gives no end cue, and no comment,
// whatever it holds, makes reading fail.
struct CueDataText {
  // The text that stands for no cue data at all.
  static inline const QString kDefault = QStringLiteral("0~0@0#0!0^");

  // Positions in whole milliseconds; empty when the text does not hold it.
  std::optional<int32_t> CuePoint1, CuePoint2, CuePoint3, CueStart, CueEnd;
  // Everything after the "^" that ends CueEnd (the day-part letters, maybe
  // fewer than five); empty when there is no such "^".
  std::optional<QString> Letters;
  // Positions whose place stands empty between their separators: left out
  // by forComment to fit the field, so a reader keeps what it had for them.
  std::array<bool, 5> LeftOut{};
  // The text holds a "~": readers that look at any comment (the import)
  // take only such a text for a cue text.
  bool HasCueMark = false;

  static CueDataText parse(const QString& text);

  // All five positions count.
  bool complete() const;
  // Day part n (1 to 5) is approved: the n-th letter after the "^" is "Y".
  bool dayPart(int n) const;

  // "Y"/"N" for each day part.
  static QString letters(const DayParts& dp);
  // Full form: the five positions, "^" and the five letters (tag writer).
  static QString fullForm(int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3, int32_t cueStart,
                          int32_t cueEnd, const DayParts& dp);
  // Short form: the five positions ending with "^" (the decks' cue points).
  static QString shortForm(int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3, int32_t cueStart,
                           int32_t cueEnd);
  // The text as the 30-byte ID3v1 comment takes it: the given form when it
  // fits; otherwise the DJ cue points are left out one by one from the third
  // (their places stay, empty, and read as absent), then the letters, so the
  // AutoPlay marks always stand whole and nothing is cut in the middle of a
  // mark. The program's own tag keeps every value. `letters` may be empty
  // (the short form).
  static QString forComment(int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3, int32_t cueStart,
                            int32_t cueEnd, const QString& letters);
  // Placeholder form of a new file: no positions, the title's letters.
  static QString placeholderForm(const DayParts& dp);
};

// The catalogue values an OwnTag carries: the Titles columns it is built
// from, empty where the column is Null.
struct OwnTagRow {
  std::optional<QString> Artist, Song, Version, Genre, FileName;
  std::optional<double> Bpm;
  std::optional<int32_t> CueStart, CueEnd, TimesPlayed, VolumeLevel;
  std::optional<QDateTime> LastPlayed, StartPlayDate, EndPlayDate;
  DayParts Dp{};  // Null counts as not approved
};

// The 19 ID3v2 user text items that hold a title's full catalogue data and
// mark a file as tagged by this program. How a loaded tag is taken for ours
// (the marker item and our items' descriptions, so that other programs'
// frames beside ours and our empty items dropped by another tagger hide
// nothing) is said in platform/tags/owntagmarker.h.
struct OwnTag {
  static constexpr int kItemCount = kOwnTagItemCount;
  static inline const QString& kMarker = kOwnTagMarker;
  static inline const QString kSoftwareName = QStringLiteral("Tarvo Vesk Didu Version");
  // Written for people who inspect the tag, and read by the own-tag test.
  static const std::array<QString, kItemCount>& descriptions();

  // The 19 items for a row. fileCue is the cue text of the file's comment,
  // which gives the three DJ cue points (items 10 to 12); a DJ cue point 1
  // of 0 gives way to the row's CueStart.
  static QList<UserTextItem> items(const OwnTagRow& row, const CueDataText& fileCue);
  // Puts the 19 items for a row into the editor's user text items (the
  // caller stores them with writeV2Tag). Every item that is not ours stays,
  // in its order; ours replace the file's own (or the ripper's) where they
  // stood, all 19 in the tag's order.
  static void store(TagEditor& editor, const OwnTagRow& row, const CueDataText& fileCue);
  // The same with the 19 items given.
  static void storeItems(TagEditor& editor, const QList<UserTextItem>& ours);

  // The loaded tag holds our tag.
  static bool hasMarker(const TagEditor& editor);
  // Our 19 items as the loaded tag holds them, in the tag's order, each
  // found by its description (an item another tagger dropped reads as
  // empty); empty when the tag is not ours.
  static std::optional<QList<UserTextItem>> fileItems(const TagEditor& editor);

  // The values read back, numbers by the lenient conversion.
  struct Values {
    QString Artist;   // item 3
    QString Song;     // item 4
    QString Version;  // item 5; "***" reads as a single blank
    double Bpm = 0;   // item 6
    QString Genre;    // item 7; "***" reads as no genre
    int32_t CueStart = 0, CueEnd = 0;  // items 8, 9
    // Items 10 to 12; a CuePoint1 of 0 takes the CueStart value.
    int32_t CuePoint1 = 0, CuePoint2 = 0, CuePoint3 = 0;
    DayParts Dp{};  // item 13: the n-th letter "Y"
  };
  // Empty when the loaded tag is not an OwnTag.
  static std::optional<Values> read(const TagEditor& editor);

  // Date texts of items 14, 18 and 19.
  static QString shortDateText(const QDateTime& t);
  static QString defaultDateText(const QDateTime& t);
};

// What the program keeps in the ID3v1 fields: the song in the title, the
// artist, the version in the album, the tempo times ten in the year, the
// cue text in the comment and, for ripped files, genre byte 99.
struct V1TagLayout {
  static constexpr int kRippedGenre = 99;

  // The tempo rounded to one decimal, times ten, as whole decimal text:
  // 95.46 gives "955", 0 gives "0".
  static QString yearFromBpm(double bpm);
  // The year field's leading number divided by ten.
  static double bpmFromYear(const QString& year);

  // A title "Song (Version)": the text before the first "(" is the song, the
  // text after it, cut before its first ")" and trimmed, the version; a
  // title without "(" has no version.
  struct TitleParts {
    QString Song;
    std::optional<QString> Version;
  };
  static TitleParts splitTitle(const QString& title);
  // The song followed by " (", the version and ")" when there is a version.
  static QString joinTitle(const QString& song, const QString& version);
};

}  // namespace tvd
