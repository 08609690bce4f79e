#include "catalogue/mdlBpmTools.h"

#include <memory>

#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/tags/tageditor.h"
#include "platform/db.h"
#include "platform/prompts.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace tvd {

double roundBpm(double bpm) { return static_cast<double>(roundHalfEven(bpm * 10)) / 10.0; }

void writeBpmToYear(const QString& fileName, double bpm, const char* module, const char* procedure) {
  const QString year = V1TagLayout::yearFromBpm(bpm);
  if (year.size() > TagEditor::kYearSize) {
    // The field would cut "12800" to "1280", which reads back as a tenth of the tempo.
    reportError(QString::fromUtf8(module), QString::fromUtf8(procedure), err::kOverflow,
                QStringLiteral("Tempo %1 does not fit the ID3v1 year field of %2; the field was left as it was")
                    .arg(QString::number(roundBpm(bpm), 'f', 1), fileName));
    return;
  }
  PublicVariables& p = pv();
  auto& editor = p.objTagEditor[0];
  if (!editor) editor = std::make_shared<TagEditor>();
  try {
    editor->readV1Tag(fileName);
    editor->setYear(year);
    editor->writeV1Tag(fileName);
  } catch (const AppError&) {
    // The tag keeps its old value; the catalogue holds the new tempo.
  }
}

void storeBpm(int64_t titleId, double bpm) {
  cnDatabase().exec(QStringLiteral("UPDATE Titles SET Bpm = ? WHERE ID = ?"),
                    {bpm, QVariant::fromValue<qlonglong>(titleId)});
  if (const auto view = pv().rsTitles) view->refreshTitle(titleId);
}

}  // namespace tvd

namespace {

void changeBpm(bool twice, const char* procedure) {
  constexpr const char* kModule = "mdlProcedures";
  step(kModule, procedure, [&] {
    PublicVariables& p = pv();
    frmMain* m = frmMain::loaded();
    if (!m || m->grdTitles->Rows() <= 1 || !p.rsTitles) return;
    const auto view = p.rsTitles;
    const int64_t id = view->currentId();
    if (id == 0) return;
    const double old = view->fieldOf(id, QStringLiteral("Bpm")).toDouble();
    // A tempo of 0 is "not measured": there is nothing to double or halve,
    // and the tag's year field keeps what it holds.
    if (old == 0) {
      MsgBox(QStringLiteral("No tempo found for this title: measure it with Calculate Single Bpm first."),
             vbInformation);
      return;
    }
    const QString fileName = view->fieldOf(id, QStringLiteral("FileName")).toString();
    const double bpm = twice ? old * 2 : roundBpm(old) / 2;
    storeBpm(id, bpm);
    writeBpmToYear(fileName, bpm, kModule, procedure);
  });
}

}  // namespace

void subBpmTimes2() { changeBpm(true, "subBpmTimes2"); }
void subBpmDividedBy2() { changeBpm(false, "subBpmDividedBy2"); }
