// The cue text, the own tag's items and the ID3v1 field rules, as texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/tagformats.h"

using tvd::CueDataText;
using tvd::DayParts;
using tvd::OwnTag;
using tvd::OwnTagRow;
using tvd::V1TagLayout;

namespace {

using Opt = std::optional<int32_t>;

struct CueCase {
  const char* text;
  Opt cp1, cp2, cp3, start, end;
  std::optional<QString> letters;
  bool mark;
};

void PrintTo(const CueCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CueParse : public ::testing::TestWithParam<CueCase> {};

TEST_P(CueParse, ReadsEachPositionThatStandsWhole) {
  const CueCase& c = GetParam();
  const CueDataText t = CueDataText::parse(QString::fromUtf8(c.text));
  EXPECT_EQ(t.CuePoint1, c.cp1);
  EXPECT_EQ(t.CuePoint2, c.cp2);
  EXPECT_EQ(t.CuePoint3, c.cp3);
  EXPECT_EQ(t.CueStart, c.start);
  EXPECT_EQ(t.CueEnd, c.end);
  EXPECT_EQ(t.Letters, c.letters);
  EXPECT_EQ(t.HasCueMark, c.mark);
}

const std::nullopt_t no = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Texts, CueParse,
    ::testing::Values(
        // The default text: five zeros, no letters.
        CueCase{"0~0@0#0!0^", 0, 0, 0, 0, 0, QString(), true},
        CueCase{"1200~3400@5600#15000!245000^YNYNN", 1200, 3400, 5600, 15000, 245000, QString("YNYNN"), true},
        // Short form: everything but the letters.
        CueCase{"1~2@3#4!5^", 1, 2, 3, 4, 5, QString(), true},
        // Cut by the 30-byte comment field inside CueEnd: the whole positions stay.
        CueCase{"123456~234567@345678#15000!24", 123456, 234567, 345678, 15000, no, no, true},
        // Cut inside CueStart.
        CueCase{"123456~234567@345678#1500", 123456, 234567, 345678, no, no, no, true},
        // "^" without "!": no end cue, and no start cue either (its end is missing).
        CueCase{"0~0@0#15000^YYNNN", 0, 0, 0, no, no, QString("YYNNN"), true},
        // A foreign comment with "~" and "#" but no "!" reads without failing.
        CueCase{"Best ~ mix #1 of the year", 0, no, no, no, no, no, true},
        // Foreign comments without any separator.
        CueCase{"Ripped by someone", no, no, no, no, no, no, false},
        CueCase{"", no, no, no, no, no, no, false},
        // Lenient numbers: sign, letters, trailing text, blanks, fractions half to even.
        CueCase{"-500~abc@12ms# 7!1500.5^", -500, 0, 12, 7, 1500, QString(), true},
        CueCase{"2500.5~0@0#0!0^", 2500, 0, 0, 0, 0, QString(), true},
        // A number beyond 32 bits is no position.
        CueCase{"99999999999~5@0#0!0^", no, 5, 0, 0, 0, QString(), true},
        // Separators out of order are taken in order only.
        CueCase{"5@6~7#8!9^", 5, no, no, 8, 9, QString(), true},
        // Letters after "^" may be fewer than five or not letters at all.
        CueCase{"0~0@0#0!0^YN", 0, 0, 0, 0, 0, QString("YN"), true}));

TEST(CueDataText, DayPartsAreTheLettersAfterTheCaret) {
  const CueDataText full = CueDataText::parse("0~0@0#0!0^YNYNN");
  EXPECT_TRUE(full.dayPart(1));
  EXPECT_FALSE(full.dayPart(2));
  EXPECT_TRUE(full.dayPart(3));
  EXPECT_FALSE(full.dayPart(4));
  EXPECT_FALSE(full.dayPart(5));
  EXPECT_FALSE(full.dayPart(0));
  EXPECT_FALSE(full.dayPart(6));

  const CueDataText two = CueDataText::parse("0~0@0#0!0^YY");
  EXPECT_TRUE(two.dayPart(2));
  EXPECT_FALSE(two.dayPart(3));

  // Short form and a text cut before "^": no day part approved.
  for (const char* text : {"1~2@3#4!5^", "1~2@3#4!5", "0~0@0#0!0^yyyyy"}) {
    const CueDataText t = CueDataText::parse(text);
    for (int n = 1; n <= 5; ++n) EXPECT_FALSE(t.dayPart(n)) << text << " day part " << n;
  }
}

TEST(CueDataText, FormsAreExact) {
  const DayParts dp{true, false, true, false, false};
  EXPECT_EQ(CueDataText::fullForm(0, 0, 0, 15000, 245000, dp), "0~0@0#15000!245000^YNYNN");
  EXPECT_EQ(CueDataText::shortForm(1200, 3400, 5600, 15000, 245000), "1200~3400@5600#15000!245000^");
  EXPECT_EQ(CueDataText::placeholderForm(dp), "0~0@0#0!0^YNYNN");
  EXPECT_EQ(CueDataText::kDefault, "0~0@0#0!0^");
  EXPECT_EQ(CueDataText::shortForm(-5, 0, 0, 0, 0), "-5~0@0#0!0^");
}

TEST(CueDataText, RoundTripsWithAndWithoutLetters) {
  const DayParts patterns[] = {{true, true, true, true, true},
                               {false, false, false, false, false},
                               {true, false, true, false, false},
                               {false, true, false, true, true}};
  const int32_t values[][5] = {{0, 0, 0, 0, 0}, {1, 22, 333, 4444, 55555}, {12000, 0, 98000, 15000, 245000}};
  for (const auto& v : values) {
    for (const DayParts& dp : patterns) {
      const CueDataText t = CueDataText::parse(CueDataText::fullForm(v[0], v[1], v[2], v[3], v[4], dp));
      ASSERT_TRUE(t.complete());
      EXPECT_EQ(*t.CuePoint1, v[0]);
      EXPECT_EQ(*t.CuePoint2, v[1]);
      EXPECT_EQ(*t.CuePoint3, v[2]);
      EXPECT_EQ(*t.CueStart, v[3]);
      EXPECT_EQ(*t.CueEnd, v[4]);
      for (int n = 1; n <= 5; ++n) EXPECT_EQ(t.dayPart(n), dp[n - 1]);
    }
    const CueDataText s = CueDataText::parse(CueDataText::shortForm(v[0], v[1], v[2], v[3], v[4]));
    ASSERT_TRUE(s.complete());
    EXPECT_EQ(*s.CueEnd, v[4]);
    EXPECT_EQ(s.Letters, QString());
  }
}

TEST(CueDataText, CutAtThirtyBytesKeepsWhatStandsWhole) {
  const QString full = CueDataText::fullForm(1234567, 2345678, 3456789, 4567890, 5678901, DayParts{});
  ASSERT_GT(full.size(), 30);
  const CueDataText t = CueDataText::parse(full.left(30));
  EXPECT_EQ(t.CuePoint1, 1234567);
  EXPECT_EQ(t.CuePoint2, 2345678);
  EXPECT_EQ(t.CuePoint3, 3456789);
  EXPECT_FALSE(t.CueStart.has_value());  // "4567890!" lost its "!"
  EXPECT_FALSE(t.CueEnd.has_value());
  EXPECT_FALSE(t.complete());
}

// ---- OwnTag items as texts -------------------------------------------------

OwnTagRow sampleRow() {
  OwnTagRow r;
  r.Artist = "The Beatles";
  r.Song = "Help!";
  r.Version = "Club Mix";
  r.Genre = "Rock";
  r.FileName = "/home/dj/Music/TAPro Music/Beatles - Help.mp3";
  r.Bpm = 95.5;
  r.CueStart = 15000;
  r.CueEnd = 245000;
  r.TimesPlayed = 12;
  r.VolumeLevel = 80;
  r.LastPlayed = QDateTime(QDate(2024, 3, 9), QTime(21, 15, 30));
  r.StartPlayDate = QDateTime(QDate(2030, 1, 1), QTime(0, 0));
  r.EndPlayDate = QDateTime(QDate(2031, 1, 1), QTime(0, 0));
  r.Dp = {true, false, true, false, false};
  return r;
}

TEST(OwnTag, NineteenItemsInTableOrder) {
  const auto items = OwnTag::items(sampleRow(), CueDataText::parse("1200~3400@5600#1!2^NNNNN"));
  ASSERT_EQ(items.size(), 19);
  const char* expected[19][2] = {{"Software Developer", "Tarvo Audio Software Company"},
                                 {"Software Name", "Tarvo Vesk Didu Version"},
                                 {"Name of Artist", "The Beatles"},
                                 {"Title of Song", "Help!"},
                                 {"Song Version", "Club Mix"},
                                 {"Beats Per Minute", "95.5"},
                                 {"Primary Genre", "Rock"},
                                 {"AutoPlay Cue Start", "15000"},
                                 {"AutoPlay Cue End", "245000"},
                                 {"DJ Cue Point #1", "1200"},
                                 {"DJ Cue Point #2", "3400"},
                                 {"DJ Cue Point #3", "5600"},
                                 {"DayPart Assignments", "YNYNN"},
                                 {"Last Played Date", "03/09/2024"},
                                 {"Times Played", "12"},
                                 {"Volume Level", "80"},
                                 {"File Name/Path", "/home/dj/Music/TAPro Music/Beatles - Help.mp3"},
                                 {"Start Play Date", "01/01/2030"},
                                 {"End Play Date", "01/01/2031"}};
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(items[i].description, QString(expected[i][0])) << "item " << i + 1;
    EXPECT_EQ(items[i].value, QString::fromUtf8(expected[i][1])) << "item " << i + 1;
  }
}

TEST(OwnTag, NullsBlankVersionsAndMissingCuePoints) {
  OwnTagRow r;  // every column Null
  const auto items = OwnTag::items(r, CueDataText::parse("Foreign comment"));
  ASSERT_EQ(items.size(), 19);
  EXPECT_EQ(items[4].value, "***");  // no version
  EXPECT_EQ(items[6].value, "***");  // no genre
  EXPECT_EQ(items[9].value, "");     // DJ cue point 1 is 0: the (Null) CueStart instead
  EXPECT_EQ(items[10].value, "0");
  EXPECT_EQ(items[11].value, "0");
  EXPECT_EQ(items[12].value, "NNNNN");
  for (int i : {2, 3, 5, 7, 8, 13, 14, 15, 16, 17, 18}) EXPECT_EQ(items[i].value, "") << "item " << i + 1;

  r.CueStart = 15000;
  r.Version = "  ";
  EXPECT_EQ(OwnTag::items(r, CueDataText::parse(""))[4].value, "***");
  EXPECT_EQ(OwnTag::items(r, CueDataText::parse(""))[9].value, "15000");
  r.Version = "Mix ";
  EXPECT_EQ(OwnTag::items(r, CueDataText::parse(""))[4].value, "Mix ");
  // A blank genre is no genre.
  r.Genre = "";
  EXPECT_EQ(OwnTag::items(r, CueDataText::parse(""))[6].value, "***");
  r.Genre = "House";
  EXPECT_EQ(OwnTag::items(r, CueDataText::parse(""))[6].value, "House");
}

// Our tag is known by its marker and our items' descriptions wherever they
// stand: other programs' items beside them and our empty items dropped by
// another tagger hide nothing; the ripper's list and a marker alone are not
// ours; our items are replaced in place and every other item stays.
TEST(OwnTag, KnownByMarkerAndDescriptions) {
  using tvd::UserTextItem;
  using Items = QList<UserTextItem>;
  const Items ours = OwnTag::items(sampleRow(), CueDataText::parse("1200~3400@5600#1!2^NNNNN"));
  const UserTextItem gain{"REPLAYGAIN_TRACK_GAIN", "-6.20 dB"}, album{"MusicBrainz Album Id", "0b3e"};
  auto without = [](Items l, std::initializer_list<int> positions) {  // 1-based, from the back
    QList<int> p(positions);
    std::sort(p.begin(), p.end(), std::greater<int>());
    for (int n : p) l.removeAt(n - 1);
    return l;
  };
  Items played = ours;  // never played on a start or end date
  played[17].value = played[18].value = "";
  Items neverPlayed = played;
  neverPlayed[13].value = "";
  Items ripper = ours.mid(0, 17);  // the ripper's placeholders
  ripper[13].value = "01/01/2000";
  ripper[14].value = "0";
  Items otherDescriptions = ours;
  for (UserTextItem& i : otherDescriptions) i.description = "Other " + i.description;
  Items lowerMarker = ours;
  lowerMarker[0].value = "tarvo audio software company";
  Items blankMarker = ours;
  blankMarker[0].value += " ";

  struct Case {
    const char* name;
    Items items;
    bool isOurs;
    QList<int> ourPlaces;  // 0-based place of each of our 19 items (-1: dropped); empty: in order
  };
  const QList<Case> cases = {
      {"our 19 alone", ours, true, {}},
      {"foreign items around ours", Items{gain} + ours + Items{album}, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"foreign items between ours", ours.mid(0, 5) + Items{gain, album} + ours.mid(5), true,
       {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"mid3v2 dropped the three empty dates", without(neverPlayed, {14, 18, 19}), true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 13, 14, 15, -1, -1}},
      {"a played title without play dates, dropped", without(played, {18, 19}), true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -1, -1}},
      {"dropped items and foreign ones: nineteen in all", without(neverPlayed, {14, 18, 19}) + Items{gain, album, gain},
       true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 13, 14, 15, -1, -1}},
      {"the ripper's 17", ripper, false, {}},
      {"the ripper's 17 and a foreign item", ripper + Items{gain, album}, false, {}},
      {"the marker alone", Items{ours[0]}, false, {}},
      {"the marker among foreign items", Items{gain, ours[0], album}, false, {}},
      {"no marker", ours.mid(1), false, {}},
      {"marker in other letters", lowerMarker, false, {}},
      {"marker with a trailing blank", blankMarker, false, {}},
      {"19 items with other descriptions: by position", otherDescriptions, true, {}},
      {"no items", Items{}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto places = tvd::ownTagPlaces(c.items);
    ASSERT_EQ(places.has_value(), c.isOurs);
    if (!c.isOurs) continue;
    for (int k = 0; k < 19; ++k)
      EXPECT_EQ((*places)[static_cast<size_t>(k)], c.ourPlaces.isEmpty() ? k : c.ourPlaces[k]) << "item " << k + 1;
  }

  // A write puts our 19 where the first of ours stood, every other item
  // kept in its order.
  const Items fresh = OwnTag::items(OwnTagRow{}, CueDataText::parse(""));
  EXPECT_EQ(tvd::withOwnItems(Items{gain} + without(neverPlayed, {14, 18, 19}) + Items{album}, fresh),
            Items{gain} + fresh + Items{album});
  EXPECT_EQ(tvd::withOwnItems(ours.mid(0, 5) + Items{gain} + ours.mid(5), fresh), fresh + Items{gain});
  EXPECT_EQ(tvd::withOwnItems(Items{gain, album}, fresh), Items({gain, album}) + fresh);
  EXPECT_EQ(tvd::withOwnItems(Items{}, fresh), fresh);
  // The ripper's items and a lone marker are the program's own: replaced.
  EXPECT_EQ(tvd::withOwnItems(Items{album} + ripper, fresh), Items{album} + fresh);
  EXPECT_EQ(tvd::withOwnItems(Items{gain, ours[0], album}, fresh), Items{gain} + fresh + Items{album});
  // Another program's item that happens to carry one of our descriptions
  // stays when the tag holds no marker.
  const UserTextItem lookalike{"Volume Level", "3"};
  EXPECT_EQ(tvd::withOwnItems(Items{lookalike}, fresh), Items{lookalike} + fresh);
}

TEST(OwnTag, DateTexts) {
  EXPECT_EQ(OwnTag::shortDateText(QDateTime(QDate(2024, 12, 31), QTime(23, 59))), "12/31/2024");
  EXPECT_EQ(OwnTag::defaultDateText(QDateTime(QDate(2030, 1, 1), QTime(0, 0))), "01/01/2030");
  EXPECT_EQ(OwnTag::defaultDateText(QDateTime(QDate(2030, 1, 1), QTime(14, 5, 9))), "01/01/2030 2:05:09 PM");
  EXPECT_EQ(OwnTag::defaultDateText(QDateTime()), "");
}

// ---- V1TagLayout -----------------------------------------------------------

TEST(V1TagLayout, YearHoldsTheTempoTimesTen) {
  const struct {
    double bpm;
    const char* year;
    double back;
  } cases[] = {{90.0, "900", 90.0}, {95.46, "955", 95.5}, {0, "0", 0}, {128.5, "1285", 128.5},
               {10.0, "100", 10.0}, {999.9, "9999", 999.9}, {99.94, "999", 99.9}};
  for (const auto& c : cases) {
    EXPECT_EQ(V1TagLayout::yearFromBpm(c.bpm), c.year) << c.bpm;
    EXPECT_DOUBLE_EQ(V1TagLayout::bpmFromYear(V1TagLayout::yearFromBpm(c.bpm)), c.back) << c.bpm;
  }
  EXPECT_DOUBLE_EQ(V1TagLayout::bpmFromYear(""), 0);
  EXPECT_DOUBLE_EQ(V1TagLayout::bpmFromYear("1999"), 199.9);  // a real year reads as a tempo
  EXPECT_DOUBLE_EQ(V1TagLayout::bpmFromYear("    "), 0);
}

TEST(V1TagLayout, TitleSplitsIntoSongAndVersion) {
  const struct {
    const char* title;
    const char* song;
    std::optional<QString> version;
  } cases[] = {{"Song Name (Club Mix)", "Song Name ", QString("Club Mix")},
               {"Song Name", "Song Name", std::nullopt},
               {"Song ( Extended  ) live", "Song ", QString("Extended")},
               {"Song (Radio Edit", "Song ", QString("Radio Edit")},
               {"(Intro) Song", "", QString("Intro")},
               {"Song ()", "Song ", QString("")}};
  for (const auto& c : cases) {
    const auto parts = V1TagLayout::splitTitle(c.title);
    EXPECT_EQ(parts.Song, QString(c.song)) << c.title;
    EXPECT_EQ(parts.Version, c.version) << c.title;
  }
  EXPECT_EQ(V1TagLayout::joinTitle("Song", "Club Mix"), "Song (Club Mix)");
  EXPECT_EQ(V1TagLayout::joinTitle("Song", ""), "Song");
  EXPECT_EQ(V1TagLayout::joinTitle("Song", " "), "Song ( )");
  // What the import writes back splits again into the same parts.
  const auto back = V1TagLayout::splitTitle(V1TagLayout::joinTitle("Song", "Club Mix"));
  EXPECT_EQ(back.Song, "Song ");
  EXPECT_EQ(back.Version, QString("Club Mix"));
}

}  // namespace

// The comment field holds 30 bytes: DJ cue points are left out from the
// third on, then the letters, so the AutoPlay marks always stand whole, and a
// left-out place reads as absent rather than as 0.
TEST(CueDataTextFit, WholeMarksWithinThirtyBytes) {
  struct Case {
    int32_t cp[3], start, end;
    const char* letters;
    const char* text;
  } const cases[] = {
      {{0, 0, 0}, 15000, 245000, "YNYNN", "0~0@0#15000!245000^YNYNN"},
      {{12345, 23456, 0}, 180000, 240000, "YYYYY", "12345~@#180000!240000^YYYYY"},
      {{123456, 234567, 345678}, 1234567, 2345678, "YNYNN", "123456~@#1234567!2345678^YNYNN"},
      {{1234567, 2345678, 3456789}, 1500000, 2450000, "YNYNN", "~@#1500000!2450000^YNYNN"},
      {{5, 6, 7}, 8, 9, "", "5~6@7#8!9^"},
      {{-2147483647 - 1, 1, 2}, -2147483647 - 1, -2147483647 - 1, "YYYYY", "~@#-2147483648!-2147483648^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = tvd::CueDataText::forComment(c.cp[0], c.cp[1], c.cp[2], c.start, c.end, c.letters);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), 30);
    const tvd::CueDataText back = tvd::CueDataText::parse(text);
    EXPECT_EQ(back.CueStart, c.start);
    EXPECT_EQ(back.CueEnd, c.end);
    const std::optional<int32_t> dj[3] = {back.CuePoint1, back.CuePoint2, back.CuePoint3};
    for (int k = 0; k < 3; ++k) {
      if (dj[k]) {
        EXPECT_EQ(*dj[k], c.cp[k]);
      }
      EXPECT_EQ(back.LeftOut[static_cast<size_t>(k)], !dj[k].has_value());
    }
  }
  // An empty place is left out, "0" and a letter are values.
  const tvd::CueDataText p = tvd::CueDataText::parse("x~0@#1!2^");
  EXPECT_EQ(p.CuePoint1, 0);
  EXPECT_EQ(p.CuePoint2, 0);
  EXPECT_FALSE(p.CuePoint3.has_value());
  EXPECT_TRUE(p.LeftOut[2]);
  EXPECT_FALSE(p.LeftOut[0]);
}
