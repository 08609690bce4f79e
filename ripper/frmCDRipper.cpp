/*
 * Builds the ripper dialog and connects its widgets to core, which holds drives, options and track
 * rows, and to player, which plays the disc. Track changes go into core.tracks first and
 * showTracks then redraws the tree from it, with row n at tree index n - 1. While busy_ is set, a
 * disc read or lookup is running and the handlers that would touch the drive or list return at
 * once; filling_ mutes signals caused by the code's own updates. Timer2 waits until the window is
 * visible, then Timer1 polls player and drive and rereads a changed disc.
 */
#include "ripper/frmCDRipper.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/apperror.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "ripper/frmDir.h"
#include "ripper/frmExtract.h"
#include "ripper/frmTrack.h"

using namespace tvd;
using namespace tvd::ripper;

namespace {
// Set for as long as the dialog object lives, not just while it is on screen, so loaded() also
// returns a dialog that was closed but not deleted.
frmCDRipper* g_ripper = nullptr;
// Sizes are kept in twips, 1440 to the inch, which makes 15 to a pixel at 96 dpi. Integer division
// drops the rest: 10975 / 15 gives 731 pixels and 6615 / 15 gives 441.
constexpr int kTwipsPerPixel = 15;
constexpr int kWidthTwips = 10975;
constexpr int kHeightTwips = 6615;
// The order must match kWidths and the cols array in showTracks; the column loops run to a fixed
// 15, so a new column means changing all of these together.
const char* kHeaders[] = {"",          "Track",     "Artist",    "Title",     "Start Time",
                          "End Time",  "Length",    "Track Type", "Genre",    "DayPart 1",
                          "DayPart 2", "DayPart 3", "DayPart 4", "DayPart 5", "Track Directory"};
// A width of 0 hides the column, here 8 to 13 (genre and the five day parts); showTracks still
// fills them. 345 twips become 23 pixels for the tick box column.
const int kWidths[] = {345, 870, 3000, 3000, 1200, 1200, 1200, 1000, 0, 0, 0, 0, 0, 0, 3000};
}  // namespace

frmCDRipper* frmCDRipper::loaded() { return g_ripper; }

frmCDRipper::frmCDRipper(QWidget* parent) : QDialog(parent) {
  g_ripper = this;
  setObjectName("frmCDRipper");
  // Closing just hides the dialog; the object with its core and player stays until its owner
  // deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);

  auto* bar = new QMenuBar(this);
  mnuFile = bar->addMenu("&File");
  mnuFileExit = mnuFile->addAction("Exit");
  connect(mnuFileExit, &QAction::triggered, this, [this] { close(); });
  mnuExtract = bar->addMenu("&Extract");
  mnuExtractSelectedTracks = mnuExtract->addAction("Selected Track(s)");
  connect(mnuExtract, &QMenu::aboutToShow, this, [this] { mnuExtract_Click(); });
  mnuTrack = bar->addMenu("&Track");
  // The numbers are the values mnuTrk_Click switches on, not positions. 7 is not used, which is
  // why mnuTrk is a map and not an array.
  const std::pair<int, const char*> trk[] = {{0, "Select Track"},
                                             {1, "Deselect Track"},
                                             {2, "-"},
                                             {3, "Select All Tracks"},
                                             {4, "Deselect All Tracks"},
                                             {5, "-"},
                                             {6, "Edit Track Info"},
                                             {8, "-"},
                                             {9, "Make This Artist = Last, First"},
                                             {10, "Make All Artists The Same As This One"},
                                             {11, "-"},
                                             {12, "Cancel"}};
  for (const auto& [i, cap] : trk) {
    QAction* a = QString(cap) == "-" ? mnuTrack->addSeparator() : mnuTrack->addAction(cap);
    mnuTrk[i] = a;
    // A structured binding cannot be captured by a lambda before C++20, so the index is copied
    // into a plain variable.
    const int index = i;
    connect(a, &QAction::triggered, this, [this, index] { mnuTrk_Click(index); });
  }
  connect(mnuTrack, &QMenu::aboutToShow, this, [this] { mnuTrack_Click(); });
  mnuOptions = bar->addMenu("&Options");
  for (int i = 0; i < 7; ++i) {
    mnuOpts[i] = mnuOptions->addAction(optionCaption(i));
    mnuOpts[i]->setCheckable(true);
    // The mark shows the option's state; the click handler changes both.
    connect(mnuOpts[i], &QAction::triggered, this, [this, i] {
      // Qt has already flipped the mark when triggered arrives. Putting it back to the stored
      // value first keeps mark and option in step even when mnuOpts_Click returns early because
      // busy_ is set.
      mnuOpts[i]->setChecked(core.option(i));
      mnuOpts_Click(i);
    });
  }
  root->setMenuBar(bar);

  Toolbar1 = new QToolBar(this);
  // The captions double as the keys that Toolbar1_ButtonClick compares, so a caption changed here
  // must be changed there too.
  const std::pair<const char*, const char*> buttons[] = {
      {"Refresh CD", "Re-read CD Track Information"},
      {"CDDB", "Get Track Information From The Internet"},
      {"Edit Track", "Change Artist and/or Title Track Information"},
      {"Read CD", "Extract Digital Audio From CD"},
      {"Compilation CD", "Reformat Title and Artist Information"},
      {"Select All", "Select All Tracks For Extraction"},
      {"Deselect All", "Deselect All Tracks For Extraction"},
      {"Default Folder", "Set Default Folder For New Digital Audio Files"}};
  for (const auto& [cap, tip] : buttons) {
    QAction* a = Toolbar1->addAction(cap);
    a->setToolTip(tip);
    const QString caption = cap;
    connect(a, &QAction::triggered, this, [this, caption] { Toolbar1_ButtonClick(caption); });
  }
  root->addWidget(Toolbar1);

  auto* top = new QHBoxLayout();
  cboDevices = new QComboBox(this);
  cboDevices->setToolTip("Select CD Drive");
  cboSpeeds = new QComboBox(this);
  cboSpeeds->setToolTip("CD Drive Speed Settings");
  cboEncoders = new QComboBox(this);
  cboEncoders->setToolTip("Encoding Bitrate");
  lblCDDBAlbums = new QLabel("CDDB Albums Found:", this);
  cboAlbum = new QComboBox(this);
  top->addWidget(cboDevices, 3);
  top->addWidget(cboSpeeds, 1);
  top->addWidget(cboEncoders, 1);
  top->addWidget(lblCDDBAlbums);
  top->addWidget(cboAlbum, 3);
  root->addLayout(top);
  // activated comes from a choice by the user and not from setCurrentIndex, so code that picks an
  // entry itself has to call the handler as well.
  connect(cboDevices, qOverload<int>(&QComboBox::activated), this, [this] { cboDevices_Click(); });
  connect(cboSpeeds, qOverload<int>(&QComboBox::activated), this, [this] { cboSpeeds_Click(); });
  // Unlike activated, currentIndexChanged also fires when code changes the index, so filling the
  // list needs the filling_ guard in Form_Load.
  connect(cboEncoders, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { cboEncoders_Click(); });
  connect(cboAlbum, qOverload<int>(&QComboBox::activated), this, [this] { cboAlbum_Click(); });

  lvwTracks = new QTreeWidget(this);
  lvwTracks->setObjectName("lvwTracks");
  lvwTracks->setRootIsDecorated(false);
  lvwTracks->setColumnCount(15);
  QStringList headers;
  for (const char* h : kHeaders) headers << h;
  lvwTracks->setHeaderLabels(headers);
  for (int c = 0; c < 15; ++c) {
    if (kWidths[c] == 0) lvwTracks->setColumnHidden(c, true);
    else lvwTracks->setColumnWidth(c, kWidths[c] / kTwipsPerPixel);
  }
  lvwTracks->setContextMenuPolicy(Qt::CustomContextMenu);
  lvwTracks->installEventFilter(this);
  // itemChanged fires for text, colour and tick changes alike, including those made by showTracks;
  // onItemChanged sorts out the user's ticks.
  connect(lvwTracks, &QTreeWidget::itemChanged, this, &frmCDRipper::onItemChanged);
  connect(lvwTracks, &QTreeWidget::itemSelectionChanged, this, &frmCDRipper::onSelectionChanged);
  connect(lvwTracks, &QTreeWidget::itemDoubleClicked, this, [this] { lvwTracks_DblClick(); });
  connect(lvwTracks, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    mnuTrack_Click();
    mnuTrack->popup(lvwTracks->viewport()->mapToGlobal(p));
  });
  root->addWidget(lvwTracks, 1);

  auto* players = new QHBoxLayout();
  // The addresses of the member pointers let one loop create the buttons and store them. symbols
  // below must keep the same order, as k walks it in step with this table, which also sets the
  // order on screen.
  const std::pair<QPushButton**, const char*> pb[] = {
      {&cmdLoad, "Close CD Drawer"},  {&cmdPlay, "Play CD Track"},      {&cmdPause, "Pause CD Track"},
      {&cmdForward, "Next CD Track"}, {&cmdStop, "Stop CD Track Playback"}, {&cmdEject, "Open CD Drawer"},
      {&cmdBack, "Previous CD Track"}};
  const char* symbols[] = {"Load", "Play", "Pause", ">>", "Stop", "Eject", "<<"};
  int k = 0;
  for (const auto& [btn, tip] : pb) {
    *btn = new QPushButton(symbols[k++], this);
    (*btn)->setToolTip(tip);
    players->addWidget(*btn);
  }
  players->addStretch(1);
  root->addLayout(players);
  connect(cmdPlay, &QPushButton::clicked, this, [this] { cmdPlay_Click(); });
  connect(cmdPause, &QPushButton::clicked, this, [this] { cmdPause_Click(); });
  connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
  connect(cmdBack, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
  connect(cmdForward, &QPushButton::clicked, this, [this] { cmdForward_Click(); });
  connect(cmdEject, &QPushButton::clicked, this, [this] { cmdEject_Click(); });
  connect(cmdLoad, &QPushButton::clicked, this, [this] { cmdLoad_Click(); });

  sbrStatus = new QStatusBar(this);
  for (auto& p : sbrPanel) {
    p = new QLabel(sbrStatus);
    sbrStatus->addWidget(p, 1);
  }
  root->addWidget(sbrStatus);

  Timer1 = new QTimer(this);
  Timer1->setInterval(200);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
  Timer2 = new QTimer(this);
  Timer2->setInterval(50);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2_Timer(); });

  setFixedSize(kWidthTwips / kTwipsPerPixel, kHeightTwips / kTwipsPerPixel);
  // This may read a disc and so uses the tree, the combo boxes, the menus and Timer1; it has to
  // stay after all of them are created. Timer2 starts afterwards, so ripperVisible is not sent
  // before loading is done.
  Form_Load();
  Timer2->start();
}

frmCDRipper::~frmCDRipper() {
  player.stop();
  // If a second dialog was created meanwhile, the pointer belongs to that one and must survive
  // this destructor.
  if (g_ripper == this) g_ripper = nullptr;
}

void frmCDRipper::Form_Load() {
  setWindowTitle(" Tarvo CD Ripper");
  // The flag stays "1" until done writes "0".
  saveSetting("CDRipper", "IsRunning", "1");
  // Adding items to an empty combo box moves its index from -1 to 0 and fires currentIndexChanged.
  // Without filling_, cboEncoders_Click would save 0 over DefaultBitRate before it is read below.
  filling_ = true;
  cboEncoders->addItems(bitRates());
  filling_ = false;
  bool ok = false;
  // The setting holds a list index, not a bit rate. Text such as "abc" leaves ok false and gives
  // index 2; as filling_ is off again by then, moving to that index also saves it, which replaces
  // the bad value.
  const int rate = setting("CDRipper", "DefaultBitRate", "2").trimmed().toInt(&ok);
  // A stored index outside the list falls back to the default, 192 kbit/s.
  cboEncoders->setCurrentIndex(ok && rate >= 0 && rate < bitRates().size() ? rate : 2);
  subLoadOptions();
  core.loadDrives();
  for (int i = 0; i < static_cast<int>(core.drives.size()); ++i) cboDevices->addItem(core.driveEntry(i));
  if (cboDevices->count() > 0) {
    cboDevices->setCurrentIndex(0);
    // setCurrentIndex does not raise activated, so the first read is started by hand. With no
    // drive in the list nothing is read.
    cboDevices_Click();
  }
  QCoreApplication::processEvents();
}

// Runs at start-up and again whenever the wave option is toggled, so with that option on the
// notice also appears each time the dialog is created. The bit rate box is disabled then, since
// the choice applies to Mp3.
void frmCDRipper::subLoadOptions() {
  core.loadOptions();
  for (int i = 0; i < 7; ++i) mnuOpts[i]->setChecked(core.option(i));
  cboEncoders->setEnabled(!core.blnRipToWave);
  if (core.blnRipToWave)
    MsgBox(QString("You have selected to rip audio files to WAVE format.") + "\r" + "" + "\r" +
               "The Tarvo Audio programs only support the Mp3 format," + "\r" +
               "however the WAVE format can be edited with programs" + "\r" +
               "such as Sound Forge and then be converted back to " + "\r" + "the Mp3 format.",
           vbInformation, kCaption);
}

void frmCDRipper::mnuOpts_Click(int Index) {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  if (Index < 0 || Index > 6) return;
  const bool on = core.toggleOption(Index);
  mnuOpts[Index]->setChecked(on);
  if (Index == optRipToWaveFile) subLoadOptions();
  if (Index == optAlwaysOnTop) {
    // Changing a window flag hides a visible window in Qt, so visibility is noted beforehand and
    // the window shown again after. A window not yet on screen stays hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) show();
  }
}

void frmCDRipper::cboEncoders_Click() {
  if (filling_ || cboEncoders->currentIndex() < 0) return;
  saveSetting("CDRipper", "DefaultBitRate", QString::number(cboEncoders->currentIndex()));
}

void frmCDRipper::fillSpeeds() {
  cboSpeeds->clear();
  // The speed goes along as item data, so cboSpeeds_Click does not have to parse the text.
  for (const auto& e : cd::speedList(core.drive().maxReadSpeed())) cboSpeeds->addItem(e.text, e.speed);
  cboSpeeds->setCurrentIndex(0);
  cboSpeeds_Click();
}

void frmCDRipper::cboSpeeds_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  if (cboSpeeds->currentIndex() >= 0) core.drive().setReadSpeed(cboSpeeds->currentData().toInt());
}

// Empties the album and track lists, reads the disc in the chosen drive, and then looks up its
// names if the option asks for it. It serves the drive box, "Refresh CD", Form_Load and the status
// timer.
void frmCDRipper::cboDevices_Click() {
  if (busy_) return;
  const int index = cboDevices->currentIndex();
  cboAlbum->clear();
  Timer1->stop();
  // The read can let other events through while it waits, so busy_ must be set before it starts;
  // otherwise a click could change the list or use the drive halfway.
  busy_ = true;
  core.tracks.clear();
  showTracks();
  bool found = false;
  bool readOk = false;
  try {
    if (core.readDisc(index, &found)) {
      fillSpeeds();
      readOk = true;
    }
  } catch (const AppError& e) {
    // This path leaves early and must release busy_ itself, or the handlers would stay locked and
    // closeEvent would refuse to close the window.
    busy_ = false;
    MsgBox("Error# " + QString::number(e.number()) + " " + e.description(), vbOKOnly, kAppTitle);
    return;  // the status timer stays off until the next read
  }
  showTracks();
  busy_ = false;
  // The automatic lookup needs a successful read, a disc found, at least one track and the option
  // switched on.
  if (readOk && found && core.tracks.count() > 0 && core.m_bAutoGetCDDBInfo) {
    subGetCDDBAlbumInfo(false);
    subGetCDDBTitleInfo();
  }
  Timer1->start();
}

void frmCDRipper::showTracks(int n) {
  // The updates below raise tick and selection signals; without the flag onItemChanged and
  // onSelectionChanged would write into core.tracks while it is being shown.
  filling_ = true;
  // Just n = 0 rebuilds the items. Any other n rewrites the existing item, so after rows were
  // added or removed the call must be made with 0.
  if (n == 0) {
    lvwTracks->clear();
    for (const TrackRow& r : core.tracks.rows) {
      auto* it = new QTreeWidgetItem(lvwTracks);
      it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
      Q_UNUSED(r);
    }
  }
  for (int i = 1; i <= core.tracks.count(); ++i) {
    if (n != 0 && i != n) continue;
    const TrackRow& r = *core.tracks.row(i);
    QTreeWidgetItem* it = lvwTracks->topLevelItem(i - 1);
    // A row with no item in the tree is passed over, for example when one row is asked for before
    // the list was built.
    if (!it) continue;
    it->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
    const QString cols[] = {QString(), r.track, r.artist, r.title, r.startTime, r.endTime, r.length, r.type,
                            r.genre, r.dayParts[0], r.dayParts[1], r.dayParts[2], r.dayParts[3], r.dayParts[4],
                            r.directory};
    for (int c = 0; c < 15; ++c) it->setText(c, cols[c]);
    it->setTextAlignment(7, Qt::AlignCenter);
    // Rows of other tracks than audio are ghosted.
    const QBrush fg = r.isAudio() ? palette().brush(QPalette::Text) : palette().brush(QPalette::Disabled, QPalette::Text);
    for (int c = 0; c < 15; ++c) it->setForeground(c, fg);
  }
  // Rebuilding loses the tree's selection, so it is restored from core.tracks.selected, which
  // counts from 1 and uses 0 for none.
  if (core.tracks.selected > 0) {
    if (QTreeWidgetItem* it = lvwTracks->topLevelItem(core.tracks.selected - 1)) lvwTracks->setCurrentItem(it);
  } else {
    lvwTracks->clearSelection();
  }
  // The flag is cleared, not restored to its former value, so a caller that set it cannot rely on
  // it after this call.
  filling_ = false;
}

void frmCDRipper::onItemChanged(QTreeWidgetItem* item, int column) {
  if (filling_ || column != 0) return;
  // An item not found gives index -1 and so n = 0, for which row() is expected to return null,
  // hence the test on the next line.
  const int n = lvwTracks->indexOfTopLevelItem(item) + 1;
  if (TrackRow* r = core.tracks.row(n)) r->checked = item->checkState(0) == Qt::Checked;
}

void frmCDRipper::onSelectionChanged() {
  if (filling_) return;
  const QList<QTreeWidgetItem*> sel = lvwTracks->selectedItems();
  // Tree indexes start at 0 and rows at 1: the top item gives 1, and an empty selection gives 0.
  core.tracks.selected = sel.isEmpty() ? 0 : lvwTracks->indexOfTopLevelItem(sel.first()) + 1;
}

void frmCDRipper::selectRow(int n) {
  if (!core.tracks.row(n)) return;
  // Stored directly, because filling_ keeps onSelectionChanged from doing it while the current
  // item moves.
  core.tracks.selected = n;
  filling_ = true;
  lvwTracks->setCurrentItem(lvwTracks->topLevelItem(n - 1));
  filling_ = false;
}

void frmCDRipper::subSetTracksDirectory(const QString& Folder) {
  core.tracks.setTracksDirectory(Folder);
  showTracks();
}

void frmCDRipper::subGetCDDBAlbumInfo(bool SecondMode) {
  busy_ = true;
  const bool show = core.subGetCDDBAlbumInfo(SecondMode);
  // Has to be released before cboAlbum_Click below, which returns at once while busy_ is set and
  // would then copy no titles.
  busy_ = false;
  // When core says there is nothing to show, the album list keeps what it had.
  if (!show) return;
  QCoreApplication::processEvents();
  cboAlbum->clear();
  cboAlbum->addItems(core.albumEntries());
  // Selecting the first album runs the title copy, as its click does.
  if (cboAlbum->count() > 0) {
    cboAlbum->setCurrentIndex(0);
    cboAlbum_Click();
  }
}

void frmCDRipper::subGetCDDBTitleInfo() {
  // With an empty album list currentIndex is -1, and that value is passed on to core.
  core.subGetCDDBTitleInfo(cboAlbum->currentIndex());
  showTracks();
}

void frmCDRipper::cboAlbum_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  subGetCDDBTitleInfo();
  // The first lookup can run from the constructor, before the window is on screen, when there is
  // no focus to move.
  if (isVisible()) lvwTracks->setFocus();
}

void frmCDRipper::subCompilationCD() {
  step("frmCDRipper", "subCompilationCD", [&] { core.tracks.compilationSplit(); });
  showTracks();
}

void frmCDRipper::Toolbar1_ButtonClick(const QString& Caption) {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  if (Caption == "Refresh CD") {
    cboDevices_Click();
  } else if (Caption == "CDDB") {
    if (core.CDDBBusy || busy_) return;
    subGetCDDBAlbumInfo(false);
  } else if (Caption == "Edit Track") {
    subEditTrack();
  } else if (Caption == "Read CD") {
    subExtract();
  } else if (Caption == "Compilation CD") {
    subCompilationCD();
  } else if (Caption == "Select All") {
    core.tracks.setAllChecked(true);
    showTracks();
  } else if (Caption == "Deselect All") {
    core.tracks.setAllChecked(false);
    showTracks();
  } else if (Caption == "Default Folder") {
    frmDir dir(this, nullptr);
    dir.exec();
  }
}

void frmCDRipper::subExtract() {
  // The condition is a selected row, not a ticked one: with no row selected the extraction window
  // does not open, however many rows are ticked.
  if (GetSelectedTrackIndex() == 0) return;
  // A timer tick could find the drive empty and clear core.tracks, or reread the disc, while the
  // extraction window still works with those rows.
  Timer1->stop();
  // Names that went into files are no longer the user's only copy.
  if (frmExtract::ShowExtract(this)) core.tracks.markNamesKept();
  showTracks();
  Timer1->start();
}

void frmCDRipper::subEditTrack() {
  if (GetSelectedTrackIndex() == 0) return;
  frmTrack editor(this);
  editor.exec();
  // The result of the editor is not looked at; the list is redrawn in either case.
  showTracks();
}

void frmCDRipper::mnuTrack_Click() {
  const bool sel = GetSelectedTrackIndex() != 0;
  // These indexes must exist in the constructor's table, since operator[] on the map would create
  // a null action for a missing one.
  for (int i : {0, 1, 3, 4, 6, 9}) mnuTrk[i]->setEnabled(sel);
}

void frmCDRipper::mnuExtract_Click() { mnuExtractSelectedTracks->setEnabled(GetSelectedTrackIndex() != 0); }

void frmCDRipper::mnuTrk_Click(int Index) {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  switch (Index) {
    case 0: core.tracks.setSelectedChecked(true); break;
    case 1: core.tracks.setSelectedChecked(false); break;
    case 3: core.tracks.setAllChecked(true); break;
    case 4: core.tracks.setAllChecked(false); break;
    // Returns instead of breaking because subEditTrack redraws the list itself. "Cancel" (12) ends
    // in default and changes nothing.
    case 6: subEditTrack(); return;
    case 9: core.tracks.lastNameFirst(); break;
    case 10: core.tracks.sameArtistForAll(); break;
    default: return;
  }
  showTracks();
}



void frmCDRipper::lvwTracks_DblClick() {
  if (busy_) return;
  subEditTrack();
}

void frmCDRipper::lvwTracks_KeyDown(int KeyCode) {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  if (KeyCode == Qt::Key_Return || KeyCode == Qt::Key_Enter) subEditTrack();
  if (KeyCode == Qt::Key_L) {
    core.tracks.lastNameFirst();
    // Redraws just the selected row; with none selected the index is 0, which redraws the whole
    // list.
    showTracks(GetSelectedTrackIndex());
  }
}

bool frmCDRipper::eventFilter(QObject* o, QEvent* e) {
  if (o == lvwTracks && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_L) {
      lvwTracks_KeyDown(key);
      // Returning true keeps the key from going further, even when busy_ made the handler do
      // nothing. Otherwise Return could reach the dialog and press one of its buttons, and L would
      // start the tree's own search by letter.
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

void frmCDRipper::cmdPlay_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  const int n = GetSelectedTrackIndex();
  const TrackRow* r = core.tracks.row(n);
  if (!r || !r->isAudio() || !core.drive().isSelected()) return;  // track 0 or a data track plays nothing
  player.playTrack(core.drive().drive().device, r->startFrame, r->lengthFrames);
}

void frmCDRipper::cmdPause_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  // One button does both: a paused player resumes, in any other state pause is called.
  if (player.state() == CdPlayer::Paused) player.resume();
  else player.pause();
}

void frmCDRipper::cmdStop_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  player.stop();
}

void frmCDRipper::cmdBack_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  const int n = GetSelectedTrackIndex();
  // Does nothing on row 1 or with no selection. The row is selected first because cmdPlay_Click
  // takes its track from the selection; on a data track the selection moves but no new playback
  // starts.
  if (n > 1) {
    selectRow(n - 1);
    cmdPlay_Click();
  }
}

void frmCDRipper::cmdForward_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  const int n = GetSelectedTrackIndex();
  // With no selection n is 0, so the first press picks row 1. On a disc of 12 tracks it stops at
  // 12 and does not wrap round.
  if (n < core.tracks.count()) {
    selectRow(n + 1);
    cmdPlay_Click();
  }
}

void frmCDRipper::cmdEject_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  // The player reads from this drive, so playback ends before the drawer opens.
  player.stop();
  core.drive().eject();
}

void frmCDRipper::cmdLoad_Click() {
  if (busy_) return;  // a disc read or lookup is using the drive and the list
  // The disc is not read here. Timer1_Timer marked it as needing a read while the drive was empty,
  // and reads it once the drive reports a disc.
  core.drive().closeTray();
}

void frmCDRipper::setPlayerButtons(bool on) {
  // Load and Eject are left out, so the drawer can still be worked with no disc in the drive.
  for (QPushButton* b : {cmdBack, cmdForward, cmdPause, cmdPlay, cmdStop}) b->setEnabled(on);
}

void frmCDRipper::Timer1_Timer() {
  if (!isVisible() || busy_) return;
  // The player is asked before the drive, so mediaPresent is not called during play or pause. If
  // no other case fits, for example with a drive selected but empty, the status stays NoDisc.
  int status = cd::NoDisc;
  if (player.state() == CdPlayer::Playing) status = cd::Playing;
  else if (player.state() == CdPlayer::Paused) status = cd::Paused;
  else if (core.drive().isSelected() && core.drive().mediaPresent()) status = cd::DiscLoaded;
  else if (!core.drive().isSelected() && cboDevices->count() == 0) status = cd::NoStatus;
  QString text;
  switch (status) {
    case cd::Playing:
      text = "Playing...";
      setPlayerButtons(true);
      break;
    case cd::Paused:
      text = "Paused...";
      setPlayerButtons(true);
      break;
    case cd::NoDisc:
      text = "No Disc Loaded...";
      setPlayerButtons(false);
      // With the drive empty this branch runs about five times a second; the test limits the
      // clearing to the first tick that finds something to clear.
      if (core.tracks.count() > 0 || cboAlbum->count() > 0) {
        player.stop();
        core.tracks.clear();
        showTracks();
        cboAlbum->clear();
      }
      core.DiscNeedsReading = true;
      break;
    case cd::DiscLoaded:
      // cboDevices_Click does the whole read, including the optional lookup, and restarts this
      // timer when it gets to its end.
      if (core.DiscNeedsReading) cboDevices_Click();
      text = "Disc Loaded...";
      setPlayerButtons(true);
      break;
    default: text = "No Status"; break;
  }
  sbrPanel[0]->setText(text);
  sbrPanel[1]->setText("Track: " + twoDigits(GetSelectedTrackIndex()) + QString(10, ' '));
  sbrPanel[2]->setText("Time: " + cd::framesToTime(player.playPosition()));
  QString info;
  if (const TrackRow* r = core.tracks.row(GetSelectedTrackIndex())) info = r->artist + " - " + r->title;
  // Setting the text just when it differs avoids needless updates on each tick.
  if (sbrPanel[3]->text() != info) sbrPanel[3]->setText(info);
}

void frmCDRipper::Timer2_Timer() {
  // Tries again every 50 ms until the window is visible, then stops itself below, so the signal
  // goes out once per start of the timer.
  if (!isVisible()) return;
  // The main window's stand-by message is closed by whoever showed it; we
  // only announce that the ripper is up.
  emit ripperVisible();
  Timer1->start();
  Timer2->stop();
}

void frmCDRipper::Form_Resize() {
  if (isMinimized()) return;
  resize(kWidthTwips / kTwipsPerPixel, kHeightTwips / kTwipsPerPixel);
}

void frmCDRipper::resizeEvent(QResizeEvent* e) { QDialog::resizeEvent(e); }

void frmCDRipper::closeEvent(QCloseEvent* e) {
  // A disc read or lookup in progress finishes first.
  if (busy_ || core.CDDBBusy) {
    e->ignore();
    return;
  }
  // QDialog::closeEvent calls reject, which asks about edited names; if reject returns without
  // closing, the window stays open.
  QDialog::closeEvent(e);
}

void frmCDRipper::reject() {
  // Esc, the close box and Exit: track names typed or looked up since the
  // disc was read would be lost without a trace.
  if (busy_ || core.CDDBBusy) return;
  // The question appears just when names were edited. No is the default button, so a stray Enter
  // keeps the window open.
  if (core.tracks.namesEdited() &&
      MsgBox(QString("The track names you edited will be lost.") + "\r\r" + "Close the CD ripper?",
             vbYesNo | vbQuestion | vbDefaultButton2) != vbYes)
    return;
  // QDialog::reject calls done, which is virtual, so the clean-up below runs on this way out too.
  QDialog::reject();
}

void frmCDRipper::done(int r) {
  // Checked again because done can be called directly, without passing through reject or
  // closeEvent.
  if (busy_ || core.CDDBBusy) return;
  // The timers stop before the rows are cleared, so no later tick can take the emptied list for a
  // changed disc and start a new read.
  Timer1->stop();
  Timer2->stop();
  player.stop();
  saveSetting("CDRipper", "IsRunning", "0");
  core.tracks.clear();
  lvwTracks->clear();
  QDialog::done(r);
}
