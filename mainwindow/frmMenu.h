#pragma once
// The pop-up menus of the main window's titles, waitlist and play list grids.
// The window itself is never shown: it only holds the menus, whose items pop
// up at the mouse. Each menu's items form one indexed array, and one click
// handler per array dispatches on the item's index.
#include <QWidget>
#include <array>
#include <functional>

class QAction;
class QMenu;

class frmMenu : public QWidget {
  Q_OBJECT
 public:
  // Loaded (hidden) on first use; stays loaded for the rest of the run.
  static frmMenu& get();
  static frmMenu* loaded();
  static void unload();

  QMenu* mnuTitles = nullptr;     // "Titles": items mnuTitleOpts 0..40
  QMenu* mnuWL = nullptr;         // "WaitList": items mnuWLOpts 0..15
  QMenu* mnuPlayList = nullptr;   // "Playlist": items mnuPLOpts 0, 1, 2, 10
  QMenu* mnuPLOptions = nullptr;  // "Playlist Options": items mnuPL 0, 1
  std::array<QAction*, 41> mnuTitleOpts{};
  std::array<QAction*, 16> mnuWLOpts{};
  std::array<QAction*, 11> mnuPLOpts{};  // indexes 3 to 9 are not used
  std::array<QAction*, 2> mnuPL{};

  // Set the items' visibility and enabled state before a menu opens.
  void subConfigTitlesMenu();
  void subConfigWLMenu();

  void mnuTitleOpts_Click(int Index);
  void mnuWLOpts_Click(int Index);
  void mnuPLOpts_Click(int Index);
  void mnuPL_Click(int Index);

  // The grids' right button: configure and pop up the menu that belongs to
  // the grid, when it may open.
  static void titlesGridRightClick();
  static void waitlistGridRightClick();
  static void playListGridRightClick();

  // How a menu pops up; tests replace it to see which menu opened, and where.
  using Popup = std::function<void(QMenu* menu)>;
  static void setPopup(Popup popup);

 private:
  frmMenu();
  void resetCuePoints();
  void rescanCuePoints();
};
