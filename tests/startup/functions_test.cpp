// Shared functions, table-driven.
#include <gtest/gtest.h>

#include "platform/apperror.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

using namespace tvd;

// Calls the shared functions directly and compares their results with worked values. The text and
// time functions depend only on their arguments, so they run through tables that name the failing
// input. The others read the global public variables or the open catalogue, so those tests first
// set up that state and clear or close it afterwards.
TEST(SharedFunctions, FormatTime) {
  // Hundredths are cut, not rounded: 65432 ms is 1 min 5.432 s and gives "01:05.43", while 5999 ms
  // stays at 05.99. Minutes grow to three digits from 6000000 ms, and a negative time shows as
  // zero.
  struct Case {
    int32_t ms;
    const char* text;
  } cases[] = {{0, "00:00.00"},        {5999, "00:05.99"},     {65432, "01:05.43"},
               {225120, "03:45.12"},   {600000, "10:00.00"},   {5999999, "99:59.99"},
               {6000000, "100:00.00"}, {-5, "00:00.00"}};
  for (const auto& c : cases) EXPECT_EQ(fncFormatTime(c.ms), c.text) << c.ms;
}

TEST(SharedFunctions, ProperCase) {
  // The ends are trimmed but inner double spaces stay. A letter after a space, hyphen, full stop
  // or inner bracket is raised; one after an apostrophe, a slash or an opening bracket at the very
  // start is not.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  the beatles  ", "The Beatles"}, {"o'brien", "O'brien"},        {"AC/DC", "Ac/dc"},
               {"rock-n-roll", "Rock-N-Roll"},     {"song (remix)", "Song (Remix)"}, {"(remix)", "(remix)"},
               {"   ", ""},                        {"", ""},                      {"mr.big", "Mr.Big"},
               {"ÉLAN vital", "Élan Vital"},       {"a  b", "A  B"},              {"2pac", "2pac"}};
  for (const auto& c : cases) EXPECT_EQ(fncProper(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SharedFunctions, FormatString) {
  // ARTIST swaps around the first comma and space, so "Smith, John, Jr" becomes "John, Jr Smith";
  // without the space there is no swap. SONG moves only the article and drops what follows it. The
  // field name is case-sensitive.
  struct Case {
    const char* text;
    const char* field;
    const char* out;
  } cases[] = {
      {"Smith, John", "ARTIST", "John Smith"},
      {"Smith, John, Jr", "ARTIST", "John, Jr Smith"},
      {"Beatles, The", "ARTIST", "The Beatles"},
      {"Smith,John", "ARTIST", "Smith,john"},
      {"Beatles, The", "SONG", "The Beatles"},
      {"ROCK, THE (REMIX)", "SONG", "The Rock"},
      {"Smith, John", "SONG", "Smith, John"},
      {"Smith, John", "artist", "Smith, John"},
      // ", THE" counts only as the whole word: a first name starting with "The" stays.
      {"Smith, Theodore", "ARTIST", "Theodore Smith"},
      {"Smith, Theodore", "SONG", "Smith, Theodore"},
      {"Song, Theory Of", "SONG", "Song, Theory Of"},
      {"Band, THE", "SONG", "The Band"},
  };
  for (const auto& c : cases) EXPECT_EQ(fncFormatString(c.text, c.field), c.out) << c.text << " / " << c.field;
}

TEST(SharedFunctions, HoursBetweenIsTheRealElapsedTime) {
  const QDate d1(2026, 1, 1), d2(2026, 1, 2);
  // Dates and times count together: 09:00 to 08:00 the next day is 24 - 1 = 23 hours. Odd seconds
  // are ignored, so 09:00:00 to 10:30:59 gives 1.5.
  struct Case {
    QDateTime later, earlier;
    double hours;
  } cases[] = {
      {QDateTime(d2, QTime(3, 0)), QDateTime(d1, QTime(23, 0)), 4},
      {QDateTime(d2, QTime(10, 0)), QDateTime(d1, QTime(9, 0)), 25},
      {QDateTime(d2, QTime(8, 0)), QDateTime(d1, QTime(9, 0)), 23},  // not 47
      {QDateTime(d2, QTime(5, 0)), QDateTime(d1, QTime(4, 0)), 25},
      {QDateTime(d1, QTime(10, 30, 59)), QDateTime(d1, QTime(9, 0, 0)), 1.5},
      {QDateTime(d1, QTime(9, 0)), QDateTime(d1, QTime(9, 0)), 0},
      {QDateTime(QDate(2026, 1, 10), QTime(9, 0)), QDateTime(d1, QTime(9, 0)), 216},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(fncHoursBetween(c.later, c.earlier), c.hours) << c.later.toString().toStdString();
  // An invalid date gives zero hours, not an error.
  EXPECT_EQ(fncHoursBetween(QDateTime(), QDateTime(d1, QTime(1, 0))), 0);
}

TEST(SharedFunctions, SystemPlayingCountsOnlyPlayingDecks) {
  resetPublicVariables();
  EXPECT_FALSE(fncIsSystemPlaying());
  pv().Player[0].Loaded = kTrue;
  pv().Player[0].Paused = kTrue;
  pv().Player[1].Loaded = kTrue;
  pv().Player[1].Paused = kTrue;
  // Loaded and paused decks do not count; one deck with Playing set is enough.
  EXPECT_FALSE(fncIsSystemPlaying());
  pv().Player[1].Playing = kTrue;
  EXPECT_TRUE(fncIsSystemPlaying());
  resetPublicVariables();
}

TEST(SharedFunctions, ImportSeqReadsAdminAndChangesNothing) {
  tvdtest::resetHome();
  const QString path = tvdtest::scratchDir("importseq") + "/cat.db";
  createEmptyCatalogue(path);
  cnDatabase().open(path);
  cnDatabase().exec("UPDATE Admin SET ImportSeq = 7");
  EXPECT_EQ(fncGetImportSeq(), 7);
  EXPECT_EQ(cnDatabase().scalar("SELECT ImportSeq FROM Admin").toInt(), 7);
  // NULL is tried while the row still exists, because after the DELETE an UPDATE would match
  // nothing. A missing value and a missing row both throw.
  cnDatabase().exec("UPDATE Admin SET ImportSeq = NULL");
  EXPECT_THROW(fncGetImportSeq(), AppError);
  cnDatabase().exec("DELETE FROM Admin");
  EXPECT_THROW(fncGetImportSeq(), AppError);
  cnDatabase().close();
}

TEST(SharedFunctions, HasTagMarkerMakesAMissingEditorAndChecksTheIndex) {
  resetPublicVariables();
  EXPECT_FALSE(fncHasTagMarker(1));
  EXPECT_NE(pv().objTagEditor[1], nullptr);
  // Index 1 is accepted, so 2 is the first index past the end.
  EXPECT_THROW(fncHasTagMarker(2), AppError);
  resetPublicVariables();
}
