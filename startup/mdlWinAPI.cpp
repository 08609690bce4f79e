/*
 * Reads the screen's size and colour depth, changes its mode and puts the start-up size back. The
 * widths kept in pv() tell whether there is a switch to undo.
 */
#include "startup/mdlWinAPI.h"

#include "platform/display.h"
#include "platform/displayguard.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "startup/mdlPublic.h"

using namespace tvd;

int16_t fncGetDisplayInfo(const QString& Which) {
  const ScreenInfo s = display().screen();
  const QString w = Which.toUpper();
  if (w == "WIDTH") return static_cast<int16_t>(s.width);
  if (w == "HEIGHT") return static_cast<int16_t>(s.height);
  if (w == "BITS") return static_cast<int16_t>(s.bits);
  // An unknown name gives 0; the letter case of the name does not matter.
  return 0;
}

int16_t fncGetScreenWidth() { return fncGetDisplayInfo("WIDTH"); }
int16_t fncGetScreenHeight() { return fncGetDisplayInfo("HEIGHT"); }

void fncChangeDisplayMode(int16_t Width, int16_t Height, int16_t Bits) {
  const int result = display().changeMode(Width, Height, Bits);
  switch (result) {
    case kDispRestart:
      MsgBox("The computer must be restarted in order for the graphics mode to work", vbQuestion, kAppTitle);
      break;
    case kDispFailed: MsgBox("The display driver failed the specified graphics mode", vbCritical, kAppTitle); break;
    case kDispBadMode: MsgBox("The graphics mode is not supported", vbCritical, kAppTitle); break;
    case kDispNotUpdated: MsgBox("Unable to write settings to the registry", vbCritical, kAppTitle); break;
    case kDispBadFlags: MsgBox("An invalid set of flags was passed in", vbCritical, kAppTitle); break;
    // Other results, success among them, show no message.
    default: break;
  }
}

QString fncGetTempPath() { return Paths::tempDir(); }

void restoreDisplayAfterSwitch() {
  const PublicVariables& p = pv();
  // A new width of 0 means that no switch was recorded, and an equal width leaves nothing to undo.
  if (p.intNewScreenWidth != 0 && p.intNewScreenWidth != p.intOrigScreenWidth) {
    fncChangeDisplayMode(p.intOrigScreenWidth, p.intOrigScreenHeight, 32);
    // The mode change returns no result, so the screen is read again; the guard is released only
    // once the old width is really back.
    if (fncGetScreenWidth() == p.intOrigScreenWidth) releaseDisplayGuard();
  }
}
