#include "mainwindow/frmMain.h"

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
#include <QKeyEvent>
#include <QScreen>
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
#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMainTools.h"
#include "mainwindow/mdlHotkeys.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "platform/clock.h"
#include "platform/lockfile.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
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
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
      pv().blnCancel = true;
    return QObject::eventFilter(watched, event);
  }
};
}  // namespace

namespace {
constexpr const char* kModule = "frmMain";
frmMain* g_main = nullptr;
frmMSG* g_msg = nullptr;
}  // namespace

frmMain& frmMain::get() {
  if (!g_main) {
    g_main = new frmMain();
    g_main->Form_Load();
  }
  return *g_main;
}

frmMain* frmMain::loaded() { return g_main; }

void frmMain::unload() {
  if (!g_main) return;
  frmMain* w = g_main;
  g_main = nullptr;
  w->hide();
  delete w;
}

frmMain::~frmMain() = default;

void frmMain::buildDeck(int deck, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString("pnlPlayer%1").arg(deck));
  panel->setFrameShape(QFrame::StyledPanel);
  pnlPlayer[deck] = panel;
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(3);

  AudioPlayer[deck] = new tvd::audio::AudioPlayer(this);
  AudioPlayer[deck]->setObjectName(QString("AudioPlayer%1").arg(deck));

  auto* title = new QLabel(QString("Player %1").arg(deck + 1), panel);
  title->setStyleSheet("font-weight: bold;");
  lblArtist[deck] = new QLabel(panel);
  lblTitle[deck] = new QLabel(panel);
  lblVersion[deck] = new QLabel(panel);
  lblPlayerStatus[deck] = new QLabel(panel);
  lblLastPlayed[deck] = new QLabel(panel);
  lblTimesPlayed[deck] = new QLabel(panel);
  lblBitRate[deck] = new QLabel(panel);
  for (QLabel* l : {lblLastPlayed[deck], lblTimesPlayed[deck], lblBitRate[deck]}) l->setVisible(false);
  lblArtist[deck]->setStyleSheet("font-weight: bold;");

  lblCurrentTime[deck] = new QLabel("Current Time", panel);
  lblRemainTime[deck] = new QLabel("Remain Time", panel);
  lblBpm[deck] = new QLabel("Bpm", panel);
  ledCurrentTime[deck] = new LedLabel("00:00.00", panel);
  ledRemainTime[deck] = new LedLabel("00:00.00", panel);
  ledBpm[deck] = new LedLabel("000.00", panel);

  // Digit panels: minutes ":" seconds "." hundredths, current and remaining.
  auto digits = [&](LedPanel*& minutes, LedPanel*& seconds, LedPanel*& tenths) {
    auto* box = new QHBoxLayout();
    box->setSpacing(1);
    minutes = new LedPanel(panel);
    seconds = new LedPanel(panel);
    tenths = new LedPanel(panel);
    box->addWidget(minutes);
    box->addWidget(new QLabel(":", panel));
    box->addWidget(seconds);
    box->addWidget(new QLabel(".", panel));
    box->addWidget(tenths);
    box->addStretch(1);
    return box;
  };
  QHBoxLayout* current = digits(lblCurrentMinutes[deck], lblCurrentSeconds[deck], lblCurrentTenths[deck]);
  QHBoxLayout* remain = digits(lblRemainMinutes[deck], lblRemainSeconds[deck], lblRemainTenths[deck]);

  sldPos[deck] = new DeckSlider(Qt::Horizontal, panel);
  sldPos[deck]->setObjectName(QString("sldPos%1").arg(deck));
  sldPos[deck]->setRange(0, 0);
  sldBpm[deck] = new DeckSlider(Qt::Vertical, panel);
  sldBpm[deck]->setObjectName(QString("sldBpm%1").arg(deck));
  // A positive value plays slower, so the faster end is at the top.
  sldBpm[deck]->setInvertedAppearance(true);
  sldVolume[deck] = new DeckSlider(Qt::Vertical, panel);
  sldVolume[deck]->setObjectName(QString("sldVolume%1").arg(deck));
  sldVolume[deck]->setRange(0, 32768);
  sldVolume[deck]->setPageStep(1024);
  lvlLeft[deck] = new LevelMeter(Qt::Vertical, panel);
  lvlRight[deck] = new LevelMeter(Qt::Vertical, panel);
  lvlLeft[deck]->setSource([p = AudioPlayer[deck]] { return p->LevelLeft(); });
  lvlRight[deck]->setSource([p = AudioPlayer[deck]] { return p->LevelRight(); });

  cmdPlay[deck] = new LampButton("PLAY", panel);
  cmdCue[deck] = new LampButton("CUE", panel);
  cmdPlay[deck]->setLampColor(0xC000);
  cmdCue[deck]->setLampColor(0xC0);
  cmdSeekReverse[deck] = new MouseButton("<<", panel);
  cmdSeekForward[deck] = new MouseButton(">>", panel);
  cmdSeekReverse[deck]->setToolTip("Seek Reverse (Cueing Only)");
  cmdSeekForward[deck]->setToolTip("Seek Forward (Cueing Only)");
  cmdLoad[deck] = new QPushButton("LOAD", panel);
  cmdUnload[deck] = new QPushButton("UNLOAD", panel);
  cmdFileLoad[deck] = new QPushButton("FILE", panel);
  cmdFileLoad[deck]->setToolTip("Load An Mp3 File From Disk");
  cmdMatch[deck] = new QPushButton("MATCH", panel);

  const char* cueTips[5] = {"Cue Point 1", "Cue Point 2", "Cue Point 3", "AutoPlay Start CuePoint",
                            "AutoPlay End CuePoint"};
  std::array<ColourButton*, 2>* cueArrays[5] = {&cmdCuePoint01, &cmdCuePoint02, &cmdCuePoint03, &cmdCuePoint04,
                                                &cmdCuePoint05};
  auto* cues = new QHBoxLayout();
  cues->setSpacing(2);
  for (int slot = 0; slot < 5; ++slot) {
    auto* b = new ColourButton(slot < 3 ? QString::number(slot + 1) : (slot == 3 ? "S" : "E"), panel);
    b->setToolTip(cueTips[slot]);
    b->setFocusPolicy(Qt::NoFocus);
    (*cueArrays[slot])[deck] = b;
    cues->addWidget(b);
  }

  auto* transport = new QHBoxLayout();
  for (QPushButton* b : std::initializer_list<QPushButton*>{cmdLoad[deck], cmdUnload[deck], cmdFileLoad[deck],
                                                            cmdSeekReverse[deck], cmdSeekForward[deck], cmdCue[deck],
                                                            cmdPlay[deck]})
    transport->addWidget(b);

  auto* stats = new QHBoxLayout();
  stats->addWidget(lblLastPlayed[deck]);
  stats->addStretch(1);
  stats->addWidget(lblTimesPlayed[deck]);
  stats->addSpacing(12);
  stats->addWidget(lblBitRate[deck]);

  grid->addWidget(title, 0, 0, 1, 3);
  grid->addWidget(lblArtist[deck], 1, 0, 1, 3);
  grid->addWidget(lblTitle[deck], 2, 0, 1, 3);
  grid->addWidget(lblVersion[deck], 3, 0, 1, 3);
  grid->addWidget(lblCurrentTime[deck], 4, 0);
  grid->addWidget(lblRemainTime[deck], 4, 1);
  grid->addWidget(lblBpm[deck], 4, 2);
  grid->addWidget(ledCurrentTime[deck], 5, 0);
  grid->addWidget(ledRemainTime[deck], 5, 1);
  grid->addWidget(ledBpm[deck], 5, 2);
  grid->addLayout(current, 6, 0);
  grid->addLayout(remain, 6, 1);
  grid->addWidget(cmdMatch[deck], 6, 2);
  grid->addWidget(sldPos[deck], 7, 0, 1, 3);
  grid->addLayout(cues, 8, 0, 1, 3);
  grid->addLayout(transport, 9, 0, 1, 3);
  grid->addWidget(lblPlayerStatus[deck], 10, 0, 1, 3);
  grid->addLayout(stats, 11, 0, 1, 3);
  grid->addWidget(sldBpm[deck], 0, 3, 12, 1);
  grid->addWidget(sldVolume[deck], 0, 4, 12, 1);
  grid->addWidget(lvlLeft[deck], 0, 5, 12, 1);
  grid->addWidget(lvlRight[deck], 0, 6, 12, 1);

  tmrPlaying[deck] = new QTimer(this);
  tmrPlaying[deck]->setInterval(100);
  tmrPlayButton[deck] = new QTimer(this);
  tmrPlayButton[deck]->setInterval(500);
  tmrCueButton[deck] = new QTimer(this);
  tmrCueButton[deck]->setInterval(500);
  tmrPosThumb[deck] = new QTimer(this);
  tmrPosThumb[deck]->setInterval(500);
  wireDeck(deck);
}

frmMain::frmMain() : QWidget(nullptr) {
  setObjectName("frmMain");
  setWindowTitle(kCaption);
  setMinimumWidth(1024);
  setMaximumWidth(1024);
  resize(1024, 768);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);

  // Top bar: tool buttons, user and version labels, clock.
  auto* top = new QHBoxLayout();
  lblPrgVersion = new QLabel(this);
  lblUserName = new QLabel(this);
  lblUserName->setVisible(false);
  pnlClock = new QFrame(this);
  auto* clockLay = new QHBoxLayout(pnlClock);
  clockLay->setContentsMargins(0, 0, 0, 0);
  ledClock = new QLabel(pnlClock);
  ledClock->setStyleSheet("font-family: monospace; font-size: 14pt;");
  clockLay->addWidget(ledClock);
  top->addWidget(pnlClock);
  top->addWidget(lblPrgVersion);
  top->addWidget(lblUserName);
  top->addStretch(1);
  const char* captions[11] = {"EXIT", "MIN", "HELP", "CFG", "VOL", "AUTOPLAY", "", "DB BACKUP", "CD RIPPER", "AUDIO BACKUP", "NORMALIZE"};
  for (int i = 0; i < 11; ++i) {
    cmdOpts[i] = new QPushButton(captions[i], this);
    cmdOpts[i]->setObjectName(QString("cmdOpts%1").arg(i));
    if (i == 6) cmdOpts[i]->setVisible(false);
    connect(cmdOpts[i], &QPushButton::clicked, this, [this, i] { cmdOpts_Click(i); });
  }
  for (int i : {5, 3, 4, 2, 1, 0}) top->addWidget(cmdOpts[i]);
  root->addLayout(top);

  // Decks side by side.
  auto* decks = new QHBoxLayout();
  buildDeck(0, this);
  buildDeck(1, this);
  decks->addWidget(pnlPlayer[0]);
  decks->addWidget(pnlPlayer[1]);
  root->addLayout(decks);

  // Catalogue: title tabs on the left, genre tab and command list on the right.
  pnldb = new QFrame(this);
  auto* dbLay = new QHBoxLayout(pnldb);
  dbLay->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout();
  lblDBTitle = new QLabel(pnldb);
  left->addWidget(lblDBTitle);
  tabDB = new QTabWidget(pnldb);
  grdTitles = new DataGrid(tabDB);
  grdTitles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grdWaitList = new DataGrid(tabDB);
  grdPlayList = new QTableView(tabDB);
  grdHistory = new QTableView(tabDB);
  grdTitles->setObjectName("grdTitles");
  for (QTableView* g : std::initializer_list<QTableView*>{grdTitles, grdWaitList, grdPlayList, grdHistory}) {
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->setVisible(false);
  }
  wireWaitlist();
  tabDB->addTab(grdTitles, "Titles");
  tabDB->addTab(grdWaitList, "Waitlist");
  tabDB->addTab(grdPlayList, "Current Play List");
  tabDB->addTab(grdHistory, "Play List History");
  left->addWidget(tabDB, 1);
  auto* checks = new QHBoxLayout();
  chkSubString = new QCheckBox("Sub-String Search", pnldb);
  chkShowByDP = new QCheckBox("Show Day Part Titles Only", pnldb);
  connect(chkSubString, &QCheckBox::stateChanged, this, [this] { chkSubString_Click(); });
  connect(chkShowByDP, &QCheckBox::stateChanged, this, [this] { chkShowByDP_Click(); });
  checks->addWidget(chkSubString);
  checks->addWidget(chkShowByDP);
  checks->addStretch(1);
  left->addLayout(checks);
  dbLay->addLayout(left, 3);

  auto* right = new QVBoxLayout();
  tabGenre = new QTabWidget(pnldb);
  grdGenre = new DataGrid(tabGenre);
  grdGenre->setObjectName("grdGenre");
  grdGenre->setSelectionMode(QAbstractItemView::SingleSelection);
  grdGenre->horizontalHeader()->setSectionsClickable(false);
  tabGenre->addTab(grdGenre, "Genre / Edit / Import");
  right->addWidget(tabGenre, 2);
  lstMenu.push_back(new QListWidget(pnldb));
  lstMenu[0]->setObjectName("lstMenu0");
  right->addWidget(lstMenu[0], 1);
  connect(lstMenu[0], &QListWidget::itemDoubleClicked, this, [this] { lstMenu_DblClick(0); });
  connect(lstMenu[0], &QListWidget::itemClicked, this, [this] { lstMenu_Click(0); });
  dbLay->addLayout(right, 1);
  root->addWidget(pnldb, 1);

  // Bottom bar.
  auto* bottom = new QHBoxLayout();
  cmdTaskBar = new QPushButton("TASK BAR", this);
  connect(cmdTaskBar, &QPushButton::clicked, this, [this] { cmdTaskBar_Click(); });
  bottom->addWidget(cmdTaskBar);
  bottom->addStretch(1);
  for (int i : {7, 8, 9, 10}) bottom->addWidget(cmdOpts[i]);
  imgBot = new QLabel(this);
  imgBot->setFixedHeight(32);
  root->addLayout(bottom);
  root->addWidget(imgBot);

  connect(grdTitles, &DataGrid::AfterRowColChange, this,
          [this](int oldRow, int oldCol, int newRow, int newCol) { grdTitles_AfterRowColChange(oldRow, oldCol, newRow, newCol); });
  connect(grdTitles, &DataGrid::AfterSort, this, [this](int col) { grdTitles_AfterSort(col); });
  connect(grdTitles, &DataGrid::DblClick, this, [this] { grdTitles_DblClick(); });
  // Esc in the titles grid asks a running utility (the verification) to stop.
  grdTitles->installEventFilter(new CancelKeyFilter(grdTitles));
  // The genre list's current record is the genre selected in its grid.
  connect(grdGenre, &DataGrid::AfterRowColChange, this, [](int, int, int newRow, int) {
    if (pv().rsGenre) pv().rsGenre->setAbsolutePosition(newRow - 1);
  });
  connect(grdGenre, &DataGrid::Click, this, [this] { grdGenre_Click(); });
  connect(grdGenre, &DataGrid::DblClick, this, [this] { grdGenre_DblClick(); });

  tmrAutoPlay = new QTimer(this);
  tmrAutoPlay->setInterval(500);
  tmrCuePoint = new QTimer(this);
  tmrCuePoint->setInterval(100);
  tmrClock = new QTimer(this);
  tmrClock->setInterval(995);
  connect(tmrClock, &QTimer::timeout, this, [this] { tmrClock_Timer(); });
}

void frmMain::Form_Load() {
  step(kModule, "Form_Load", [&] {
    if (pv().strLanguage == "Spanish") {
      tabDB->setTabText(0, "Títulos");
      tabDB->setTabText(1, "Lista de espera");
      cmdOpts[0]->setText("SALIR");
      for (int d = 0; d < 2; ++d) {
        lblCurrentTime[d]->setText("Tiempo actual");
        lblRemainTime[d]->setText("Tiempo restante");
      }
    }
    const QString background = setting("System", "BackgroundFile", Paths::join(Paths::shareDir(), "BrushedSteel.jpg"));
    if (QFileInfo::exists(background)) {
      saveSetting("System", "BackgroundFile", background);
      setStyleSheet(QString("#frmMain { border-image: url(%1); }").arg(background));
    }
    // Compact controls: the whole window is laid out for 1024 x 768 pixels.
    setStyleSheet(styleSheet() +
                  " #frmMain { background: #202020; } QLabel { color: #e0e0e0; }"
                  " QPushButton { padding: 2px 4px; min-width: 20px; }");
  });
  tmrClock->start();
  tvd::installMainWindowInput(*this);
  subSetFocus();
}

int frmMain::heightTwips() const { return pixelsToTwips(height()); }
void frmMain::setHeightTwips(int twips) { resize(width(), twipsToPixels(twips)); }

void frmMain::cmdTaskBar_Click() {
  if (heightTwips() != 11520) setHeightTwips(11520);
  else setHeightTwips(11520 - pixelsToTwips(imgBot->height()));
  subSetFocus();
}

void frmMain::chkShowByDP_Click() {
  step(kModule, "chkShowByDP_Click", [&] {
    saveSetting("System", "ShowDPTitlesOnly", QString::number(chkShowByDP->isChecked() ? 1 : 0));
  });
  subSetFocus();
}

void frmMain::chkSubString_Click() {
  step(kModule, "chkSubString_Click", [&] {
    saveSetting("System", "SubStringSearch", QString::number(chkSubString->isChecked() ? 1 : 0));
  });
  subSetFocus();
}

void frmMain::tmrClock_Timer() {
  ledClock->setText(appClock().now().toString("hh:mm AP"));
}

void frmMain::grdTitles_AfterRowColChange(int, int, int NewRow, int) {
  // rsTitles and rsTitlesWork are one view: the grid's row is its current title.
  PublicVariables& p = pv();
  if (p.blnBusy || !p.rsTitles) return;
  p.rsTitles->setAbsolutePosition(NewRow - 1);
  // The open tempo window names the title its OK button will measure.
  if (frmBpmCalc* bpm = frmBpmCalc::loaded(); bpm && bpm->isVisible()) bpm->showCurrentTitle();
}

void frmMain::grdTitles_AfterSort(int Col) { subSortTitlesDB(Col); }

void frmMain::grdGenre_Click() {
  if (pv().blnBusy) return;
  // A click on the AP box switches the genre's AutoPlay flag at once.
  step(kModule, "grdGenre_Click", [&] {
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
  QTimer::singleShot(0, [] {
    if (frmMain* w = frmMain::loaded()) w->cmdOpts_Click(0);
  });
}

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
      if (p.blnCuePointUtilityOn) return;
      if (fncIsSystemPlaying()) {
        MsgBox("You must stop all players before exiting Tarvo Vesk Didu!", vbInformation, kCaption);
        return;
      }
      frmMSG& msg = frmMSG::get();
      msg.setWindowTitle("Tarvo Vesk");
      msg.lblMsg->setText("Compacting System Database ...Please Stand By");
      msg.show();
      QCoreApplication::processEvents();
      for (int16_t deck = 0; deck < 2; ++deck) {
        step(kModule, "cmdOpts_Click", [&] { stopDeckPlayer(deck); });
        QCoreApplication::processEvents();
        step(kModule, "cmdOpts_Click", [&] { subUnloadSong(deck); });
        QCoreApplication::processEvents();
        step(kModule, "cmdOpts_Click", [&] { subResetPlayerWindow(deck); });
        QCoreApplication::processEvents();
      }
      const QString dbPath = databaseSettingPath();
      cnDatabase().close();
      QCoreApplication::processEvents();
      // A plain copy of the catalogue as it was, beside the program's data;
      // never over the catalogue itself.
      step(kModule, "cmdOpts_Click", [&] {
        const QString copy = Paths::join(Paths::dataDir(), QFileInfo(dbPath).fileName());
        if (QFileInfo(copy).absoluteFilePath() != QFileInfo(dbPath).absoluteFilePath()) {
          QFile::remove(copy);
          QFile::copy(dbPath, copy);
        }
      });
      compactCatalogueAtExit(dbPath);
      frmMSG::unload();
      // Only the program's own temporary folder is ever purged.
      step(kModule, "cmdOpts_Click", [&] {
        const QString temp = setting("System", "TEMP_PATH", QString());
        if (!temp.isEmpty() && Paths::isOwnTempDir(temp)) {
          QDir dir(temp);
          for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile f(fi.absoluteFilePath());
            f.setPermissions(f.permissions() | QFile::WriteOwner);
            f.remove();
          }
        }
        Paths::removeTempDir();
      });
      frmMain::unload();
      step(kModule, "cmdOpts_Click", [&] { saveSetting("System", "IsRunning", "0"); });
      instanceLock().unlock();
      subRestoreDisplayMode();
      endProcess(16);
      return;  // this window is gone
    }
    case 7:
    case 9:
      if (!cdWriterButton(Index)) return;
      break;
    default:
      // The other tool buttons open windows that are not part of this build yet.
      if (p.blnCuePointUtilityOn) return;
      break;
  }
  cmdOpts_MouseLeave(Index);
  subSetFocus();
}

void subRestoreDisplayMode() {
  PublicVariables& p = pv();
  if (p.intNewScreenWidth != p.intOrigScreenWidth)
    fncChangeDisplayMode(p.intOrigScreenWidth, p.intOrigScreenHeight, 32);
}

// ---- frmMSG ----

frmMSG& frmMSG::get() {
  if (!g_msg) g_msg = new frmMSG();
  return *g_msg;
}
bool frmMSG::isLoaded() { return g_msg != nullptr; }
void frmMSG::unload() {
  delete g_msg;
  g_msg = nullptr;
}

frmMSG::frmMSG() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("frmMSG");
  auto* lay = new QVBoxLayout(this);
  lblMsg = new QLabel("Locating Titles With No Genre Assignment ...Please Stand By", this);
  lay->addWidget(lblMsg);
  // Esc on the stand-by window cancels the utility it announces, as in the grid.
  installEventFilter(new CancelKeyFilter(this));
  resize(420, 80);
}

// ---- procedures ----

void subGetEntertainerOptsStatus() {
  step("mdlProcedures", "subGetEntertainerOptsStatus", [&] {
    frmMain& m = frmMain::get();
    m.tabGenre->setTabText(0, "Genre / Edit / Import");
    m.cmdMatch[0]->setText("MATCH");
    m.cmdMatch[1]->setText("MATCH");
    m.cmdMatch[0]->setToolTip("Match Bpm To Player 2");
    m.cmdMatch[1]->setToolTip("Match Bpm To Player 1");
    subFillMenuList();
  });
}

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

void subApplyScreenColors(bool FromSettings) {
  step("mdlProcedures", "subApplyScreenColors", [&] {
    if (FromSettings) {
      // The stored colours are read but the deck buttons keep their fixed scheme.
      (void)setting("ScreenColors", "Background", "0");
      (void)setting("ScreenColors", "Border", "16711680");
    }
    frmMain& m = frmMain::get();
    for (int d = 0; d < 2; ++d)
      for (QPushButton* b : std::initializer_list<QPushButton*>{m.cmdMatch[d]})
        b->setStyleSheet("background: #c00000; color: #e0e0e0;");
    for (QPushButton* b : m.cmdOpts) b->setStyleSheet("background: #c00000; color: #e0e0e0;");
  });
  QCoreApplication::processEvents();
}

void subArrangeDeckControls() {}

void subSetGenreTabCaption() {
  step("mdlProcedures", "subSetGenreTabCaption", [&] {
    frmMain& m = frmMain::get();
    if (lenientNumber(setting("AutoPlay", "UseAdvApOptions", "0")) == 1) {
      m.tabGenre->setTabText(0, "Advanced AutoPlay Options Are In Use");
      m.tabGenre->tabBar()->setTabTextColor(0, QColor(0, 0, 0x80));
    } else {
      m.tabGenre->tabBar()->setTabTextColor(0, QColor(0, 0, 0));
      m.tabGenre->setTabText(0, lenientNumber(setting("System", "UseEntertainerOpts", "0")) == 0
                                    ? "Genre / Edit / Import"
                                    : "Genre / Entertainer / Edit / Import");
    }
  });
}

void subSetFocus() {
  if (pv().blnSysOptsOpen) return;
  frmMain* m = frmMain::loaded();
  if (!m) return;
  QTableView* grids[] = {m->grdTitles, m->grdWaitList, m->grdPlayList, m->grdHistory};
  const int tab = m->tabDB->currentIndex();
  if (tab >= 0 && tab < 4 && grids[tab]->isVisible()) grids[tab]->setFocus();
}
