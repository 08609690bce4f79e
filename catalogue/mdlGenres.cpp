/*
 * Keeps the genre list and the links between genres and titles. A link row holds the genre's name,
 * so renaming or deleting a genre changes both tables in one transaction. After a change to the
 * genre list, its view is reopened and bound to the grid again. The commands for several titles
 * ask once and then call the single-title routines with Silent set. The removal routine reports
 * through a shared flag, which decides whether a single title's row is hidden in the genre view.
 */
#include "catalogue/mdlGenres.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <memory>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "decks/autoplayselection.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

// Tells the caller whether the last removal was carried out, since the routine itself returns
// nothing. Both removal routines clear it at their start, so that an old result isn't read after a
// refused question or an error.
bool blnTitleRemovedFromGenre = false;

namespace {
constexpr const char* kModule = "mdlProcedures";


bool hasTitlesAndGenres() {
  const PublicVariables& p = pv();
  return p.rsTitlesWork && !p.rsTitlesWork->empty() && p.rsGenre && !p.rsGenre->empty();
}

// Asked before an insert, so that a title isn't linked twice to one genre, and before a confirmed
// removal, so that the user hears when there was no link.
bool linkExists(int64_t titleId, const QString& genre) {
  return cnDatabase()
             .scalar(QStringLiteral("SELECT COUNT(*) FROM GenreLink WHERE TitleID = ? AND GenreName = ?"),
                     {QVariant::fromValue<qlonglong>(titleId), genre})
             .toLongLong() > 0;
}

void insertLink(int64_t titleId, const QString& genre) {
  cnDatabase().exec(QStringLiteral("INSERT INTO GenreLink (GenreName, TitleID) VALUES (?, ?)"),
                    {genre, QVariant::fromValue<qlonglong>(titleId)});
}

void deleteLink(int64_t titleId, const QString& genre) {
  cnDatabase().exec(QStringLiteral("DELETE FROM GenreLink WHERE GenreName = ? AND TitleID = ?"),
                    {genre, QVariant::fromValue<qlonglong>(titleId)});
}

// Artist and song of a title, as the questions name it.
void titleNames(int64_t titleId, QString* artist, QString* song) {
  Statement s = cnDatabase().prepare(QStringLiteral("SELECT Artist, Song FROM Titles WHERE ID = ?"));
  s.bind(1, QVariant::fromValue<qlonglong>(titleId));
  // Without a row the outputs stay as the caller set them, here empty, and the question shows
  // empty brackets.
  if (s.next()) {
    *artist = s.text(0);
    *song = s.text(1);
  }
}

QString currentGenre() { return pv().rsGenre ? pv().rsGenre->genreName() : QString(); }

// The title at or after `position` that is not hidden, else the nearest one before it.
int visiblePositionNear(const TitlesWindow& w, int count, int position) {
  // Looks down first, then up: with 6 rows, position 2 and rows 2 and 3 hidden, the answer is 4;
  // with rows 2 to 5 hidden it is 1. If all rows are hidden, the position comes back unchanged.
  for (int r = position; r < count; ++r)
    if (!w.positionHidden(r)) return r;
  for (int r = std::min(position, count - 1); r >= 0; --r)
    if (!w.positionHidden(r)) return r;
  return position;
}

const QString kQuoteMessage = QStringLiteral("Quotes (\") cannot be part of the genre name.");

}  // namespace

void subOpenGenreBindGrid() {
  constexpr const char* kProc = "subOpenGenreBindGrid";
  PublicVariables& p = pv();
  step(kModule, kProc, [&] {
    // The window is given a raw pointer to this view, so the object is made once and then only
    // reopened, not replaced.
    if (!p.rsGenre) p.rsGenre = std::make_shared<GenreRowsView>();
    p.rsGenre->reopen(cnDatabase());
  });
  double advanced = 0;
  // Read in a step of its own: if the setting can't be read, advanced stays 0 and the grid is
  // still bound, as with the simple options.
  step(kModule, kProc, [&] { advanced = lenientNumber(setting("AutoPlay", "UseAdvApOptions", "0")); });
  // The AutoPlay column is the simple AutoPlay options' choice of genres.
  step(kModule, kProc, [&] {
    if (p.rsGenre)
      if (TitlesWindow* w = titlesWindow()) w->showGenres(p.rsGenre.get(), advanced != 1);
  });
  QCoreApplication::processEvents();
}

void subStepGenre(bool Backward) {
  PublicVariables& p = pv();
  if (!p.rsGenre || p.rsGenre->empty()) return;
  TitlesWindow* w = titlesWindow();
  if (w && w->genreTab() != 0) w->showGenreTab(0);
  if (w && w->titleTab() != 0) w->showTitleTab(0);
  const int count = p.rsGenre->recordCount();
  const int position = p.rsGenre->absolutePosition() + 1;  // 1-based; 0 when none
  int next;
  // Wraps round at both ends. With 5 genres, forward from 5 gives 1 and backward from 1 gives 5;
  // with no current genre the position is 0, so forward gives 1 and backward gives 5.
  if (Backward) next = position - 1 < 1 ? count : position - 1;
  else next = position + 1 > count ? 1 : position + 1;
  // Back to counting from 0. The view moves before the titles are selected, because genreName
  // below is read from its current row.
  p.rsGenre->setAbsolutePosition(next - 1);
  if (w) w->moveToGenre(p.rsGenre.get(), next - 1);
  subSelectTitlesByGenre(p.rsGenre->genreName());
}

void subCreateGenre() {
  constexpr const char* kProc = "subCreateGenre";
  while (true) {
    QString name;
    // name starts empty in each round, so a step that fails ends the routine at the check below
    // instead of asking again without end.
    step(kModule, kProc, [&] { name = fncProper(InputBox("Enter New Genre Name:", "Create A New Genre", QString())); });
    if (name.isEmpty()) return;
    if (name.contains('"')) {
      MsgBox(kQuoteMessage, vbCritical, kCaption);
      continue;
    }
    step(kModule, kProc, [&] {
      // The name column compares without regard to letter case.
      const bool exists =
          cnDatabase().scalar(QStringLiteral("SELECT COUNT(*) FROM Genre WHERE GenreName = ?"), {name}).toLongLong() > 0;
      if (exists) {
        MsgBox("The Genre [ " + name + " ] already exists!", vbInformation, kCaption);
        // This leaves only the lambda; the question about another genre still follows.
        return;
      }
      cnDatabase().exec(QStringLiteral("INSERT INTO Genre (GenreName) VALUES (?)"), {name});
      subOpenGenreBindGrid();
    });
    if (MsgBox("Create another Genre now?", vbYesNo | vbQuestion, kCaption) != vbYes) return;
  }
}

void subRenameGenre() {
  step(kModule, "subRenameGenre", [&] {
    PublicVariables& p = pv();
    if (!p.rsGenre || p.rsGenre->empty()) {
      MsgBox(QStringLiteral("There is no genre to rename: the genre list is empty. Create one with \"Create New "
                            "Genre\"."),
             vbInformation, kCaption);
      return;
    }
    const QString old = p.rsGenre->genreName();
    const QString name =
        fncProper(InputBox("Enter New Name For Genre [ " + old + " ]:", "Rename Current Genre", old));
    if (name.isEmpty()) return;
    Database& db = cnDatabase();
    // Another genre of that name (in any letter case) would merge two genres'
    // links; only a change of letter case of the genre itself is let through.
    const bool taken =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM Genre WHERE GenreName = ? AND GenreName <> ?"), {name, old})
            .toLongLong() > 0;
    // With Rock as the old name, ROCK finds nothing, because both comparisons ignore letter case,
    // and goes through. Jazz is refused if JAZZ exists.
    if (taken) {
      MsgBox("The Genre [ " + name + " ] already exists!", vbInformation, kCaption);
      return;
    }
    {
      // Links find their genre by name, so both tables must change together; with only the first
      // update done, the genre would lose its titles.
      Transaction tx(db);
      db.exec(QStringLiteral("UPDATE Genre SET GenreName = ? WHERE GenreName = ?"), {name, old});
      db.exec(QStringLiteral("UPDATE GenreLink SET GenreName = ? WHERE GenreName = ?"), {name, old});
      tx.commit();
    }
    subOpenGenreBindGrid();
  });
}

void subDeleteGenre() {
  step(kModule, "subDeleteGenre", [&] {
    PublicVariables& p = pv();
    if (!p.rsGenre || p.rsGenre->empty()) {
      MsgBox(QStringLiteral("There is no genre to delete: the genre list is empty."), vbInformation, kCaption);
      return;
    }
    const QString name = p.rsGenre->genreName();
    if (MsgBox("Delete Genre [ " + name + " ] ?", vbYesNo | vbQuestion | vbDefaultButton2, kCaption) != vbYes) return;
    Database& db = cnDatabase();
    {
      // Links left behind would take effect again if a genre of the same name were created later.
      Transaction tx(db);
      db.exec(QStringLiteral("DELETE FROM Genre WHERE GenreName = ?"), {name});
      db.exec(QStringLiteral("DELETE FROM GenreLink WHERE GenreName = ?"), {name});
      tx.commit();
    }
    subOpenGenreBindGrid();
    subAutoPlayGenresChanged();  // the last ticked genre may have gone
  });
}

void subAddTitleToGenre(int32_t TitleID, const QString& GenreName, bool Silent) {
  step(kModule, "subAddTitleToGenre", [&] {
    if (!hasTitlesAndGenres()) return;
    // Silent serves the command for several titles, which has asked already: a link that exists is
    // passed over without a message.
    if (Silent) {
      if (!linkExists(TitleID, GenreName)) insertLink(TitleID, GenreName);
      return;
    }
    QString artist, song;
    titleNames(TitleID, &artist, &song);
    if (MsgBox("Add [ " + song + " ] by [ " + artist + " ] \r\rto Genre [ " + currentGenre() + " ] ?",
               vbYesNo | vbQuestion | vbDefaultButton2, kCaption) != vbYes)
      return;
    if (!linkExists(TitleID, GenreName)) insertLink(TitleID, GenreName);
    else MsgBox("[ " + song + " ]  is already assigned to genre [ " + GenreName + " ] !", vbCritical, kCaption);
  });
}

void subDeleteTitleFromGenre(int32_t TitleID, const QString& GenreName, bool Silent) {
  blnTitleRemovedFromGenre = false;
  step(kModule, "subDeleteTitleFromGenre", [&] {
    if (!hasTitlesAndGenres()) return;
    if (Silent) {
      // No check comes first here: deleting a link that isn't there changes nothing, and the flag
      // is set either way.
      deleteLink(TitleID, GenreName);
      blnTitleRemovedFromGenre = true;
      return;
    }
    QString artist, song;
    titleNames(TitleID, &artist, &song);
    if (MsgBox("Delete [ " + song + " ] by [ " + artist + " ] \r\rfrom Genre [ " + currentGenre() + " ] ?",
               vbYesNo | vbQuestion | vbDefaultButton2, kCaption) != vbYes)
      return;
    if (linkExists(TitleID, GenreName)) {
      deleteLink(TitleID, GenreName);
      blnTitleRemovedFromGenre = true;
    } else {
      MsgBox("[ " + song + " ]  is not assigned to genre [ " + GenreName + " ] !", vbCritical, kCaption);
    }
  });
}

namespace {
// Why a genre command has nothing to work on, or an empty text when it has.
QString genreCommandRefusal(const QString& command) {
  const PublicVariables& p = pv();
  if (!p.rsTitles || p.rsTitles->empty())
    return "There is no title in the list: " + command + " has nothing to work on.";
  if (!p.rsGenre || p.rsGenre->empty())
    return "There is no genre to use: the genre list is empty. Create one with \"Create New Genre\".";
  return QString();
}
}  // namespace

void subAddMultiTitlesToGenre() {
  step(kModule, "subAddMultiTitlesToGenre", [&] {
    PublicVariables& p = pv();
    if (const QString why = genreCommandRefusal(QStringLiteral("Add Title(s) To Genre")); !why.isEmpty()) {
      MsgBox(why, vbInformation, kCaption);
      return;
    }
    TitlesWindow* w = titlesWindow();
    const QString genre = p.rsGenre->genreName();
    const QVector<int> rows = w ? w->selectedPositions() : QVector<int>{};
    // With no row selected the current row counts as the selection.
    if (rows.size() <= 1) {
      subAddTitleToGenre(static_cast<int32_t>(p.rsTitles->currentId()), genre, false);
      return;
    }
    if (MsgBox("Add All Selected Titles To Genre [ " + genre + " ] ?", vbYesNo | vbQuestion | vbDefaultButton2,
               kCaption) != vbYes)
      return;
    {
      // One commit covers the whole selection, instead of one for each title.
      Transaction tx(cnDatabase());
      for (int row : rows) subAddTitleToGenre(static_cast<int32_t>(p.rsTitles->idAt(row)), genre, true);
      tx.commit();
    }
    // The first selected title becomes current; the selection stays.
    if (!rows.isEmpty()) w->moveToPosition(rows.first(), true);
    MsgBox("All selected titles were added to genre [ " + genre.toUpper() + " ].", vbInformation, kCaption);
  });
}

void subDeleteMultiTitlesFromGenre() {
  blnTitleRemovedFromGenre = false;
  step(kModule, "subDeleteMultiTitlesFromGenre", [&] {
    PublicVariables& p = pv();
    if (const QString why = genreCommandRefusal(QStringLiteral("Delete Title(s) From Genre")); !why.isEmpty()) {
      MsgBox(why, vbInformation, kCaption);
      return;
    }
    TitlesWindow* w = titlesWindow();
    const QString genre = p.rsGenre->genreName();
    const bool genreView = p.TitleView.blnGenreView != 0;
    // The position and the row count are read before the question and the removal, so that the
    // later moves start from where the user was.
    const int r = w ? w->currentPosition() : -1;
    const TitleRowsView* shown = w ? w->shownTitles() : nullptr;
    const int count = shown ? shown->recordCount() : 0;
    const QVector<int> rows = w ? w->selectedPositions() : QVector<int>{};
    if (rows.size() <= 1) {
      subDeleteTitleFromGenre(static_cast<int32_t>(p.rsTitles->currentId()), genre, false);
      if (blnTitleRemovedFromGenre && genreView && r >= 0) {
        // The row is hidden and the view isn't reopened, so positions keep their meaning. The next
        // row becomes current, or the one before if there is none: of 5 rows, r = 4 goes to 3.
        w->hidePosition(r);
        if (count > 0) {
          if (r + 1 <= count - 1) w->moveToPosition(r + 1);
          else if (r - 1 >= 0) w->moveToPosition(r - 1);
          else w->moveToPosition(0);
        }
      }
    } else {
      if (MsgBox("Delete All Selected Titles From Genre [ " + genre + " ] ?", vbYesNo | vbQuestion | vbDefaultButton2,
                 kCaption) != vbYes)
        return;
      {
        Transaction tx(cnDatabase());
        for (int row : rows) {
          // The positions in rows stay valid through the loop because the rows are hidden, not
          // taken out of the view.
          subDeleteTitleFromGenre(static_cast<int32_t>(p.rsTitles->idAt(row)), genre, true);
          if (genreView) w->hidePosition(row);
        }
        tx.commit();
      }
      blnTitleRemovedFromGenre = true;
      // Here the next row may have been hidden as well, so a search for a visible one replaces the
      // plain step to r + 1.
      if (count > 0 && r >= 0) w->moveToPosition(visiblePositionNear(*w, count, r));
    }
    // A single removal comes through here too, so the notice also follows when one title was taken
    // out; after a refused question the flag is still false.
    if (blnTitleRemovedFromGenre)
      MsgBox("All selected titles were deleted from genre [ " + genre.toUpper() + " ].", vbInformation, kCaption);
  });
}
