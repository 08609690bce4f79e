// The disc lookup against a CDDB server on the loopback interface.
#include <gtest/gtest.h>

#include <QTimer>

#include "cddbserver.h"
#include "platform/apperror.h"
#include "platform/settings.h"
#include "ripfixture.h"
#include "ripper/cdrippercore.h"
#include "support/scriptedprompts.h"

using namespace tvd::ripper;
using tvdtest::CddbServer;

namespace {

class RipperCddb : public tvdtest::RipperFixture {
 protected:
  void SetUp() override {
    RipperFixture::SetUp();
    makeDisc({375, 300});
    tvd::saveSetting("CDRipper", "CDDBServer", "127.0.0.1");
    tvd::saveSetting("CDRipper", "CDDBPort", QString::number(server.port()));
    tvd::saveSetting("CDRipper", "CDDBTimeout", "5");
    core.loadOptions();
    core.loadDrives();
    ASSERT_TRUE(core.readDisc(static_cast<int>(core.drives.size()) - 1));
    id = QString("%1").arg(tvd::cddb::discId(core.tracks.toc(core.drive().leadOut())), 8, 16, QChar('0'));
  }
  CddbServer::Entry entry(const QString& cat, const QString& dtitle, QStringList titles) {
    return CddbServer::Entry{cat, id, dtitle, cat == "rock" ? "Rock" : "Pop", std::move(titles)};
  }
  // The "CDDB" button: album query, then the copy of the first album.
  void cddbButton() {
    if (core.CDDBBusy) return;
    if (core.subGetCDDBAlbumInfo(false) && !core.Albums.empty()) core.subGetCDDBTitleInfo(0);
  }
  CddbServer server;
  CdRipperCore core;
  QString id;
};

}  // namespace

TEST_F(RipperCddb, OneMatchFillsTheRows) {
  server.setEntries({entry("rock", "the band / first album", {"opening song", "Guest Singer / duet song", "third"})});
  cddbButton();
  EXPECT_EQ(server.queries(), 1);
  ASSERT_EQ(core.albumEntries(), QStringList{"first album (Genre: Rock)"});
  EXPECT_EQ(core.tracks.row(1)->artist, "The Band");
  EXPECT_EQ(core.tracks.row(1)->title, "Opening Song");
  // The track title keeps the text the server split, so the compilation split works on it.
  EXPECT_EQ(core.tracks.row(2)->title, "Guest Singer   Duet Song");
  EXPECT_EQ(core.tracks.row(3)->title, "Third");
  EXPECT_EQ(core.tracks.count(), 3);
  EXPECT_FALSE(core.CDDBBusy);
  core.tracks.compilationSplit();
  EXPECT_EQ(core.tracks.row(2)->artist, "Guest Singer");
  EXPECT_EQ(core.tracks.row(2)->title, "Duet Song");
  EXPECT_TRUE(server.lines().filter("cddb query " + id).size() == 1) << server.lines().join("|").toStdString();
}

TEST_F(RipperCddb, SeveralMatchesAreListedInOrder) {
  server.setEntries({entry("rock", "Band / Album One", {"a", "b"}), entry("misc", "Other / Album Two", {"c", "d"})});
  tvd::saveSetting("CDRipper", "UppercaseTrackInfo", "1");
  core.loadOptions();
  cddbButton();
  EXPECT_EQ(core.albumEntries(), (QStringList{"Album One (Genre: Rock)", "Album Two (Genre: Pop)"}));
  EXPECT_EQ(core.tracks.row(1)->artist, "BAND");
  core.subGetCDDBTitleInfo(1);
  EXPECT_EQ(core.tracks.row(2)->artist, "OTHER");
  EXPECT_EQ(core.tracks.row(2)->title, "D") << server.lines().join("|").toStdString();
}

TEST_F(RipperCddb, NoMatchShowsTheNoticeOnceAndRetries) {
  server.setMode(CddbServer::Mode::NoMatch);
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Album not found in freeDB database!\r\rYou must enter title and artist information manually.");
  cddbButton();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(server.queries(), 2);  // the query and its retry
  EXPECT_TRUE(core.albumEntries().isEmpty());
  EXPECT_EQ(core.tracks.row(1)->artist, "Artist01");
  EXPECT_FALSE(core.CDDBBusy);  // the button works again
}

TEST_F(RipperCddb, ServerErrorRetriesWithoutAMessage) {
  server.setEntries({entry("rock", "Band / Album", {"a", "b"})});
  cddbButton();
  ASSERT_EQ(core.albumEntries().size(), 1);
  server.setMode(CddbServer::Mode::ServerError);
  tvdtest::ScriptedPrompts prompts;
  // No message before the retry; once the retry has failed too, the lookup
  // says why it ends instead of ending in silence.
  prompts.expect("The freeDB server's answer could not be used (an error or an answer that is not understood)!\r\r"
                 "You must enter title and artist information manually.");
  cddbButton();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(prompts.seen().size(), 1);
  EXPECT_EQ(server.queries(), 3);
  EXPECT_EQ(core.albumEntries().size(), 1);  // the list stays as it was
  EXPECT_FALSE(core.CDDBBusy);
}

TEST_F(RipperCddb, ClosedPortSaysNoConnection) {
  tvd::saveSetting("CDRipper", "CDDBPort", QString::number(tvdtest::closedPort()));
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Cannot connect to freeDB server!\r\rYou must enter title and artist information manually.");
  cddbButton();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(prompts.seen().size(), 1);
  EXPECT_EQ(prompts.seen().first().caption, "Tarvo Vesk Didu Version");
  EXPECT_FALSE(core.CDDBBusy);
}

TEST_F(RipperCddb, ADoubleClickSendsOneRequest) {
  server.setEntries({entry("rock", "Band / Album", {"a", "b"})});
  // The second click lands while the first lookup waits for the server.
  QTimer::singleShot(0, [&] { cddbButton(); });
  cddbButton();
  EXPECT_EQ(server.queries(), 1);
  EXPECT_EQ(core.queriesSent(), 1);
  EXPECT_EQ(core.tracks.row(1)->artist, "Band");
}

TEST_F(RipperCddb, NoSelectedTrackNoLookup) {
  core.tracks.selected = 0;
  cddbButton();
  EXPECT_EQ(server.queries(), 0);
  EXPECT_FALSE(core.CDDBBusy);
}

TEST_F(RipperCddb, TheHttpProtocolFromTheSettings) {
  server.setHttp(true);
  server.setEntries({entry("rock", "Web Band / Web Album", {"one", "two", "three"})});
  tvd::saveSetting("CDRipper", "CDDBProtocol", "HTTP");
  tvd::saveSetting("CDRipper", "CDDBPath", "/~cddb/cddb.cgi");
  cddbButton();
  EXPECT_EQ(server.queries(), 1);
  EXPECT_EQ(core.albumEntries(), QStringList{"Web Album (Genre: Rock)"});
  EXPECT_EQ(core.tracks.row(3)->title, "Three");
  ASSERT_FALSE(server.lines().isEmpty());
  EXPECT_TRUE(server.lines().first().startsWith("cddb query " + id));
}

// A server that takes the connection and never answers: after the timeout
// the user is told it did not answer, the retry runs, and the window goes
// on; no error question.
TEST_F(RipperCddb, SilentServerSaysItDidNotAnswerAndRetries) {
  server.setMode(CddbServer::Mode::Silent);
  // The library counts its timeout in whole seconds of the clock: 1 s may
  // end at once, 2 s waits one to two.
  tvd::saveSetting("CDRipper", "CDDBTimeout", "2");
  server.setEntries({entry("rock", "Band / Album", {"a", "b"})});
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The freeDB server did not answer!\r\rYou must enter title and artist information manually.");
  cddbButton();
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_EQ(prompts.seen().size(), 1) << prompts.texts().join("|").toStdString();
  EXPECT_EQ(core.queriesSent(), 2);  // the query and its retry
  EXPECT_TRUE(core.albumEntries().isEmpty());
  EXPECT_FALSE(core.CDDBBusy);
  // The server answers again: the next lookup works.
  server.setMode(CddbServer::Mode::Match);
  tvd::saveSetting("CDRipper", "CDDBTimeout", "5");
  cddbButton();
  EXPECT_EQ(core.albumEntries(), QStringList{"Album (Genre: Rock)"});
}

// Answers that are no CDDB answers: the retry runs, then the user is told
// the answer could not be used, instead of seeing nothing at all.
TEST_F(RipperCddb, GarbageAndForbiddenAnswersAreNamed) {
  struct Case {
    const char* name;
    CddbServer::Mode mode;
    bool http;
    const char* cause;
  };
  for (const Case& c : {Case{"web page on the CDDBP port", CddbServer::Mode::Garbage, false,
                             "an error or an answer that is not understood"},
                        Case{"web page over HTTP", CddbServer::Mode::Garbage, true,
                             "an error or an answer that is not understood"},
                        Case{"HTTP 403", CddbServer::Mode::Forbidden, true, "the server refused the request"}}) {
    SCOPED_TRACE(c.name);
    server.setMode(c.mode);
    server.setHttp(c.http);
    tvd::saveSetting("CDRipper", "CDDBProtocol", c.http ? "http" : "cddbp");
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(QString("The freeDB server's answer could not be used (") + c.cause + ")!");
    cddbButton();
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(prompts.seen().size(), 1) << prompts.texts().join("|").toStdString();
    EXPECT_TRUE(prompts.texts().first().endsWith(")!\r\rYou must enter title and artist information manually."));
    EXPECT_FALSE(core.CDDBBusy);
  }
}
