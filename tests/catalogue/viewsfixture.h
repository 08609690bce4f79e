#pragma once
// A small real catalogue behind the main window's titles and genre grids,
// shown offscreen, with errors caught instead of asked about.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <ostream>

#include "catalogue/genrerowsview.h"
#include "catalogue/titlerowsview.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tvdtest {

// The titles of the fixture, by ID (IDs are given in this order).
enum FixtureTitle : int64_t {
  kAbbaWaterloo = 1,   // "Abba"     "Waterloo"        147    Dp05
  kAbbaQueen = 2,      // "abba"     "Dancing Queen"   100.5  -
  kOBrien = 3,         // "O'Brien"  "Irish Song"      128    Dp05
  kFiftyPercent = 4,   // "50% Off"  "Sale"            128.25 Dp05
  kAUnderB = 5,        // "a_b"      "Underscore"      90     Dp05
  kAxb = 6,            // "axb"      "Not Underscore"  91     Dp05
  kFiveHundred = 7,    // "500 Off"  "Percent Trap"    122    -
  kEmile = 8,          // "Émile"    "Chanson"         0      Dp05
  kEmilie = 9,         // "émilie"   "Autre"           135    Dp05
  kZed = 10,           // "Zed"      "Abba Tribute"    1280   Dp05
  kBrien = 11,         // "Brien"    "O'Brien Blues"   99     Dp05
};

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetHome();
    resetPublicVariables();
    tvd::setErrorTrap([this](const QString&, const QString& procedure, int32_t, const QString& description) {
      errors << procedure + ": " + description;
    });
    path = scratchDir("views") + "/cat.db";
    tvd::createEmptyCatalogue(path);
    tvd::cnDatabase().open(path);
    struct T {
      const char* artist;
      const char* song;
      const char* version;
      double bpm;
      int dp05;
    };
    const T titles[] = {{"Abba", "Waterloo", "", 147, 1},          {"abba", "Dancing Queen", "Remix", 100.5, 0},
                        {"O'Brien", "Irish Song", "", 128, 1},     {"50% Off", "Sale", "", 128.25, 1},
                        {"a_b", "Underscore", "", 90, 1},          {"axb", "Not Underscore", "", 91, 1},
                        {"500 Off", "Percent Trap", "", 122, 0},   {"Émile", "Chanson", "", 0, 1},
                        {"émilie", "Autre", "", 135, 1},           {"Zed", "Abba Tribute", "", 1280, 1},
                        {"Brien", "O'Brien Blues", "", 99, 1}};
    int n = 0;
    for (const T& t : titles) {
      ++n;
      db().exec("INSERT INTO Titles (Artist, Song, Version, Bpm, FileName, Dp01, Dp05) VALUES (?, ?, ?, ?, ?, 1, ?)",
                {QString::fromUtf8(t.artist), QString::fromUtf8(t.song), QString::fromUtf8(t.version), t.bpm,
                 QString("/music/%1.mp3").arg(100 - n, 3, 10, QChar('0')), t.dp05});
    }
    for (const char* g : {"Rock", "Pop", "Dance"}) db().exec("INSERT INTO Genre (GenreName) VALUES (?)", {QString(g)});
    // One Rock link is written in another letter case: it still counts.
    link("Rock", kAbbaWaterloo);
    link("Rock", kOBrien);
    link("rock", kAUnderB);
    link("Pop", kAbbaQueen);
    link("Pop", kFiftyPercent);
    frmMain& m = frmMain::get();
    m.show();
    QCoreApplication::processEvents();
  }

  void TearDown() override {
    frmMain::unload();
    frmMSG::unload();
    tvd::cnDatabase().close();
    resetPublicVariables();
    tvd::setErrorTrap(nullptr);
  }

  static tvd::Database& db() { return tvd::cnDatabase(); }
  static frmMain& main() { return frmMain::get(); }
  static DataGrid& titles() { return *frmMain::get().grdTitles; }
  static DataGrid& genres() { return *frmMain::get().grdGenre; }
  static void link(const QString& genre, int64_t id) {
    db().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES (?, ?)", {genre, QVariant::fromValue<qlonglong>(id)});
  }
  static int64_t links(const QString& where = QString("1")) {
    return db().scalar("SELECT COUNT(*) FROM GenreLink WHERE " + where).toLongLong();
  }

  // The title IDs the titles grid shows, in grid order (hidden rows left out).
  static QVector<int64_t> shownIds() {
    QVector<int64_t> ids;
    DataGrid& g = titles();
    for (int r = 1; r < g.Rows(); ++r)
      if (!g.RowHidden(r)) ids << g.TextMatrix(r, tvd::kColID).toLongLong();
    return ids;
  }
  static int rowOf(int64_t id) { return titles().FindRow(QString::number(id), 1, tvd::kColID, false, true); }
  static QString label() { return frmMain::get().lblDBTitle->text(); }
  static QString caption(int n, bool dayPart = false) {
    return "Master Title Database ( Current Filter Found " + QString::number(n) + " Titles )" +
           (dayPart ? "  (Showing Titles Where DP = 5 Only)" : "");
  }
  // Puts the genre grid on a genre by name.
  static void selectGenre(const QString& name) {
    DataGrid& g = genres();
    for (int r = 1; r < g.Rows(); ++r)
      if (g.TextMatrix(r, tvd::kGenreColName) == name) {
        g.setRow(r);
        return;
      }
    ADD_FAILURE() << "no genre " << name.toStdString();
  }

  QString path;
  QStringList errors;
};

}  // namespace tvdtest
