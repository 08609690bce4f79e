#pragma once
// The main window as the catalogue sees it: its titles and genre grids, the
// tabs, the count caption and the stand-by note (catalogue/titleswindow.h).
class frmMain;

namespace tvd {

// Registers the window's side for the catalogue; called once the grids exist.
void registerCatalogueWindow(frmMain* window);
// Takes it back before the window goes.
void unregisterCatalogueWindow(frmMain* window);

}  // namespace tvd
