// The command list: each item's text names one command (compared exactly,
// never by position). Commands report their own failures; anything
// unexpected goes to the error trap and the list goes on.
#include <QListWidget>
#include <QTimer>

#include "catalogue/frmSelectSongsByDate.h"
#include "catalogue/mdlExport.h"
#include "catalogue/frmBpmCalc.h"
#include "catalogue/frmImportAudio.h"
#include "catalogue/frmTag.h"
#include "catalogue/mdlBpmTools.h"
#include "catalogue/mdlDeleteTitle.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlNormalize.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/mdlVerify.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlDecks.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "mainwindow/frmMain.h"
#include "catalogue/titlerowsview.h"
#include "platform/apperror.h"
#include "platform/prompts.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"
#include "catalogue/genrerowsview.h"

using namespace tvd;

// A single click in a command list runs nothing and only passes the focus on through subSetFocus.
// A double-click goes to lstMenu_DblClick, which takes the text of the list's current item, finds
// the matching branch and calls that command's procedure inside tvd::step. Afterwards the focus
// goes to the titles grid, unless the branch has cleared moveFocus. Commands that depend on the
// waitlist, the genre list or playback check that state first, and several explain in a message
// why they cannot run.
void frmMain::lstMenu_Click(int /*Index*/) { subSetFocus(); }

namespace {
// "Set AutoPlay CuePoints" toggles the utility. It plays nothing (the marks
// come from the decoded files in the background), so a playing deck does not
// stand in its way. False when the command ends without moving the focus.
bool setAutoPlayCuePoints() {
  PublicVariables& p = pv();
  // Tested before the title list, so a running utility can be stopped even when the list has
  // become empty.
  if (p.blnCuePointUtilityOn) {
    subStopCuePointUtility();
    return true;
  }
  // The pointer is tested first because empty() must not be called through a null title list.
  if (!p.rsTitlesWork || p.rsTitlesWork->empty()) {
    MsgBox("There is no title in the list: Set AutoPlay CuePoints has nothing to analyze.", vbInformation, kCaption);
    return true;
  }
  // vbDefaultButton2 makes No the default, so pressing Enter by habit does not start the analysis.
  const int answer = MsgBox("This utility will set the START and MIX OUT CuePoints\rfor each song that has not been "
                            "analyzed.  The Time\rrequired is less than one second per song, and the\rdecks stay "
                            "free meanwhile.\r\rDo you want to continue?",
                            vbYesNo | vbQuestion | vbDefaultButton2, kCaption);
  if (answer == vbYes) subStartCuePointUtility(QString(), false);
  return true;
}
}  // namespace

void frmMain::lstMenu_DblClick(int Index) {
  // An Index without a list ends here, before lstMenu is indexed with it and without touching the
  // focus.
  if (Index < 0 || Index >= static_cast<int>(lstMenu.size())) return;
  QListWidgetItem* item = lstMenu[Index]->currentItem();
  // With no current item the text is empty: it matches no command, and only the focus moves.
  const QString cmd = item ? item->text() : QString();
  // Declared outside the lambda because a return inside it leaves only the lambda; this flag
  // carries the decision to the focus line at the end.
  bool moveFocus = true;
  tvd::step("frmMain", "lstMenu_DblClick", [&] {
    if (cmd == "Add Title(s) To Genre") {
      subAddMultiTitlesToGenre();
    } else if (cmd == "Add Title(s) To Waitlist") {
      addSelectedTitlesToWaitlist();
    } else if (cmd == "Delete Title From Waitlist") {
      subDeleteCurrentPLTitle();
    } else if (cmd == "Clear Waitlist") {
      subClearWaitlist();
    } else if (cmd == "Load To Player 1" || cmd == "Load To Player 2") {
      // The highlighted waitlist title, as the deck's LOAD button takes it.
      const int row = waitlist().Row();
      // Rows() counts a heading row, so 1 means empty and the first title is row 1. Player 1 is
      // deck 0 and Player 2 is deck 1; without a highlighted title, row 0 is passed.
      if (waitlist().Rows() <= 1)
        MsgBox("The waitlist is empty: there is no title to load into Player " + cmd.right(1) + ".", vbInformation,
               kCaption);
      else
        subLoadSongFromWaitlist(cmd.endsWith('1') ? 0 : 1, row >= 1 ? row : 0);
    } else if (cmd == "Move Up One Position" || cmd == "Move Down One Position" || cmd == "Move To Top Of Waitlist" ||
               cmd == "Move To Bottom Of Waitlist") {
      const WaitlistRows& wl = waitlist();
      const int row = wl.Row();
      const bool up = cmd == "Move Up One Position" || cmd == "Move To Top Of Waitlist";
      // A move that cannot be made says why instead of doing nothing unseen.
      QString why;
      // The order matters: the row tests make sense only once at least two titles are known to
      // exist. With 4 rows the titles are rows 1 to 3, so moving down from row 3 is refused (3 ==
      // 4 - 1), while from row 2 it passes 3.
      if (wl.Rows() <= 1) why = "The waitlist is empty: there is no title to move.";
      else if (wl.Rows() == 2) why = "The waitlist holds one title: there is nothing to move it past.";
      else if (row < 1) why = "No title is highlighted in the waitlist: highlight the title to move.";
      else if (up && row == 1) why = "The highlighted title is already at the top of the waitlist.";
      else if (!up && row == wl.Rows() - 1) why = "The highlighted title is already at the bottom of the waitlist.";
      if (!why.isEmpty()) MsgBox(why, vbInformation, kCaption);
      else if (cmd == "Move Up One Position") subMovePlaylistTitle(row - 1);
      else if (cmd == "Move Down One Position") subMovePlaylistTitle(row + 1);
      else if (cmd == "Move To Top Of Waitlist") subMovePlaylistTitle(1);
      else subMovePlaylistTitle(wl.Rows() - 1);
    } else if (cmd == "Create New Genre") {
      subCreateGenre();
    } else if (cmd == "Delete Title(s) From Genre") {
      subDeleteMultiTitlesFromGenre();
    } else if (cmd == "Delete Genre") {
      subDeleteGenre();
    } else if (cmd == "Filter By Selected Genre") {
      // genreName() is read only when the list exists and has a record.
      if (pv().rsGenre && pv().rsGenre->recordCount() > 0)
        subSelectTitlesByGenre(pv().rsGenre->genreName());
      else
        MsgBox("There is no genre to filter by: the genre list is empty. Create one with \"Create New Genre\".",
               vbInformation, kCaption);
    } else if (cmd == "Rename Genre") {
      subRenameGenre();
    } else if (cmd == "Show All Titles") {
      subShowAllTitles();
    } else if (cmd == "Show Songs Added Since") {
      // While the system is playing the dialog is skipped, but the focus still moves to the titles
      // grid, unlike in the two playing checks further down.
      if (!fncIsSystemPlaying()) frmSelectSongsByDate::showModal();
    } else if (cmd == "Export Titles To File") {
      subOutputToFile();
    } else if (cmd == "Normalize Audio Files") {
      subNormalizeAllTitles();
    } else if (cmd == "Show Titles With No Genre") {
      // Refused during playback; clearing moveFocus leaves the focus where it is.
      if (fncIsSystemPlaying()) {
        moveFocus = false;
        return;
      }
      subSelectTitlesWithNoGenre();
    } else if (cmd == "Verify Titles / Save ID3 Info") {
      if (fncIsSystemPlaying()) {
        moveFocus = false;
        return;
      }
      subVerifyFiles(false, false);
    } else if (cmd == "Import New Titles") {
      subImportNewTitles();
    } else if (cmd == "Delete Current Title") {
      subDeleteCurrentTitle();
    } else if (cmd == "Bpm * 2") {
      subBpmTimes2();
    } else if (cmd == "Bpm / 2") {
      subBpmDividedBy2();
    } else if (cmd == "Calculate All Bpm") {
      subCalculateAllBpm();
    } else if (cmd == "Calculate Single Bpm") {
      subCalculateSingleBpm();
    } else if (cmd == "Tag Selected Titles") {
      subShowTagDialog();
    } else if (cmd == "Set AutoPlay CuePoints") {
      moveFocus = setAutoPlayCuePoints();
    }
    // Further commands join here, each under its exact item text.
  });
  // Also reached when the text matched no command.
  if (moveFocus && grdTitles) grdTitles->setFocus();
}
