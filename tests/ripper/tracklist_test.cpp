// The track list's text operations: compilation split, last name first,
// album copy, file names from disc texts, the ID3v1 version split.
#include <gtest/gtest.h>

#include "platform/cd/cddrive.h"
#include "ripper/extractionrun.h"
#include "ripper/tracklist.h"

using namespace tvd::ripper;

// Pins the text rules that turn disc and album names into track rows and rows into file names,
// together with the speed and time helpers. No disc is needed: rows are made by hand or by
// fillFromDisc from a small table of contents, then changed through the list's operations or
// passed to free functions. Rows count from 1, and the single-row operations work on the row
// number held in selected.
TEST(RipperTrackList, CompilationSplitTable) {
  struct Case {
    const char* title;
    const char* artist;
    const char* wantArtist;
    const char* wantTitle;
  } cases[] = {
      {"Song / Singer", "X", "Song", "Singer"},
      {"A - B / C", "X", "A - B", "C"},              // "/" wins over "-"
      {"Singer - Song", "X", "Singer", "Song"},
      {" Singer ;  Song", "X", "Singer", "Song"},
      {"Love Song (The Band)", "X", "The Band", "Love Song"},
      {"Love Song ( The Band )", "X", " The Band ", "Love Song"},  // blanks kept inside the brackets
      {"Name  Other Name", "X", "Name", "Other Name"},
      {"Plain", "Someone", "Plain", "Someone"},      // no separator: the two change places
      {"", "Someone", "", "Someone"},
  };
  for (const Case& c : cases) {
    // The title goes in first, but the pair comes back artist first. That is why "Plain" by
    // "Someone" ends up as artist "Plain" with title "Someone".
    const auto [a, t] = fncCompilationSplit(c.title, c.artist);
    EXPECT_EQ(a, QString(c.wantArtist)) << c.title;
    EXPECT_EQ(t, QString(c.wantTitle)) << c.title;
  }
}

// The name is split at its first run of blanks, so "Mary Ann Jones" gives "Ann Jones, Mary". A
// name that already has its comma stays as it is, so a second pass does no harm.
TEST(RipperTrackList, LastNameFirstTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"John Smith", "Smith, John"},
      {"Mary Ann Jones", "Ann Jones, Mary"},
      {"Smith, John", "Smith, John"},
      {"Madonna", "Madonna"},
      {"John   Smith", "Smith, John"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fncLastNameFirst(c.in), QString(c.out)) << c.in;
}

TEST(RipperTrackList, RowsFromDiscAndRowOperations) {
  std::vector<tvd::cd::TrackInfo> toc{{1, 0, 375, true}, {2, 375, 300, true}, {3, 675, 150, false}};
  TrackList list;
  list.fillFromDisc(toc, "/music/", false);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.row(1)->track, "01");
  EXPECT_EQ(list.row(1)->artist, "Artist01");
  EXPECT_EQ(list.row(2)->title, "Title02");
  // At 75 frames per second, start 375 is 5 s, length 300 is 4 s, and the end at 675 is 9 s.
  EXPECT_EQ(list.row(2)->startTime, "00:05");
  EXPECT_EQ(list.row(2)->endTime, "00:09");
  EXPECT_EQ(list.row(2)->length, "00:04");
  EXPECT_EQ(list.row(3)->type, "Data ");
  EXPECT_EQ(list.row(1)->dayPartLetters(), "YYYYY");
  EXPECT_EQ(list.row(3)->directory, "/music/");
  list.fillFromDisc(toc, "/music/", true);
  EXPECT_EQ(list.row(1)->artist, "ARTIST01");
  EXPECT_EQ(list.row(1)->title, "TITLE01");

  // Without a selected row the single-row operations do nothing.
  list.row(1)->artist = "John Smith";
  list.selected = 0;
  list.sameArtistForAll();
  list.lastNameFirst();
  EXPECT_EQ(list.row(2)->artist, "ARTIST02");
  EXPECT_EQ(list.row(1)->artist, "John Smith");
  list.selected = 1;
  list.lastNameFirst();
  // The order matters: the name is turned round in row 1 first and then copied, so the other rows
  // receive "Smith, John" and not "John Smith".
  list.sameArtistForAll();
  for (const TrackRow& r : list.rows) EXPECT_EQ(r.artist, "Smith, John");
  list.setSelectedChecked(true);
  EXPECT_EQ(list.checkedCount(), 1);
  list.setAllChecked(true);
  EXPECT_EQ(list.checkedCount(), 3);
  list.setTracksDirectory("/other/");
  EXPECT_EQ(list.row(3)->directory, "/other/");
}

TEST(RipperTrackList, AlbumCopyFillsPlaceholdersAndCapitals) {
  std::vector<tvd::cd::TrackInfo> toc{{1, 0, 75, true}, {2, 75, 75, true}, {3, 150, 75, true}};
  TrackList list;
  list.fillFromDisc(toc, "/m/", false);
  // With an empty album artist and "*" as a title, the rows must still show their placeholder
  // names.
  tvd::cddb::Album album{"", "Hits", "Rock", {"first song", "*"}};
  list.copyAlbum(album, false);
  EXPECT_EQ(list.row(1)->artist, "Artist01");
  EXPECT_EQ(list.row(1)->title, "First Song");
  EXPECT_EQ(list.row(2)->title, "Title02");
  EXPECT_EQ(list.row(3)->title, "Title03");  // beyond the album: unchanged
  album.artist = "AC/DC";
  // Four titles meet three rows, so the last one has no row to go to and must be ignored.
  album.tracks = {"back in black", "hells bells\\live", "extra", "more than rows"};
  list.copyAlbum(album, true);
  EXPECT_EQ(list.row(1)->artist, "AC DC");
  EXPECT_EQ(list.row(2)->title, "HELLS BELLS LIVE");
  EXPECT_EQ(list.row(3)->title, "EXTRA");
  EXPECT_EQ(fncRemoveChar("AC/DC\\x"), "AC DC x");
}

TEST(RipperTrackList, OutputFileNamesAreSafe) {
  TrackRow r;
  r.track = "03";
  r.artist = "A";
  r.title = "B";
  r.directory = "/music/";
  // The second argument puts the track number in front, the third chooses .wav over .mp3.
  EXPECT_EQ(outputFileName(r, true, false), "/music/03 A - B.mp3");
  EXPECT_EQ(outputFileName(r, true, true), "/music/03 A - B.wav");
  EXPECT_EQ(outputFileName(r, false, false), "/music/A - B.mp3");
  r.artist = "AC/DC";
  // The tab and the DEL leave nothing in the name, while the NUL leaves a blank.
  r.title = QString("Tab\there") + QChar(0) + "x\x7f";
  EXPECT_EQ(outputFileName(r, false, false), "/music/AC DC - Tabhere x.mp3");
  r.artist = "../../etc";
  r.title = "passwd";
  // Never a hidden file: the leading dots and blanks go.
  EXPECT_EQ(outputFileName(r, false, false), "/music/etc - passwd.mp3");
  r.artist = ".38 Special";
  r.title = "Caught Up";
  EXPECT_EQ(outputFileName(r, false, false), "/music/38 Special - Caught Up.mp3");
  // With the number in front the name no longer starts with a dot, so the artist keeps its own.
  EXPECT_EQ(outputFileName(r, true, false), "/music/03 .38 Special - Caught Up.mp3");
  EXPECT_EQ(safeFileName(". .", ".mp3"), "Track.mp3");
  // 200 characters make 400 bytes, over the 255 a file name may have; the cut must spare the
  // extension.
  r.artist = QString(200, QChar(0x00e9));  // two bytes each in UTF-8
  r.title = "T";
  const QString name = outputFileName(r, false, false).mid(7);
  EXPECT_LE(name.toUtf8().size(), 255);
  EXPECT_TRUE(name.endsWith(".mp3"));
}

// A version needs text before its opening bracket and a closing one after it. The name keeps its
// trailing blank, the version is trimmed, and text behind the bracket is dropped.
TEST(RipperTrackList, VersionSplitForId3v1) {
  EXPECT_EQ(splitVersion("Name (Club Mix)"), std::make_pair(QString("Name "), QString("Club Mix")));
  EXPECT_EQ(splitVersion("Name ( Club Mix) more"), std::make_pair(QString("Name "), QString("Club Mix")));
  EXPECT_EQ(splitVersion("(Intro) Name"), std::make_pair(QString("(Intro) Name"), QString()));
  EXPECT_EQ(splitVersion("Name (open"), std::make_pair(QString("Name (open"), QString()));
}

TEST(RipperTrackList, SpeedListsAndTimes) {
  auto texts = [](int max) {
    QStringList t;
    for (const auto& e : tvd::cd::speedList(max)) t << e.text;
    return t.join(",");
  };
  // 6 is not a listed speed, so the list stops at the next lower one, 4X.
  EXPECT_EQ(texts(6), "AUTO,1X,2X,4X");
  EXPECT_EQ(texts(16), "AUTO,1X,2X,4X,8X,12X,16X");
  EXPECT_EQ(texts(0), "AUTO");
  EXPECT_EQ(tvd::cd::framesToTime(75 * 225), "03:45");
  EXPECT_EQ(ExtractionRun::trackPercent(10, 10, 10), 0);  // a track of no length
  // Position 60 in a track from 10 to 110 is 50 of 100 frames.
  EXPECT_EQ(ExtractionRun::trackPercent(60, 10, 110), 50);
}
