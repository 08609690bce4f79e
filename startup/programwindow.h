#pragma once
// The program's main window as this floor sees it. The window is built on a
// floor above and registers itself here; procedures here ask it through this
// interface only. Nothing registered (no window built, as in tests of logic)
// means no window is up, and nothing is asked of it.

namespace tvd {

class ProgramWindow {
 public:
  virtual ~ProgramWindow() = default;
  // The window is shown to the user.
  virtual bool isUp() const = 0;
  // Every view of the catalogue (titles, genres) reads the catalogue again,
  // as after the catalogue file was replaced.
  virtual void showCatalogueAgain() = 0;
};

// Registers the window (nullptr: none).
void setProgramWindow(ProgramWindow* window);
ProgramWindow* programWindow();

// A registered window that is shown.
bool programWindowUp();

}  // namespace tvd
