// Title data of a new title from its own tag, from other programs' ID3 tags
// and from its file name, read from real MP3 files.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <QStandardPaths>
#include <functional>

#include "catalogue/titledata.h"
#include "ingestfixture.h"
#include "platform/tags/tageditor.h"
#include "platform/textcodec.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

using namespace tvd;
using ingest::mp3At;

namespace {

TitleData dataOf(const QString& path, const QString& fileName = QStringLiteral("x.mp3")) {
  TagEditor e;
  e.readTags(path);
  return titleDataFromTags(e, fileName);
}

OwnTagRow ownRow() {
  OwnTagRow r;
  r.Artist = "DJ Example";
  r.Song = "first light";  // no title case in this branch
  r.Version = "Extended";
  r.Bpm = 127.55;
  r.CueStart = 15000;
  r.CueEnd = 245000;
  r.Dp = {true, false, true, false, false};
  return r;
}

}  // namespace

TEST(TitleData, OwnTagGivesEveryColumnAsStored) {
  const QString dir = tvdtest::scratchDir("td-own");
  const QString p = mp3At(dir + "/a.mp3");
  // DJ cue points 1-3 from the comment: 0 for the first, so it takes CueStart.
  ingest::writeOwnTag(p, ownRow(), "0~2500@3500#15000!245000^YNYNN");
  // Other ID3v1 fields must not be consulted in this branch.
  TagEditor e;
  e.readTags(p);
  e.setYear("999");
  e.setAlbum("Wrong");
  e.writeV1Tag(p);

  const TitleData d = dataOf(p);
  EXPECT_TRUE(d.Verified);
  EXPECT_EQ(d.Artist, "DJ Example");
  EXPECT_EQ(d.Song, "first light");
  EXPECT_EQ(d.Version, QString("Extended"));
  EXPECT_DOUBLE_EQ(*d.Bpm, 127.55);  // not divided, not rounded
  EXPECT_EQ(d.CueStart, 15000);
  EXPECT_EQ(d.CueEnd, 245000);
  EXPECT_EQ(d.CuePoint1, 15000);
  EXPECT_EQ(d.CuePoint2, 2500);
  EXPECT_EQ(d.CuePoint3, 3500);
  EXPECT_EQ(d.Dp, (DayParts{true, false, true, false, false}));
  EXPECT_FALSE(d.SongFromFileName);
}

TEST(TitleData, OwnTagBlankVersionAndShortDayParts) {
  const QString dir = tvdtest::scratchDir("td-own2");
  const QString p = mp3At(dir + "/b.mp3");
  OwnTagRow r = ownRow();
  r.Version.reset();  // written as "***"
  r.Song = QString();
  ingest::writeOwnTag(p, r, "");
  // Item 13 with two letters only.
  TagEditor e;
  e.readTags(p);
  QList<UserTextItem> items = e.userTextItems();
  items[12].value = "YY";
  e.clearUserTextItems();
  for (const auto& i : items) e.addUserTextItem(i.value, i.description);
  e.writeV2Tag(p);

  const TitleData d = dataOf(p, "Some Artist - Some Song.mp3");
  EXPECT_TRUE(d.Verified);
  EXPECT_EQ(d.Version, QString(" "));
  EXPECT_EQ(d.Dp, (DayParts{true, true, false, false, false}));
  // The own tag gave no song: the name gives artist and song.
  EXPECT_TRUE(d.SongFromFileName);
  EXPECT_EQ(d.Artist, "Some Artist");
  EXPECT_EQ(d.Song, "Some Song");

  // The write-back keeps the blank version between parentheses.
  TagEditor w;
  w.readTags(p);
  writeNameBack(w, d, p);
  TagEditor back;
  back.readV1Tag(p);
  EXPECT_EQ(back.artist(), "Some Artist");
  EXPECT_EQ(back.title(), "Some Song ( )");
}

TEST(TitleData, ForeignId3v2FramesInTitleCaseAndCleaned) {
  const QString dir = tvdtest::scratchDir("td-v2");
  const QString p = mp3At(dir + "/c.mp3");
  ingest::writeV2Frames(p, "the \"big\"\tband", "song NAME (radio edit)");
  const TitleData d = dataOf(p);
  EXPECT_FALSE(d.Verified);
  EXPECT_EQ(d.Artist, "The 'big'band");
  EXPECT_EQ(d.Song, "Song Name (Radio Edit)");  // the ID3v2 title is not split
  EXPECT_EQ(d.Version, QString(""));
  EXPECT_EQ(d.Bpm, 0.0);
  EXPECT_FALSE(d.CueStart.has_value());
  EXPECT_EQ(d.Dp, (DayParts{true, true, true, true, true}));
}

TEST(TitleData, Id3v1OnlySplitsSongAndVersion) {
  const QString dir = tvdtest::scratchDir("td-v1");
  const QString p = mp3At(dir + "/d.mp3");
  ingest::writeV1(p, "some band", "song name (club mix) extra", "Album", "1285", "great record");
  const TitleData d = dataOf(p);
  EXPECT_EQ(d.Artist, "Some Band");
  EXPECT_EQ(d.Song, "Song Name");
  EXPECT_EQ(d.Version, QString("Club Mix"));
  EXPECT_FALSE(d.Bpm.has_value());  // no cue text: the year is not a tempo
  EXPECT_EQ(d.Dp, (DayParts{true, true, true, true, true}));
}

// What a plain tag's comment gives, with and without an ID3v2 tag beside it.
struct CommentCase {
  const char* comment;
  bool withV2;
  std::optional<double> bpm;
  std::optional<QString> version;
  std::optional<int32_t> cueStart, cueEnd;
  DayParts dp;
};

class CommentRules : public ::testing::TestWithParam<CommentCase> {};

TEST_P(CommentRules, CueTextInTheComment) {
  const CommentCase& c = GetParam();
  const QString dir = tvdtest::scratchDir("td-comment");
  const QString p = mp3At(dir + "/e.mp3");
  if (c.withV2) ingest::writeV2Frames(p, "Artist", "Song");
  ingest::writeV1(p, "Artist", "Song", "Dub Mix", "1285", QString::fromLatin1(c.comment));
  const TitleData d = dataOf(p);
  EXPECT_EQ(d.Bpm, c.bpm);
  EXPECT_EQ(d.Version, c.version);
  EXPECT_EQ(d.CueStart, c.cueStart);
  EXPECT_EQ(d.CueEnd, c.cueEnd);
  EXPECT_EQ(d.Dp, c.dp);
  EXPECT_FALSE(d.CuePoint1.has_value());  // DJ cue points never come from the comment
}

constexpr DayParts kAll{true, true, true, true, true};
constexpr DayParts kNone{false, false, false, false, false};

INSTANTIATE_TEST_SUITE_P(
    Ingest, CommentRules,
    ::testing::Values(
        // No "~": not a cue text; nothing but the approvals.
        CommentCase{"ripped by someone", true, 0.0, QString(""), std::nullopt, std::nullopt, kAll},
        CommentCase{"ripped by someone", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kAll},
        // Full form.
        CommentCase{"1~2@3#15000!245000^YNYNY", true, 128.5, QString("Dub Mix"), 15000, 245000,
                    DayParts{true, false, true, false, true}},
        // Short form: no letters, no day part approved.
        CommentCase{"0~0@0#15000!245000^", false, 128.5, QString("Dub Mix"), 15000, 245000, kNone},
        // Cut before its "^": what stands whole counts, the approvals stay.
        CommentCase{"120000~230000@340000#456789!56", false, 128.5, QString("Dub Mix"), 456789, std::nullopt, kAll},
        // "~" and "#" without "!": no start cue, and no failure.
        CommentCase{"0~0@0#15000", false, 128.5, QString("Dub Mix"), std::nullopt, std::nullopt, kAll},
        // "^" without "!": no end cue read from the first number.
        CommentCase{"777~0@0#15000^NNYNN", false, 128.5, QString("Dub Mix"), std::nullopt, std::nullopt,
                    DayParts{false, false, true, false, false}},
        // A foreign comment with a "~" makes no error either.
        CommentCase{"~ cool ~ tune ~", true, 128.5, QString("Dub Mix"), std::nullopt, std::nullopt, kAll}));

TEST(TitleData, SongGivenByTagsKeepsArtistFromTagsOrQuestionMarks) {
  const QString dir = tvdtest::scratchDir("td-art");
  const QString p = mp3At(dir + "/Name - From File.mp3");
  ingest::writeV2Frames(p, "", "Tagged Song");
  const TitleData d = dataOf(p, "Name - From File.mp3");
  EXPECT_EQ(d.Artist, "??");
  EXPECT_EQ(d.Song, "Tagged Song");
  EXPECT_FALSE(d.SongFromFileName);
}

TEST(TitleData, FileNameForms) {
  struct Case {
    const char* name;
    const char* tagArtist;  // what the tags gave
    const char* artist;
    const char* song;
  } cases[] = {
      {"artist name - title here.mp3", "", "Artist Name", "Title Here"},
      {"Some_band-great song.MP3", "", "Some_band", "Great Song"},  // "-" before "_", wherever they stand
      {"artist_song title.mp3", "", "Artist", "song Title"},       // "_" starts no word
      {"a;b|c.mp3", "", "A", "b|c"},
      {"one^two.mp3", "", "One", "two"},
      {"x|y.mp3", "", "X", "y"},
      {"take.mp3 live.mp3", "", "??", "Take"},  // cut at the first ".mp"
      {"no separator.mp3", "Tag Artist", "Tag Artist", "No Separator"},
      {"no separator.mp3", "", "??", "No Separator"},
      {"-leading.mp3", "Tag Artist", "??", "leading"},
      {"Artist - .mp3", "", "Artist", "Artist - "},  // nothing after the split: the whole name again
  };
  for (const auto& c : cases) {
    QString artist = QString::fromUtf8(c.tagArtist);
    QString song;
    titleFromFileName(QString::fromUtf8(c.name), artist, song);
    EXPECT_EQ(artist, QString::fromUtf8(c.artist)) << c.name;
    EXPECT_EQ(song, QString::fromUtf8(c.song)) << c.name;
  }
  // At most 100 characters of the name.
  QString artist, song;
  titleFromFileName(QString(150, 'a') + ".mp3", artist, song);
  EXPECT_EQ(song.size(), 100);
}

TEST(TitleData, HasTagMarkerOnTheSharedEditor) {
  const QString dir = tvdtest::scratchDir("td-marker");
  const QString p = mp3At(dir + "/m.mp3");
  ingest::writeOwnTag(p, ownRow(), "");
  resetPublicVariables();
  auto load = [&] {
    pv().objTagEditor[0] = std::make_shared<TagEditor>();
    pv().objTagEditor[0]->readTags(p);
  };
  auto rewrite = [&](const std::function<void(QList<UserTextItem>&)>& change) {
    TagEditor e;
    e.readTags(p);
    QList<UserTextItem> items = e.userTextItems();
    change(items);
    e.clearUserTextItems();
    for (const auto& i : items) e.addUserTextItem(i.value, i.description);
    e.writeV2Tag(p);
  };
  load();
  EXPECT_TRUE(fncHasTagMarker(0));
  // The ripper's seventeen items (no play dates, its placeholders): not the
  // own tag, and the import reads the plain tags.
  rewrite([](QList<UserTextItem>& items) {
    items.resize(17);
    items[13].value = "01/01/2000";
    items[14].value = "0";
  });
  load();
  EXPECT_FALSE(fncHasTagMarker(0));
  EXPECT_FALSE(titleDataFromTags(*pv().objTagEditor[0], "m.mp3").Verified);
  // Our own items with the empty ones dropped by another tagger: still ours.
  rewrite([](QList<UserTextItem>& items) { items[14].value = "3"; });
  load();
  EXPECT_TRUE(fncHasTagMarker(0));
  EXPECT_TRUE(titleDataFromTags(*pv().objTagEditor[0], "m.mp3").Verified);
  // Nineteen again, but the marker in other letters.
  rewrite([](QList<UserTextItem>& items) {
    items.append(UserTextItem{"Start Play Date", ""});
    items.append(UserTextItem{"End Play Date", ""});
    items[0].value = "TARVO AUDIO SOFTWARE COMPANY";
  });
  load();
  EXPECT_FALSE(fncHasTagMarker(0));
  rewrite([](QList<UserTextItem>& items) { items[0].value = OwnTag::kMarker; });
  load();
  EXPECT_TRUE(fncHasTagMarker(0));
  resetPublicVariables();
}

// Values from tags are cleaned before they reach the catalogue: a tempo that
// is not a finite number from 0 to 999.99 counts as absent, and control
// characters of the ID3v1 fields and of the own tag become blanks.
TEST(TitleData, TempoOutsideItsRangeCountsAsAbsent) {
  const QString dir = tvdtest::scratchDir("td-tempo");
  const QString huge(400, u'9');  // reads as infinity
  struct Case {
    QString text;
    std::optional<double> ownTag;  // item 6 as the catalogue gets it
  };
  const QList<Case> cases = {
      {"128.5", 128.5},
      {"0", 0.0},
      {"999.99", 999.99},
      {"1000", std::nullopt},
      {"-5", std::nullopt},
      {"-0.1", std::nullopt},
      {huge, std::nullopt},
      {"-" + huge, std::nullopt},
      {"100000000000000000000", std::nullopt},  // 1e20
  };
  auto expectBpm = [](const std::optional<double>& got, const std::optional<double>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_NEAR(*got, *want, 1e-9);
    }
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(30).toStdString());
    // The own tag's tempo item.
    const QString own = mp3At(dir + QString("/own%1.mp3").arg(n));
    {
      TagEditor e;
      e.readTags(own);
      QList<UserTextItem> items = OwnTag::items(ownRow(), CueDataText::parse(""));
      items[5].value = c.text;
      e.clearUserTextItems();
      for (const UserTextItem& item : items) e.addUserTextItem(item.value, item.description);
      e.writeV2Tag(own);
    }
    expectBpm(dataOf(own).Bpm, c.ownTag);

    // The ID3v1 year field beside a cue text: its 4 characters, divided by 10.
    const QString v1 = mp3At(dir + QString("/v1%1.mp3").arg(n++));
    {
      TagEditor e;
      e.readTags(v1);
      e.setTitle("Song");
      e.setComment("0~0@0#0!0^");
      e.setYear(c.text.left(4));
      e.writeV1Tag(v1);
    }
    const double fromYear = lenientNumber(c.text.left(4)) / 10;
    expectBpm(dataOf(v1).Bpm, fromYear < 0 ? std::nullopt : std::optional<double>(fromYear));
  }
}

TEST(TitleData, ControlCharactersBecomeBlanks) {
  const QString dir = tvdtest::scratchDir("td-controls");
  // ID3v1 fields, with a cue text so that the album gives the version.
  const QString v1 = mp3At(dir + "/v1.mp3");
  {
    TagEditor e;
    e.readTags(v1);
    e.setArtist(QString("Tab\tArtist"));
    e.setTitle(QString("Line\nSong\r(Mi\x1bx)"));
    e.setAlbum(QString("Ver\x07sion"));
    e.setComment("0~0@0#0!0^");
    e.writeV1Tag(v1);
  }
  TitleData d = dataOf(v1);
  EXPECT_EQ(d.Artist, "Tab Artist");
  EXPECT_EQ(d.Song, "Line Song");
  EXPECT_EQ(d.Version, QString("Ver sion"));

  // Without a cue text the version comes from the title.
  const QString v1b = mp3At(dir + "/v1b.mp3");
  {
    TagEditor e;
    e.readTags(v1b);
    e.setTitle(QString("Song (Club\x1b\x1fMix)"));
    e.writeV1Tag(v1b);
  }
  EXPECT_EQ(dataOf(v1b).Version, QString("Club  Mix"));

  // The own tag's names.
  const QString own = mp3At(dir + "/own.mp3");
  OwnTagRow row = ownRow();
  row.Artist = QString("DJ\tExample\r\n");
  row.Song = QString("first\x1b[31mlight");
  row.Version = QString("Ext\x7f");
  ingest::writeOwnTag(own, row, "0~0@0#0!0^YYYYY");
  d = dataOf(own);
  EXPECT_EQ(d.Artist, "DJ Example  ");
  EXPECT_EQ(d.Song, "first [31mlight");
  EXPECT_EQ(d.Version, QString("Ext "));

  // Other programs' ID3v2 frames: TAB and NUL go, other controls become blanks.
  const QString v2 = mp3At(dir + "/v2.mp3");
  ingest::writeV2Frames(v2, QString("A\tB\x1b"), QString("C\rD"));
  d = dataOf(v2);
  EXPECT_EQ(d.Artist, "Ab ");   // title case first, as for every ID3v2 text
  EXPECT_EQ(d.Song, "C d");
}

namespace {

// Runs an outside tagger; false when it is not installed or fails.
bool tagWith(const QString& program, const QStringList& args) {
  if (QStandardPaths::findExecutable(program).isEmpty()) return false;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

// The tempo other taggers keep in TBPM: a plain number from 1 to 999 comes
// in; anything else is no tempo; the program's own tag wins over it.
TEST(TitleData, TempoFromTheTbpmFrameOfOtherTaggers) {
  if (QStandardPaths::findExecutable("eyeD3").isEmpty() || QStandardPaths::findExecutable("mid3v2").isEmpty())
    GTEST_SKIP() << "eyeD3 and mid3v2 are needed to tag the files";
  const QString dir = tvdtest::scratchDir("td-tbpm");
  qputenv("PYTHONIOENCODING", "utf-8");
  struct Case {
    const char* tool;
    QStringList args;
    double bpm;
  };
  const std::vector<Case> cases = {
      {"eyeD3", {"--bpm", "128"}, 128},
      {"mid3v2", {"--TBPM", "127.5"}, 127.5},
      {"mid3v2", {"--TBPM", "99"}, 99},
      {"mid3v2", {"--TBPM", "fast"}, 0},
      {"mid3v2", {"--TBPM", "128,5"}, 0},  // not the C locale
      {"mid3v2", {"--TBPM", "1000"}, 0},
      {"mid3v2", {"--TBPM", "0"}, 0},
      {"mid3v2", {"--TBPM", "-120"}, 0},
      {"mid3v2", {"--TBPM", "128 BPM"}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 %2").arg(c.tool, c.args.join(' ')).toStdString());
    const QString p = mp3At(QString("%1/t%2.mp3").arg(dir).arg(n++));
    ASSERT_TRUE(tagWith(c.tool, c.args + QStringList{"-a", "Tagger Artist", "-t", "Tagger Song", p}));
    const TitleData d = dataOf(p);
    EXPECT_EQ(d.Artist, "Tagger Artist");
    EXPECT_DOUBLE_EQ(d.Bpm.value_or(0), c.bpm);
  }

  // The own tag's tempo wins over a TBPM frame beside it. (mid3v2 would
  // sort the user text items, so TagLib adds the frame, keeping their order.)
  const QString own = mp3At(dir + "/own.mp3");
  ingest::writeOwnTag(own, ownRow(), "0~0@0#15000!245000^YNYNN");
  {
    TagLib::MPEG::File f(QFile::encodeName(own).constData(), false);
    auto* tbpm = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    tbpm->setText("90");
    f.ID3v2Tag(true)->addFrame(tbpm);
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
  }
  EXPECT_EQ(dataOf(own).Verified, true);
  EXPECT_DOUBLE_EQ(*dataOf(own).Bpm, 127.55);
}
