// The AutoPlay title selection against a real catalogue file, real files on
// disk and a scripted random source.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <functional>
#include <random>

#include "../catalogue/ingestfixture.h"
#include "decks/autoplayselection.h"
#include "decks/waitlist.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

// Draws that walk through the candidates in order, starting at the first.
AutoPlaySelection::Random walk(int candidates, int start = 0) {
  // The counter is on the heap, so copies of the returned function share one position. Each draw
  // is the middle of a candidate's slot: with 12 candidates the first is 0.5 / 12, about 0.042,
  // the second 0.125, and after the twelfth it starts over. Staying off the slot edges keeps
  // rounding from picking a neighbour.
  auto k = std::make_shared<int>(start);
  return [candidates, k] { return ((*k)++ % candidates + 0.5) / candidates; };
}

// Gives each test a fresh catalogue, a scratch folder for title files, an empty waitlist and a
// fixed clock. The members are public because the case tables hold lambdas that call add() and
// addMany() from outside the class.
class SelectionTest : public ::testing::Test {
 public:
  // Tests that loop over cases call this again after gtest already has. It renews the catalogue
  // and the folder name, but neither the waitlist nor the file counter, so those loops clear the
  // list themselves.
  void SetUp() override {
    ingest::freshCatalogue();
    dir = tvdtest::scratchDir("ap");
    // One ticked and one unticked genre, so a title can be kept out of the draw by its genre
    // alone.
    db().exec("INSERT INTO Genre (GenreName, AP) VALUES ('House', 1), ('Jazz', 0)");
  }
  // Also called at the end of each looped case. It then runs twice in a row at the end of such a
  // test, so every step here has to bear repeating.
  void TearDown() override {
    cnDatabase().close();
    resetPublicVariables();
    setErrorTrap(nullptr);
  }
  static Database& db() { return cnDatabase(); }
  // A title with a real (small) file, linked to a genre.
  int64_t add(const QString& artist, const QString& song, const QVariant& lastPlayed = "2020-01-01 00:00:00",
              const QString& genre = "House", bool makeFile = true) {
    // The counter goes up before use and is not reset by SetUp(), so each title of a test gets its
    // own file name: 0001.mp3, 0002.mp3 and so on.
    const QString file = QString("%1/%2.mp3").arg(dir).arg(++n, 4, 10, QChar('0'));
    // Without the file the row still names its path, which is how a title whose file has gone is
    // staged.
    if (makeFile) {
      QFile f(file);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("ID3");
    }
    // A null QString is stored as SQL NULL, a title without an artist; an empty but non-null
    // string would be stored as text.
    db().exec("INSERT INTO Titles (Artist, Song, Bpm, FileName, CueStart, CueEnd, LastPlayed) "
              "VALUES (?, ?, 120.5, ?, 100, 200, ?)",
              {artist.isNull() ? QVariant() : QVariant(artist), song, file, lastPlayed});
    // Read before the genre link goes in, since that second insert may change the last ID.
    const int64_t id = db().lastInsertId();
    if (!genre.isEmpty())
      db().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES (?, ?)", {genre, QVariant::fromValue<qlonglong>(id)});
    return id;
  }
  // These titles were last played in 2020 and belong to House, so by default every rule on date,
  // genre and file admits them.
  void addMany(int count, const QString& prefix = "Artist") {
    for (int i = 0; i < count; ++i) add(QString("%1 %2").arg(prefix).arg(i), QString("Song %1").arg(i));
  }
  // Builds a new selection for each call, so only the catalogue and the waitlist carry over from
  // one fill to the next. The list is not cleared here: rows already queued take part in the
  // duplicate checks.
  FillResult fill(const AutoPlaySelection::Random& random, int pass = 1, FillRules rules = FillRules(),
                  std::array<DeckTitle, 2> decks = {}) {
    AutoPlaySelection sel(db(), list);
    return sel.fill(now, pass, rules, decks, random);
  }
  QStringList column(int col) const {
    QStringList out;
    // Row 0 is not a title, so entries start at 1 and their number is Rows() - 1.
    for (int r = 1; r < list.Rows(); ++r) out << list.TextMatrix(r, col);
    return out;
  }

  QString dir;
  int n = 0;
  WaitlistRows list;
  QDateTime now{QDate(2026, 3, 14), QTime(12, 0)};
};

}  // namespace

// Pass 1 gives the midnight that opens the reference day, pass 0 the midnight that closes it. At
// 03:00 the reference day is still the 13th, so pass 0 gives the 14th at 00:00; at 23:00 it is the
// 14th, so pass 0 gives the 15th.
TEST(AutoPlayDay, TheDayTurnsAtSixInTheMorning) {
  const struct {
    QTime time;
    int pass;
    QDateTime boundary;
  } cases[] = {
      {QTime(5, 59), 1, QDateTime(QDate(2026, 3, 13), QTime(0, 0))},
      {QTime(6, 0), 1, QDateTime(QDate(2026, 3, 14), QTime(0, 0))},
      {QTime(3, 0), 0, QDateTime(QDate(2026, 3, 14), QTime(0, 0))},
      {QTime(23, 0), 0, QDateTime(QDate(2026, 3, 15), QTime(0, 0))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(notPlayedBoundary(QDateTime(QDate(2026, 3, 14), c.time), c.pass), c.boundary)
        << c.time.toString().toStdString() << " pass " << c.pass;
}

// Eleven candidates are one short of the minimum of 12. Twelve yield 11, one fewer than the pool,
// and forty stop at the default limit of 25. The field named most is compared for equality, not as
// an upper bound.
TEST_F(SelectionTest, CandidateCountsDecideHowManyAreAdded) {
  const struct {
    int candidates;
    int most;
  } cases[] = {{11, 0}, {12, 11}, {40, 25}};
  for (const auto& c : cases) {
    SetUp();
    list.Clear();
    addMany(c.candidates);
    const FillResult r = fill(walk(c.candidates));
    EXPECT_EQ(r.candidates, c.candidates);
    EXPECT_EQ(r.added, c.most) << c.candidates << " candidates";
    EXPECT_EQ(list.Rows() - 1, c.most);
    TearDown();
  }
}

// Fourteen titles clear the minimum of 12, so only the artist rule can stop this fill: the ten
// with a NULL artist do not count towards the five needed.
TEST_F(SelectionTest, FewerThanFiveArtistsAddNothing) {
  for (int i = 0; i < 4; ++i) add(QString("A%1").arg(i), QString("S%1").arg(i));
  for (int i = 0; i < 10; ++i) add(QString(), QString("Nameless %1").arg(i));
  const FillResult r = fill(walk(14));
  EXPECT_EQ(r.counted, 4);
  EXPECT_EQ(r.added, 0);
}

TEST_F(SelectionTest, EveryCandidateCanBeDrawnTheFirstToo) {
  addMany(12);
  // The first draw, about 0.042, has to land on index 0; an index counted from one would never
  // reach Artist 0.
  fill(walk(12));
  QStringList artists = column(WaitlistRow::kArtist);
  EXPECT_EQ(artists.first(), "Artist 0");
  EXPECT_EQ(artists.size(), 11);
  // The row as the waitlist keeps it.
  EXPECT_EQ(list.TextMatrix(1, WaitlistRow::kID), "000001");
  EXPECT_EQ(list.TextMatrix(1, WaitlistRow::kBpm), "120.5");
  EXPECT_EQ(list.TextMatrix(1, WaitlistRow::kCueStart), "100");
  EXPECT_EQ(list.TextMatrix(1, WaitlistRow::kCueEnd), "200");
}

TEST_F(SelectionTest, LastPlayedRuleOnBothPassesAroundSixInTheMorning) {
  // The three titles that mark the boundaries come first in the draw order;
  // twenty old titles keep the fill going.
  const int64_t yesterdayEvening = add("Evening", "E", "2026-03-13 22:00:00");
  const int64_t todayEarly = add("Early", "X", "2026-03-14 00:30:00");
  const int64_t never = add("Never", "N", QVariant());
  addMany(20, "Old");
  // The ID column holds zero-padded text such as 000001, so the ID is formatted the same way
  // before the search. Any row from 1 up means found.
  auto queued = [&](int64_t id) { return list.FindRow(formatWaitlistId(id), 1, WaitlistRow::kID, false, true) > 0; };
  FillRules rules;
  // The walk wraps round onto titles already queued, and each of those is a rejection; a large
  // budget keeps the fill from ending on them.
  rules.maxRetry = 1000;
  const struct {
    QTime time;
    int pass;
    bool evening, early;
  } cases[] = {
      {QTime(5, 59), 1, false, false},  // reference day 13th: played since its midnight
      {QTime(6, 0), 1, true, false},    // reference day 14th
      {QTime(3, 0), 0, true, false},    // second pass, reference 13th: up to 14th 00:00
      {QTime(12, 0), 0, true, true},
  };
  for (const auto& c : cases) {
    list.Clear();
    now = QDateTime(QDate(2026, 3, 14), c.time);
    // Twenty old titles and the one never played are always candidates; the flags add the other
    // two. At 06:00 on pass 1 that makes 22. The walk needs this exact number for its draws to hit
    // each index in turn.
    const int expected = 21 + int(c.evening) + int(c.early);
    const FillResult r = fill(walk(expected), c.pass, rules);
    EXPECT_EQ(r.candidates, expected);
    EXPECT_EQ(queued(yesterdayEvening), c.evening) << c.time.toString().toStdString();
    EXPECT_EQ(queued(todayEarly), c.early) << c.time.toString().toStdString();
    // A title never played has not been played today: a candidate in both passes.
    EXPECT_TRUE(queued(never)) << c.time.toString().toStdString() << " pass " << c.pass;
  }
  // The clock is still at noon from the last case, where pass 1 would leave out the title played
  // at 00:30. Ignoring the dates brings in all 23.
  rules.ignoreLastPlayed = true;
  list.Clear();
  EXPECT_EQ(fill(walk(23), 1, rules).candidates, 23);
  EXPECT_TRUE(queued(never));
}

TEST_F(SelectionTest, AFreshImportNeverPlayedFillsTheWaitlist) {
  // Titles as an import leaves them: no LastPlayed at all.
  for (int i = 0; i < 30; ++i) add(QString("Fresh %1").arg(i), QString("New %1").arg(i), QVariant());
  // In SQL a comparison with NULL is not true, so a bare date test would drop all of these titles.
  // Both passes have to admit them explicitly.
  for (int pass : {1, 0}) {
    list.Clear();
    const FillResult r = fill(walk(30), pass);
    EXPECT_EQ(r.candidates, 30);
    EXPECT_EQ(r.added, 25) << "pass " << pass;
  }
}

// The same rules whether the candidates are listed whole (a small catalogue)
// or sampled by title ID (a large one).
TEST_F(SelectionTest, SampledDrawsKeepEveryRule) {
  QSet<int64_t> allowed, neverPlayed;
  // The whole catalogue of some 420 titles goes in as one transaction, which is committed and
  // destroyed before the first fill.
  auto tx = std::make_unique<Transaction>(db());
  for (int i = 0; i < 120; ++i) allowed << add(QString("Old %1").arg(i), QString("S%1").arg(i));
  for (int i = 0; i < 60; ++i) {
    const int64_t id = add(QString("Never %1").arg(i), QString("N%1").arg(i), QVariant());
    allowed << id;
    neverPlayed << id;
  }
  // Never played and with files present, so only the genre keeps these out. The two groups after
  // them are barred by the date and by the absent file respectively.
  for (int i = 0; i < 150; ++i) add(QString("Jazz %1").arg(i), QString("J%1").arg(i), QVariant(), "Jazz");
  for (int i = 0; i < 60; ++i) add(QString("Today %1").arg(i), QString("T%1").arg(i), "2026-03-14 09:00:00");
  for (int i = 0; i < 30; ++i) add(QString("Gone %1").arg(i), QString("G%1").arg(i), QVariant(), "House", false);
  // A title with no genre at all, and a dangling link.
  add("Loose", "L", QVariant(), "");
  db().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('House', 99999)");
  tx->commit();
  tx.reset();
  std::array<DeckTitle, 2> decks;
  // The names match no title, so only the ID can reject this one. QSet has no fixed order, so
  // which title it is may vary; both calls to begin() agree because the set is unchanged between
  // them.
  decks[0] = DeckTitle{true, *allowed.begin(), "On Deck", "Song On Deck"};
  allowed.remove(*allowed.begin());

  FillRules rules;
  rules.maxRetry = 200;
  // A threshold of 0 forces sampling even on this small catalogue. The generator is seeded afresh
  // for each mode, so both start from the same random sequence.
  for (const int listWhole : {AutoPlaySelection::kListWhole, 0}) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QSet<int64_t> seen;
    bool sampled = false;
    // Eight fills of 25 give 200 picks over 179 allowed titles, enough to show a rule that leaks
    // and to bring up titles never played.
    for (int run = 0; run < 8; ++run) {
      list.Clear();
      AutoPlaySelection sel(db(), list);
      sel.setListWhole(listWhole);
      const FillResult r = sel.fill(now, 1, rules, decks, [&] { return unit(gen); });
      sampled = r.sampled;
      EXPECT_EQ(r.added, 25) << "listWhole " << listWhole;
      // 180 candidates plus the 30 whose files are gone; an estimate when sampled.
      EXPECT_NEAR(r.candidates, 210, listWhole ? 0 : 60);
      for (int row = 1; row < list.Rows(); ++row) seen << list.TextMatrix(row, WaitlistRow::kID).toLongLong();
    }
    EXPECT_EQ(sampled, listWhole == 0);
    for (int64_t id : std::as_const(seen)) EXPECT_TRUE(allowed.contains(id)) << "title " << id << ", listWhole " << listWhole;
    EXPECT_TRUE(seen.intersects(neverPlayed)) << "listWhole " << listWhole;
  }
}

// What AutoPlay says when its start finds nothing to queue.
TEST_F(SelectionTest, AStartWithNothingToQueueSaysWhy) {
  const struct {
    const char* name;
    std::function<void(SelectionTest&)> setUp;
    QTime time;
    const char* says;
  } cases[] = {
      {"no genre ticked, no titles", [](SelectionTest&) { cnDatabase().exec("UPDATE Genre SET AP = 0"); },
       QTime(12, 0), "No genre is ticked for AutoPlay, and the catalogue holds no titles."},
      {"ticked genre without titles",
       [](SelectionTest& t) { for (int i = 0; i < 20; ++i) t.add(QString("J%1").arg(i), "S", QVariant(), "Jazz"); },
       QTime(12, 0), "No titles belong to the genre \"House\" ticked for AutoPlay."},
      {"all played since midnight",
       [](SelectionTest& t) { for (int i = 0; i < 20; ++i) t.add(QString("A%1").arg(i), "S", "2026-03-14 01:00:00"); },
       QTime(3, 0), "Every title of the genre \"House\" ticked for AutoPlay has been played today."},
      {"files missing",
       [](SelectionTest& t) {
         for (int i = 0; i < 20; ++i) t.add(QString("A%1").arg(i), QString("S%1").arg(i), QVariant(), "House", false);
       },
       QTime(12, 0), "The files of the titles of the genre \"House\" ticked for AutoPlay cannot be found"},
      {"too few", [](SelectionTest& t) { t.addMany(6); }, QTime(12, 0),
       "AutoPlay needs at least 12 titles not played today, 5 of them with an artist name, in the genre \"House\" "
       "ticked for AutoPlay; there are 6."},
      {"two genres ticked, all played",
       [](SelectionTest& t) {
         cnDatabase().exec("UPDATE Genre SET AP = 1");
         for (int i = 0; i < 20; ++i) t.add(QString("A%1").arg(i), "S", "2026-03-14 02:00:00", i % 2 ? "Jazz" : "House");
       },
       QTime(4, 0), "Every title of the genres \"House\" and \"Jazz\" ticked for AutoPlay has been played today."},
  };
  for (const auto& c : cases) {
    // Each case needs its own catalogue, because some change the genre ticks. The case's setup
    // comes after this call, since its UPDATE needs the genre rows inserted here.
    SetUp();
    list.Clear();
    c.setUp(*this);
    // The cases where all titles were played run before 06:00 on purpose. At 03:00 pass 0 ends at
    // the 14th 00:00, so a title played at 01:00 fails both passes; at noon pass 0 would reach to
    // the 15th and admit it.
    now = QDateTime(QDate(2026, 3, 14), c.time);
    FillResult r;
    // Only the result of pass 0 is kept, so the text explains the last attempt.
    for (int pass : {1, 0}) r = fill(walk(20), pass);
    EXPECT_EQ(r.added, 0) << c.name;
    const QString text = autoPlayUnavailableText(db(), FillRules(), r);
    EXPECT_TRUE(text.startsWith("AutoPlay cannot start.")) << c.name;
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << c.name << ": " << text.toStdString();
    if (QString(c.name) == "files missing") {
      EXPECT_TRUE(text.contains(dir + "/")) << text.toStdString();
    }
    TearDown();
  }
}

TEST_F(SelectionTest, DuplicateArtistAndSongModes) {
  addMany(11);
  add("Artist 0", "Another Song");  // same artist as the first
  add("Someone", "Song 1");         // same song as the second
  FillRules rules;
  rules.maxRetry = 1000;
  // The originals come first in the walk, at indices 0 and 1, and their doubles at 11 and 12, so
  // it is the doubles that get rejected.
  fill(walk(13), 1, rules);
  QStringList artists = column(WaitlistRow::kArtist);
  EXPECT_EQ(artists.count("Artist 0"), 1);
  EXPECT_FALSE(column(WaitlistRow::kSong).contains("Another Song"));

  list.Clear();
  // This lifts the artist rule only. The second title by Artist 0 now gets in, while the second
  // Song 1 is still refused.
  rules.allowDuplicateArtists = true;
  fill(walk(13), 1, rules);
  EXPECT_TRUE(column(WaitlistRow::kSong).contains("Another Song"));
  EXPECT_EQ(column(WaitlistRow::kSong).count("Song 1"), 1);
  EXPECT_FALSE(column(WaitlistRow::kArtist).contains("Someone"));
  const QStringList songs = column(WaitlistRow::kSong);
  EXPECT_EQ(QSet<QString>(songs.begin(), songs.end()).size(), songs.size());
}

TEST_F(SelectionTest, TitlesOnADeckAreLeftOutByIdAndDisplayFormInAnyCase) {
  addMany(12);
  const int64_t beatles = add("Beatles, The", "Help");
  const int64_t byId = add("Unique", "Only Here");
  std::array<DeckTitle, 2> decks;
  // ID 0 and an unrelated song leave only the artist to match, across both the moved article and
  // the letter case. The other deck is the reverse: its names match nothing, so only its ID can.
  decks[0] = DeckTitle{true, 0, "THE BEATLES", "whatever"};  // the deck shows the display form
  decks[1] = DeckTitle{true, byId, "Deck Two", "Other"};
  FillRules rules;
  rules.maxRetry = 1000;
  rules.allowDuplicateArtists = true;  // the deck rule holds in both modes
  fill(walk(14), 1, rules, decks);
  EXPECT_LT(list.FindRow(formatWaitlistId(beatles), 1, WaitlistRow::kID, false, true), 1);
  EXPECT_LT(list.FindRow(formatWaitlistId(byId), 1, WaitlistRow::kID, false, true), 1);
  // An unloaded deck rejects nothing.
  list.Clear();
  // IDs and names stay in place, so this shows that the loaded flag alone decides whether a deck
  // counts.
  decks[0].loaded = decks[1].loaded = false;
  fill(walk(14), 1, rules, decks);
  EXPECT_GE(list.FindRow(formatWaitlistId(beatles), 1, WaitlistRow::kID, false, true), 1);
}

TEST_F(SelectionTest, MissingFilesAreRejectedAndNulCharactersRemoved) {
  addMany(11);
  const int64_t gone = add("Gone", "Missing", "2020-01-01 00:00:00", "House", false);
  // Joined from pieces because a plain C string literal would end at the embedded NUL. The title
  // must be queued with the character dropped, not cut off there.
  add(QString("Nu") + QChar(0) + "ll", QString("So") + QChar(0) + "ng");
  FillRules rules;
  rules.maxRetry = 1000;
  fill(walk(13), 1, rules);
  EXPECT_LT(list.FindRow(formatWaitlistId(gone), 1, WaitlistRow::kID, false, true), 1);
  EXPECT_TRUE(column(WaitlistRow::kArtist).contains("Null"));
  EXPECT_TRUE(column(WaitlistRow::kSong).contains("Song"));
}

TEST_F(SelectionTest, RejectionBudgetEndsTheFillAndBelowOneCountsAsOne) {
  addMany(12);
  // Each pair is the stored setting and the budget it must give: 0 and -5 both become 1.
  for (const auto& c : {std::pair{20, 20}, std::pair{0, 1}, std::pair{-5, 1}}) {
    list.Clear();
    SaveSetting(kAppTarvoPro, "AutoPlay", "MaxRetryNum", QString::number(c.first));
    const FillRules rules = FillRules::fromSettings();
    EXPECT_EQ(rules.maxRetry, c.second);
    // The same candidate every time: one accepted, the rest rejected.
    const FillResult r = fill([] { return 0.0; }, 1, rules);
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.rejections, c.second);
  }
}

TEST_F(SelectionTest, NoAutoPlayGenreAndIgnoredDatesDrawFromAllTitles) {
  // With no genre ticked and the dates ignored, nothing narrows the pool, so even titles without a
  // genre link are drawn.
  db().exec("UPDATE Genre SET AP = 0");
  for (int i = 0; i < 12; ++i) add(QString("A%1").arg(i), QString("S%1").arg(i), QVariant(), "");
  FillRules rules;
  rules.ignoreLastPlayed = true;
  const FillResult r = fill(walk(12), 1, rules);
  EXPECT_EQ(r.candidates, 12);
  EXPECT_EQ(r.added, 11);
}

TEST_F(SelectionTest, OnlyTheAutoPlayGenresFeedTheDraw) {
  addMany(12);
  // The lower-case link must still be recognised as the unticked Jazz. Thirteen candidates are
  // therefore the twelve House titles and the one linked as house.
  for (int i = 0; i < 12; ++i) add(QString("Jazz %1").arg(i), QString("J%1").arg(i), "2020-01-01 00:00:00", "jazz");
  // A link in another letter case still counts.
  add("Lower Case Link", "L", "2020-01-01 00:00:00", "house");
  const FillResult r = fill(walk(13));
  EXPECT_EQ(r.candidates, 13);
  for (const QString& a : column(WaitlistRow::kArtist)) EXPECT_FALSE(a.startsWith("Jazz"));
}

// The second pass takes the titles played today too, in the order of play:
// never played and played before today first, then today's, longest ago
// first; the window says why.
TEST_F(SelectionTest, TheSecondPassQueuesInTheOrderOfPlayAndSaysWhy) {
  now = QDateTime(QDate(2026, 3, 14), QTime(23, 0));
  add("Never", "N", QVariant());
  add("Week", "W", "2026-03-07 21:00:00");
  add("Old", "O", "2026-03-01 21:00:00");
  // Played this evening, not in the order they were added.
  const int minutes[] = {50, 5, 40, 15, 30, 25, 20, 35, 10, 45, 0};
  for (int i = 0; i < 11; ++i)
    add(QString("Tonight %1").arg(minutes[i]), QString("T%1").arg(i),
        QString("2026-03-14 21:%1:00").arg(minutes[i], 2, 10, QChar('0')));
  FillRules rules;
  // The failed first pass is what calls for the second one. At 23:00 its boundary is the 14th
  // 00:00, which leaves only Never, Week and Old.
  EXPECT_EQ(fill(walk(3), 1, rules).added, 0);  // three not played today: too few
  const FillResult r = fill(walk(14), 0, rules);
  ASSERT_TRUE(r.byLastPlayed);
  EXPECT_EQ(r.fresh, 3);
  // Old precedes Week although it was added later: it was played on the 1st, Week on the 7th. The
  // order comes from LastPlayed, not from the draws.
  QStringList expected{"Never", "Old", "Week"};
  for (int m : {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}) expected << QString("Tonight %1").arg(m);
  EXPECT_EQ(column(WaitlistRow::kArtist), expected);
  EXPECT_EQ(autoPlayRuleText(now, 0, rules, r),
            "Played Today Drawn Again, Oldest First: Only 3 Not Played Since 3/14/2026 12:00 AM");

  // Fewer places than titles: the ones played last stay out; a queued
  // artist and a title on a deck are passed over for the next in order.
  list.Clear();
  // The limit counts titles added, not rows in the list: eleven join the one queued by hand,
  // making twelve. Of the 14 titles, Old is passed over for its artist, Tonight 0 for the deck,
  // and Tonight 50, played last, finds no place left.
  rules.maxRecords = 11;
  // ID 999 belongs to no title, so the catalogue's Old can be passed over only because its artist
  // is already queued.
  list.AddRow(WaitlistRow::make("Old", "Queued by hand", 0, QString(), 999, dir + "/x.mp3", 0, 0));
  std::array<DeckTitle, 2> decks{};
  decks[0] = DeckTitle{true, 0, "Tonight 0", "T10"};
  fill(walk(14), 0, rules, decks);
  expected = QStringList{"Old", "Never", "Week"};
  for (int m : {5, 10, 15, 20, 25, 30, 35, 40, 45}) expected << QString("Tonight %1").arg(m);
  EXPECT_EQ(column(WaitlistRow::kArtist), expected);
}

// The first pass's label names the boundary it applies: midnight of the day
// that turns at 06:00, not the last 24 hours.
TEST_F(SelectionTest, TheFirstPassSaysTheBoundaryItApplies) {
  addMany(14);
  // The same 14 titles qualify at both times; only the date named changes, since 03:00 still
  // belongs to the 13th.
  for (const auto& [time, since] : {std::pair{QTime(23, 0), "3/14/2026 12:00:00 AM"},
                                    std::pair{QTime(3, 0), "3/13/2026 12:00:00 AM"}}) {
    list.Clear();
    now = QDateTime(QDate(2026, 3, 14), time);
    const FillResult r = fill(walk(14));
    EXPECT_EQ(autoPlayRuleText(now, 1, FillRules(), r), QString("Selecting From 14 Titles Not Played Since:  ") + since);
  }
}
