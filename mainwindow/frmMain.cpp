/*
 * Builds and runs the main window of a two-deck music player with a title catalogue, up to its
 * orderly exit. frmMain::get() makes the single window: the constructor creates, wires and places
 * the controls, then Form_Load() applies language, background and clock. Tool buttons and the
 * close box meet in cmdOpts_Click(), whose exit case stops the decks, closes the database,
 * destroys the window and ends the process. The free procedures near the end reach the window
 * through get() and change captions, colours and positions later. The genre and tool button
 * handlers do nothing while pv().blnBusy is set.
 */
#include "mainwindow/frmMain.h"

#include "mainwindow/deckswindow.h"
#include "startup/frmLogin.h"
#include "mainwindow/frmSysOpts.h"
#include "decks/mdlAutoPlay.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QStandardItemModel>
#include <QSlider>
#include <QTabBar>
#include <QColor>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "catalogue/frmBpmCalc.h"
#include "catalogue/genrerowsview.h"
#include "catalogue/mdlTitleViews.h"
#include "mainwindow/fitlabel.h"
#include "catalogue/titlerowsview.h"
#include "decks/frmEQPro.h"
#include "decks/mdlNotices.h"
#include "decks/mdlDecks.h"
#include "mainwindow/cataloguewindow.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMainLayout.h"
#include "decks/waitlist.h"
#include "mainwindow/frmMainTools.h"
#include "mainwindow/mdlHotkeys.h"
#include "mainwindow/startupwindow.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "platform/clock.h"
#include "platform/displayguard.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "ripper/frmCDRipper.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"
#include "startup/mdlWinAPI.h"

using namespace tvd;

namespace {
// Esc raises the cancel request of the running utility; the key goes on to
// the control as before.
class CancelKeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the flag is raised here, and nothing in the filter lowers it again. The base class
    // returns false, which is what lets the key travel on to the watched window.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
      pv().blnCancel = true;
    return QObject::eventFilter(watched, event);
  }
};
}  // namespace

namespace {
constexpr const char* kModule = "frmMain";
// Null means not loaded. Neither window has a parent that would delete it, so the unload() of its
// class is what frees it, and a pointer kept from get() is dead after that.
frmMain* g_main = nullptr;
frmMSG* g_msg = nullptr;
}  // namespace

// The pointer is set between construction and Form_Load(), so code called by Form_Load() may
// itself call get() and receives this same window. During the constructor the pointer is still
// null: a call of get() from there would start building a second window, which is why the
// constructor passes this to its helpers instead.
frmMain& frmMain::get() {
  if (!g_main) {
    g_main = new frmMain();
    g_main->Form_Load();
  }
  return *g_main;
}

// Unlike get(), this never creates the window; use it where the window may already be gone, as in
// the delayed call of closeEvent().
frmMain* frmMain::loaded() { return g_main; }

void frmMain::unload() {
  if (!g_main) return;
  frmMain* w = g_main;
  // Cleared before the teardown starts, so that code running while the window hides or is deleted
  // sees loaded() return null and not a half-destroyed window. The two registrations are withdrawn
  // while the object still exists.
  g_main = nullptr;
  w->hide();
  tvd::unregisterCatalogueWindow(w);
  unregisterDeckWindow();
  delete w;
  tvd::clearNotices();  // a window loaded later starts without them
}

frmMain::~frmMain() = default;

namespace {
// A label that shows its text as it stands ("<ENTER>" is text, not markup).
QLabel* plainLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  if (name) l->setObjectName(name);
  return l;
}

// Gives the object names of numbered controls: "cmdPlay" with index 1 becomes "cmdPlay_1".
QString indexed(const char* name, int index) { return QString("%1_%2").arg(name).arg(index); }

// The table grids of the play lists: fixed headers, rows added by code.
DataGrid* playListGrid(QWidget* parent, const char* name, const QStringList& headers) {
  auto* grid = new DataGrid(parent);
  grid->setObjectName(name);
  // The grid is the model's parent, so the model is freed with it. It starts with no rows and with
  // as many columns as there are headers; code elsewhere addresses these columns by number, so
  // their order matters.
  auto* model = new QStandardItemModel(0, static_cast<int>(headers.size()), grid);
  model->setHorizontalHeaderLabels(headers);
  grid->setDataSource(model);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->horizontalHeader()->setSectionsClickable(false);
  return grid;
}
}  // namespace

// Makes all the controls of one deck, 0 or 1, and stores each under that index. Controls whose
// parent is panel take positions relative to the panel, while the sliders, meters and tempo
// controls belong to parent and take positions in the window. Code that moves them has to keep the
// two apart, as subArrangeDeckControls() does.
void frmMain::buildDeck(int deck, QWidget* parent) {
  // Only the controls are made here; placeControls() gives each its place.
  auto* panel = new QFrame(parent);
  panel->setObjectName(indexed("pnlPlayer", deck));
  panel->setFrameShape(QFrame::StyledPanel);
  pnlPlayer[deck] = panel;

  // The player has to exist before the level meters are wired further down, because their sources
  // copy this pointer at that moment.
  AudioPlayer[deck] = new tvd::audio::AudioPlayer(this);
  AudioPlayer[deck]->setObjectName(indexed("AudioPlayer", deck));

  lblArtist[deck] = plainLabel(QString(), panel);
  lblTitle[deck] = plainLabel(QString(), panel);
  lblVersion[deck] = plainLabel(QString(), panel);
  lblPlayerStatus[deck] = plainLabel(QString(), panel);
  lblLastPlayed[deck] = plainLabel(QString(), panel);
  lblTimesPlayed[deck] = plainLabel(QString(), panel);
  lblBitRate[deck] = plainLabel(QString(), panel);
  // These three start hidden; they are created all the same so that layout code can move them
  // without testing for null.
  for (QLabel* l : {lblLastPlayed[deck], lblTimesPlayed[deck], lblBitRate[deck]}) l->setVisible(false);
  lblArtist[deck]->setObjectName(indexed("lblArtist", deck));
  lblTitle[deck]->setObjectName(indexed("lblTitle", deck));
  lblArtist[deck]->setStyleSheet("font-weight: bold;");

  lblCurrentTime[deck] = plainLabel("Current Time", panel);
  lblRemainTime[deck] = plainLabel("Remain Time", panel);
  lblCurrentTime[deck]->setObjectName(indexed("lblCurrentTime", deck));
  lblRemainTime[deck]->setObjectName(indexed("lblRemainTime", deck));
  lblRemainTime[deck]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblBpm[deck] = plainLabel("Bpm", parent);
  ledCurrentTime[deck] = new LedLabel("00:00.00", panel);
  ledRemainTime[deck] = new LedLabel("00:00.00", panel);
  ledBpm[deck] = new LedLabel("000.00", parent);
  ledBpm[deck]->setObjectName(indexed("ledBpm", deck));

  // Digit panels: minutes ":" seconds "." hundredths, current and remaining.
  lblCurrentMinutes[deck] = new LedPanel(panel);
  lblCurrentColon[deck] = plainLabel(":", panel);
  lblCurrentSeconds[deck] = new LedPanel(panel);
  lblCurrentDecimal[deck] = plainLabel(".", panel);
  lblCurrentTenths[deck] = new LedPanel(panel);
  lblRemainMinutes[deck] = new LedPanel(panel);
  lblRemainColon[deck] = plainLabel(":", panel);
  lblRemainSeconds[deck] = new LedPanel(panel);
  lblRemainDecimal[deck] = plainLabel(".", panel);
  lblRemainTenths[deck] = new LedPanel(panel);
  for (QLabel* l : {lblCurrentColon[deck], lblCurrentDecimal[deck], lblRemainColon[deck], lblRemainDecimal[deck]})
    l->setAlignment(Qt::AlignCenter);

  sldPos[deck] = new DeckSlider(Qt::Horizontal, parent);
  sldPos[deck]->setObjectName(indexed("sldPos", deck));
  // An empty range: the thumb cannot move until a real range is set.
  sldPos[deck]->setRange(0, 0);
  sldBpm[deck] = new DeckSlider(Qt::Vertical, parent);
  sldBpm[deck]->setObjectName(indexed("sldBpm", deck));
  // A positive value plays slower, so the faster end is at the top.
  sldBpm[deck]->setInvertedAppearance(true);
  sldVolume[deck] = new DeckSlider(Qt::Horizontal, parent);
  sldVolume[deck]->setObjectName(indexed("sldVolume", deck));
  // With a page step of 1024, a full sweep over the 32768 units takes 32 pages.
  sldVolume[deck]->setRange(0, 32768);
  sldVolume[deck]->setPageStep(1024);
  sldVolume[deck]->setToolTip("Volume");
  lvlLeft[deck] = new LevelMeter(Qt::Vertical, parent);
  lvlRight[deck] = new LevelMeter(Qt::Vertical, parent);
  lvlLeft[deck]->setObjectName(indexed("lvlLeft", deck));
  lvlRight[deck]->setObjectName(indexed("lvlRight", deck));
  // The init-capture copies the player pointer, not the array slot. Putting another player in
  // AudioPlayer[deck] later would leave the meter reading the old one, so its source would have to
  // be set again.
  lvlLeft[deck]->setSource([p = AudioPlayer[deck]] { return p->LevelLeft(); });
  lvlRight[deck]->setSource([p = AudioPlayer[deck]] { return p->LevelRight(); });

  cmdPlay[deck] = new LampButton("PLAY", panel);
  cmdCue[deck] = new LampButton("CUE", panel);
  cmdPlay[deck]->setObjectName(indexed("cmdPlay", deck));
  cmdCue[deck]->setObjectName(indexed("cmdCue", deck));
  // Colour numbers keep red in the lowest byte: 0xC000 is green 192 for Play, and 0xC0 is red 192
  // for Cue.
  cmdPlay[deck]->setLampColor(0xC000);
  cmdCue[deck]->setLampColor(0xC0);
  cmdSeekReverse[deck] = new MouseButton("<<", panel);
  cmdSeekForward[deck] = new MouseButton(">>", panel);
  cmdSeekReverse[deck]->setToolTip("Seek Reverse (Cueing Only)");
  cmdSeekForward[deck]->setToolTip("Seek Forward (Cueing Only)");
  cmdLoad[deck] = new QPushButton("LOAD", panel);
  cmdUnload[deck] = new QPushButton("UNLOAD", panel);
  cmdFileLoad[deck] = new QPushButton("FILE", panel);
  cmdLoad[deck]->setObjectName(indexed("cmdLoad", deck));
  cmdUnload[deck]->setObjectName(indexed("cmdUnload", deck));
  cmdFileLoad[deck]->setObjectName(indexed("cmdFileLoad", deck));
  cmdFileLoad[deck]->setToolTip("Load An Mp3 File From Disk");
  cmdMatch[deck] = new TempoButton("MATCH", parent);
  cmdMatch[deck]->setObjectName(indexed("cmdMatch", deck));
  // The tempo buttons are placed one by one; their column layout is not used.
  delete buildTempoButtons(deck, parent);

  const char* cueTips[5] = {"Cue Point 1", "Cue Point 2", "Cue Point 3", "AutoPlay Start CuePoint",
                            "AutoPlay End CuePoint"};
  // The five cue buttons live in five separate members, each holding one button per deck. This
  // table of addresses lets one loop fill them; its order must match cueTips and the captions.
  std::array<ColourButton*, 2>* cueArrays[5] = {&cmdCuePoint01, &cmdCuePoint02, &cmdCuePoint03, &cmdCuePoint04,
                                                &cmdCuePoint05};
  for (int slot = 0; slot < 5; ++slot) {
    auto* b = new ColourButton(slot < 3 ? QString::number(slot + 1) : (slot == 3 ? "S" : "E"), panel);
    b->setToolTip(cueTips[slot]);
    b->setFocusPolicy(Qt::NoFocus);
    // The name counts from 1 and is padded to two digits, while slot counts from 0. Slot 3 on deck
    // 1 gets the caption "S" and the name "cmdCuePoint04_1".
    b->setObjectName(QString("cmdCuePoint%1_%2").arg(slot + 1, 2, 10, QChar('0')).arg(deck));
    (*cueArrays[slot])[deck] = b;
  }

  // Setting an interval does not start a QTimer, so all four stay idle until something starts
  // them. The playing timer is set for ten ticks a second, the other three for two.
  tmrPlaying[deck] = new QTimer(this);
  tmrPlaying[deck]->setInterval(100);
  tmrPlayButton[deck] = new QTimer(this);
  tmrPlayButton[deck]->setInterval(500);
  tmrCueButton[deck] = new QTimer(this);
  tmrCueButton[deck]->setInterval(500);
  tmrPosThumb[deck] = new QTimer(this);
  tmrPosThumb[deck]->setInterval(500);
  // Comes last, when the controls, the player and the timers of this deck have all been created
  // and can be connected.
  wireDeck(deck);
}

// Creates everything in dependent order: backgrounds, top row, both decks, catalogue, and only
// then the placement. The width is fixed at 1024, but the height stays free down to 200 pixels,
// because cmdTaskBar_Click() changes it.
frmMain::frmMain() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("frmMain");
  setWindowTitle(kCaption);
  setFixedWidth(1024);
  setMinimumHeight(200);
  resize(1024, 768);

  // Background of the top area and of the bottom bar, below everything else.
  pnlCtlr = new QFrame(this);
  pnlCtlr->setObjectName("pnlCtlr");
  imgCtlr = new QLabel(pnlCtlr);
  imgCtlr->setObjectName("imgCtlr");
  imgCtlr->setScaledContents(true);
  // Qt stacks a later sibling above an earlier one, so the background pictures must be created
  // before the controls that lie over them. Moving this block down would cover those controls.
  imgBot = new QLabel(this);
  imgBot->setObjectName("imgBot");
  imgBot->setScaledContents(true);
  lblNotice = new QLabel(this);
  lblNotice->setObjectName("lblNotice");
  lblNotice->setWordWrap(true);
  lblNotice->setStyleSheet(
      "QLabel#lblNotice { color: #ffff00; background: #202020; border-top: 1px solid #ffff00; font-size: 11px; "
      "padding: 1px 4px; }");
  lblNotice->setTextFormat(Qt::PlainText);
  lblNotice->setVisible(false);

  // Top row: clock, product label, version and user labels, tool buttons.
  pnlClock = new QFrame(this);
  pnlClock->setObjectName("pnlClock");
  pnlClock->setFrameShape(QFrame::Panel);
  pnlClock->setFrameShadow(QFrame::Sunken);
  ledClock = plainLabel(QString(), pnlClock, "ledClock");
  ledClock->setAlignment(Qt::AlignCenter);
  lblProductName = plainLabel("Tarvo Vesk Didu", this, "lblProductName");
  lblProductName->setToolTip("Hold Down Left Mouse Button To Move This Form");
  // Mouse events of the label pass through the window's eventFilter() first; the window is
  // frameless and so has no title bar of its own to drag.
  lblProductName->installEventFilter(this);
  lblPrgVersion = plainLabel(QString(), this, "lblPrgVersion");
  // A long name (the dialog's default is long) is shown whole in a smaller font.
  lblUserName = new FitLabel(this);
  lblUserName->setObjectName("lblUserName");
  lblUserName->setTextFormat(Qt::PlainText);
  lblUserName->setVisible(false);

  // A row's position in the table is the Index that cmdOpts_Click() switches on and the number in
  // the object name. Rows therefore cannot be reordered or removed without changing the switch.
  // Two rows read "CD Ripper": 6 is hidden below and has no action, 8 is the working one.
  struct Tool {
    const char* caption;
    const char* tip;
  };
  const Tool tools[11] = {{"Exit", "Quit Tarvo Vesk"},
                          {"Min", "Minimize Program (Show Desktop)"},
                          {"Help", "User Documentation"},
                          {"CFG", "System Configuration Options"},
                          {"Vol", "Adjust Sound Card Mixer Volume Levels"},
                          {"AutoPlay", "Start / Stop AutoPlay"},
                          {"CD Ripper", "Launch CD Ripper / Encoder"},
                          {"Backup System Database To CD", "Backup Tarvo Vesk Database To CD"},
                          {"CD Ripper", "Launch CD Ripper / Encoder"},
                          {"Backup Audio Files To CD", "Launch CD Writer"},
                          {"Mp3 Gain Normalizer", "Launch Mp3Gain Normalizer"}};
  for (int i = 0; i < 11; ++i) {
    cmdOpts[i] = new QPushButton(tools[i].caption, this);
    cmdOpts[i]->setObjectName(indexed("cmdOpts", i));
    cmdOpts[i]->setToolTip(tools[i].tip);
    // Without a focus policy a click on a tool button leaves the keyboard focus where it was, for
    // instance in a search box.
    cmdOpts[i]->setFocusPolicy(Qt::NoFocus);
    // Design faces: dark red Exit, green Min, black for the others.
    setButtonColours(cmdOpts[i], i == 0 ? 0x80 : (i == 1 ? 0x8000 : 0), 0xFFFFFF, 1, 0xFFFFFF, 0x808080);
    if (i == 6) cmdOpts[i]->setVisible(false);
    connect(cmdOpts[i], &QPushButton::clicked, this, [this, i] { cmdOpts_Click(i); });
  }

  buildDeck(0, this);
  buildDeck(1, this);
  buildCatalogue();
  tvd::registerCatalogueWindow(this);

  cmdTaskBar = new QPushButton("<>", this);
  cmdTaskBar->setObjectName("cmdTaskBar");
  cmdTaskBar->setToolTip("Show/Hide Windows Taskbar");
  cmdTaskBar->setFocusPolicy(Qt::NoFocus);
  connect(cmdTaskBar, &QPushButton::clicked, this, [this] { cmdTaskBar_Click(); });

  tmrClock = new QTimer(this);
  // Slightly under a second: 200 ticks take 199 seconds, so on schedule no second passes without a
  // tick. The timer is started in Form_Load(), not here.
  tmrClock->setInterval(995);
  connect(tmrClock, &QTimer::timeout, this, [this] { tmrClock_Timer(); });

  // Needs the controls of both decks, the catalogue and the taskbar button to exist, so a new
  // control that wants a place must be created above this call. The height in twips is recorded
  // after the placement, and the window is registered as the deck window last.
  placeControls();
  heightTwips_ = pixelsToTwips(height());
  registerDeckWindow(*this);
}

// Builds the catalogue panel from the inside out: pages and grids are created first, then wired,
// then added to their tabs. wireWaitlist() and wireGrids() are called only after the grids they
// are to connect have been made.
void frmMain::buildCatalogue() {
  // Catalogue: title tabs on the left, genre tab, genre buttons and command
  // list at the side.
  pnldb = new QFrame(this);
  pnldb->setObjectName("pnldb");
  lblDBTitle = plainLabel(QString(), pnldb, "lblDBTitle");
  lblPullDateInfo = plainLabel(QString(), pnldb, "lblPullDateInfo");
  lblPullDateInfo->setVisible(false);
  lblPreview = plainLabel("Preview Status", pnldb, "lblPreview");
  lblPreview->setVisible(false);

  tabDB = new QTabWidget(pnldb);
  tabDB->setObjectName("tabDB");
  auto* titlesPage = new QWidget(tabDB);
  titlesPage->setObjectName("pgTitles");
  lblArtistSrch = plainLabel("Artist Search", titlesPage, "lblArtistSrch");
  lblSongSrch = plainLabel("Song Search", titlesPage, "lblSongSrch");
  lblBpmSearch = plainLabel("Bpm Search", titlesPage, "lblBpmSearch");
  txtArtistSrch = new QLineEdit(titlesPage);
  txtSongSrch = new QLineEdit(titlesPage);
  txtBpmSrch = new QLineEdit(titlesPage);
  txtArtistSrch->setObjectName("txtArtistSrch");
  txtSongSrch->setObjectName("txtSongSrch");
  txtBpmSrch->setObjectName("txtBpmSrch");
  // The filter lets the window see keys and focus changes of the three boxes before the boxes
  // themselves do. A further search box has to join this list to be treated alike.
  for (QLineEdit* box : {txtArtistSrch, txtSongSrch, txtBpmSrch}) {
    subSetSearchBoxColor(box, false);
    box->installEventFilter(this);
  }
  chkSubString = new QCheckBox("Sub-String Search", titlesPage);
  chkShowByDP = new QCheckBox("Show DayPart Titles Only", titlesPage);
  chkSubString->setObjectName("chkSubString");
  chkShowByDP->setObjectName("chkShowByDP");
  chkSubString->setFocusPolicy(Qt::NoFocus);
  chkShowByDP->setFocusPolicy(Qt::NoFocus);
  // stateChanged also fires when code changes the box, not just on a click. Setting either box
  // from a stored option after this point therefore runs its handler, which writes the setting and
  // moves the focus.
  connect(chkSubString, &QCheckBox::stateChanged, this, [this] { chkSubString_Click(); });
  connect(chkShowByDP, &QCheckBox::stateChanged, this, [this] { chkShowByDP_Click(); });
  grdTitles = new DataGrid(titlesPage);
  grdTitles->setObjectName("grdTitles");
  grdTitles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lblTitleInstructions.push_back(plainLabel(
      "Click A Field Above And Press <ENTER> to edit a field.  Right click to show Title Options menu.", titlesPage,
      "lblTitleInstructions_0"));

  grdWaitList = new DataGrid(tabDB);
  grdPlayList = playListGrid(tabDB, "grdPlayList",
                             {"Date", "Time", "Artist", "Song", "Bpm", "Entertainer", "ID", "Comments"});
  grdPLHistory = playListGrid(tabDB, "grdPLHistory", {"Date", "Time", "Artist", "Song", "Bpm", "Entertainer", "ID"});
  // A second name for the same grid, not a second grid: whatever is done through one pointer shows
  // through the other, and it must not be deleted twice.
  grdHistory = grdPLHistory;
  // Column 6 is "ID" in both lists. It is hidden rather than left out, so the row keeps its
  // identifier for code and the columns after and before it keep their numbers.
  for (DataGrid* g : {grdPlayList, grdPLHistory}) g->setColHidden(6, true);
  wireWaitlist();
  // The order of these calls fixes the tab indexes: "Titles" must stay at 0, since
  // grdGenre_DblClick() switches to index 0 to show a genre's titles. The ampersand in the last
  // caption makes H its shortcut letter.
  tabDB->addTab(titlesPage, "Titles");
  tabDB->addTab(grdWaitList, "Song Waitlist");
  tabDB->addTab(grdPlayList, " Today's Playlist");
  tabDB->addTab(grdPLHistory, "&Historical Playlist");

  tabGenre = new QTabWidget(pnldb);
  tabGenre->setObjectName("tabGenre");
  grdGenre = new DataGrid(tabGenre);
  grdGenre->setObjectName("grdGenre");
  grdGenre->setSelectionMode(QAbstractItemView::SingleSelection);
  grdGenre->horizontalHeader()->setSectionsClickable(false);
  tabGenre->addTab(grdGenre, "Genre / Edit / Import");

  // The first number is the index in cmdGenre and it skips from 4 to 7, so this loop creates no
  // button for 5 and 6. Code that walks the whole array has to allow for that.
  const std::pair<int, const char*> genreButtons[] = {{0, "Add Title(s) To Genre"},     {1, "Delete Title(s) From Genre"},
                                                      {2, "Show All Titles"},           {3, "Add Title(s) To Waitlist"},
                                                      {4, "Delete Title From Waitlist"}, {7, "Import New Titles"}};
  for (const auto& [i, caption] : genreButtons) {
    cmdGenre[i] = new QPushButton(caption, pnldb);
    cmdGenre[i]->setObjectName(indexed("cmdGenre", i));
  }

  lstMenu.push_back(new QListWidget(pnldb));
  lstMenu[0]->setObjectName("lstMenu_0");
  // A double click reaches both handlers: Qt reports the first click through itemClicked before
  // itemDoubleClicked arrives, so lstMenu_Click() has to be harmless as a prelude to the command.
  connect(lstMenu[0], &QListWidget::itemDoubleClicked, this, [this] { lstMenu_DblClick(0); });
  connect(lstMenu[0], &QListWidget::itemClicked, this, [this] { lstMenu_Click(0); });

  wireGrids();
}

// Second half of the start, run once by get() when the window is already known to loaded(). Work
// that may look the window up through get() belongs here and not in the constructor.
void frmMain::Form_Load() {
  // A design caption never turns into markup.
  for (QLabel* l : findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
  step(kModule, "Form_Load", [&] { subSetLanguage(pv().strLanguage); });
  step(kModule, "Form_Load", [&] { move(0, 0); });
  step(kModule, "Form_Load", [&] {
    // The path is written back once the file is found, so a default that was used becomes a stored
    // setting. Without such a file nothing is saved and the top panel is painted black instead.
    const QString background = setting("System", "BackgroundFile", Paths::join(Paths::shareDir(), "BrushedSteel.jpg"));
    if (QFileInfo(background).isFile()) {
      saveSetting("System", "BackgroundFile", background);
      const QPixmap picture(background);
      // Thrown before either label is touched, so a file that exists but cannot be decoded leaves
      // both backgrounds as they were.
      if (picture.isNull()) throw AppError(err::kFileNotFound, "Invalid picture: " + background);
      imgCtlr->setPixmap(picture);
      imgBot->setPixmap(picture);
    } else {
      pnlCtlr->setStyleSheet("#pnlCtlr { background: black; }");
    }
  });
  tmrClock->start();
  tvd::installMainWindowInput(*this);
  tvd::registerStartupWindow();
  subSetFocus();
}

int frmMain::heightTwips() const {
  // Twips that do not fill a whole pixel are kept as they were set.
  return twipsToPixels(heightTwips_) == height() ? heightTwips_ : pixelsToTwips(height());
}

// The exact figure is stored before the resize, so code that asks heightTwips() during the resize
// event can already compare against it. If the window's minimum height overrules the request, the
// pixel heights differ and heightTwips() reports the measured height instead. At 15 twips per
// pixel, 11525 would give 768 pixels and still read back as 11525.
void frmMain::setHeightTwips(int twips) {
  heightTwips_ = twips;
  resize(width(), twipsToPixels(twips));
}

// Toggles between the full height of 11520 twips and that height less the bottom bar. Any height
// other than 11520 counts as short, so the first click from an odd size goes to full. The button
// is placed after the change because the window's height has moved under it.
void frmMain::cmdTaskBar_Click() {
  if (heightTwips() != 11520) setHeightTwips(11520);
  else setHeightTwips(11520 - imgBotHeightTwips());
  placeTaskBarButton(*this);
  subSetFocus();
}

void frmMain::chkShowByDP_Click() {
  step(kModule, "chkShowByDP_Click", [&] {
    saveSetting("System", "ShowDPTitlesOnly", QString::number(chkShowByDP->isChecked() ? 1 : 0));
  });
  // The titles in view follow the box at once, not only the next search.
  reshowDayPartView("chkShowByDP_Click");
  subSetFocus();
}

// Only stores the choice; unlike the day part box, it does not show the titles in view anew.
void frmMain::chkSubString_Click() {
  step(kModule, "chkSubString_Click", [&] {
    saveSetting("System", "SubStringSearch", QString::number(chkSubString->isChecked() ? 1 : 0));
  });
  subSetFocus();
}

void frmMain::grdTitles_AfterSort(int Col) { subSortTitlesDB(Col); }

void frmMain::grdGenre_Click() {
  if (pv().blnBusy) return;
  // A click on the AP box switches the genre's AutoPlay flag at once.
  step(kModule, "grdGenre_Click", [&] {
    // The grid counts its data rows from 1, the view from 0: grid row 3 is genre 2, and row 0 is
    // no genre at all. The click counts only if the AP column is visible and the grid is really
    // showing this view, since otherwise its row number would point at an unrelated genre.
    GenreRowsView* genres = pv().rsGenre.get();
    if (genres && !grdGenre->ColHidden(kGenreColAP) && grdGenre->Col() == kGenreColAP && grdGenre->Row() >= 1 &&
        grdGenre->dataSource() == genres) {
      const int row = grdGenre->Row() - 1;
      genres->setAp(row, !genres->at(row).ap);
    }
  });
  subSetFocus();
}

void frmMain::grdGenre_DblClick() {
  PublicVariables& p = pv();
  if (p.blnBusy) return;
  // An empty view has no current genre to name, so the titles stay as they are. Otherwise the
  // title tab is brought forward first, and the selection then fills a grid the user can see.
  if (p.rsGenre && !p.rsGenre->empty()) {
    if (tabDB->currentIndex() != 0) tabDB->setCurrentIndex(0);
    subSelectTitlesByGenre(p.rsGenre->genreName());
    QCoreApplication::processEvents();
  }
  subSetFocus();
}

void frmMain::closeEvent(QCloseEvent* event) {
  // The window's close box ends the program the orderly way, like Exit.
  event->ignore();
  // The exit destroys the window, so it is put off until the close event has returned. The lambda
  // captures nothing and asks loaded() again, because the window may have been unloaded before the
  // timer fires.
  QTimer::singleShot(0, [] {
    if (frmMain* w = frmMain::loaded()) w->cmdOpts_Click(0);
  });
}

// Runs the tool button with the given index. Cases that break go on to the common end, which
// resets the button's hover look and returns the focus; cases that return skip it. A refused or
// unsuccessful action mostly takes the second way, and the exit must, because the window no longer
// exists by then.
void frmMain::cmdOpts_Click(int Index) {
  PublicVariables& p = pv();
  if (p.blnBusy) return;
  if (Index < 0 || Index > 10) return;
  switch (Index) {
    case 1: setWindowState(Qt::WindowMinimized); break;
    case 2:
      if (!helpToolButton()) return;
      break;
    case 6: break;  // no action
    case 10:
      if (!normalizerToolButton()) return;
      break;
    case 0: {
      // The sequence lets events run: a second click of a double click
      // arriving there finds it under way and does nothing.
      if (exiting_) return;
      // A cue point run in the background ends with the title it is on;
      // the exit then goes on as it would without it.
      if (p.blnCuePointUtilityOn) subStopCuePointUtility();
      // Checked before exiting_ is set: a refused exit leaves the flag down, so the user can stop
      // the players and try again. Beyond this point the exit is not called off.
      if (fncIsSystemPlaying()) {
        MsgBox("You must stop all players before exiting Tarvo Vesk Didu!", vbInformation, kCaption);
        return;
      }
      exiting_ = true;
      frmMSG& msg = frmMSG::get();
      msg.setWindowTitle("Tarvo Vesk");
      msg.lblMsg->setText("Compacting System Database ...Please Stand By");
      msg.show();
      // Lets the stand-by window paint itself; the work that follows would otherwise hold up the
      // event loop while it is still blank.
      QCoreApplication::processEvents();
      // For each deck the player is stopped before its song is unloaded, and the display is reset
      // last. Each action is a step() of its own, and pending events are handled between them.
      for (int16_t deck = 0; deck < 2; ++deck) {
        step(kModule, "cmdOpts_Click", [&] { stopDeckPlayer(deck); });
        QCoreApplication::processEvents();
        step(kModule, "cmdOpts_Click", [&] { subUnloadSong(deck); });
        QCoreApplication::processEvents();
        step(kModule, "cmdOpts_Click", [&] { subResetPlayerWindow(deck); });
        QCoreApplication::processEvents();
      }
      // The path is fetched before the connection closes, and the connection closes before
      // compactCatalogueAtExit() works on the file, so the program does not hold it open during
      // the copy and compaction.
      const QString dbPath = databaseSettingPath();
      cnDatabase().close();
      QCoreApplication::processEvents();
      // The copy of the catalogue as it was, and the compaction when it is due.
      const bool diskFullSaid = compactCatalogueAtExit(dbPath);
      frmMSG::unload();
      // Only the program's own temporary folder is ever purged.
      step(kModule, "cmdOpts_Click", [&] {
        // An empty setting is ruled out first, because QDir with an empty path means the current
        // directory, whose files would then be deleted.
        const QString temp = setting("System", "TEMP_PATH", QString());
        if (!temp.isEmpty() && Paths::isOwnTempDir(temp)) {
          QDir dir(temp);
          // Lists files only, hidden and system ones included; subfolders and what they contain
          // are left alone by this loop.
          for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile f(fi.absoluteFilePath());
            // A read-only file cannot be removed on Windows, so write permission is added before
            // the removal.
            f.setPermissions(f.permissions() | QFile::WriteOwner);
            f.remove();
          }
        }
        Paths::removeTempDir();
      });
      // Destroys this object. From here on the code may use only local variables and free
      // functions: diskFullSaid was kept in a local for that reason, and a member access below
      // would touch freed memory.
      frmMain::unload();
      step(kModule, "cmdOpts_Click", [&] { clearRunningFlagAtExit(diskFullSaid); });
      // The locks are given up only after the database is closed and the running flag has been
      // dealt with, so another instance waiting for them does not start in the middle of this
      // shutdown.
      instanceLock().unlock();
      releaseCatalogueLock();
      subRestoreDisplayMode();
      endProcess(16);
      return;  // this window is gone
    }
    case 3: {
      if (p.blnCuePointUtilityOn) return;
      // With supervisor security on, the options need the system password.
      const bool guarded = supervisorSecurityOn();
      // The state of the security option is read before the question is asked, and the same value
      // goes to the dialog. It therefore opens with the state that held at the click, even if the
      // option is changed inside it.
      if (!supervisorAllows(this)) return;
      frmSysOpts::showModal(this, guarded);
      break;
    }
    case 5:
      subStartStopAutoPlay();
      break;
    case 4:
      // The mixer window, modeless.
      if (p.blnCuePointUtilityOn) return;
      step(kModule, "cmdOpts_Click", [&] {
        frmEQPro::get().showOver(this);
      });
      break;
    case 7:
    case 9:
      if (!cdWriterButton(Index)) return;
      break;
    case 8: {
      if (p.blnCuePointUtilityOn) return;
      if (fncIsSystemPlaying()) {
        MsgBox("You must stop all players before ripping a CD!", vbInformation, kCaption);
        return;
      }
      frmMSG::get().lblMsg->setText("Loading Tarvo CD Ripper ...please stand by");
      frmMSG::get().show();
      QCoreApplication::processEvents();
      frmCDRipper ripper(this);
      // The stand-by text goes away as soon as the ripper reports itself visible. The second
      // unload after exec() covers a ripper that ends without that signal; if the window is
      // already gone, it does nothing.
      connect(&ripper, &frmCDRipper::ripperVisible, this, [] { frmMSG::unload(); });
      ripper.exec();
      frmMSG::unload();
      break;
    }
    default:
      // The other tool buttons open windows that are not part of this build yet.
      if (p.blnCuePointUtilityOn) return;
      break;
  }
  cmdOpts_MouseLeave(Index);
  subSetFocus();
}

// Compares widths alone: if the program did not change the width, the mode is left untouched. With
// an original width of 1920 and a program width of 1024 the old mode is requested, and the guard
// is released only when the screen really measures 1920 again. If the change fails, the guard
// stays in charge.
void subRestoreDisplayMode() {
  PublicVariables& p = pv();
  if (p.intNewScreenWidth != p.intOrigScreenWidth) {
    fncChangeDisplayMode(p.intOrigScreenWidth, p.intOrigScreenHeight, 32);
    // The desktop has its mode back: the watcher has nothing left to do.
    if (fncGetScreenWidth() == p.intOrigScreenWidth) releaseDisplayGuard();
  }
}

// ---- frmMSG ----

frmMSG& frmMSG::get() {
  if (!g_msg) g_msg = new frmMSG();
  return *g_msg;
}
bool frmMSG::isLoaded() { return g_msg != nullptr; }
// May be called when no window exists, since deleting null does nothing. The next get() builds a
// fresh window with the constructor's default text, so callers set lblMsg anew before showing it.
void frmMSG::unload() {
  delete g_msg;
  g_msg = nullptr;
}

frmMSG::frmMSG() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("frmMSG");
  auto* lay = new QVBoxLayout(this);
  lblMsg = new QLabel("Locating Titles With No Genre Assignment ...Please Stand By", this);
  lblMsg->setTextFormat(Qt::PlainText);
  lay->addWidget(lblMsg);
  // Esc on the stand-by window cancels the utility it announces, as in the grid.
  installEventFilter(new CancelKeyFilter(this));
  resize(420, 80);
}

// Called on every resize and show. The flag is tested before it is set because changing a window
// flag hides a visible widget in Qt; setting it each time would make the window vanish.
void frmMSG::Form_Resize() {
  // Above every window that is not itself on top, where it is.
  step("frmMSG", "Form_Resize", [&] {
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (isVisible()) raise();
  });
}

void frmMSG::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Form_Resize();
}

void frmMSG::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Form_Resize();
}

// ---- procedures ----

void subGetEntertainerOptsStatus() {
  // The DJ layout of the genre area, the match buttons and the play lists.
  frmMain& m = frmMain::get();
  // Each piece of the layout goes through step() separately under the same procedure name, so a
  // new piece should get its own trap() call.
  auto trap = [](auto&& body) { step("mdlProcedures", "subGetEntertainerOptsStatus", body); };
  trap([&] { m.tabGenre->resize(m.tabGenre->width(), frmMainLayout::kGenreTabHeight); });
  trap([&] { m.tabGenre->setTabText(0, "Genre / Edit / Import"); });
  trap([&] {
    // Only the vertical position changes; x is read back from each button, so the horizontal
    // layout made by placeControls() survives.
    m.cmdGenre[3]->move(m.cmdGenre[3]->x(), frmMainLayout::kGenreButton3Top);
    m.cmdGenre[4]->move(m.cmdGenre[4]->x(), frmMainLayout::kGenreButton4Top);
  });
  trap([&] { m.lstMenu[0]->resize(m.lstMenu[0]->width(), frmMainLayout::kMenuListHeight); });
  trap([&] {
    m.cmdMatch[0]->setText("MATCH");
    m.cmdMatch[0]->setToolTip("Match Bpm To Player 2");
    m.cmdMatch[1]->setText("MATCH");
    m.cmdMatch[1]->setToolTip("Match Bpm To Player 1");
  });
  trap([&] {
    // Column 5 is "Entertainer" in both play lists. Hiding it leaves the numbers of the other
    // columns unchanged.
    m.grdPlayList->setColHidden(5, true);
    m.grdPLHistory->setColHidden(5, true);
  });
  trap([&] { subFillMenuList(); });
}

// Rebuilds the command list from nothing, so calling it again adds no duplicates. It holds 22
// entries, and 29 in DJ mode; a missing EnableDJMode setting counts as on. Items are replaced, so
// a pointer to an old item or a selection does not survive the call.
void subFillMenuList() {
  step("mdlProcedures", "subFillMenuList", [&] {
    QListWidget* list = frmMain::get().lstMenu[0];
    list->clear();
    list->addItems({"Add Title(s) To Genre", "Add Title(s) To Waitlist", "Create New Genre", "Delete Genre",
                    "Delete Current Title", "Delete Title(s) From Genre", "Delete Title From Waitlist",
                    "Export Titles To File", "Filter By Selected Genre", "Import New Titles",
                    "Normalize Audio Files", "Rename Genre", "Set AutoPlay CuePoints",
                    "Show All Titles", "Show Songs Added Since", "Show Titles With No Genre",
                    "Verify Titles / Save ID3 Info"});
    // The tempo tools and the tagging dialog have no other control here.
    list->addItems({"Bpm * 2", "Bpm / 2", "Calculate All Bpm", "Calculate Single Bpm", "Tag Selected Titles"});
    // In DJ mode (the default) the list also offers the waitlist's own
    // commands: moving, loading and clearing need no other control.
    if (lenientNumber(setting("System", "EnableDJMode", "1")) == 1)
      list->addItems({"Clear Waitlist", "Load To Player 1", "Load To Player 2", "Move Up One Position",
                      "Move Down One Position", "Move To Top Of Waitlist", "Move To Bottom Of Waitlist"});
  });
}

// Gives deck and tool buttons their fixed look, replacing the separate Exit, Min and black faces
// set in the constructor. FromSettings does not affect that look: it only decides whether the two
// colours of the options dialog are read and stored.
void subApplyScreenColors(bool FromSettings) {
  frmMain& m = frmMain::get();
  std::pair<int64_t, int64_t> colours{0, 0};
  // The options dialog's two colour buttons, stored below.
  if (!FromSettings) colours = optionsScreenColours();
  // Deck buttons: a fixed look in which the two screen colours do not enter.
  for (int d = 0; d < 2; ++d)
    for (QPushButton* b : {m.cmdReset[d], m.cmdMatch[d], m.cmdPitchMinus[d], m.cmdPitchPlus[d], m.cmdBendMinus[d],
                           m.cmdBendPlus[d]})
      if (b) setButtonColours(b, -1, -1, 3, 0x808080, 0);
  // Every tool button but index 6 shares one red face.
  for (int i = 0; i <= 10; ++i)
    if (i != 6) setButtonColours(m.cmdOpts[i], 0xC0, 0xE0E0E0, 3, 0x808080, 0);
  // Only a call made for the options dialog writes the colours. Otherwise the pair still holds its
  // initial zeros, and saving it would overwrite the user's stored choice with black.
  if (!FromSettings) {
    saveSetting("ScreenColors", "Background", QString::number(colours.first));
    saveSetting("ScreenColors", "Border", QString::number(colours.second));
  }
  QCoreApplication::processEvents();
}

// Sets widths and horizontal positions for both decks in twips and keeps each control's own y and
// height, so placeControls() has to run first. It can be repeated safely, because no position is
// computed from its own earlier value.
void subArrangeDeckControls() {
  frmMain& m = frmMain::get();
  for (int i = 0; i < 2; ++i) {
    for (QWidget* w : std::initializer_list<QWidget*>{m.ledBpm[i], m.lblBpm[i], m.cmdReset[i], m.cmdMatch[i],
                                                      m.cmdPitchMinus[i], m.cmdPitchPlus[i], m.cmdBendMinus[i],
                                                      m.cmdBendPlus[i], m.sldBpm[i]})
      if (w) w->setVisible(true);
    m.cmdFileLoad[i]->setEnabled(true);
    QFrame* panel = m.pnlPlayer[i];
    // Has to come before the lines that read the panel's width: the meters and the Play and Cue
    // buttons are measured from its new right edge.
    panel->resize(twipsToPixels(5055), panel->height());
    const int panelRight = panel->x() + panel->width();
    // The meters are children of the window, so the panel's own x enters the sum. At 15 twips per
    // pixel they stand 2 and 20 pixels to the right of the panel.
    m.lvlLeft[i]->move(panelRight + twipsToPixels(30), m.lvlLeft[i]->y());
    m.lvlRight[i]->move(panelRight + twipsToPixels(300), m.lvlRight[i]->y());
    m.sldPos[i]->resize(twipsToPixels(5055), m.sldPos[i]->height());
    m.sldVolume[i]->resize(twipsToPixels(4755), m.sldVolume[i]->height());
    // For children of the panel, measured from its left edge. The remaining-time digits follow a
    // fixed rhythm of 360 twips for a number and 120 for a separator: 3640, 4000, 4120, 4480,
    // 4600. Moving one means moving those after it.
    auto left = [](QWidget* w, int twips) { w->move(twipsToPixels(twips), w->y()); };
    left(m.lblRemainTime[i], 3870);
    left(m.lblRemainMinutes[i], 3640);
    left(m.lblRemainColon[i], 4000);
    left(m.lblRemainSeconds[i], 4120);
    left(m.lblRemainDecimal[i], 4480);
    left(m.lblRemainTenths[i], 4600);
    for (QLabel* l : {m.lblArtist[i], m.lblTitle[i], m.lblVersion[i], m.lblPlayerStatus[i]})
      l->resize(twipsToPixels(4815), l->height());
    left(m.lblLastPlayed[i], 120);
    left(m.lblTimesPlayed[i], 2910);
    left(m.lblBitRate[i], 4560);
    // Play flush with the panel's right edge, Cue 120 twips to its left
    // (both are children of the panel, so its left edge is their 0).
    const int playLeft = panel->width() - m.cmdPlay[i]->width();
    // Both buttons keep their own widths and are placed from the right, so a wider Play button
    // pushes Cue further left instead of overlapping it.
    m.cmdCue[i]->move(playLeft - twipsToPixels(120) - m.cmdCue[i]->width(), m.cmdCue[i]->y());
    m.cmdPlay[i]->move(playLeft, m.cmdPlay[i]->y());
  }
  m.grdWaitList->setColHidden(tvd::WaitlistRow::kBpm, false);
  // Column 4 is "Bpm" in both play lists; the waitlist has its own numbering and therefore uses a
  // named column.
  m.grdPlayList->setColHidden(4, false);
  m.grdPLHistory->setColHidden(4, false);
  m.lblBpmSearch->setVisible(true);
  m.txtBpmSrch->setVisible(true);
  // 0xFFFF is red 255 plus green 255, which colourCss() turns into yellow, "#ffff00".
  m.lblProductName->setStyleSheet(QString("color: %1;").arg(colourCss(0xFFFF)));
  QCoreApplication::processEvents();
}

// The advanced AutoPlay option wins over the entertainer option, which is read only when the first
// is off; both count as off when missing. The blue 0x800000 becomes "#000080" as a style colour.
// subGetEntertainerOptsStatus() writes the same tab caption, so whichever of the two runs last
// decides what is shown.
void subSetGenreTabCaption() {
  frmMain& m = frmMain::get();
  QString caption;
  int64_t colour = 0;
  if (lenientNumber(setting("AutoPlay", "UseAdvApOptions", "0")) == 1) {
    colour = 0x800000;
    caption = "Advanced AutoPlay Options Are In Use";
  } else {
    colour = 0;
    caption = lenientNumber(setting("System", "UseEntertainerOpts", "0")) == 0 ? "Genre / Edit / Import"
                                                                               : "Genre / Entertainer / Edit / Import";
  }
  m.tabGenre->tabBar()->setTabTextColor(0, QColor(colourCss(colour)));
  m.tabGenre->setTabText(0, caption);
}
