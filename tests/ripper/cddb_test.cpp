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
  tvdtest::ScriptedPrompts prompts;  // any message would fail the test
  cddbButton();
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
