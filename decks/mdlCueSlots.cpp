// The five cue slots of a deck: selecting one, colouring their buttons,
// storing one (the Cue button) and resetting one to zero.
#include "catalogue/mdlTagWriter.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "platform/prompts.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

const char* cueColumn(int slot) {
  switch (slot) {
    case 1:
      return "CuePoint1";
    case 2:
      return "CuePoint2";
    case 3:
      return "CuePoint3";
    case 4:
      return "CueStart";
    default:
      return "CueEnd";
  }
}

// Day-part letters as the cue text carries them: up to five "Y" or "N".
bool areDayPartLetters(const QString& s) {
  if (s.size() > 5) return false;
  for (QChar c : s)
    if (c != u'Y' && c != u'N') return false;
  return true;
}

}  // namespace

namespace tvd {

QString cueTextKeepingLetters(const QString& oldComment, int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3,
                              int32_t cueStart, int32_t cueEnd) {
  const CueDataText old = CueDataText::parse(oldComment);
  const bool keep = old.HasCueMark && old.Letters && areDayPartLetters(*old.Letters);
  // Whole marks within the comment's 30 bytes, the AutoPlay marks first.
  return CueDataText::forComment(cuePoint1, cuePoint2, cuePoint3, cueStart, cueEnd, keep ? *old.Letters : QString());
}

void storeSelectedCueSlot(int16_t Index, const char* procedure) {
  PublicVariables& pub = pv();
  const int d = deckNumber(Index);
  udtPlayer& p = pub.Player[static_cast<size_t>(d)];
  step(kModule, procedure, [&] {
    if (p.NotInCatalogue) return;
    cnDatabase().exec(QString("UPDATE Titles SET %1 = ? WHERE ID = ?").arg(cueColumn(p.SelectedCueSlot)),
                      {cueSlotField(p, p.SelectedCueSlot), QVariant::fromValue<qlonglong>(p.TitleID)});
    if (pub.rsTitles) pub.rsTitles->refreshTitle(p.TitleID);
    if (pub.rsTitlesWork && pub.rsTitlesWork != pub.rsTitles) pub.rsTitlesWork->refreshTitle(p.TitleID);
  });
  const bool commentWritten = step(kModule, procedure, [&] {
    auto& slot = pub.objTagEditor[static_cast<size_t>(d)];
    if (!slot) slot = std::make_shared<TagEditor>();
    TagEditor& editor = *slot;
    // Only the comment changes: the file's other ID3v1 fields are read back
    // first. A tag that cannot be read is not written over.
    editor.readV1Tag(p.FilePath);
    const QString text =
        cueTextKeepingLetters(editor.comment(), p.CuePoint1, p.CuePoint2, p.CuePoint3, p.CueStart, p.CueEnd);
    // A DJ cue point left out of the comment to fit its 30 bytes is kept by
    // the catalogue, where the next load finds it.
    const CueDataText fitted = CueDataText::parse(text);
    if (!p.NotInCatalogue)
      for (int k = 0; k < 3; ++k)
        if (fitted.LeftOut[static_cast<size_t>(k)])
          cnDatabase().exec(QString("UPDATE Titles SET %1 = ? WHERE ID = ?").arg(cueColumn(k + 1)),
                            {cueSlotField(p, static_cast<int16_t>(k + 1)), QVariant::fromValue<qlonglong>(p.TitleID)});
    editor.setComment(text);
    editor.writeV1Tag(p.FilePath);
  });
  // The program's own tag keeps every mark too; a file that carries it
  // must not tell the next import the old ones.
  if (commentWritten)
    writeCueMarksToFile(p.FilePath, p.CuePoint1, p.CuePoint2, p.CuePoint3, p.CueStart, p.CueEnd, procedure);
}

}  // namespace tvd

void subResetCuePointColors(int16_t Index, int16_t Slot) {
  step(kModule, "subResetCuePointColors", [&] {
    if (Slot < 1 || Slot > 5) return;
    DeckView& v = deckViewOrNone();
    const int d = deckNumber(Index);
    udtPlayer& p = deckRecord(Index);
    for (int n = 1; n <= 5; ++n) {
      if (n == Slot) v.setCueSlotLook(d, n, 0xFFFF00, 0xFFFFFF);
      else v.setCueSlotLook(d, n, cueSlotField(p, n) != 0 ? 0xC0 : 0xC0C0C0, 0);
    }
  });
}

void subCuePointClick(int16_t Index, int16_t Slot) {
  constexpr const char* proc = "subCuePointClick";
  bool act = false;
  step(kModule, proc, [&] {
    const udtPlayer& p = deckRecord(Index);
    act = p.Loaded && !p.Playing && !p.Hold && Slot >= 1 && Slot <= 5;
  });
  if (!act) return;
  udtPlayer& p = deckRecord(Index);
  subResetCuePointColors(Index, Slot);
  step(kModule, proc, [&] {
    const int32_t at = cueSlotField(p, Slot);
    deckPlayer(Index).setPosition(at);
    p.CuePos = at;
  });
  step(kModule, proc, [&] { p.SelectedCueSlot = Slot; });
}

void subResetCuePoint(int16_t Index) {
  constexpr const char* proc = "subResetCuePoint";
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(Index); })) return;
  udtPlayer& p = pv().Player[static_cast<size_t>(d)];
  if (!p.Loaded) return;
  bool yes = false;
  step(kModule, proc, [&] {
    yes = MsgBox(QString("Reset CuePoint %1 to zero?").arg(p.SelectedCueSlot), vbYesNo | vbQuestion) == vbYes;
  });
  if (!yes) return;
  p.CuePos = 0;
  cueSlotField(p, p.SelectedCueSlot) = p.CuePos;
  // Where the Cue button keeps the slot, so the next load does not bring
  // the old position back.
  storeSelectedCueSlot(Index, proc);
  if (!p.Playing && !p.Hold) subCuePointClick(Index, p.SelectedCueSlot);
}
