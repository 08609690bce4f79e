/*
 * The one static object outlives the windows and holds no pointer to them: each call asks
 * frmMain::loaded() again, so registering repeatedly just hands over the same address.
 */
#include "mainwindow/startupwindow.h"


#include "catalogue/mdlTitleViews.h"
#include "mainwindow/frmMain.h"
#include "startup/programwindow.h"

namespace tvd {

namespace {

class MainProgramWindow : public ProgramWindow {
 public:
  bool isUp() const override {
    const frmMain* m = frmMain::loaded();
    return m && m->isVisible();
  }
  void showCatalogueAgain() override {
    if (frmMain::loaded()) subShowAllTitlesAndGenres();
  }
};

}  // namespace

void registerStartupWindow() {
  static MainProgramWindow window;
  setProgramWindow(&window);
}

}  // namespace tvd
