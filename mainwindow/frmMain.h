#pragma once
// The main window: decks, title and genre grids, command list, tool buttons,
// clock and the program's timers.
#include <QWidget>
#include <array>
#include <vector>

#include "mainwindow/datagrid.h"

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableView;
class QTimer;

class frmMain : public QWidget {
  Q_OBJECT
 public:
  // Created hidden on first use (the first touch of a control loads it).
  static frmMain& get();
  // The window when it is loaded, else nullptr.
  static frmMain* loaded();
  static void unload();

  // Catalogue grids and tabs.
  QTabWidget* tabDB = nullptr;
  QTabWidget* tabGenre = nullptr;
  DataGrid* grdTitles = nullptr;
  QTableView* grdWaitList = nullptr;
  QTableView* grdPlayList = nullptr;
  QTableView* grdHistory = nullptr;
  DataGrid* grdGenre = nullptr;
  QFrame* pnldb = nullptr;
  QLabel* lblDBTitle = nullptr;
  std::vector<QListWidget*> lstMenu;
  QCheckBox* chkSubString = nullptr;
  QCheckBox* chkShowByDP = nullptr;

  // Labels and clock.
  QLabel* lblUserName = nullptr;
  QLabel* lblPrgVersion = nullptr;
  QLabel* ledClock = nullptr;
  QFrame* pnlClock = nullptr;
  QLabel* imgBot = nullptr;

  // Decks, indexed by deck.
  std::array<QFrame*, 2> pnlPlayer{};
  std::array<QLabel*, 2> lblArtist{};
  std::array<QLabel*, 2> lblSong{};
  std::array<QLabel*, 2> lblPlayerStatus{};
  std::array<QLabel*, 2> ledBpm{};
  std::array<QLabel*, 2> ledCurrentTime{};
  std::array<QLabel*, 2> ledRemainTime{};
  std::array<QSlider*, 2> sldPos{};
  std::array<QSlider*, 2> sldBpm{};
  std::array<QSlider*, 2> sldVolume{};
  std::array<QProgressBar*, 2> lvlLeft{};
  std::array<QProgressBar*, 2> lvlRight{};
  std::array<QPushButton*, 2> cmdPlay{};
  std::array<QPushButton*, 2> cmdCue{};
  std::array<QPushButton*, 2> cmdUnload{};
  std::array<QPushButton*, 2> cmdMatch{};

  // Tool buttons 0..10 and the task-bar button.
  std::array<QPushButton*, 11> cmdOpts{};
  QPushButton* cmdTaskBar = nullptr;

  // Timers; only tmrClock runs from the start.
  std::array<QTimer*, 2> tmrPlaying{};
  std::array<QTimer*, 2> tmrPlayButton{};
  std::array<QTimer*, 2> tmrCueButton{};
  std::array<QTimer*, 2> tmrPosThumb{};
  QTimer* tmrAutoPlay = nullptr;
  QTimer* tmrCuePoint = nullptr;
  QTimer* tmrClock = nullptr;

  // Handlers other code calls too.
  void cmdOpts_Click(int Index);
  void cmdTaskBar_Click();
  void chkShowByDP_Click();
  void chkSubString_Click();
  void tmrClock_Timer();

  // Titles and genre grids.
  void grdTitles_AfterRowColChange(int OldRow, int OldCol, int NewRow, int NewCol);
  void grdTitles_AfterSort(int Col);
  void grdGenre_Click();
  void grdGenre_DblClick();

  // Window height in twips (the window is laid out for 1024 x 768 pixels).
  int heightTwips() const;
  void setHeightTwips(int twips);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  frmMain();
  ~frmMain() override;
  void Form_Load();
  void buildDeck(int deck, QWidget* parent);
};

// Small stand-by window with one label; callers set the text and show it.
class frmMSG : public QWidget {
  Q_OBJECT
 public:
  static frmMSG& get();
  static bool isLoaded();
  static void unload();
  QLabel* lblMsg = nullptr;

 private:
  frmMSG();
};

// Main window procedures used at start and by other windows.
void subGetEntertainerOptsStatus();
void subFillMenuList();
void subApplyScreenColors(bool FromSettings);
void subArrangeDeckControls();
void subSetGenreTabCaption();
void subSetFocus();
// Puts the display back to its start-up mode at exit.
void subRestoreDisplayMode();
