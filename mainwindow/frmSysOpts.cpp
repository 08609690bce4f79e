/*
 * Shows the stored settings in a tabbed modal dialog and writes them back when it closes. The
 * constructor builds the widgets and ends with Form_Load(), which fills them. There is no
 * cancelling: Exit, Esc and the window's close button all lead to Form_Unload(), which saves the
 * settings and passes them on to pv(), the players and the main window. One instance lives behind
 * g_opts, and passwordGiven remembers for its lifetime that the system password was entered. The
 * Options menu and the System tab's buttons work on the catalogue at once, apart from this saving.
 */
#include "mainwindow/frmSysOpts.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "catalogue/frmDriveUpdate.h"
#include "catalogue/frmImportAudio.h"
#include "catalogue/frmSQL.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlNormalize.h"
#include "catalogue/mdlTitleTools.h"
#include "catalogue/mdlTitleViews.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainLayout.h"
#include "platform/apperror.h"
#include "platform/audio/audioengine.h"
#include "platform/db.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/dayparts.h"
#include "startup/frmLogin.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPassword.h"
#include "startup/mdlPublic.h"
#include "startup/version.h"

using namespace tvd;

namespace {
// The live dialog, or null. It is cleared before the object is really deleted, so get() can
// already build the next one.
frmSysOpts* g_opts = nullptr;
constexpr const char* kForm = "frmSysOpts";
// Also the mark for "no name entered": Form_Unload() hides the main window's user label while the
// name equals this text.
const QString kDefaultUser = QStringLiteral("Tarvo Audio Software Company");
// These go into both the setting keys ("MonOpen", "MonStart", "MonEnd") and the widget names, so a
// changed text would no longer find the stored hours.
const char* const kDays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kDayNames[7] = {" Monday", " Tuesday", " Wednesday", " Thursday", " Friday", " Saturday", " Sunday"};
// Top of the volume sliders. The default volume of 24576 is 75% of it.
constexpr int kVolumeMax = 32767;

QSpinBox* spin(QWidget* parent, const char* name, int min, int max, int stepBy) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(min, max);
  s->setSingleStep(stepBy);
  return s;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

// A click into a time box selects the part under the mouse (hour, minutes or
// AM/PM), so typed digits replace it; the box would refuse them into a part
// that is already full. A drag keeps what it selected.
class SelectPartOnClick : public QObject {
 public:
  // The filter is a child of its time box and is deleted with it.
  explicit SelectPartOnClick(QTimeEdit* box) : QObject(box), box_(box) {}
  // Acts on the release, because only then is it known whether the mouse dragged a selection. By
  // that time the press has already put the cursor into the clicked part, which currentSection()
  // reports.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      auto* text = qobject_cast<QLineEdit*>(watched);
      if (text && !text->hasSelectedText()) box_->setSelectedSection(box_->currentSection());
    }
    // False passes the event on, so the line edit still handles the click itself.
    return false;
  }

 private:
  QTimeEdit* box_;
};

// The C locale keeps the AM/PM texts and digits the same whatever language the system uses.
QTimeEdit* timePicker(QWidget* parent, const QString& name) {
  auto* t = new QTimeEdit(parent);
  t->setObjectName(name);
  t->setLocale(QLocale::c());
  t->setDisplayFormat("hh:mm AP");
  // Mouse clicks go to the line edit inside the time box, so the filter sits there and not on the
  // box.
  if (auto* text = t->findChild<QLineEdit*>()) text->installEventFilter(new SelectPartOnClick(t));
  return t;
}

// Returned in 64 bits so that callers can check or clamp the value before narrowing it.
int64_t number(const QString& section, const QString& key, const QString& def) {
  return lenientWhole(setting(section, key, def));
}

// A stored check value the box cannot hold (anything but 0, 1 or 2) leaves
// the box as it was.
void loadCheck(QCheckBox* box, const QString& section, const QString& key, const QString& def) {
  const int64_t v = number(section, key, def);
  if (v == 0) {
    box->setCheckState(Qt::Unchecked);
  } else if (v == 1) {
    box->setCheckState(Qt::Checked);
  } else if (v == 2) {
    // Tristate is switched on only for a stored 2; with 0 or 1 a user's click goes on toggling
    // between two states.
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
  }
}

// The reverse of loadCheck(): a partly checked box is written as 2 again, so it survives a load
// and a save.
QString checkValue(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked: return "1";
    case Qt::PartiallyChecked: return "2";
    default: return "0";
  }
}

void loadSpin(QSpinBox* box, const QString& section, const QString& key, const QString& def, int divisor = 1) {
  // Out of range: the box shows its nearest end.
  const double v = lenientNumber(setting(section, key, def)) / divisor;
  // Clamped while still 64 bits wide, so a huge stored number cannot wrap when narrowed to int.
  // With divisor 100 a stored 800 shows as 8; a buffer size of 1000000 shows as 16384.
  box->setValue(static_cast<int>(std::clamp<int64_t>(roundHalfEven(v), box->minimum(), box->maximum())));
}

// A time of day as the settings keep it ("11:00 AM"); an invalid text keeps
// the picker's time.
void loadTime(QTimeEdit* picker, const QString& section, const QString& key, const QString& def) {
  const QTime t = parseSettingsTime(setting(section, key, def));
  if (t.isValid()) picker->setTime(t);
}

QString timeText(const QTimeEdit* picker) { return settingsTimeText(picker->time()); }

// The slider runs evenly around zero, from -range to +range.
void setSliderRange(QSlider* s, int16_t range) {
  s->setMaximum(range);
  s->setMinimum(-range);
  // For a range of 800 this gives 8 * 8 + 1 = 65 ticks, and the interval below becomes 1600 / 64 =
  // 25. A range of 400 gives 33 ticks and again 25. A range of 0 gives one tick, where the test
  // below avoids a division by zero.
  const int64_t ticks = roundHalfEven(range / 100.0 * 8 + 1);
  s->setTickPosition(QSlider::TicksBothSides);
  s->setTickInterval(ticks > 1 ? static_cast<int>((2 * range) / (ticks - 1)) : 0);
  s->setProperty("TickCount", QVariant::fromValue<qlonglong>(ticks));
  if (auto* d = qobject_cast<DeckSlider*>(s)) d->setTickCount(static_cast<int>(ticks));
}

// Device numbers run from 0 to this count less one.
int mixerCount() { return audio::AudioEngine::shared()->deviceCount(); }

// The device list as the deck players name it: past the end a "No wave" name.
QString deviceName(int i) {
  const QString name = audio::AudioEngine::shared()->deviceName(i);
  // The loop that fills the sound card lists stops at a name beginning with "No wave", so the
  // start of this text must stay as it is.
  return name.isEmpty() ? QStringLiteral("No wave output device") : name;
}
}  // namespace

// Building the dialog already runs Form_Load(), so the first call reads the settings and raises
// blnSysOptsOpen even if the dialog is not shown.
frmSysOpts& frmSysOpts::get() {
  if (!g_opts) g_opts = new frmSysOpts(frmMain::loaded());
  return *g_opts;
}
frmSysOpts* frmSysOpts::loaded() { return g_opts; }

// Saves while the widgets still exist, then gives up g_opts. The object goes through deleteLater()
// because this runs from the dialog's own slots and events, where a direct delete would destroy an
// object still in use.
void frmSysOpts::unload() {
  if (!g_opts) return;
  frmSysOpts* d = g_opts;
  d->Form_Unload();
  g_opts = nullptr;
  d->hide();
  d->deleteLater();
}

void frmSysOpts::showModal(QWidget* owner, bool passwordGiven) {
  frmSysOpts& d = get();
  // Once given, the password stays given; a later call without it does not take it back.
  d.passwordGiven = d.passwordGiven || passwordGiven;
  // The window flags are passed along because setParent() without them would turn the dialog into
  // a plain child inside the owner.
  if (owner && d.parentWidget() != owner) d.setParent(owner, d.windowFlags());
  d.exec();
  // Exit and Esc have unloaded the dialog before exec() returns; g_opts is then null and this does
  // nothing. For the same reason d must not be used after exec().
  unload();
}

// The order of the addTab() calls fixes the tab numbers, and Form_Load() hides tabs by number: 0
// Sound Card, 1 DayPart Setup, 2 AutoPlay Setup, 3 Numark DMC, 4 System, 5 Colors.
frmSysOpts::frmSysOpts(QWidget* owner) : QDialog(owner) {
  setObjectName("frmSysOpts");
  setModal(true);
  auto* root = new QVBoxLayout(this);

  menuBar = new QMenuBar(this);
  QMenu* file = menuBar->addMenu("&File");
  mnuExit = file->addAction("E&xit");
  connect(mnuExit, &QAction::triggered, this, [this] { mnuExit_Click(0); });
  QMenu* options = menuBar->addMenu("&Options");
  const char* items[8] = {"Create Music Storage Folder", "Display AutoPlay Statistics",
                          "Change Drive Location For All Titles", "Run Sonic Foundry Batch Converter",
                          "Mark All Files As Normalized", "UnMark All Files as Normalized",
                          "Reset All AutoPlay CuePoints To Zero", "Delete Last Import Session"};
  // The position in items is the index that mnuOptions_Click() switches on.
  for (int i = 0; i < 8; ++i) {
    mnuOptions[i] = options->addAction(items[i]);
    connect(mnuOptions[i], &QAction::triggered, this, [this, i] { mnuOptions_Click(i); });
  }
  root->setMenuBar(menuBar);

  tabSysOpts = new QTabWidget(this);
  tabSysOpts->setObjectName("tabSysOpts");
  root->addWidget(tabSysOpts);

  // Sound Card
  auto* sound = new QWidget();
  auto* sf = new QFormLayout(sound);
  for (int i = 0; i < 2; ++i) {
    cboSoundCard[i] = new QComboBox(sound);
    cboSoundCard[i]->setObjectName(QString("cboSoundCard_%1").arg(i));
    sf->addRow(QString("Sound Card %1:").arg(i + 1), cboSoundCard[i]);
  }
  for (int i = 0; i < 2; ++i) {
    sldVolume[i] = new QSlider(Qt::Horizontal, sound);
    sldVolume[i]->setObjectName(QString("sldVolume_%1").arg(i));
    sldVolume[i]->setRange(0, kVolumeMax);
    lblSCVol[i] = new QLabel(sound);
    lblSCVol[i]->setObjectName(QString("lblSCVol_%1").arg(i));
    auto* row = new QHBoxLayout();
    row->addWidget(sldVolume[i], 1);
    row->addWidget(lblSCVol[i]);
    sf->addRow(QString("Sound Card %1 Vol.:").arg(i + 1), row);
    connect(sldVolume[i], &QSlider::valueChanged, this, [this, i] { sldVolume_OnChange(i); });
  }
  spnBufferSize = spin(sound, "spnBufferSize", 2048, 16384, 1024);
  spnBufferCount = spin(sound, "spnBufferCount", 10, 100, 10);
  spnAPBufferSize = spin(sound, "spnAPBufferSize", 2048, 16384, 1024);
  spnAPBufferCount = spin(sound, "spnAPBufferCount", 10, 100, 10);
  sf->addRow("Manual Play Sound Card Buffer Size", spnBufferSize);
  sf->addRow("Manual Play Sound Card Buffer Count", spnBufferCount);
  sf->addRow("AutoPlay Sound Card Buffer Size", spnAPBufferSize);
  sf->addRow("AutoPlay Sound Card Buffer Count", spnAPBufferCount);
  chkPreLoad = check(sound, "chkPreLoad", "Pre-Load Audio Buffers");
  sf->addRow(chkPreLoad);
  tabSysOpts->addTab(sound, "Sound Card");

  // DayPart Setup
  auto* dayParts = new QWidget();
  auto* dg = new QGridLayout(dayParts);
  for (int i = 0; i < 5; ++i) {
    // The temporary UTF-8 bytes live until the end of this statement, which is long enough because
    // check() turns the name into a QString at once.
    chkUseDP[i] = check(dayParts, QString("chkUseDP%1").arg(i + 1).toUtf8().constData(),
                        QString("Use DayPart #%1").arg(i + 1));
    dtpDPStart[i] = timePicker(dayParts, QString("dtpDP%1Start").arg(i + 1));
    dg->addWidget(chkUseDP[i], i, 0);
    dg->addWidget(new QLabel(QString("DayPart #%1 Start Time:").arg(i + 1), dayParts), i, 1);
    dg->addWidget(dtpDPStart[i], i, 2);
    connect(chkUseDP[i], &QCheckBox::stateChanged, this, [this, i] { chkUseDP_Click(i); });
  }
  tabSysOpts->addTab(dayParts, "DayPart Setup");

  // AutoPlay Setup
  auto* ap = new QWidget();
  auto* apLay = new QVBoxLayout(ap);
  auto* apOpts = new QGroupBox(" AutoPlay Options", ap);
  auto* af = new QFormLayout(apOpts);
  // Whole seconds here, tenths of a second in the next box; Form_Unload() turns both into
  // milliseconds for the players.
  spnFadeOutDuration = spin(apOpts, "spnFadeOutDuration", -50, 50, 1);
  spnLeadInTime = spin(apOpts, "spnLeadInTime", -50, 50, 1);
  spnCuePointScanTime = spin(apOpts, "spnCuePointScanTime", 10, 30, 1);
  af->addRow("AutoPlay Fadeout Time In Seconds", spnFadeOutDuration);
  af->addRow("AutoPlay Lead In Time In 1/10 Seconds", spnLeadInTime);
  af->addRow("AutoPlay CuePoint Scan Time (Seconds)", spnCuePointScanTime);
  chkAPAuto = check(apOpts, "chkAPAuto", " Start/Stop AutoPlay Automatically");
  chkAPFromSC1 = check(apOpts, "chkAPFromSC1", " AutoPlay From Sound Card 1 Only");
  chkClearAPWaitlist = check(apOpts, "chkClearAPWaitlist", " Clear Waitlist On AutoPlay Exit");
  chkShowPlayDates = check(apOpts, "chkShowPlayDates", " Show Start/End Play Dates In Titles Window");
  for (QCheckBox* c : {chkAPAuto, chkAPFromSC1, chkClearAPWaitlist, chkShowPlayDates}) af->addRow(c);
  connect(chkAPAuto, &QCheckBox::stateChanged, this, [this] { chkAPAuto_Click(); });
  apLay->addWidget(apOpts);
  fraAutoStart = new QGroupBox(" AutoPlay Days Open Information ", ap);
  fraAutoStart->setObjectName("fraAutoStart");
  auto* wg = new QGridLayout(fraAutoStart);
  wg->addWidget(new QLabel("Open", fraAutoStart), 0, 1);
  wg->addWidget(new QLabel("Close", fraAutoStart), 0, 2);
  for (int d = 0; d < 7; ++d) {
    chkDayAP[d] = check(fraAutoStart, QString("chk%1AP").arg(kDays[d]).toUtf8().constData(), kDayNames[d]);
    dtpDayStart[d] = timePicker(fraAutoStart, QString("dtp%1ApStart").arg(kDays[d]));
    dtpDayEnd[d] = timePicker(fraAutoStart, QString("dtp%1ApEnd").arg(kDays[d]));
    wg->addWidget(chkDayAP[d], d + 1, 0);
    wg->addWidget(dtpDayStart[d], d + 1, 1);
    wg->addWidget(dtpDayEnd[d], d + 1, 2);
  }
  apLay->addWidget(fraAutoStart);
  lblAutoStartInfo = new QLabel(
      "With \"Start/Stop AutoPlay Automatically\" ticked, AutoPlay switches on at each ticked day's Open time "
      "and off at its Close time, as the AutoPlay button does (a title playing at closing time plays to its "
      "end). A Close time earlier than the Open time closes on the next morning; equal times keep AutoPlay on "
      "for 24 hours from the Open time. When the program starts during opening hours, AutoPlay switches on by "
      "itself.",
      ap);
  lblAutoStartInfo->setObjectName("lblAutoStartInfo");
  lblAutoStartInfo->setWordWrap(true);
  apLay->addWidget(lblAutoStartInfo);
  tabSysOpts->addTab(ap, "AutoPlay Setup");

  // Numark DMC
  auto* dmc = new QWidget();
  auto* nf = new QFormLayout(dmc);
  chkCheckForDMC = check(dmc, "chkCheckForDMC", "Check For Existence of Numark DMC at Startup");
  nf->addRow(chkCheckForDMC);
  spnDMCCommPort = spin(dmc, "spnDMCCommPort", 1, 10, 1);
  nf->addRow("Comm Port Selection For Numark DMC", spnDMCCommPort);
  cmdNumark = new QPushButton("Configure Numark DMC", dmc);
  nf->addRow(cmdNumark);
  lblNumarkMsg = new QLabel(dmc);
  nf->addRow(lblNumarkMsg);
  tabSysOpts->addTab(dmc, "Numark DMC");

  // System
  auto* sys = new QWidget();
  auto* yf = new QFormLayout(sys);
  txtUserName = new QLineEdit(sys);
  txtUserName->setObjectName("txtUserName");
  yf->addRow("User Name:", txtUserName);
  chkUseSupervisorMode = check(sys, "chkUseSupervisorMode", "Enable Supervisor Security");
  chkShowFileName = check(sys, "chkShowFileName", "Show Filename In Titles Window");
  chkEnableDJMode = check(sys, "chkEnableDJMode", "Enable DJ Controls");
  for (QCheckBox* c : {chkUseSupervisorMode, chkShowFileName, chkEnableDJMode}) yf->addRow(c);
  spnBpmRange = spin(sys, "spnBpmRange", 4, 16, 2);
  yf->addRow("Bpm Slider Min/Max Range (+/-)", spnBpmRange);
  cmdDumpDB = new QPushButton("Dump System Database", sys);
  cmdDumpDB->setObjectName("cmdDumpDB");
  cmdSQL = new QPushButton("SQL Command", sys);
  cmdSQL->setObjectName("cmdSQL");
  auto* dbRow = new QHBoxLayout();
  dbRow->addWidget(cmdDumpDB);
  dbRow->addWidget(cmdSQL);
  yf->addRow(dbRow);
  cmdChangePWD = new QPushButton("Change System Password", sys);
  cmdChangePWD->setObjectName("cmdChangePWD");
  yf->addRow(cmdChangePWD);
  connect(cmdChangePWD, &QPushButton::clicked, this, [this] { cmdChangePWD_Click(); });
  // Switching supervisor security off needs the system password; switching
  // it on while that password is still the default asks for one of the
  // site's own first.
  connect(chkUseSupervisorMode, &QCheckBox::clicked, this, [this](bool checked) {
    // This hangs on clicked, which a user's action raises and setChecked() does not, so
    // Form_Load() can tick the box without a password being asked for.
    if (checked) {
      bool isDefault = false;
      step(kForm, "chkUseSupervisorMode_Click", [&] { isDefault = systemPasswordIsDefault(); });
      // If the user does not set a password of their own, the tick is taken back and security
      // stays off.
      if (isDefault && !frmChangePWD::askForOwnPassword(this)) {
        QSignalBlocker block(chkUseSupervisorMode);
        chkUseSupervisorMode->setChecked(false);
      }
      return;
    }
    // No question when security is not in force or the password was already given to this dialog.
    if (!supervisorSecurityOn() || passwordGiven) return;
    if (!supervisorAllows(this)) {
      QSignalBlocker block(chkUseSupervisorMode);
      // A refused password puts the tick back, so closing the dialog saves security as still on.
      chkUseSupervisorMode->setChecked(true);
      return;
    }
    // Spares the user a second request, here and in cmdDumpDB_Click().
    passwordGiven = true;
  });
  connect(cmdDumpDB, &QPushButton::clicked, this, [this] { cmdDumpDB_Click(); });
  connect(cmdSQL, &QPushButton::clicked, this, [this] { cmdSQL_Click(); });
  tabSysOpts->addTab(sys, "System");

  // Colors
  auto* colours = new QWidget();
  auto* cf = new QFormLayout(colours);
  clbBackground = new QPushButton("&Other...", colours);
  clbBorder = new QPushButton("&Other...", colours);
  cf->addRow("Background Color:", clbBackground);
  cf->addRow("Border Color:", clbBorder);
  tabSysOpts->addTab(colours, "Colors");
  // Takes the colour by reference, so one lambda serves both buttons and writes straight into the
  // member passed to it. A cancelled colour dialog returns an invalid colour and changes nothing.
  auto pick = [this](int64_t& colour) {
    const Rgb c = colourFromNumber(colour);
    const QColor chosen = QColorDialog::getColor(QColor(c.r, c.g, c.b), this);
    if (!chosen.isValid()) return;
    colour = colourToNumber(Rgb{chosen.red(), chosen.green(), chosen.blue()});
    clbColor_OnChange();
  };
  connect(clbBackground, &QPushButton::clicked, this, [this, pick] { pick(backgroundColor); });
  connect(clbBorder, &QPushButton::clicked, this, [this, pick] { pick(borderColor); });
  // The main window's colour procedure reads this dialog's two colours.
  setScreenColourReader([this] { return std::pair<int64_t, int64_t>{backgroundColor, borderColor}; });

  // Comes last because it needs the widgets and their connections in place.
  Form_Load();
}

// The colour reader set in the constructor holds this dialog's address, so it is removed before
// the dialog is gone. Clearing g_opts covers a deletion that did not come through unload(), such
// as by the parent window.
frmSysOpts::~frmSysOpts() {
  if (g_opts == this) g_opts = nullptr;
  setScreenColourReader(nullptr);
}

// Translates a place in a sound card list into the device number stored with the entry. The two
// differ once a modem is skipped: with devices 0, 1 (a modem) and 2, place 1 holds device 2. A
// place outside the list gives -1, as does the -1 an empty list reports as its current index.
int frmSysOpts::deviceAt(int list, int position) const {
  if (list < 0 || list > 1 || position < 0 || position >= cboSoundCard[list]->count()) return -1;
  return cboSoundCard[list]->itemData(position).toInt();
}

void frmSysOpts::Form_Load() {
  PublicVariables& p = pv();
  auto run = [](auto&& body) { step(kForm, "Form_Load", body); };
  // Stays raised until the last line of Form_Unload().
  run([&] { p.blnSysOptsOpen = true; });
  // Tabs 3 (Numark DMC) and 5 (Colors) and menu items 1 and 3 are built but not shown. Their
  // widgets exist all the same, so loading and saving can use them without null checks.
  run([&] {
    // The day parts have their tab: the titles filter and the load check follow them.
    tabSysOpts->setTabVisible(3, false);
    tabSysOpts->setTabVisible(5, false);
    mnuOptions[1]->setVisible(false);
    mnuOptions[3]->setVisible(false);
  });
  run([&] {
    const QString minor = kVersionMinor == 0 ? QString() : QString::number(kVersionMinor);
    setWindowTitle(QString(" Tarvo Vesk System Options   [ Program Version:  %1.%2   (Build %3) ]")
                       .arg(kVersionMajor)
                       .arg(minor)
                       .arg(kVersionRevision));
  });
  run([&] { tabSysOpts->setCurrentIndex(0); });
  run([&] { subLoadAPControlsStatusFromRegistry(); });

  run([&] { loadCheck(chkShowPlayDates, "AutoPlay", "ShowPlayDates", "0"); });
  run([&] { loadSpin(spnCuePointScanTime, "AutoPlay", "CuePointScanTime", "15"); });
  run([&] { backgroundColor = number("ScreenColors", "Background", "0"); });
  run([&] { borderColor = number("ScreenColors", "Border", "16711680"); });
  run([&] { loadCheck(chkEnableDJMode, "System", "EnableDJMode", "1"); });
  run([&] { loadCheck(chkShowFileName, "System", "ShowFileName", "0"); });
  run([&] { loadCheck(chkClearAPWaitlist, "AutoPlay", "ClearListOnExit", "1"); });
  run([&] { loadCheck(chkPreLoad, "System", "BufferPreLoad", "0"); });
  run([&] { txtUserName->setText(setting("System", "UserName", kDefaultUser)); });
  run([&] { loadCheck(chkAPFromSC1, "AutoPlay", "UseSoundCardOneOnly", "1"); });
  run([&] { loadCheck(chkUseSupervisorMode, "System", "UseSupervisorMode", "0"); });

  // Used where no start time is stored. Index 0 belongs to the keys ending in 01, index 4 to those
  // ending in 05.
  static const char* const kDpDefaults[5] = {"11:00 AM", "02:00 PM", "05:00 PM", "08:00 PM", "11:00 PM"};
  for (int i = 0; i < 5; ++i) {
    run([&] {
      // The number is padded to two digits, giving UseDayPart01 to UseDayPart05. The click handler
      // is called by hand because a stored 0 leaves an unticked box unchanged, which raises no
      // signal, and the time picker would stay enabled.
      loadCheck(chkUseDP[i], "DayPart", QString("UseDayPart%1").arg(i + 1, 2, 10, QChar('0')), "1");
      chkUseDP_Click(i);
    });
  }
  for (int i = 0; i < 5; ++i)
    run([&] { loadTime(dtpDPStart[i], "DayPart", QString("DayPartStart%1").arg(i + 1, 2, 10, QChar('0')), kDpDefaults[i]); });
  run([&] {
    // The five start times are published, but use flags only for indexes 2 to 4, the third to
    // fifth day part. Form_Unload() keeps the same split.
    for (int i = 0; i < 5; ++i) p.dtmDayPartStart[i] = dtpDPStart[i]->time();
    for (int i = 2; i < 5; ++i) p.blnUseDayPart[i] = chkUseDP[i]->isChecked() ? kTrue : kFalse;
  });

  run([&] { loadSpin(spnBufferSize, "System", "BufferSize", "8192"); });
  run([&] { loadSpin(spnBufferCount, "System", "BufferCount", "40"); });
  run([&] { loadSpin(spnAPBufferSize, "System", "APBufferSize", "8192"); });
  run([&] { loadSpin(spnAPBufferCount, "System", "APBufferCount", "40"); });
  run([&] { loadSpin(spnFadeOutDuration, "System", "FadeOutDuration", "5"); });
  run([&] { loadSpin(spnLeadInTime, "System", "LeadInTime", "3"); });
  // Stored in hundredths, shown in whole steps: 800 becomes 8, and Form_Unload() multiplies by 100
  // again.
  run([&] { loadSpin(spnBpmRange, "System", "BpmSliderMinMax", "800", 100); });
  run([&] { loadSpin(spnDMCCommPort, "System", "DMC_CommPort", "1"); });

  // Output devices, each entry keeping its own device number; modems are
  // left out and a "No wave" name ends the list.
  run([&] {
    // Looks at no more than 51 devices, numbers 0 to 50. The number i is stored as the entry's
    // data, since the place in the list does not identify the device.
    for (int i = 0; i <= 50; ++i) {
      const QString name = deviceName(i);
      if (name.left(7).toUpper() == "NO WAVE") break;
      // A skipped modem uses up its number but no place in the list, so later places fall behind
      // the device numbers.
      if (name.toUpper().contains("MODEM")) continue;
      const QString entry = QString("%1 - %2").arg(i, 2, 10, QChar('0')).arg(name);
      for (QComboBox* c : cboSoundCard) c->addItem(entry, i);
    }
  });
  run([&] { sldVolume[0]->setValue(static_cast<int>(number("System", "SoundCardVolume01", "24576"))); });
  run([&] { sldVolume[1]->setValue(static_cast<int>(number("System", "SoundCardVolume02", "24576"))); });
  run([&] {
    // With a single device the second slider takes over the first one's volume.
    if (mixerCount() == 1) sldVolume[1]->setValue(sldVolume[0]->value());
  });
  for (int i = 0; i < 2; ++i) {
    // Called by hand because setValue() raises no signal when the value stays the same; a stored
    // volume of 0 would leave the percentage label empty.
    sldVolume_OnChange(i);
    run([&] {
      // The stored number is the device's own; one that is gone selects the first entry.
      const int64_t stored = number("System", i == 0 ? "SoundCard01" : "SoundCard02", "0");
      // Clamped so the number fits an int; a device not in the list, such as a modem, gives -1.
      const int pos = cboSoundCard[i]->findData(static_cast<int>(std::clamp<int64_t>(stored, -1, 1 << 20)));
      // The stored number must be below the device count and its entry must exist. A stored 3 with
      // two devices present selects the first entry.
      cboSoundCard[i]->setCurrentIndex(stored <= mixerCount() - 1 && pos >= 0 ? pos : 0);
    });
  }
}

void frmSysOpts::subLoadAPControlsStatusFromRegistry() {
  loadCheck(chkAPAuto, "AutoStart", "UseAutoStart", "0");
  for (int d = 0; d < 7; ++d) loadCheck(chkDayAP[d], "AutoStart", QString(kDays[d]) + "Open", "1");
  for (int d = 0; d < 7; ++d) {
    // The defaults run past midnight: open at 6 in the morning, close at 2 the next morning.
    loadTime(dtpDayStart[d], "AutoStart", QString(kDays[d]) + "Start", "06:00 AM");
    loadTime(dtpDayEnd[d], "AutoStart", QString(kDays[d]) + "End", "02:00 AM");
  }
  // Needed for a stored 0, which leaves the unticked box unchanged and raises no signal; the group
  // of open days would stay enabled.
  chkAPAuto_Click();
}

// Uses the same keys as the load above; hours of days that are not ticked are saved too, so they
// return when the day is ticked again.
void frmSysOpts::subSaveAPControlsStatusToRegistry() {
  saveSetting("AutoStart", "UseAutoStart", checkValue(chkAPAuto));
  for (int d = 0; d < 7; ++d) saveSetting("AutoStart", QString(kDays[d]) + "Open", checkValue(chkDayAP[d]));
  for (int d = 0; d < 7; ++d) saveSetting("AutoStart", QString(kDays[d]) + "Start", timeText(dtpDayStart[d]));
  for (int d = 0; d < 7; ++d) saveSetting("AutoStart", QString(kDays[d]) + "End", timeText(dtpDayEnd[d]));
  // Pending events run here, in the middle of Form_Unload(). A close arriving now finds unloaded_
  // set and does not save a second time.
  QCoreApplication::processEvents();
}

void frmSysOpts::Form_Unload() {
  // Several ways of closing can reach this for one dialog; the flag is set before any work, so the
  // saving runs once.
  if (unloaded_) return;
  unloaded_ = true;
  PublicVariables& p = pv();
  auto run = [](auto&& body) { step(kForm, "Form_Unload", body); };
  // Null when there is no main window; settings and pv() are still written, and the window updates
  // are skipped.
  frmMain* m = frmMain::loaded();
  // Seconds become milliseconds: 15 is kept as 15000.
  run([&] { p.lngCuePointScanTime = spnCuePointScanTime->value() * 1000; });
  run([&] {
    saveSetting("AutoPlay", "ShowPlayDates", checkValue(chkShowPlayDates));
    saveSetting("AutoPlay", "CuePointScanTime", QString::number(spnCuePointScanTime->value()));
    saveSetting("System", "EnableDJMode", checkValue(chkEnableDJMode));
    saveSetting("System", "ShowFileName", checkValue(chkShowFileName));
    saveSetting("AutoPlay", "ClearListOnExit", checkValue(chkClearAPWaitlist));
    saveSetting("AutoPlay", "UseSoundCardOneOnly", checkValue(chkAPFromSC1));
  });
  run([&] {
    // An emptied name falls back to the default text, which in turn hides the user label below.
    if (txtUserName->text().isEmpty()) txtUserName->setText(kDefaultUser);
    saveSetting("System", "UserName", txtUserName->text());
    if (m) {
      if (txtUserName->text() != kDefaultUser) {
        {
          // The label fits the name into its place when drawn; its tip shows it whole.
          const QString caption = "User:  " + txtUserName->text().toUpper();
          m->lblUserName->setText(caption);
          m->lblUserName->setToolTip(caption);
        }
        m->lblUserName->setVisible(true);
      } else {
        m->lblUserName->setVisible(false);
      }
    }
  });
  run([&] {
    saveSetting("System", "BufferPreLoad", checkValue(chkPreLoad));
    saveSetting("System", "UseSupervisorMode", checkValue(chkUseSupervisorMode));
    if (m) subGetEntertainerOptsStatus();
  });
  run([&] {
    saveSetting("System", "BufferSize", QString::number(spnBufferSize->value()));
    saveSetting("System", "BufferCount", QString::number(spnBufferCount->value()));
    saveSetting("System", "APBufferSize", QString::number(spnAPBufferSize->value()));
    saveSetting("System", "APBufferCount", QString::number(spnAPBufferCount->value()));
    saveSetting("System", "DMC_CommPort", QString::number(spnDMCCommPort->value()));
    // Saves the device number and not the place in the list. An empty list saves -1, which the
    // next load answers with the first entry.
    saveSetting("System", "SoundCard01", QString::number(deviceAt(0, cboSoundCard[0]->currentIndex())));
    saveSetting("System", "SoundCard02", QString::number(deviceAt(1, cboSoundCard[1]->currentIndex())));
  });
  run([&] {
    saveSetting("System", "SoundCardVolume01", QString::number(sldVolume[0]->value()));
    if (m) m->sldVolume[0]->setValue(sldVolume[0]->value());
    // While the second slider is disabled, the stored second volume and the main window's slider
    // keep their values.
    if (sldVolume[1]->isEnabled()) {
      saveSetting("System", "SoundCardVolume02", QString::number(sldVolume[1]->value()));
      if (m) m->sldVolume[1]->setValue(sldVolume[1]->value());
    }
  });
  run([&] {
    saveSetting("System", "FadeOutDuration", QString::number(spnFadeOutDuration->value()));
    saveSetting("System", "LeadInTime", QString::number(spnLeadInTime->value()));
    // Every player takes over the new times at once: 5 seconds become 5000, and a lead in of 3
    // tenths becomes 300.
    for (udtPlayer& d : p.Player) {
      d.FadeOutDuration = spnFadeOutDuration->value() * 1000;
      d.LeadInTime = spnLeadInTime->value() * 100;
    }
  });
  run([&] {
    saveSetting("System", "BpmSliderMinMax", QString::number(spnBpmRange->value() * 100));
    // The box ends at 16, so the largest value is 1600 and fits 16 bits. This must come before the
    // loop below, which sizes the main window's Bpm sliders from intBpmRange.
    p.intBpmRange = static_cast<int16_t>(spnBpmRange->value() * 100);
    p.intBpmRangeNeg = static_cast<int16_t>(-p.intBpmRange);
  });
  for (int i = 0; i < 2; ++i) {
    run([&] {
      udtPlayer& d = p.Player[i];
      // An empty list's -1 becomes device 0 for the player, although the setting keeps the -1.
      d.SoundCard = static_cast<int16_t>(std::max(0, deviceAt(i, cboSoundCard[i]->currentIndex())));
      d.SoundCardVolume = sldVolume[i]->value();
      // The box's upper end of 16384 fits the 16-bit field; a box range raised above 32767 would
      // not.
      d.BufferSize = static_cast<int16_t>(spnBufferSize->value());
      d.BufferCount = static_cast<int16_t>(spnBufferCount->value());
      d.APBufferSize = static_cast<int16_t>(spnAPBufferSize->value());
      d.APBufferCount = static_cast<int16_t>(spnAPBufferCount->value());
      if (m) setSliderRange(m->sldBpm[i], p.intBpmRange);
    });
  }
  run([&] { subSaveAPControlsStatusToRegistry(); });
  run([&] {
    if (m) {
      subArrangeDeckControls();
      subFillMenuList();
    }
  });
  // The day parts as set on their tab, kept and followed from now on.
  run([&] {
    // The schedule carries the use flags of all five day parts, while pv() receives only the last
    // three. It is saved first and then handed to the main window.
    DayPartSchedule s;
    for (int i = 0; i < 5; ++i) {
      s.use[static_cast<size_t>(i)] = chkUseDP[i]->isChecked();
      s.start[static_cast<size_t>(i)] = dtpDPStart[i]->time();
      p.dtmDayPartStart[static_cast<size_t>(i)] = dtpDPStart[i]->time();
    }
    for (int i = 2; i < 5; ++i) p.blnUseDayPart[static_cast<size_t>(i)] = chkUseDP[i]->isChecked() ? kTrue : kFalse;
    s.save();
    if (m) m->followDayParts(s);
  });
  // Last, so other code sees the dialog as open until the settings have been passed on.
  p.blnSysOptsOpen = false;
}

// Does not go on to QDialog::reject(); hiding a dialog is enough to end its exec().
void frmSysOpts::reject() {
  // Esc closes like Exit: the close saves.
  hide();
  unload();
}

void frmSysOpts::closeEvent(QCloseEvent* event) {
  event->accept();
  QDialog::closeEvent(event);
  // For a visible dialog QDialog::closeEvent() has already called reject(), which unloads and
  // clears g_opts. What remains for this branch is a dialog that was not visible.
  if (g_opts == this) {
    Form_Unload();
    g_opts = nullptr;
    deleteLater();
  }
}

void frmSysOpts::mnuExit_Click(int Index) {
  if (Index != 0) return;
  hide();
  unload();
}

// A partly checked box, stored as 2, counts as checked here, so the open days stay editable.
void frmSysOpts::chkAPAuto_Click() { fraAutoStart->setEnabled(chkAPAuto->isChecked()); }

void frmSysOpts::chkUseDP_Click(int Index) {
  if (Index < 0 || Index > 4) return;
  // An unticked day part keeps its time but does not let it be edited; a partly checked one counts
  // as in use.
  dtpDPStart[Index]->setEnabled(chkUseDP[Index]->checkState() != Qt::Unchecked);
}

void frmSysOpts::sldVolume_OnChange(int Index) {
  if (Index < 0 || Index > 1) return;
  // For example 24576 of 32767 gives 75.002, shown as 75%.
  const int64_t pct = roundHalfEven(100.0 * sldVolume[Index]->value() / sldVolume[Index]->maximum());
  lblSCVol[Index]->setText(QString::number(pct) + "%");
}

void frmSysOpts::clbColor_OnChange() {
  // isVisible() is false for buttons on a tab that is hidden or not in front, so colours are
  // applied only while the Colors tab is showing.
  if (!clbBackground->isVisible() && !clbBorder->isVisible()) return;
  // Stores both colours (read back from this dialog) and reapplies the fixed scheme.
  subApplyScreenColors(false);
}

QString sysOptsPlayingText(const QString& item) {
  return "\"" + item +
         "\" cannot run while a deck plays: the utilities of this menu change titles that a deck may be "
         "playing.\r\rStop both decks (and AutoPlay) first, then choose it again.";
}

void frmSysOpts::mnuOptions_Click(int Index) {
  step(kForm, "mnuOptions_Click", [&] {
    // Items 1 and 3 get no message, since they have no work to refuse.
    if (fncIsSystemPlaying() && Index != 1 && Index != 3) {
      // Refused, and said why: these utilities change the titles the decks play.
      QString item = mnuOptions[static_cast<size_t>(Index)] ? mnuOptions[static_cast<size_t>(Index)]->text() : QString();
      // An ampersand in a menu text marks the shortcut letter and would look out of place in the
      // message.
      item.remove(u'&');
      MsgBox(sysOptsPlayingText(item), vbInformation, kCaption);
      return;
    }
    // While a deck plays, only items 1 and 3 get this far.
    if (fncIsSystemPlaying()) return;
    switch (Index) {
      case 0: subCreateFolder(); break;
      case 2: frmDriveUpdate::showModal(); break;
      case 4: subMarkAllNormalized(); break;
      case 5: subMarkAllNotNormalized(); break;
      case 6: subResetAllCuePoints(); break;
      case 7: subDeleteLastImportSession(); break;
      default: break;  // items 1 and 3 are hidden and do nothing
    }
  });
}

void frmSysOpts::cmdDumpDB_Click() {
  // The second button, No, is the default in both questions, so pressing Enter twice deletes
  // nothing.
  if (MsgBox("This will delete all Titles & Genres!\r\rAre you sure you want to continue?",
             vbYesNo | vbQuestion | vbDefaultButton2, kAppTitle) != vbYes)
    return;
  if (MsgBox("Are you completely sure you want to do this?", vbYesNo | vbQuestion | vbDefaultButton2,
             kAppTitle) != vbYes)
    return;
  // The password given to open the options (or since) stands for this too.
  if (!passwordGiven) {
    if (!supervisorAllows(this)) return;
    // With supervisor security off the approval does not stand for a password, so nothing is
    // remembered.
    passwordGiven = supervisorSecurityOn();
  }
  // All or nothing: a half-emptied catalogue would leave links without titles.
  QString failure;
  // Errors are caught here and not left to step(), because the text must reach the message below
  // and the grids must not be reloaded after a failure.
  try {
    Database& db = cnDatabase();
    Transaction t(db);
    // Links and history go in the same transaction as the titles and genres they refer to; an
    // error in one table leaves before commit().
    for (const char* table : {"Titles", "Genre", "Entertainer", "GenreLink", "EntertainerLink", "HistoryList"})
      db.exec(QString("DELETE FROM %1").arg(table));
    t.commit();
  } catch (const AppError& e) {
    failure = e.description();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty()) {
    MsgBox("The system database could not be emptied; nothing was deleted.\r\r" + failure, vbCritical, kAppTitle);
    return;
  }
  // The genre being viewed no longer exists, so the view returns to the full list before the grids
  // are bound again.
  pv().TitleView.blnGenreView = kFalse;
  // Until they are opened again, the title and genre grids would go on showing deleted rows.
  step(kForm, "cmdDumpDB_Click", [] {
    subOpenRSBindGrids("SELECT * From Titles ORDER BY Artist,Song",
                       "SELECT Artist,Song,Bpm,Version,FileName,ID,Dp01,Dp02,Dp03,Dp04,Dp05,StartPlayDate,"
                       "EndPlayDate From Titles ORDER BY Artist,Song",
                       "");
  });
  step(kForm, "cmdDumpDB_Click", [] { subOpenGenreBindGrid(); });
}

// Unlike the dump, this does not look at passwordGiven, so the check is made again even if the
// password was entered earlier.
void frmSysOpts::cmdChangePWD_Click() {
  // Under supervisor security the system password opens the change too.
  if (!supervisorAllows(this)) return;
  frmChangePWD::ask(this);
}

// An SQL command may have changed titles or genres, so both lists are read again afterwards,
// whatever was run.
void frmSysOpts::cmdSQL_Click() {
  frmSQL::showModal();
  step(kForm, "cmdSQL_Click", [] { subShowAllTitles(); });
  step(kForm, "cmdSQL_Click", [] { subOpenGenreBindGrid(); });
}
