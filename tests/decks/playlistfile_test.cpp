// Playlist files on their own: names, the written bytes, strict reading, and
// the catalogue checks of a file's rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStandardItemModel>

#include "../catalogue/ingestfixture.h"
#include "decks/playlistfile.h"
#include "decks/waitlist.h"
#include "platform/apperror.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

// Opened without text mode, so line ends come back exactly as they were written. A failed open is
// reported but does not stop the test; the caller then gets no bytes.
QByteArray readAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) { ingest::writeAllText(path, bytes); }

// Puts a title straight into the catalogue and returns its new ID. Tests that compare IDs use this
// result and do not assume a number. The version is a QVariant so that a caller can also store a
// null one.
int32_t addTitle(const QString& artist, const QString& file, const QVariant& version = QString(), int cueStart = 0,
                 int cueEnd = 0) {
  cnDatabase().exec("INSERT INTO Titles (Artist, Song, Version, Bpm, FileName, CueStart, CueEnd) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {artist, artist + " song", version, 120.5, file, cueStart, cueEnd});
  return static_cast<int32_t>(cnDatabase().lastInsertId());
}

class PlaylistFileTest : public ::testing::Test {
 protected:
  // Each test starts with a catalogue of its own and a scratch folder, so titles and files of one
  // test are not met by the next.
  void SetUp() override {
    ingest::freshCatalogue();
    dir = tvdtest::scratchDir("plf");
  }
  void TearDown() override {
    // The catalogue connection and the error trap outlive the fixture object, so both are put back
    // here.
    cnDatabase().close();
    setErrorTrap(nullptr);
  }
  QString dir;
};

}  // namespace

TEST(PlaylistNames, TheSavedNameEndsInPlf) {
  struct Case {
    const char* chosen;
    const char* written;
  } cases[] = {
      {"/home/u/PlayLists/list", "/home/u/PlayLists/list.plf"},
      {"/home/u/PlayLists/list.txt", "/home/u/PlayLists/list.plf"},
      {"/home/u/PlayLists/list.old.txt", "/home/u/PlayLists/list.plf"},
      {"/home/u/my.lists/list", "/home/u/my.lists/list.plf"},  // a dotted folder keeps its name
      {"/home/u/PlayLists/list.plf", "/home/u/PlayLists/list.plf"},
      {"/home/u/PlayLists/Mix.PLF", "/home/u/PlayLists/Mix.plf"},
  };
  // Everything in the last path part from its first dot on is replaced, so list.old.txt becomes
  // list.plf. An ending in capitals comes out in small letters.
  for (const Case& c : cases) EXPECT_EQ(playlistFileName(c.chosen), c.written) << c.chosen;
  // The name is built from date, hour and minute. The 40 seconds are dropped, and 6:05 is padded
  // to 0605, so names sort by time.
  EXPECT_EQ(defaultPlaylistName(QDateTime(QDate(2026, 12, 14), QTime(21, 58, 40))), "20261214_2158.plf");
  EXPECT_EQ(defaultPlaylistName(QDateTime(QDate(2027, 1, 2), QTime(6, 5))), "20270102_0605.plf");
}

TEST_F(PlaylistFileTest, WritesTheHeaderAndOneCrLfLinePerTitle) {
  const QString path = dir + "/list.plf";
  QVector<WaitlistRow> rows = {
      WaitlistRow::make("Abba", "Waterloo", 128.5, "Remix", 42, "/m/w.mp3", 1000, 61000),
      WaitlistRow::fromText("Cher\tBelieve\t\t\t000007\t/m/b.mp3\t\t"),
  };
  rows[1].cells[WaitlistRow::kSong] = "Be\tlie\r\nve";  // a cell may never break its line
  writePlaylistFile(path, rows);
  EXPECT_EQ(readAll(path), QByteArray("[TARVO VESK PLAYLIST FILE]\r\n"
                                      "Abba\tWaterloo\t128.5\tRemix\t000042\t/m/w.mp3\t1000\t61000\r\n"
                                      "Cher\tBe lie  ve\t\t\t000007\t/m/b.mp3\t\t\r\n"));
  // A new save replaces the old file whole.
  writePlaylistFile(path, {rows[0]});
  // One line end for the header and one for the single row. Left-overs of the longer first save
  // would give a third.
  EXPECT_EQ(readAll(path).count("\r\n"), 2);
  // Names that cannot be a file.
  for (const QString& bad : {dir + "/missing/list.plf", dir + "/", dir + "/.plf"}) {
    // A folder that does not exist, a path with no name, and a name that is only the ending: all
    // three have to raise the same error number.
    try {
      writePlaylistFile(bad, rows);
      ADD_FAILURE() << bad.toStdString();
    } catch (const AppError& e) {
      EXPECT_EQ(e.number(), err::kBadFileName) << bad.toStdString();
    }
  }
  QDir().mkpath(dir + "/folder.plf");
  // A folder already has this name. The save must fail and must leave the folder standing, which
  // the next check confirms.
  EXPECT_THROW(writePlaylistFile(dir + "/folder.plf", rows), AppError);
  EXPECT_TRUE(QFileInfo(dir + "/folder.plf").isDir());
}

TEST_F(PlaylistFileTest, ASavedListReadsBackCellForCell) {
  const QString path = dir + "/round.plf";
  // The second row holds the harder cells: letters outside ASCII in artist and path, a tempo of 0,
  // an empty version, and an ID of seven digits, one more than IDs are padded to.
  const QVector<WaitlistRow> rows = {
      WaitlistRow::make("Abba", "Waterloo", 128.5, "Remix", 42, "/m/w.mp3", 1000, 61000),
      WaitlistRow::make("Beyoncé", "Halo", 0, "", 1234567, "/m/h é.mp3", 0, 0),
  };
  writePlaylistFile(path, rows);
  const PlaylistRead read = readPlaylistFile(path);
  EXPECT_EQ(read.status, PlaylistRead::Ok);
  ASSERT_EQ(read.rows.size(), 2);
  // text() joins all the cells with tabs, so one comparison covers the whole row.
  EXPECT_EQ(read.rows[0].text(), rows[0].text());
  EXPECT_EQ(read.rows[1].text(), rows[1].text());
  EXPECT_EQ(read.rows[0].cells[WaitlistRow::kID], "000042");
}

TEST_F(PlaylistFileTest, OnlyTheExactHeaderMakesAPlaylist) {
  // The header has to match letter for letter from the start of the file; only a byte order mark
  // may come before it. Its line end may be missing, and a header without rows is still a valid,
  // empty playlist. A blank or an empty line in front makes the file invalid.
  struct Case {
    QByteArray bytes;
    PlaylistRead::Status status;
  } cases[] = {
      {"[TARVO VESK PLAYLIST FILE]\r\n", PlaylistRead::Ok},
      {"[TARVO VESK PLAYLIST FILE]", PlaylistRead::Ok},
      {"\xEF\xBB\xBF[TARVO VESK PLAYLIST FILE]\r\n", PlaylistRead::Ok},  // a text editor's byte order mark
      {"[Tarvo Vesk Playlist File]\r\n", PlaylistRead::NotValid},
      {" [TARVO VESK PLAYLIST FILE]\r\n", PlaylistRead::NotValid},
      {"", PlaylistRead::NotValid},
      {"\r\n[TARVO VESK PLAYLIST FILE]\r\n", PlaylistRead::NotValid},
  };
  for (const Case& c : cases) {
    writeBytes(dir + "/h.plf", c.bytes);
    EXPECT_EQ(readPlaylistFile(dir + "/h.plf").status, c.status) << c.bytes.toStdString();
  }
}

TEST_F(PlaylistFileTest, AShortRowStopsTheReadAfterTheRowsBeforeIt) {
  writeBytes(dir + "/s.plf", "[TARVO VESK PLAYLIST FILE]\r\n"
                             "A\tOne\t120\tv\t000001\t/m/1.mp3\t0\t0\r\n"
                             "\r\n"  // an empty line is skipped
                             "B\tTwo\t121\tv\t000002\t/m/2.mp3\t0\t0\tPop\textra\r\n"
                             "C\tThree\t122\tv\t000003\t/m/3.mp3\t0\r\n"
                             "D\tFour\t123\tv\t000004\t/m/4.mp3\t0\t0\r\n");
  const PlaylistRead read = readPlaylistFile(dir + "/s.plf");
  EXPECT_EQ(read.status, PlaylistRead::InvalidEntry);
  // Lines are counted from 1 as they stand in the file, with the header and the empty line
  // included: header 1, A 2, empty 3, B 4, C 5. C has seven fields instead of eight.
  EXPECT_EQ(read.invalidLine, 5);
  // A and B are kept. D is well formed but comes after the bad line, so it is not read.
  ASSERT_EQ(read.rows.size(), 2);
  EXPECT_EQ(read.rows[0].cells[WaitlistRow::kSong], "One");
  // A line with more fields keeps the first eight.
  EXPECT_EQ(read.rows[1].text(), "B\tTwo\t121\tv\t000002\t/m/2.mp3\t0\t0");
}

TEST_F(PlaylistFileTest, NumbersAreReadStrictly) {
  // One wrong cell refuses the whole line. A comma is taken only where it groups thousands, so
  // 1,280.5 passes and 128,5 does not. Signs, exponents, hexadecimal and blanks around a number
  // are refused, a fraction is refused in a cue point, and an ID has to fit a signed 32-bit
  // number, with 2147483647 as the last one accepted.
  struct Case {
    const char *bpm, *id, *cueStart, *cueEnd;
    bool valid;
  } cases[] = {
      {"128.5", "000042", "1000", "61000", true},
      {"", "", "", "", true},              // empty cells read as nothing
      {"1,280.5", "42", "0", "0", true},   // a tempo as the grid groups it
      {"128,5", "42", "0", "0", false},
      {"12abc", "42", "0", "0", false},
      {"-5", "42", "0", "0", false},
      {"1e3", "42", "0", "0", false},
      {"nan", "42", "0", "0", false},
      {"128.5", "42x", "0", "0", false},
      {"128.5", "-42", "0", "0", false},
      {"128.5", "99999999999", "0", "0", false},  // beyond 32 bits
      {"128.5", "2147483648", "0", "0", false},
      {"128.5", "2147483647", "0", "0", true},
      {"128.5", "42", " 5", "0", false},
      {"128.5", "42", "0x10", "0", false},
      {"128.5", "42", "0", "5.5", false},
      {"128.5", "42", "0", "-1", false},
  };
  for (const Case& c : cases) {
    const QString line = QString("A\tSong\t%1\tv\t%2\t/m/a.mp3\t%3\t%4").arg(c.bpm, c.id, c.cueStart, c.cueEnd);
    WaitlistRow row;
    EXPECT_EQ(parsePlaylistLine(line, row), c.valid) << line.toStdString();
  }
  WaitlistRow row;
  // The grouping comma is dropped on reading, so the cell holds a plain number.
  ASSERT_TRUE(parsePlaylistLine("A\tSong\t1,280.5\tv\t42\t/m/a.mp3\t0\t0", row));
  EXPECT_EQ(row.cells[WaitlistRow::kBpm], "1280.5");
}

TEST_F(PlaylistFileTest, LineEndsAndCodePagesOfOtherEditors) {
  // LF only, a lone CR, and Windows-1252 text.
  writeBytes(dir + "/e.plf", "[TARVO VESK PLAYLIST FILE]\n"
                             "Beyonc\xE9\tHalo\t0\t\t000001\t/m/h.mp3\t0\t0\r"
                             "B\tTwo\t0\t\t000002\t/m/2.mp3\t0\t0\n");
  const PlaylistRead read = readPlaylistFile(dir + "/e.plf");
  EXPECT_EQ(read.status, PlaylistRead::Ok);
  ASSERT_EQ(read.rows.size(), 2);
  // The byte E9 followed by a tab is not valid UTF-8, so the text has to be read as Windows-1252,
  // where E9 is é.
  EXPECT_EQ(read.rows[0].cells[WaitlistRow::kArtist], QString::fromUtf8("Beyoncé"));
}

// Many rows under every line end, in UTF-8 and in Windows-1252: none is
// dropped, each cell holds exactly its own text (also after multi-byte
// characters), and a cell changed afterwards changes nothing beside it.
TEST_F(PlaylistFileTest, EveryRowOfALongFileUnderEveryLineEnd) {
  constexpr int kRows = 20000;
  // The last two ends leave an empty line between rows, which must be skipped without losing a
  // row. As the loop takes the ends in turn, all five occur mixed in one file.
  const char* ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "Windows-1252");
    // The same name in both encodings. The euro sign takes three bytes in UTF-8 and is the single
    // byte 80 in Windows-1252; Latin-1 has no euro sign there, so it tells those two apart.
    const QByteArray name = utf8 ? "Bj\xC3\xB6rk \xE2\x82\xAC" : "Bj\xF6rk \x80";
    QByteArray text = QByteArray(kPlaylistHeader) + "\r\n";
    for (int i = 0; i < kRows; ++i) {
      text += name + QByteArray::number(i) + "\tSong " + QByteArray::number(i) + "\t1,280.5\t\t" +
              QByteArray::number(100000 + i) + "\t/m/" + name + ".mp3\t" + QByteArray::number(i) + "\t9";
      if (i + 1 < kRows) text += ends[i % 5];  // the last line has no end
    }
    writeBytes(dir + "/long.plf", text);
    // Not const, because cells of the first row are changed further down.
    PlaylistRead read = readPlaylistFile(dir + "/long.plf");
    EXPECT_EQ(read.status, PlaylistRead::Ok);
    ASSERT_EQ(read.rows.size(), kRows);
    const QString artist = QString::fromUtf8("Bj\xC3\xB6rk \xE2\x82\xAC");
    for (int i = 0; i < kRows; ++i) {
      const WaitlistRow& row = read.rows[i];
      // The assertion ends the test at the first wrong row, where an expectation could report
      // thousands.
      ASSERT_EQ(row.text(), artist + QString::number(i) + "\tSong " + QString::number(i) + "\t1280.5\t\t" +
                                QString::number(100000 + i) + "\t/m/" + artist + ".mp3\t" + QString::number(i) + "\t9")
          << i;
    }
    WaitlistRow& first = read.rows[0];
    // In the file a tab follows this cell. The cell's own data has to end with a null character
    // exactly at its size, so that code taking it as a terminated string does not run on into the
    // next cell.
    EXPECT_EQ(first.cells[WaitlistRow::kSong].utf16()[first.cells[WaitlistRow::kSong].size()], u'\0');
    // One cell grows and the next is changed in place, from Song 0 to Tune 0. If cells shared
    // storage, either change would show up in a neighbour, so the full row, the empty version cell
    // and the next row's artist are checked afterwards.
    first.cells[WaitlistRow::kArtist] += QStringLiteral(" and a much longer name than before");
    first.cells[WaitlistRow::kSong].replace(0, 4, QStringLiteral("Tune"));
    EXPECT_EQ(first.text(), artist + "0 and a much longer name than before\tTune 0\t1280.5\t\t100000\t/m/" + artist +
                                ".mp3\t0\t9");
    EXPECT_EQ(first.cells[WaitlistRow::kVersion], "");
    EXPECT_EQ(read.rows[1].cells[WaitlistRow::kArtist], artist + "1");
  }
}

TEST_F(PlaylistFileTest, OnlyARegularFileIsOpened) {
  QDir().mkpath(dir + "/folder.plf");
  // Something that exists but is not a regular file gives a status; only the missing file at the
  // end raises an error.
  EXPECT_EQ(readPlaylistFile(dir + "/folder.plf").status, PlaylistRead::NotValid);
  // A pipe is never waited on.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.plf").constData(), 0600), 0);
  // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test here
  // instead of failing it.
  EXPECT_EQ(readPlaylistFile(dir + "/pipe.plf").status, PlaylistRead::NotValid);
  try {
    readPlaylistFile(dir + "/missing.plf");
    ADD_FAILURE() << "a missing file was read";
  } catch (const AppError& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
}

TEST_F(PlaylistFileTest, ARowsIdIsBelievedOnlyForItsOwnFile) {
  const int32_t a = addTitle("A", "/m/a.mp3");
  const int32_t b = addTitle("B", "/m/b.mp3");
  QVector<WaitlistRow> rows = {
      WaitlistRow::fromText(QString("A\tx\t0\t\t%1\t/m/a.mp3\t0\t0").arg(formatWaitlistId(a))),  // its own
      WaitlistRow::fromText(QString("B\tx\t0\t\t%1\t/m/b.mp3\t0\t0").arg(formatWaitlistId(a))),  // another's ID
      WaitlistRow::fromText("B\tx\t0\t\t\t/m/b.mp3\t0\t0"),                                       // no ID
      WaitlistRow::fromText(QString("Z\tx\t0\t\t%1\t/m/zzz.mp3\t0\t0").arg(formatWaitlistId(b))),  // not catalogued
      WaitlistRow::fromText(QString("a\tx\t0\t\t%1\t/m/A.mp3\t0\t0").arg(formatWaitlistId(a))),  // other letter case
      WaitlistRow::fromText("Q\tx\t0\t\t999999\t/m/a.mp3\t0\t0"),                                 // no such ID
  };
  // The file path decides, not the ID in the row. The second row carries A's ID with B's file and
  // gets B's; the last has an unknown ID but A's file and gets A's. Where no title has exactly
  // that path, as with the other letter case, even an existing ID is replaced by 000000.
  resolvePlaylistIds(cnDatabase(), rows);
  const QString expected[] = {formatWaitlistId(a), formatWaitlistId(b), formatWaitlistId(b), "000000", "000000",
                              formatWaitlistId(a)};
  for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].cells[WaitlistRow::kID], expected[i]) << i;
}

TEST_F(PlaylistFileTest, ThePlayListIsSavedFromItsLastRowUp) {
  const int32_t a = addTitle("A", "/m/a.mp3", "Remix", 1000, 50000);
  // The null version and the zero cue points cover a title with nothing entered for them.
  const int32_t b = addTitle("B", "/m/b.mp3", QVariant(), 0, 0);
  // Eight columns, filled by add below in this order: date, time, artist, song, tempo, a fixed
  // text, ID and note. There is no file path, version or cue point among them, so those have to
  // come from the catalogue.
  QStandardItemModel model(0, 8);
  auto add = [&](const QString& artist, const QString& bpm, const QString& id) {
    QList<QStandardItem*> cells;
    for (const QString& t : {QString("12/14/26"), QString("21:58"), artist, artist + " song", bpm, QString("DJ"), id,
                             QString("note")})
      cells << new QStandardItem(t);
    // The model takes ownership of the new items, so they are not deleted here.
    model.appendRow(cells);
  };
  add("A", "120.5", QString::number(a));
  add("Gone", "99", "999");  // no longer in the catalogue
  add("B", "1,280.5", QString::number(b));
  const QVector<WaitlistRow> rows = playListRows(model, cnDatabase());
  // Three rows went in; the one with ID 999 has no title in the catalogue and is left out.
  ASSERT_EQ(rows.size(), 2);
  // The last grid row comes first. Its null version is written as a single blank, the tempo keeps
  // the grid's comma, and the ID stays without leading zeros.
  EXPECT_EQ(rows[0].text(), QString("B\tB song\t1,280.5\t \t%1\t/m/b.mp3\t0\t0").arg(b));
  EXPECT_EQ(rows[1].text(), QString("A\tA song\t120.5\tRemix\t%1\t/m/a.mp3\t1000\t50000").arg(a));
  // And the file they make reads back.
  writePlaylistFile(dir + "/pl.plf", rows);
  // The unpadded IDs and the grouped tempo written from the grid must also pass the strict reader.
  const PlaylistRead read = readPlaylistFile(dir + "/pl.plf");
  EXPECT_EQ(read.status, PlaylistRead::Ok);
  EXPECT_EQ(read.rows.size(), 2);
}
