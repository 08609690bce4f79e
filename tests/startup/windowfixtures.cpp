/*
 * Takes down what a start-up run left in the process, so the next test begins without it. The
 * background copy stops first, and the windows go before the catalogue connection they use is
 * closed.
 */
#include "startupfixtures.h"

#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/display.h"
#include "platform/lockfile.h"
#include "startup/frmSplash.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

namespace tvdtest {

void endStartUp() {
  stopBackgroundMDBBackup();
  resetCatalogueDamage();
  frmMain::unload();
  frmSplash::unload();
  frmMSG::unload();
  cnDatabase().close();
  instanceLock().unlock();
  releaseCatalogueLock();
  setDisplayBackend(nullptr);
  setEndProcessHandler(nullptr);
  clearEndRequest();
}

}  // namespace tvdtest
