// The AutoPlay engine's step over simulated decks on a virtual time line:
// a golden trace of three titles, and a day-long soak over a real catalogue
// with missing and unplayable files and the real title selection.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <deque>
#include <random>

#include "../catalogue/ingestfixture.h"
#include "decks/autoplayengine.h"
#include "decks/autoplayselection.h"
#include "decks/waitlist.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

struct SimTitle {
  QString name;
  int length = 0;
  int startPos = 0;
  int mixOut = 0;
  bool playable = true;
  int64_t id = 0;
  bool starts = true;  // false: the deck takes it but never reports its start
};

// Two decks as the engine sees them. A pressed deck starts after the lead-in;
// a deck that reaches its end unloads itself, as the ended event does in
// AutoPlay. The waitlist is either a plain queue or real waitlist rows.
class SimDecks : public AutoPlayDecks {
 public:
  struct Deck {
    bool loaded = false;
    bool playing = false;
    int pos = 0;
    int startIn = -1;
    SimTitle t;
  };
  std::deque<SimTitle> queue;
  WaitlistRows* rows = nullptr;
  QHash<int64_t, SimTitle> byId;
  std::function<void()> refill;
  std::function<void(const SimTitle&)> onStart;
  std::array<Deck, 2> deck;
  int leadIn = 0;
  int64_t now = 0;
  QStringList trace;
  int presses = 0;

  int position(int d) const override { return deck[d].loaded ? deck[d].pos : 0; }
  int length(int d) const override { return deck[d].loaded ? deck[d].t.length : 0; }
  bool loaded(int d) const override { return deck[d].loaded; }
  bool playing(int d) const override { return deck[d].playing; }
  int mixOutPos(int d) const override { return deck[d].t.mixOut; }
  int startPos(int d) const override { return deck[d].t.startPos; }
  int waitlistTitles() const override { return rows ? rows->Rows() - 1 : static_cast<int>(queue.size()); }
  void loadFromWaitlist(int d) override {
    if (waitlistTitles() == 0) return;
    SimTitle t;
    if (rows) {
      t = byId.value(rows->at(1).id());
      rows->RemoveItem(1);
    } else {
      t = queue.front();
      queue.pop_front();
    }
    unload(d);
    const int keepMix = deck[d].t.mixOut;
    if (!t.playable) {
      log(QString("skip %1 %2").arg(d).arg(t.name));
      deck[d].t.mixOut = keepMix;
      return;
    }
    deck[d].t = t;
    deck[d].loaded = true;
    deck[d].pos = t.startPos;
    log(QString("load %1 %2").arg(d).arg(t.name));
  }
  void pressPlay(int d) override {
    ++presses;
    if (!deck[d].loaded || deck[d].playing) return;
    log(QString("press %1").arg(d));
    deck[d].startIn = deck[d].t.starts ? leadIn : 1'000'000'000;
    if (deck[d].startIn == 0) started(d);
  }
  void unload(int d) override {
    if (deck[d].loaded) log(QString("unload %1").arg(d));
    const int keepMix = deck[d].t.mixOut;
    deck[d] = Deck();
    deck[d].t.mixOut = keepMix;  // an unloaded deck keeps its last mix-out point
  }
  void fillWaitlist() override {
    if (refill) refill();
  }

  void advance(int ms) {
    now += ms;
    for (int d = 0; d < 2; ++d) {
      Deck& k = deck[d];
      if (k.startIn > 0) {
        k.startIn -= ms;
        if (k.startIn <= 0) started(d);
        continue;
      }
      if (!k.playing) continue;
      k.pos += ms;
      if (k.pos >= k.t.length) {
        log(QString("end %1").arg(d));
        unload(d);
      }
    }
  }
  bool silent() const { return !deck[0].playing && !deck[1].playing; }

 private:
  void started(int d) {
    deck[d].startIn = -1;
    deck[d].playing = true;
    log(QString("start %1 %2").arg(d).arg(deck[d].t.name));
    if (onStart) onStart(deck[d].t);
  }
  void log(const QString& what) { trace << QString("%1 %2").arg(now / 1000.0, 0, 'f', 1).arg(what); }
};

}  // namespace

TEST(AutoPlayEngine, GoldenTraceOfThreeTitles) {
  SimDecks sim;
  sim.queue = {{"A", 60000, 0, 50000}, {"B", 45000, 3000, 40000}, {"C", 40000, 6000, 35000}};
  int fills = 0;
  sim.refill = [&] {
    if (fills++ == 0) sim.queue.push_back({"D", 70000, 0, 60000});
  };
  AutoPlayEngine engine(sim);
  ASSERT_TRUE(engine.loadNext(0));  // the start loads deck 0
  for (int t = 0; t < 200000; t += 500) {
    sim.advance(500);
    engine.tick();
  }
  // Positions: A from 0 s, B from its start mark 3 s, C from 6 s, D from 0 s.
  const QStringList golden = {
      "0.0 load 0 A",                      // the start loads deck 0
      "0.5 press 0",    "0.5 start 0 A",   // first tick: nothing plays
      "30.5 load 1 B",                     // A within 30 s of its end
      "50.5 press 1",   "50.5 start 1 B",  // A at its mix-out point
      "55.5 unload 0",                     // B has played 5 s from its start mark
      "62.5 load 0 C",                     // B within 30 s of its end (the list refills here)
      "87.5 press 0",   "87.5 start 0 C",  // B at its mix-out point
      "92.5 end 1",     "92.5 unload 1",   // B ends before C is 5 s past its mark
      "92.5 load 1 D",
      "116.5 press 1",  "116.5 start 1 D",
      "121.5 end 0",    "121.5 unload 0",
      "186.5 end 1",    "186.5 unload 1",  // nothing left to play
  };
  EXPECT_EQ(sim.trace, golden) << sim.trace.join("\n").toStdString();
  EXPECT_EQ(engine.skippedTitles(), 0);
  EXPECT_EQ(sim.presses, 4);  // one press for each title, never a second
}

TEST(AutoPlayEngine, ALateStartedEventNeverCausesASecondPress) {
  SimDecks sim;
  sim.leadIn = 1700;  // the started event comes more than three ticks after the press
  sim.queue = {{"A", 60000, 0, 50000}, {"B", 60000, 0, 50000}};
  AutoPlayEngine engine(sim);
  ASSERT_TRUE(engine.loadNext(0));
  for (int t = 0; t < 60000; t += 100) {
    sim.advance(100);
    if ((t + 100) % 500 == 0) engine.tick();
  }
  EXPECT_EQ(sim.trace.filter("press").size(), 2) << sim.trace.join("\n").toStdString();
  EXPECT_EQ(sim.presses, 2);
}

TEST(AutoPlayEngine, TheOldDeckStaysUntilTheNewTitleHasPlayedFiveSecondsFromItsStartMark) {
  SimDecks sim;
  sim.queue = {{"A", 60000, 0, 50000}, {"B", 90000, 8000, 80000}};
  AutoPlayEngine engine(sim);
  ASSERT_TRUE(engine.loadNext(0));
  for (int t = 0; t < 60000; t += 500) {
    sim.advance(500);
    engine.tick();
  }
  // B starts at 50.5 s at its 8 s mark; A goes 5 s later, not at once.
  EXPECT_TRUE(sim.trace.contains("50.5 start 1 B"));
  EXPECT_TRUE(sim.trace.contains("55.5 unload 0")) << sim.trace.join("\n").toStdString();
}

TEST(AutoPlayEngine, UnplayableTitlesAreSkippedAndTheNextOneStarts) {
  SimDecks sim;
  SimTitle broken{"X", 60000, 0, 50000};
  broken.playable = false;
  sim.queue = {{"A", 60000, 0, 50000}, broken, broken, {"B", 60000, 0, 50000}, broken};
  AutoPlayEngine engine(sim);
  ASSERT_TRUE(engine.loadNext(0));
  for (int t = 0; t < 115000; t += 500) {
    sim.advance(500);
    engine.tick();
  }
  EXPECT_TRUE(sim.trace.contains("30.5 load 1 B")) << sim.trace.join("\n").toStdString();
  EXPECT_TRUE(sim.trace.contains("50.5 start 1 B"));
  EXPECT_EQ(engine.skippedTitles(), 3);
}

TEST(AutoPlayEngine, ADeckThatNeverStartsIsUnloadedAndTheNextTitlePlays) {
  // A deck that takes a title but never reports its start (the output died,
  // the file broke after it opened): the engine gives it up and goes on.
  SimDecks sim;
  SimTitle stuck{"Stuck", 60000, 0, 50000};
  stuck.starts = false;
  sim.queue = {stuck, {"B", 60000, 0, 50000}};
  AutoPlayEngine engine(sim);
  ASSERT_TRUE(engine.loadNext(0));
  for (int t = 0; t < 10000; t += 500) {
    sim.advance(500);
    engine.tick();
  }
  EXPECT_TRUE(sim.trace.filter("unload 0").size() >= 1) << sim.trace.join("\n").toStdString();
  // The free deck already holds B (its preload saw an empty deck 0), so B
  // starts there.
  EXPECT_EQ(sim.trace.filter(QRegularExpression("load \\d B")).size(), 1);
  EXPECT_EQ(sim.trace.filter(QRegularExpression("start \\d B")).size(), 1);
  EXPECT_EQ(sim.trace.filter("press 0").size(), 1);  // the stuck title was pressed once
}

namespace {
class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override { ingest::freshCatalogue(); }
  void TearDown() override {
    cnDatabase().close();
    resetPublicVariables();
    setErrorTrap(nullptr);
  }
};
}  // namespace

TEST_F(SoakTest, ADayOfAutoPlayOverFiveHundredTitlesNeverFallsSilent) {
  Database& db = cnDatabase();
  db.exec("PRAGMA synchronous = OFF");  // a day of play counts; the disk's flushes are not under test
  const QString dir = tvdtest::scratchDir("soak");
  std::mt19937 gen(20261217);
  std::uniform_int_distribution<int> len(60000, 300000), mark(0, 8000), tail(3000, 15000), pct(0, 99);
  db.exec("INSERT INTO Genre (GenreName, AP) VALUES ('Bar', 1)");
  SimDecks sim;
  sim.leadIn = 300;
  WaitlistRows rows;
  sim.rows = &rows;
  QSet<int64_t> missing;
  {
    Transaction t(db);
    for (int i = 1; i <= 500; ++i) {
      const QString file = QString("%1/%2.mp3").arg(dir).arg(i, 3, 10, QChar('0'));
      const int roll = pct(gen);
      db.exec("INSERT INTO Titles (Artist, Song, FileName, LastPlayed) VALUES (?, ?, ?, '2026-01-01 00:00:00')",
              {QString("Artist %1").arg(i), QString("Song %1").arg(i), file});
      const int64_t id = db.lastInsertId();
      db.exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES ('Bar', ?)", {QVariant::fromValue<qlonglong>(id)});
      SimTitle st{QString("Song %1").arg(i), len(gen), mark(gen), 0, true, id};
      st.mixOut = st.length - tail(gen);
      if (roll < 5) {
        missing << id;  // never on disk
      } else {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("ID3");
        if (roll < 7) st.playable = false;  // on disk, but the player cannot open it
      }
      sim.byId.insert(id, st);
    }
    t.commit();
  }

  QDateTime wall(QDate(2026, 3, 14), QTime(18, 0));
  QHash<int64_t, int> starts;
  sim.onStart = [&](const SimTitle& t) {
    ++starts[t.id];
    db.exec("UPDATE Titles SET TimesPlayed = TimesPlayed + 1, LastPlayed = ? WHERE ID = ?",
            {dbDateTime(wall.addMSecs(sim.now)), QVariant::fromValue<qlonglong>(t.id)});
  };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  AutoPlaySelection::Random random = [&] { return unit(gen); };
  int fills = 0;
  sim.refill = [&] {
    AutoPlaySelection sel(db, rows);
    std::array<DeckTitle, 2> decks;
    for (int d = 0; d < 2; ++d)
      if (sim.deck[d].loaded) decks[d] = DeckTitle{true, sim.deck[d].t.id, QString(), sim.deck[d].t.name};
    for (int pass = 1; pass >= 0 && rows.Rows() == 1; --pass)
      sel.fill(wall.addMSecs(sim.now), pass, FillRules(), decks, random);
    ++fills;
    QSet<int64_t> queued;
    for (int r = 1; r < rows.Rows(); ++r) {
      const int64_t id = rows.at(r).id();
      EXPECT_FALSE(queued.contains(id)) << "title " << id << " queued twice";
      EXPECT_FALSE(missing.contains(id)) << "a missing file was queued";
      queued << id;
    }
  };

  AutoPlayEngine engine(sim);
  sim.refill();
  ASSERT_TRUE(engine.loadNext(0));
  int64_t silentSince = -1, longestSilence = 0;
  const int64_t day = 24LL * 3600 * 1000;
  for (int64_t t = 0; t < day; t += 100) {
    sim.advance(100);
    if ((t + 100) % 500 == 0) engine.tick();
    if (sim.silent()) {
      if (silentSince < 0) silentSince = sim.now;
      if (sim.now > 1000) longestSilence = std::max(longestSilence, sim.now - silentSince);
    } else {
      silentSince = -1;
    }
  }
  int started = 0;
  for (int n : starts) started += n;
  EXPECT_GT(started, 24 * 60 * 60 / 300);
  EXPECT_EQ(db.scalar("SELECT SUM(TimesPlayed) FROM Titles").toInt(), started);  // every start counted once
  for (auto it = starts.begin(); it != starts.end(); ++it) {
    EXPECT_FALSE(missing.contains(it.key()));
    EXPECT_TRUE(sim.byId.value(it.key()).playable);
  }
  EXPECT_LE(longestSilence, 500 + sim.leadIn) << "both decks silent for " << longestSilence << " ms";
  EXPECT_GT(engine.skippedTitles(), 0);
  EXPECT_GT(fills, 10);
}
