// The waitlist's rows on their own: row format, removal, moves and scrolling.
#include <gtest/gtest.h>

#include <QStringList>

#include "decks/waitlist.h"

using tvd::WaitlistRow;
using tvd::WaitlistRows;

namespace {

// A list of titles "A", "B", ... (artist cell), one per letter.
void fill(WaitlistRows& wl, int n) {
  for (int i = 0; i < n; ++i) {
    const QString name = i < 26 ? QString(QChar('A' + i)) : QString("T%1").arg(i + 1);
    wl.AddRow(WaitlistRow::make(name, "Song " + name, 120, "", i + 1, "/music/" + name + ".mp3", 0, 0));
  }
}

QStringList artists(const WaitlistRows& wl) {
  QStringList out;
  for (int r = 1; r < wl.Rows(); ++r) out << wl.TextMatrix(r, WaitlistRow::kArtist);
  return out;
}

}  // namespace

TEST(WaitlistRowTest, KeepsEightCellsInColumnOrder) {
  // The AutoPlay selection hands a ninth field (the genre) that is not kept.
  const WaitlistRow nine = WaitlistRow::fromText("Abba\tWaterloo\t128.5\tRemix\t000042\t/m/w.mp3\t1000\t2000\tPop");
  EXPECT_EQ(nine.text(), "Abba\tWaterloo\t128.5\tRemix\t000042\t/m/w.mp3\t1000\t2000");
  EXPECT_EQ(nine.id(), 42);
  EXPECT_DOUBLE_EQ(nine.bpm(), 128.5);
  EXPECT_EQ(nine.cueStart(), 1000);
  EXPECT_EQ(nine.cueEnd(), 2000);
  const WaitlistRow short3 = WaitlistRow::fromText("Abba\tWaterloo\tx");
  EXPECT_EQ(short3.text(), "Abba\tWaterloo\tx\t\t\t\t\t");
  EXPECT_EQ(short3.bpm(), 0);  // no leading number reads as 0
  EXPECT_EQ(short3.id(), 0);
  // A number beyond 32 bits stops at the range's end instead of wrapping.
  EXPECT_EQ(WaitlistRow::fromText("a\tb\t1\tv\t99999999999").id(), 2147483647);
}

TEST(WaitlistRowTest, WritesTheIdPaddedAndTheTempoShortest) {
  struct Case {
    double bpm;
    int64_t id;
    const char* bpmText;
    const char* idText;
  } cases[] = {{128.50, 42, "128.5", "000042"}, {0, 1234567, "0", "1234567"}, {95.25, 7, "95.25", "000007"},
               {140, 123456, "140", "123456"}};
  for (const Case& c : cases) {
    const WaitlistRow r = WaitlistRow::make("a", "s", c.bpm, "v", c.id, "/f.mp3", 5, 6);
    EXPECT_EQ(r.cells[WaitlistRow::kBpm], c.bpmText);
    EXPECT_EQ(r.cells[WaitlistRow::kID], c.idText);
    EXPECT_EQ(r.cells[WaitlistRow::kCueStart], "5");
    EXPECT_EQ(r.cells[WaitlistRow::kCueEnd], "6");
  }
}

TEST(WaitlistRowsTest, AnEmptyListHasOnlyTheHeaderRow) {
  WaitlistRows wl;
  EXPECT_EQ(wl.Rows(), 1);
  EXPECT_EQ(wl.Row(), -1);
  EXPECT_EQ(wl.TextMatrix(0, 0), "Artist");
  EXPECT_EQ(wl.TextMatrix(0, 5), "FILENAME");
  EXPECT_EQ(wl.TextMatrix(1, 0), "");
  // Deleting or moving in an empty list changes nothing.
  wl.deleteCurrent();
  EXPECT_FALSE(wl.moveCurrentTo(1));
  EXPECT_EQ(wl.Rows(), 1);
  // The first row added becomes current.
  fill(wl, 1);
  EXPECT_EQ(wl.Row(), 1);
}

TEST(WaitlistRowsTest, DeletingKeepsAValidCurrentRow) {
  struct Case {
    int rows, current;
    const char* left;
    int currentAfter;
  } cases[] = {
      {3, 1, "B,C", 1},  // first: the same number now shows the next title
      {3, 2, "A,C", 2},  // middle: likewise
      {3, 3, "A,B", 2},  // last: the new last row
      {1, 1, "", -1},    // only: the list is empty
  };
  for (const Case& c : cases) {
    WaitlistRows wl;
    fill(wl, c.rows);
    wl.setRow(c.current);
    wl.deleteCurrent();
    EXPECT_EQ(artists(wl).join(','), c.left) << c.rows << "/" << c.current;
    EXPECT_EQ(wl.Row(), c.currentAfter) << c.rows << "/" << c.current;
  }
}

TEST(WaitlistRowsTest, MovesTheCurrentRowToItsTarget) {
  struct Case {
    int current, target;
    const char* order;
  } cases[] = {
      {1, 4, "B,C,D,A"},  // first to last
      {4, 1, "D,A,B,C"},  // last to first
      {2, 1, "B,A,C,D"},  // one up
      {2, 3, "A,C,B,D"},  // one down
      {3, 3, "A,B,C,D"},  // onto itself
  };
  for (const Case& c : cases) {
    WaitlistRows wl;
    fill(wl, 4);
    wl.setRow(c.current);
    EXPECT_TRUE(wl.moveCurrentTo(c.target));
    EXPECT_EQ(artists(wl).join(','), c.order) << c.current << "->" << c.target;
    EXPECT_EQ(wl.Row(), c.target);
  }
  // The only row moved to the top stays where it is.
  WaitlistRows one;
  fill(one, 1);
  EXPECT_TRUE(one.moveCurrentTo(1));
  EXPECT_EQ(artists(one).join(','), "A");
}

TEST(WaitlistRowsTest, AMoveOutOfRangeIsRefusedAndLosesNoRow) {
  for (int target : {0, -1, 5, 6, 1000}) {
    WaitlistRows wl;
    fill(wl, 4);
    wl.setRow(2);
    EXPECT_FALSE(wl.moveCurrentTo(target)) << target;
    EXPECT_EQ(artists(wl).join(','), "A,B,C,D") << target;
    EXPECT_EQ(wl.Row(), 2);
  }
}

TEST(WaitlistRowsTest, AMovedRowIsRebuiltFromItsValues) {
  WaitlistRows wl;
  wl.AddItem("Abba\tWaterloo\t128.50\tRemix\t42\t/m/w.mp3\t1000\t2000");
  fill(wl, 1);
  wl.setRow(1);
  ASSERT_TRUE(wl.moveCurrentTo(2));
  EXPECT_EQ(wl.at(2).text(), "Abba\tWaterloo\t128.5\tRemix\t000042\t/m/w.mp3\t1000\t2000");
}

TEST(WaitlistRowsTest, ALongMoveScrollsTheRowIntoView) {
  struct Case {
    int from, to, top;  // top -1: no scroll asked for
  } cases[] = {{30, 1, 1}, {1, 25, 5}, {5, 4, -1}, {1, 21, -1}, {1, 22, 2}, {22, 1, 1}, {21, 1, -1}};
  for (const Case& c : cases) {
    WaitlistRows wl;
    fill(wl, 40);
    int requests = 0;
    QObject::connect(&wl, &WaitlistRows::TopRowRequested, [&] { ++requests; });
    wl.setRow(c.from);
    ASSERT_TRUE(wl.moveCurrentTo(c.to));
    EXPECT_EQ(wl.TopRow(), c.top) << c.from << "->" << c.to;
    EXPECT_EQ(requests, c.top == -1 ? 0 : 1);
  }
}

TEST(WaitlistRowsTest, FindsARowByWholeCellWithoutRegardToCase) {
  WaitlistRows wl;
  fill(wl, 3);
  EXPECT_EQ(wl.FindRow("b", 1, WaitlistRow::kArtist, false, true), 2);
  EXPECT_EQ(wl.FindRow("b", 1, WaitlistRow::kArtist, true, true), -1);
  EXPECT_EQ(wl.FindRow("SONG C", 1, WaitlistRow::kSong, false, true), 3);
  EXPECT_EQ(wl.FindRow("Song", 1, WaitlistRow::kSong, false, true), -1);
  EXPECT_EQ(wl.FindRow("A", 2, WaitlistRow::kArtist, false, true), -1);
}

TEST(WaitlistRowsTest, TheGridShowsTheTempoGroupedAndKeepsTheText) {
  WaitlistRows wl;
  wl.AddItem("a\ts\t1280.5\tv\t000001\t/f.mp3\t0\t0");
  EXPECT_EQ(wl.rowCount(), 1);
  EXPECT_EQ(wl.columnCount(), 8);
  EXPECT_EQ(wl.data(wl.index(0, WaitlistRow::kBpm)).toString(), "1,280.5");
  EXPECT_EQ(wl.TextMatrix(1, WaitlistRow::kBpm), "1280.5");
  EXPECT_EQ(wl.headerData(2, Qt::Horizontal).toString(), "Bpm");
}

TEST(WaitlistRowsTest, ARowKeepsItsSerialWhileOthersMove) {
  WaitlistRows wl;
  fill(wl, 3);
  const uint64_t c = wl.serialOf(3);
  wl.setRow(1);
  wl.deleteCurrent();
  EXPECT_EQ(wl.rowOfSerial(c), 2);
  wl.RemoveItem(2);
  EXPECT_EQ(wl.rowOfSerial(c), -1);
}
