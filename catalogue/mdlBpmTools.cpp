/*
 * Doubles or halves the tempo of the titles grid's current title. Both commands run one shared
 * routine that reads the old tempo from the view, stores the new one in the catalogue, refreshes
 * the grid and then writes the file's tags. The catalogue comes first, so a file that can't be
 * written still leaves the new tempo stored and leads to a notice.
 */
#include "catalogue/mdlBpmTools.h"

#include <memory>

#include "catalogue/mdlTagWriter.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/tags/fileio.h"
#include "platform/tags/tageditor.h"
#include "platform/db.h"
#include "platform/prompts.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace tvd {

// Works in tenths: 120.25 becomes 1202.5, goes to the even 1202 and comes back as 120.2, while
// 120.75 goes to 1208 and gives 120.8.
double roundBpm(double bpm) { return static_cast<double>(roundHalfEven(bpm * 10)) / 10.0; }

void reportTempoNotWritten(const QStringList& files) {
  if (files.isEmpty()) return;
  QString text = QStringLiteral("The new tempo is in the catalogue, but it could not be written into the tag of "
                                "%1 file(s); the error log says why:\r")
                     .arg(files.size());
  // Ten names at most keep the box readable: with 12 files the text counts 12, lists ten and ends
  // in dots.
  for (int i = 0; i < files.size() && i < 10; ++i) text += QStringLiteral("\r") + files[i];
  if (files.size() > 10) text += QStringLiteral("\r...");
  MsgBox(text, vbExclamation);
}

void storeBpm(int64_t titleId, double bpm) {
  cnDatabase().exec(QStringLiteral("UPDATE Titles SET Bpm = ? WHERE ID = ?"),
                    {bpm, QVariant::fromValue<qlonglong>(titleId)});
  // The catalogue is updated even when no list is open; only the refresh needs a view.
  if (const auto view = pv().rsTitles) view->refreshTitle(titleId);
}

}  // namespace tvd

namespace {

void changeBpm(bool twice, const char* procedure) {
  constexpr const char* kModule = "mdlProcedures";
  step(kModule, procedure, [&] {
    PublicVariables& p = pv();
    TitlesWindow* w = titlesWindow();
    const TitleRowsView* shown = w ? w->shownTitles() : nullptr;
    const QString tool = twice ? QStringLiteral("Bpm * 2") : QStringLiteral("Bpm / 2");
    if (!shown || shown->empty() || !p.rsTitles) {
      if (w) MsgBox("There is no title in the list: " + tool + " has nothing to change.", vbInformation);
      return;
    }
    const auto view = p.rsTitles;
    const int64_t id = view->currentId();
    if (id == 0) {
      MsgBox("No title is highlighted in the list: " + tool + " has nothing to change.", vbInformation);
      return;
    }
    const double old = view->fieldOf(id, QStringLiteral("Bpm")).toDouble();
    // A tempo of 0 is "not measured": there is nothing to double or halve,
    // and the tag's year field keeps what it holds.
    if (old == 0) {
      MsgBox(QStringLiteral("No tempo found for this title: measure it with Calculate Single Bpm first."),
             vbInformation);
      return;
    }
    const QString fileName = view->fieldOf(id, QStringLiteral("FileName")).toString();
    // Halving rounds the old tempo before it divides: 120.25 becomes 120.2 and then 60.1. Doubling
    // takes the stored value as it is.
    const double bpm = twice ? old * 2 : roundBpm(old) / 2;
    storeBpm(id, bpm);
    // The year field and the own tag's tempo item at once; a file that
    // cannot take them is named once, after the change.
    if (!writeTitleToFile(id, kTagTempo, nullptr, procedure)) reportTempoNotWritten({fileName});
  });
}

}  // namespace

void subBpmTimes2() { changeBpm(true, "subBpmTimes2"); }
void subBpmDividedBy2() { changeBpm(false, "subBpmDividedBy2"); }
