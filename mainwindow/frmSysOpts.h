#pragma once
// The system options dialog: sound cards and volumes, player buffers,
// AutoPlay options and the AutoStart week, user name, tempo slider range,
// and the catalogue utilities of its menu. It reads every value when it opens
// and writes and applies them when it closes, however it is closed. It lives
// with the main window: its close sets that window's controls (user name,
// volumes, tempo sliders, day parts, menu) and its menu opens catalogue tools.
#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QAction;

class frmSysOpts : public QDialog {
  Q_OBJECT
 public:
  static frmSysOpts& get();
  static frmSysOpts* loaded();
  // Closes it (saving, as every close does) and frees it.
  static void unload();
  // Opens the dialog modally over `owner` and returns once it is closed.
  // `passwordGiven`: the system password was just given to open it.
  static void showModal(QWidget* owner, bool passwordGiven = false);

  // The system password was given for this opening: what it guards inside
  // the dialog does not ask for it again.
  bool passwordGiven = false;

  QTabWidget* tabSysOpts = nullptr;
  // Sound Card tab.
  std::array<QComboBox*, 2> cboSoundCard{};
  std::array<QSlider*, 2> sldVolume{};
  std::array<QLabel*, 2> lblSCVol{};
  QSpinBox* spnBufferSize = nullptr;
  QSpinBox* spnBufferCount = nullptr;
  QSpinBox* spnAPBufferSize = nullptr;
  QSpinBox* spnAPBufferCount = nullptr;
  QCheckBox* chkPreLoad = nullptr;
  // DayPart Setup tab (hidden).
  std::array<QCheckBox*, 5> chkUseDP{};
  std::array<QTimeEdit*, 5> dtpDPStart{};
  // AutoPlay Setup tab.
  QSpinBox* spnFadeOutDuration = nullptr;
  QSpinBox* spnLeadInTime = nullptr;
  QSpinBox* spnCuePointScanTime = nullptr;
  QCheckBox* chkAPAuto = nullptr;
  QCheckBox* chkAPFromSC1 = nullptr;
  QCheckBox* chkClearAPWaitlist = nullptr;
  QCheckBox* chkShowPlayDates = nullptr;
  QGroupBox* fraAutoStart = nullptr;
  QLabel* lblAutoStartInfo = nullptr;  // what the schedule does
  std::array<QCheckBox*, 7> chkDayAP{};    // Monday .. Sunday
  std::array<QTimeEdit*, 7> dtpDayStart{};  // "Open"
  std::array<QTimeEdit*, 7> dtpDayEnd{};    // "Close"
  // Numark DMC tab (hidden).
  QCheckBox* chkCheckForDMC = nullptr;
  QSpinBox* spnDMCCommPort = nullptr;
  QPushButton* cmdNumark = nullptr;
  QLabel* lblNumarkMsg = nullptr;
  // System tab.
  QLineEdit* txtUserName = nullptr;
  QCheckBox* chkUseSupervisorMode = nullptr;
  QCheckBox* chkShowFileName = nullptr;
  QCheckBox* chkEnableDJMode = nullptr;
  QSpinBox* spnBpmRange = nullptr;
  QPushButton* cmdDumpDB = nullptr;
  QPushButton* cmdSQL = nullptr;
  QPushButton* cmdChangePWD = nullptr;
  // Colors tab (hidden): colour numbers behind two buttons.
  QPushButton* clbBackground = nullptr;
  QPushButton* clbBorder = nullptr;
  int64_t backgroundColor = 0;
  int64_t borderColor = 0;
  // Menu.
  QMenuBar* menuBar = nullptr;
  std::array<QAction*, 8> mnuOptions{};
  QAction* mnuExit = nullptr;

  // The device number behind a list position of a sound-card list (-1 for none).
  int deviceAt(int list, int position) const;

  void mnuExit_Click(int Index);
  void mnuOptions_Click(int Index);
  void cmdDumpDB_Click();
  // Opens the change-password dialog.
  void cmdChangePWD_Click();
  void cmdSQL_Click();
  void chkAPAuto_Click();
  void chkUseDP_Click(int Index);
  void sldVolume_OnChange(int Index);
  void clbColor_OnChange();

  void subSaveAPControlsStatusToRegistry();

 protected:
  void reject() override;  // Esc: saves like Exit
  void closeEvent(QCloseEvent* event) override;

 private:
  frmSysOpts(QWidget* owner);
  ~frmSysOpts() override;
  void Form_Load();
  void Form_Unload();
  void subLoadAPControlsStatusFromRegistry();
  bool unloaded_ = false;
};

// The notice an Options menu item gives while a deck plays, by its caption.
QString sysOptsPlayingText(const QString& item);
