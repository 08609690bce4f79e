// The main window's two tool buttons that open the CD writer: the database
// backup (the writer itself) and the audio backup (the new-add listing).
#include "mainwindow/frmMain.h"
#include "catalogue/titlerowsview.h"
#include "platform/apperror.h"
#include "platform/prompts.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"
#include "writer/frmCDWriter.h"
#include "writer/frmNewAddList.h"

using namespace tvd;

bool frmMain::cdWriterButton(int Index) {
  PublicVariables& p = pv();
  if (p.blnCuePointUtilityOn || p.blnBusy) return false;
  if (Index == 9 && (!p.rsTitlesWork || p.rsTitlesWork->recordCount() == 0)) return false;
  if (fncIsSystemPlaying()) {
    MsgBox("You must stop all players before starting the CD Writer!", vbInformation, kCaption);
    return false;
  }
  if (Index == 7) {
    frmCDWriter::blnBackupDatabaseOnly = true;
    step("frmMain", "cmdOpts_Click", [&] {
      frmCDWriter writer(this);
      frmCDWriter::execModal(writer);
    });
  } else {
    frmCDWriter::blnBackupDatabaseOnly = false;
    step("frmMain", "cmdOpts_Click", [&] {
      frmNewAddList list(this);
      if (list.Form_Load()) frmCDWriter::execModal(list);
    });
  }
  return true;
}
