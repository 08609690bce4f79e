#pragma once
// The main window: decks, title and genre grids, command list, tool buttons,
// clock and the program's timers.
#include <QPoint>
#include <QPointer>
#include <functional>
#include <QWidget>
#include <array>
#include <vector>

#include "mainwindow/datagrid.h"
#include "mainwindow/deckwidgets.h"
#include "mainwindow/tempobutton.h"
#include "startup/dayparts.h"

class QCheckBox;
class QFrame;
class QLayout;
class QLineEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableView;
class QTimer;

namespace tvd::audio {
class AudioPlayer;
}
namespace tvd {
class WaitlistRows;
}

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
  DataGrid* grdWaitList = nullptr;
  // The waitlist's rows, shown by grdWaitList.
  tvd::WaitlistRows* waitlistRows = nullptr;
  DataGrid* grdPlayList = nullptr;
  // The play list history grid; grdHistory is the same grid by its older name.
  DataGrid* grdPLHistory = nullptr;
  DataGrid* grdHistory = nullptr;
  DataGrid* grdGenre = nullptr;
  QFrame* pnldb = nullptr;
  QLabel* lblDBTitle = nullptr;
  // AutoPlay's selection rule and preview status.
  QLabel* lblPullDateInfo = nullptr;
  QLabel* lblPreview = nullptr;
  // What an unattended machine wants its owner to see (no sound device, a
  // waitlist that cannot be refilled); hidden while there is nothing to say.
  QLabel* lblNotice = nullptr;
  std::vector<QListWidget*> lstMenu;
  QCheckBox* chkSubString = nullptr;
  QCheckBox* chkShowByDP = nullptr;
  // Search boxes of the titles tab with their captions, and the line of
  // instructions under the titles grid.
  QLineEdit* txtArtistSrch = nullptr;
  QLineEdit* txtSongSrch = nullptr;
  QLineEdit* txtBpmSrch = nullptr;
  QLabel* lblArtistSrch = nullptr;
  QLabel* lblSongSrch = nullptr;
  QLabel* lblBpmSearch = nullptr;
  std::vector<QLabel*> lblTitleInstructions;
  // Genre and waitlist command buttons, by their design index (0 to 4 and 7).
  std::array<QPushButton*, 8> cmdGenre{};

  // Labels and clock.
  QLabel* lblUserName = nullptr;
  QLabel* lblPrgVersion = nullptr;
  QLabel* ledClock = nullptr;
  QFrame* pnlClock = nullptr;
  QLabel* lblProductName = nullptr;
  // Background pictures of the top area and of the bottom bar, and the
  // panel behind the top area (black when there is no picture).
  QLabel* imgCtlr = nullptr;
  QLabel* imgBot = nullptr;
  QFrame* pnlCtlr = nullptr;

  // Decks, indexed by deck.
  std::array<tvd::audio::AudioPlayer*, 2> AudioPlayer{};
  std::array<QFrame*, 2> pnlPlayer{};
  std::array<QLabel*, 2> lblArtist{};
  std::array<QLabel*, 2> lblTitle{};
  std::array<QLabel*, 2> lblVersion{};
  std::array<QLabel*, 2> lblPlayerStatus{};
  std::array<QLabel*, 2> lblLastPlayed{};
  std::array<QLabel*, 2> lblTimesPlayed{};
  std::array<QLabel*, 2> lblBitRate{};
  std::array<QLabel*, 2> lblBpm{};
  std::array<QLabel*, 2> lblCurrentTime{};
  std::array<QLabel*, 2> lblRemainTime{};
  std::array<LedLabel*, 2> ledBpm{};
  std::array<LedLabel*, 2> ledCurrentTime{};
  std::array<LedLabel*, 2> ledRemainTime{};
  std::array<LedPanel*, 2> lblCurrentMinutes{};
  std::array<LedPanel*, 2> lblCurrentSeconds{};
  std::array<LedPanel*, 2> lblCurrentTenths{};
  std::array<LedPanel*, 2> lblRemainMinutes{};
  std::array<LedPanel*, 2> lblRemainSeconds{};
  std::array<LedPanel*, 2> lblRemainTenths{};
  std::array<QLabel*, 2> lblCurrentColon{};
  std::array<QLabel*, 2> lblCurrentDecimal{};
  std::array<QLabel*, 2> lblRemainColon{};
  std::array<QLabel*, 2> lblRemainDecimal{};
  std::array<DeckSlider*, 2> sldPos{};
  std::array<DeckSlider*, 2> sldBpm{};
  std::array<DeckSlider*, 2> sldVolume{};
  std::array<LevelMeter*, 2> lvlLeft{};
  std::array<LevelMeter*, 2> lvlRight{};
  std::array<LampButton*, 2> cmdPlay{};
  std::array<LampButton*, 2> cmdCue{};
  std::array<MouseButton*, 2> cmdSeekReverse{};
  std::array<MouseButton*, 2> cmdSeekForward{};
  std::array<QPushButton*, 2> cmdLoad{};
  std::array<QPushButton*, 2> cmdFileLoad{};
  std::array<QPushButton*, 2> cmdUnload{};
  std::array<TempoButton*, 2> cmdMatch{};
  std::array<TempoButton*, 2> cmdBendMinus{};
  std::array<TempoButton*, 2> cmdBendPlus{};
  std::array<TempoButton*, 2> cmdPitchMinus{};
  std::array<TempoButton*, 2> cmdPitchPlus{};
  std::array<TempoButton*, 2> cmdReset{};
  std::array<ColourButton*, 2> cmdCuePoint01{};
  std::array<ColourButton*, 2> cmdCuePoint02{};
  std::array<ColourButton*, 2> cmdCuePoint03{};
  std::array<ColourButton*, 2> cmdCuePoint04{};
  std::array<ColourButton*, 2> cmdCuePoint05{};
  // The button of cue slot 1 to 5 of a deck (nullptr outside).
  ColourButton* cmdCuePoint(int Index, int Slot) const;
  FileDialog dlgFile;

  // Tool buttons 0..10 and the task-bar button.
  std::array<QPushButton*, 11> cmdOpts{};
  QPushButton* cmdTaskBar = nullptr;

  // Timers; only tmrClock runs from the start.
  std::array<QTimer*, 2> tmrPlaying{};
  std::array<QTimer*, 2> tmrPlayButton{};
  std::array<QTimer*, 2> tmrCueButton{};
  std::array<QTimer*, 2> tmrPosThumb{};
  QTimer* tmrClock = nullptr;

  // Handlers other code calls too.
  void cmdOpts_Click(int Index);
  // Hover colours of the tool buttons.
  void cmdOpts_MouseEnter(int Index);
  void cmdOpts_MouseLeave(int Index);
  // The genre tab's genre and waitlist command buttons (0 to 4, 7).
  void cmdGenre_Click(int Index);
  void cmdTaskBar_Click();
  void chkShowByDP_Click();
  void chkSubString_Click();
  void tmrClock_Timer();
  // One step of the AutoPlay engine and the AutoPlay button's blink (the
  // decks' own timer runs it; tests step it by hand).
  void tmrAutoPlay_Timer();
  // Clock ticks since the keep-alive file was last made (0 to 9).
  int16_t intSpinCount = 0;

  // Search boxes.
  void txtArtistSrch_GotFocus();
  void txtSongSrch_GotFocus();
  void txtBpmSrch_GotFocus();
  void txtArtistSrch_LostFocus();
  void txtSongSrch_LostFocus();
  void txtBpmSrch_LostFocus();
  bool txtArtistSrch_KeyDown(int KeyCode, int Shift);
  bool txtSongSrch_KeyDown(int KeyCode, int Shift);
  bool txtBpmSrch_KeyDown(int KeyCode, int Shift);
  // Runs a search from a search box, then puts the focus back: on the artist
  // box, or on the search box the user clicked into while the search ran.
  void runSearch(const std::function<void()>& search);

  // Title tabs.
  void tabDB_TabChange();
  void tabGenre_TabChange();
  void tabGenre_TabClick();

  // Titles and genre grids.
  void grdTitles_AfterRowColChange(int OldRow, int OldCol, int NewRow, int NewCol);
  void grdTitles_AfterSort(int Col);
  void grdTitles_AfterEdit(int Row, int Col);
  void grdTitles_AfterScroll(int OldTopRow, int OldLeftCol, int NewTopRow, int NewLeftCol);
  void grdTitles_Click();
  // Starts editing the titles grid's current cell: text columns in a box over
  // the cell, a day-part box changes at once; FileName and ID stay read-only.
  void editTitlesCell();
  // The current day part follows the clock from now on, by this schedule
  // (start-up and the options dialog call it); a change re-shows a view that
  // the day-part box filters.
  void followDayParts(const tvd::DayPartSchedule& schedule);
  // One look at the clock: sets the current day part and re-shows a filtered
  // view when it changed. The clock timer calls it once following has begun.
  void subFollowDayPart();
  // Reads the shown view again when it follows the day-part box and the box
  // or the current day part asks for other titles, keeping its current title.
  void reshowDayPartView(const char* procedure);
  void grdTitles_KeyDown(int KeyCode, int Shift);
  void grdTitles_KeyUp(int KeyCode, int Shift);
  void grdWaitList_AfterScroll(int OldTopRow, int OldLeftCol, int NewTopRow, int NewLeftCol);
  void grdWaitList_DblClick();
  void grdWaitList_KeyDown(int KeyCode, int Shift);
  void grdPlayList_KeyDown(int KeyCode, int Shift);
  void grdPlayList_MouseDown(int Button);
  void grdGenre_Click();
  void grdGenre_DblClick();

  // Command list: a double-click runs the command named by the item's text.
  void lstMenu_DblClick(int Index);
  void lstMenu_Click(int Index);

  // Deck handlers, indexed by deck; other code calls some of them too.
  void AudioPlayer_OnPlay(int Index);
  void AudioPlayer_OnStop(int Index);
  void AudioPlayer_OnPause(int Index);
  void AudioPlayer_OnResume(int Index);
  void tmrPlaying_Timer(int Index);
  void tmrPlayButton_Timer(int Index);
  void tmrCueButton_Timer(int Index);
  void tmrPosThumb_Timer(int Index);
  void cmdPlay_Click(int Index);
  void cmdCue_Click(int Index);
  void cmdSeekForward_MouseDown(int Index, int Button);
  void cmdSeekReverse_MouseDown(int Index, int Button);
  void cmdUnload_Click(int Index);
  void cmdLoad_Click(int Index);
  void cmdFileLoad_Click(int Index);
  void cmdCuePoint_MouseDown(int Index, int Slot, int Button);
  void sldPos_OnTrack(int Index);
  void sldPos_OnTrackEnd(int Index);
  void sldVolume_OnTrack(int Index);
  void sldVolume_OnTrackEnd(int Index);
  void sldBpm_OnChange(int Index);
  void sldBpm_OnTrack(int Index);
  void sldBpm_OnTrackEnd(int Index);
  void cmdBendMinus_MouseDown(int Index, int Button);
  void cmdBendMinus_MouseUp(int Index, int Button);
  void cmdBendPlus_MouseDown(int Index, int Button);
  void cmdBendPlus_MouseUp(int Index, int Button);
  void cmdPitchMinus_MouseDown(int Index, int Button);
  void cmdPitchPlus_MouseDown(int Index, int Button);
  void cmdReset_Click(int Index);
  void cmdMatch_MouseDown(int Index, int Button);
  void grdTitles_DblClick();

  // Window height in twips (the window is laid out for 1024 x 768 pixels).
  int heightTwips() const;
  void setHeightTwips(int twips);
  // Height of the bottom bar in twips.
  int imgBotHeightTwips() const { return 550; }

  // Moving the borderless window by its product label.
  void lblProductName_MouseDown(int Button);
  void lblProductName_MouseUp(int Button);
  // Screen width in twips as the drag sees it (tests put a narrow screen).
  static int screenWidthTwips();
  static void setScreenWidthTwipsForTest(int twips);

  // Places every control of the window (the fixed design of the 1024 x 768 window).
  void placeControls();
  // The Spanish captions, when Language is exactly "Spanish".
  void subSetLanguage(const QString& Language);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool exiting_ = false;  // the shutdown sequence is under way
  // A search from a search box is under way, and the search box clicked meanwhile.
  bool searching_ = false;
  QPointer<QLineEdit> searchBoxClicked_;
  tvd::DayPartClock dayParts_;
  bool followingDayParts_ = false;
  frmMain();
  ~frmMain() override;
  void Form_Load();
  void buildDeck(int deck, QWidget* parent);
  void buildCatalogue();
  void wireDeck(int deck);
  void wireWaitlist();
  // Tool buttons 7 and 9: the backups to CD. False when the button ends early.
  bool cdWriterButton(int Index);
  // The bend, step and reset buttons beside a deck's tempo slider.
  QLayout* buildTempoButtons(int deck, QWidget* parent);
  void wireTempo(int deck);
  std::array<bool, 2> bendButtonDown_{};
  void wireGrids();
  void placeDeck(int deck);
 public:
  // Places the notice line for the text it holds.
  void placeNotice();

 private:
  void placeTitlesPage();
  int heightTwips_ = 0;
  // The product-label drag when the window system does not move the window itself.
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Small stand-by window with one label; callers set the text and show it.
class frmMSG : public QWidget {
  Q_OBJECT
 public:
  static frmMSG& get();
  static bool isLoaded();
  static void unload();
  QLabel* lblMsg = nullptr;
  // Keeps the window above all others.
  void Form_Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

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
// Moves to the next visible title tab (back to the first after the last).
void subAdvanceTitleTabs(bool Reverse);
// Search box colours: yellow while focused, white otherwise.
void subSetSearchBoxColor(QLineEdit* Box, bool Focused);
// Starts editing a cell of the current play list (5 Entertainer, 7 Comments).
void subEditPlaylistCell(int16_t Col);
// Puts the display back to its start-up mode at exit.
void subRestoreDisplayMode();
