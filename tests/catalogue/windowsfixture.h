/*
 * Sets up and takes down the state that the catalogue window tests share: the database, the main
 * window and the public variables, all reached through globals. The helpers that add titles,
 * genres and links write straight to the tables with SQL and leave the grid alone. A test
 * therefore adds its rows first and then calls showAndSelect, which fills the grids and picks a
 * row by ID. Results are read back from the tables, from the visible grid rows or from the
 * collected errors.
 */
#pragma once
// A fresh catalogue behind the main window (shown offscreen), real MP3 files
// for its titles, and errors collected instead of asked about.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "ingestfixture.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

namespace tvdtest {

struct TrappedError {
  QString procedure;
  int32_t number = 0;
  QString description;
};

class CatalogueWindowTest : public ::testing::Test {
 protected:
  // The trap is set before the window is shown, so an error raised while it opens already lands in
  // `errors`.
  void SetUp() override {
    ingest::freshCatalogue();
    tvd::setErrorTrap([this](const QString&, const QString& procedure, int32_t number, const QString& description) {
      errors.append({procedure, number, description});
    });
    music = scratchDir("music");
    frmMain::get().show();
    QCoreApplication::processEvents();
  }
  // The windows go before the database is closed. The trap goes last, so errors during the closing
  // are still collected, but it must go before the fixture dies because its lambda holds `this`.
  void TearDown() override {
    frmMain::unload();
    frmMSG::unload();
    tvd::cnDatabase().close();
    resetPublicVariables();
    tvd::setErrorTrap(nullptr);
  }

  static tvd::Database& db() { return tvd::cnDatabase(); }
  static DataGrid& titles() { return *frmMain::get().grdTitles; }

  // A catalogued title; the file is made when `withFile`.
  int64_t addTitle(const QString& artist, const QString& song, double bpm, const QString& fileName = QString(),
                   bool withFile = true, const QString& version = QString()) {
    // With no `fileName`, artist "A" and song "B" give "A - B.mp3" in `music`; the same pair added
    // twice shares one path.
    const QString path = music + "/" + (fileName.isEmpty() ? artist + " - " + song + ".mp3" : fileName);
    if (withFile) ingest::mp3At(path);
    db().exec("INSERT INTO Titles (Artist, Song, Version, Bpm, FileName, Dp01, Dp02, Dp03, Dp04, Dp05) "
              "VALUES (?, ?, ?, ?, ?, 1, 1, 1, 1, 1)",
              {artist, song, version, bpm, path});
    return db().lastInsertId();
  }
  static QVariant field(int64_t id, const QString& name) {
    // A column name cannot be a bound parameter, so `name` is joined into the SQL and must be a
    // plain column name.
    return db().scalar("SELECT " + name + " FROM Titles WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
  }
  static bool titleExists(int64_t id) {
    return db().scalar("SELECT COUNT(*) FROM Titles WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)}).toInt() == 1;
  }
  static int linksOf(int64_t id) {
    return db().scalar("SELECT COUNT(*) FROM GenreLink WHERE TitleID = ?", {QVariant::fromValue<qlonglong>(id)}).toInt();
  }
  static void addGenre(const QString& name) { db().exec("INSERT INTO Genre (GenreName) VALUES (?)", {name}); }
  static void link(const QString& genre, int64_t id) {
    db().exec("INSERT INTO GenreLink (GenreName, TitleID) VALUES (?, ?)", {genre, QVariant::fromValue<qlonglong>(id)});
  }
  // Shows every title and the genres, and makes the title current.
  static void showAndSelect(int64_t id) {
    subShowAllTitles();
    subOpenGenreBindGrid();
    selectTitle(id);
  }
  static void selectTitle(int64_t id) {
    const int row = titles().FindRow(QString::number(id), 1, tvd::kColID, false, true);
    // A failed assertion leaves only this function; the calling test runs on with the current row
    // unchanged.
    ASSERT_GT(row, 0) << "title " << id << " not shown";
    titles().setRow(row);
  }
  static QVector<int64_t> shownIds() {
    QVector<int64_t> ids;
    // Row 0 is skipped as the heading, and the IDs keep the grid's order.
    for (int r = 1; r < titles().Rows(); ++r)
      if (!titles().RowHidden(r)) ids << titles().TextMatrix(r, tvd::kColID).toLongLong();
    return ids;
  }
  QStringList errorTexts() const {
    QStringList out;
    // One entry reads "procedure number description", parted by single spaces.
    for (const auto& e : errors) out << e.procedure + " " + QString::number(e.number) + " " + e.description;
    return out;
  }

  QString music;
  QList<TrappedError> errors;
};

}  // namespace tvdtest
