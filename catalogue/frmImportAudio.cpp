/*
 * Lets the user pick a folder and a genre, scans the folder for new titles, and runs the steps
 * that follow an import. A choice in the drive box or the tree ends in dirPath_, which Dir_Change
 * lists and cmdImport_Click passes to ImportAudioTitles together with the window. changingDrive_
 * mutes the change handlers while code moves the controls, and revealPending_ lets the tree scroll
 * to the folder until the user takes over. subImportNewTitles wraps the window, then runs the cue
 * point and verification utilities and raises ImportSeq, the number by which
 * subDeleteLastImportSession finds the last session again.
 */
#include "catalogue/frmImportAudio.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlDeleteTitle.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/mdlVerify.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlDecks.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kForm = "frmImportAudio";
// The genre list's column widths (twips): name, ID.
const QVector<int> kGenreWidths = {3705, 900};
// Set by the constructor and cleared by the destructor, so loaded() gives null while no window
// exists. The window is not owned through this pointer.
frmImportAudio* g_window = nullptr;

// The seven zeros match the width that setFilesFound and setFilesAdded pad to, so the panel keeps
// its size when counting starts.
QLabel* ledPanel(QWidget* parent) {
  auto* l = new QLabel(QStringLiteral("0000000"), parent);
  l->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 12pt; background: black; color: yellow; "
                                  "padding: 2px;"));
  return l;
}

// The folder of the last scan; the music folder before the first.
QString storedImportFolder() {
  // The default is tested here, but a stored folder is returned unchecked: it may have been
  // removed since. The callers test it before they use it.
  const QString music = Paths::musicDir();
  return setting("System", "Import_Folder", QFileInfo(music).isDir() ? music : Paths::homeDir());
}

}  // namespace

frmImportAudio* frmImportAudio::loaded() { return g_window; }

frmImportAudio::frmImportAudio(QWidget* owner) : QDialog(owner) {
  g_window = this;
  setObjectName(QStringLiteral("frmImportAudio"));
  setWindowTitle(QStringLiteral(" Select Directory For Importing New Audio Files"));
  setModal(true);
  // Kept as a replaceable function; an empty one turns the removable drive test in Drive_Change
  // off. It is set before Form_Load runs.
  isRemovable = [](const Volume& v) { return isRemovableVolume(v); };

  auto* lay = new QHBoxLayout(this);
  // Left: volume, folders, files.
  auto* left = new QVBoxLayout;
  Drive = new QComboBox(this);
  left->addWidget(Drive);
  dirModel_ = new QFileSystemModel(this);
  // The tree shows folders alone; the audio files of the chosen folder are listed apart, by
  // Dir_Change.
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  dirModel_->setReadOnly(true);
  Dir = new QTreeView(this);
  Dir->setModel(dirModel_);
  // Column 0 is the folder name; the size, type and date columns are hidden.
  for (int c = 1; c < dirModel_->columnCount(); ++c) Dir->hideColumn(c);
  Dir->header()->hide();
  Dir->setMinimumSize(300, 220);
  left->addWidget(Dir, 2);
  Files = new QListWidget(this);
  Files->setSelectionMode(QAbstractItemView::NoSelection);
  left->addWidget(Files, 1);
  chkSearchSubFolders = new QCheckBox(QStringLiteral("Search Sub Folders During Import"), this);
  chkImportWithGenre = new QCheckBox(QStringLiteral("Add Highlighted Genre To Imported Titles"), this);
  left->addWidget(chkSearchSubFolders);
  left->addWidget(chkImportWithGenre);
  lay->addLayout(left, 1);

  // Right: genres, new titles, counters, buttons.
  auto* right = new QVBoxLayout;
  grdGenre = new PickGrid(this);
  genreModel_ = new QStandardItemModel(0, 2, this);
  genreModel_->setHorizontalHeaderLabels({QStringLiteral("Genre"), QStringLiteral("ID")});
  grdGenre->setDataSource(genreModel_, kGenreWidths);
  grdGenre->setMinimumHeight(140);
  right->addWidget(grdGenre, 1);
  auto* panel = new QFrame(this);
  panel->setStyleSheet(QStringLiteral("QFrame#MMPanelX1 { background: black; border: 2px solid #0000c0; } "
                                      "QFrame#MMPanelX1 QLabel { color: #c0c0ff; }"));
  panel->setObjectName(QStringLiteral("MMPanelX1"));
  auto* pl = new QVBoxLayout(panel);
  lstNewAdds = new QListWidget(panel);
  lstNewAdds->setStyleSheet(QStringLiteral("QListWidget { background: black; color: #e0e0e0; border: 1px solid #0000c0; }"));
  pl->addWidget(lstNewAdds, 1);
  lblDir = new QLabel(panel);
  lblDir->setWordWrap(true);
  pl->addWidget(lblDir);
  auto* counters = new QGridLayout;
  counters->addWidget(new QLabel(QStringLiteral("Files Scanned:"), panel), 0, 0);
  ledFilesFound = ledPanel(panel);
  counters->addWidget(ledFilesFound, 0, 1);
  counters->addWidget(new QLabel(QStringLiteral("Files Added:"), panel), 1, 0);
  ledFilesAdded = ledPanel(panel);
  counters->addWidget(ledFilesAdded, 1, 1);
  pl->addLayout(counters);
  right->addWidget(panel, 2);
  auto* buttons = new QHBoxLayout;
  cmdImport[0] = new QPushButton(QStringLiteral("Scan For New Titles"), this);
  cmdImport[1] = new QPushButton(QStringLiteral("Exit"), this);
  for (int i = 0; i < 2; ++i) {
    // Without this, Enter pressed elsewhere in the dialog could press one of these buttons and
    // start a scan or close the window.
    cmdImport[i]->setAutoDefault(false);
    buttons->addWidget(cmdImport[i]);
    connect(cmdImport[i], &QPushButton::clicked, this, [this, i] { cmdImport_Click(i); });
  }
  right->addLayout(buttons);
  lay->addLayout(right, 1);
  resize(760, 520);

  connect(Drive, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!changingDrive_) Drive_Change();
  });
  // The selection model exists once setModel has run, so this connection has to come after it. The
  // handler sets dirPath_ itself instead of calling setDirPath, which would root the tree anew and
  // ask for a scroll.
  connect(Dir->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    if (changingDrive_ || !index.isValid()) return;
    const QString path = dirModel_->filePath(index);
    if (path == dirPath_) return;
    // A folder the user picked in the tree: the tree stays as it is (a
    // scroll under the pressed mouse would pick the row below on release).
    revealPending_ = false;
    dirPath_ = path;
    Dir_Change();
  });
  // Mouse presses arrive at the viewport and key presses at the view itself, so eventFilter has to
  // watch both.
  Dir->viewport()->installEventFilter(this);
  Dir->installEventFilter(this);
  // Folders are read in the background: once the chosen one's parents are
  // read, it is shown selected.
  connect(dirModel_, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
    hideDeletedFiles(path);
    // The zero timer puts the reveal off until the model has finished its own handling of the
    // loaded folder.
    QTimer::singleShot(0, this, [this] { showDirInTree(); });
  });
  grdGenre->rowChanged = [this](int newRow) {
    // Grid rows count from 1 and the genre list from 0. With three genres, row 3 gives index 2,
    // while rows 0 and 4 give -1, which importGenre answers with an empty name.
    rstImportGenre.current = newRow >= 1 && newRow <= rstImportGenre.rows.size() ? newRow - 1 : -1;
  };
  // Comes last, because it fills the controls and relies on the handlers connected above.
  Form_Load();
}

frmImportAudio::~frmImportAudio() {
  // Compared first, so that the end of an older window does not wipe out the pointer to a newer
  // one.
  if (g_window == this) g_window = nullptr;
}

void frmImportAudio::fillDrives() {
  volumes_ = userVolumes();
  // Clearing and refilling the box changes its current entry, which would otherwise run
  // Drive_Change for a volume nobody chose.
  changingDrive_ = true;
  Drive->clear();
  for (const Volume& v : volumes_) {
    QString text = v.mountPoint;
    // The device is added to the visible text, as in "/mnt/music   [/dev/sdb1]", while the entry's
    // data stays the bare mount point. Lookups therefore go through findData and not findText.
    if (!v.device.isEmpty() && v.device.startsWith(u'/')) text += QStringLiteral("   [") + v.device + u']';
    Drive->addItem(text, v.mountPoint);
  }
  changingDrive_ = false;
}

QString frmImportAudio::DrivePath() const { return drive_; }

// Selects a volume as if the user had done so: the change of index runs Drive_Change with all its
// checks. A mount point not yet listed is added to the box and to volumes_ first.
void frmImportAudio::setDrive(const QString& mountPoint) {
  int index = Drive->findData(mountPoint);
  if (index < 0) {
    Drive->addItem(mountPoint, mountPoint);
    Volume v = volumeOf(mountPoint);
    // Drive_Change looks for an entry whose mount point equals the box's data exactly, so the
    // given text replaces whatever volumeOf found.
    v.mountPoint = mountPoint;
    volumes_.append(v);
    index = Drive->count() - 1;
  }
  if (Drive->currentIndex() == index) return;  // the same volume again: no new check
  Drive->setCurrentIndex(index);
}

// The work is split into separate steps so that a failure in one, say in reading the volumes, does
// not keep the later ones from running.
void frmImportAudio::Form_Load() {
  QCoreApplication::processEvents();
  PublicVariables& p = pv();
  step(kForm, "Form_Load", [&] {
    fillDrives();
    chkImportWithGenre->setVisible(p.rsGenre && !p.rsGenre->empty());
  });
  QCoreApplication::processEvents();
  step(kForm, "Form_Load", [&] {
    if (p.rsGenre && !p.rsGenre->empty())
      chkImportWithGenre->setChecked(lenientNumber(setting("System", "ImportWithGenre", "0")) != 0);
  });
  QCoreApplication::processEvents();
  step(kForm, "Form_Load", [&] {
    const QString f = storedImportFolder();
    // A stored folder that is gone leads to the home folder's volume, and the tree then starts at
    // that volume's mount point.
    const Volume v = volumeOf(QFileInfo(f).exists() ? f : Paths::homeDir());
    // The stored folder's volume, put in place without a change event: it
    // was accepted when the folder was stored.
    changingDrive_ = true;
    int index = Drive->findData(v.mountPoint);
    if (index < 0) {
      Drive->addItem(v.mountPoint, v.mountPoint);
      volumes_.append(v);
      index = Drive->count() - 1;
    }
    Drive->setCurrentIndex(index);
    changingDrive_ = false;
    // Has to be set before setDirPath, which roots the tree at drive_.
    drive_ = v.mountPoint;
    setDirPath(QFileInfo(f).isDir() ? QDir::cleanPath(f) : drive_);
  });
  subOpenImportGenreBindGrid();
}

void frmImportAudio::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Form_Activate();
  // The tree scrolls to the chosen folder once it has its size.
  QTimer::singleShot(0, this, [this] { showDirInTree(); });
}

// Runs at each show event and reads the stored option again. It may tick the box with no genre on
// file; importWithGenre covers that case.
void frmImportAudio::Form_Activate() {
  step(kForm, "Form_Activate", [&] {
    chkImportWithGenre->setChecked(lenientNumber(setting("System", "ImportWithGenre", "0")) != 0);
  });
}

// Fills rstImportGenre and the grid's model in the same order, so that list index i stands for
// grid row i + 1. Code that adds or sorts rows in one has to do the same in the other.
void frmImportAudio::subOpenImportGenreBindGrid() {
  step("mdlProcedures", "subOpenImportGenreBindGrid", [&] {
    rstImportGenre = ImportGenreRows();
    Statement s = cnDatabase().prepare(QStringLiteral("SELECT GenreName,ID FROM Genre ORDER BY GenreName"));
    while (s.next()) rstImportGenre.rows.append({s.text(0), s.integer(1)});
    genreModel_->setRowCount(0);
    for (const auto& r : rstImportGenre.rows) {
      auto* name = new QStandardItem(r.GenreName);
      auto* id = new QStandardItem(QString::number(r.ID));
      name->setEditable(false);
      id->setEditable(false);
      genreModel_->appendRow({name, id});
    }
    grdGenre->setDataSource(genreModel_, kGenreWidths);
    // With no genres there is no row to select, and importWithGenre then answers false.
    if (rstImportGenre.rows.isEmpty()) return;
    rstImportGenre.current = 0;
    grdGenre->setRow(1);
    // The genre highlighted in the main window is preselected.
    const auto& genres = pv().rsGenre;
    const QString wanted = genres ? genres->genreName() : QString();
    for (int i = 0; i < rstImportGenre.rows.size() && !wanted.isEmpty(); ++i) {
      // With Blues, Jazz and Rock on file and "jazz" wanted, the match is at i = 1, so grid row 2
      // is selected. Without a match the first genre stays selected.
      if (rstImportGenre.rows[i].GenreName.compare(wanted, Qt::CaseInsensitive) == 0) {
        grdGenre->setRow(i + 1);
        rstImportGenre.current = i;
        break;
      }
    }
  });
}

// Ends in one of three ways: a removable volume sends the window back to the stored import folder,
// a volume that is not ready restores the previous entry, and any other becomes drive_ with the
// tree at its top.
void frmImportAudio::Drive_Change() {
  step(kForm, "Drive_Change", [&] {
    const QString chosen = Drive->currentData().toString();
    // The entry read by fillDrives, or added later, takes precedence; the fresh lookup serves a
    // mount point that volumes_ does not hold.
    Volume v = volumeOf(chosen);
    for (const Volume& known : volumes_)
      if (known.mountPoint == chosen) v = known;
    if (isRemovable && isRemovable(v)) {
      MsgBox(QString::fromUtf8(kCaption) + QStringLiteral(" does not support removeable drives!"), vbCritical);
      const QString stored = storedImportFolder();
      const QString folder = QFileInfo(stored).isDir() ? stored : Paths::homeDir();
      // The way back leads to the volume of the stored folder, or of the home folder, and not to
      // the drive shown before the refused choice.
      const QString back = volumeOf(folder).mountPoint;
      changingDrive_ = true;
      int index = Drive->findData(back);
      if (index < 0) {
        Drive->addItem(back, back);
        index = Drive->count() - 1;
      }
      Drive->setCurrentIndex(index);
      changingDrive_ = false;
      drive_ = back;
      setDirPath(folder);
      return;
    }
    if (!v.ready || !QFileInfo(chosen).isDir()) {
      MsgBox(QStringLiteral("Drive not ready!"), vbCritical);
      // The folder list stays where it was, and so does the volume.
      changingDrive_ = true;
      const int index = Drive->findData(drive_);
      if (index >= 0) Drive->setCurrentIndex(index);
      changingDrive_ = false;
      return;
    }
    // drive_ changes only once both checks have passed, and before setDirPath, which takes the
    // tree's root from it.
    drive_ = chosen;
    setDirPath(chosen);
  });
}

// Moves the window to a folder from code: it roots the tree at drive_, asks for the folder to be
// revealed and refreshes the file list. drive_ must already be the folder's volume, or the folder
// lies outside the tree shown.
void frmImportAudio::setDirPath(const QString& path) {
  dirPath_ = path;
  revealPending_ = true;
  step(kForm, "Dir_Change", [&] {
    changingDrive_ = true;
    dirModel_->setRootPath(drive_.isEmpty() ? QStringLiteral("/") : drive_);
    Dir->setRootIndex(dirModel_->index(drive_.isEmpty() ? QStringLiteral("/") : drive_));
    // Cleared before showDirInTree, which sets and clears the same flag itself; a plain bool
    // cannot be nested.
    changingDrive_ = false;
    // A first try. If the folder cannot be shown yet, revealPending_ stays set and the
    // directoryLoaded handler tries again.
    showDirInTree();
  });
  // Stands outside the step, so the file list follows the folder even if the tree could not be
  // moved.
  Dir_Change();
}

bool frmImportAudio::eventFilter(QObject* watched, QEvent* event) {
  // Once the user presses in the tree or moves in it by keys, the tree is his.
  if ((watched == Dir->viewport() && event->type() == QEvent::MouseButtonPress) ||
      (watched == Dir && event->type() == QEvent::KeyPress))
    revealPending_ = false;
  // The event is passed on, so the press or key still does its work in the tree.
  return QDialog::eventFilter(watched, event);
}

void frmImportAudio::hideDeletedFiles(const QString& loadedFolder) {
  // Deleted titles' files are not offered for import again. The folder is
  // looked for among its parent's rows once the parent has been read: asking
  // the model for it by path would make it the parent's only row before its
  // siblings are read, and hiding it would then leave the parent without an
  // expander, so its sub-folders could never be opened.
  const QFileInfo deleted(deletedFilesFolder());
  // With a deleted files folder "/music/Deleted", this goes on when "/music" has been read and
  // returns for other folders.
  if (QDir::cleanPath(loadedFolder) != QDir::cleanPath(deleted.absolutePath())) return;
  const QModelIndex parent = dirModel_->index(loadedFolder);
  if (!parent.isValid()) return;
  for (int row = 0; row < dirModel_->rowCount(parent); ++row) {
    if (dirModel_->fileName(dirModel_->index(row, 0, parent)) != deleted.fileName()) continue;
    if (!Dir->isRowHidden(row, parent)) Dir->setRowHidden(row, parent, true);
    return;
  }
}

// Runs after each folder load and after the window is shown, until revealPending_ is cleared. It
// does not clear the flag itself, because folders read later can shift the rows and move the
// chosen one out of view.
void frmImportAudio::showDirInTree() {
  if (!revealPending_) return;
  const QModelIndex index = dirModel_->index(dirPath_);
  if (!index.isValid()) return;
  changingDrive_ = true;
  // Opens the folders above the chosen one, up to the tree's root. Opening one can start another
  // background read, whose end calls this method again.
  for (QModelIndex up = index.parent(); up.isValid() && up != Dir->rootIndex(); up = up.parent()) Dir->expand(up);
  if (Dir->currentIndex() != index) Dir->setCurrentIndex(index);
  Dir->scrollTo(index, QAbstractItemView::PositionAtCenter);
  changingDrive_ = false;
}

void frmImportAudio::Dir_Change() {
  step(kForm, "Dir_Change", [&] {
    // If the folder has vanished, the files of the volume's top folder are shown, but dirPath_
    // keeps its value.
    const QString shown = QFileInfo(dirPath_).isDir() ? dirPath_ : drive_;
    Files->clear();
    // Lists readable files of this one folder, whatever the sub folder option says. The name
    // filter ignores case, so "SONG.MP3" is listed too. The list is for display: a scan is given
    // the folder and not these names.
    const QStringList names =
        QDir(shown).entryList({QStringLiteral("*.mp3")}, QDir::Files | QDir::Readable, QDir::Name);
    Files->addItems(names);
  });
  QCoreApplication::processEvents();
}

bool frmImportAudio::searchSubFolders() const { return chkSearchSubFolders->isChecked(); }

bool frmImportAudio::importWithGenre() const {
  // With no genre on file there is nothing to link to, whatever the stored option says.
  return chkImportWithGenre->isChecked() && !rstImportGenre.rows.isEmpty();
}

QString frmImportAudio::importGenre() const {
  const int i = rstImportGenre.current;
  return i >= 0 && i < rstImportGenre.rows.size() ? rstImportGenre.rows[i].GenreName : QString();
}

void frmImportAudio::clearNewAdds() { lstNewAdds->clear(); }

void frmImportAudio::addNewAdd(const QString& fileName) {
  lstNewAdds->addItem(fileName);
  // Making the newest entry current keeps it scrolled into view while the list grows.
  lstNewAdds->setCurrentRow(lstNewAdds->count() - 1);
}

void frmImportAudio::selectFirstNewAdd() {
  if (lstNewAdds->count() > 0) lstNewAdds->setCurrentRow(0);
}

void frmImportAudio::setFilesFound(int32_t count) {
  // Shown with seven digits and held between 0 and 99999: 42 gives "0000042", 120000 gives
  // "0099999" and -1 gives "0000000".
  ledFilesFound->setText(QStringLiteral("%1").arg(std::clamp(count, 0, 99999), 7, 10, QChar(u'0')));
}

void frmImportAudio::setFilesAdded(int32_t count) {
  ledFilesAdded->setText(QStringLiteral("%1").arg(std::clamp(count, 0, 99999), 7, 10, QChar(u'0')));
}

void frmImportAudio::setDir(const QString& caption) { lblDir->setText(caption); }

// Index 0 scans and index 1 leaves. The questions come before any setting is saved or the scan
// starts, so a "No" at any of them leaves everything as it was.
void frmImportAudio::cmdImport_Click(int Index) {
  PublicVariables& p = pv();
  if (Index == 1) {
    // The running scan works with a reference to this window, so the window must not close under
    // it.
    if (p.blnImportRunning) return;
    exitWindow();
    return;
  }
  if (p.blnImportRunning) return;
  const bool withGenre = importWithGenre();
  if (!withGenre) {
    if (MsgBox(QStringLiteral("You have not chosen to assign the new titles to a Genre.  Continue?"),
               vbYesNo | vbQuestion) != vbYes)
      return;
  }
  if (MsgBox(QStringLiteral("Scan for new titles in ") + dirPath_ + QStringLiteral(" ?"),
             vbYesNo | vbQuestion | vbDefaultButton2) != vbYes)
    return;
  if (withGenre) {
    // Upper case is for the question alone; the stored name is not changed.
    const QString g = importGenre().toUpper();
    if (MsgBox(QStringLiteral("Add genre [ ") + g + QStringLiteral(" ]  to newly imported titles?"),
               vbYesNo | vbQuestion) != vbYes)
      return;
    saveSetting("System", "ImportWithGenre", QStringLiteral("1"));
  }
  saveSetting("System", "Import_Folder", dirPath_);
  // One scan at a time: the button waits for the running one.
  cmdImport[0]->setEnabled(false);
  ImportAudioTitles(dirPath_, *this);
  // lngTitlesAdded is read after each scan and summed, with a negative value taken as none. Values
  // of 12, 0 and 3 after three scans give 15, which subImportNewTitles reads once the window has
  // closed.
  sessionAdded_ += std::max(p.lngTitlesAdded, 0);
  cmdImport[0]->setEnabled(true);
}

// The way out by the Exit button, and the one that stores the genre option as it stands, ticked or
// not. Esc and the close box go through reject and do not store it.
void frmImportAudio::exitWindow() {
  saveSetting("System", "ImportWithGenre", chkImportWithGenre->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  accept();
  QCoreApplication::processEvents();
}

void frmImportAudio::reject() {
  // Esc and the close box: never while a scan walks the folders.
  if (pv().blnImportRunning) return;
  QDialog::reject();
}

void frmImportAudio::closeEvent(QCloseEvent* event) {
  if (pv().blnImportRunning) {
    // A close event counts as accepted unless it is ignored, so returning without this would let
    // the window close.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// ------------------------------------------------------------------ the road

void subIncrementImportSeq() { cnDatabase().exec(QStringLiteral("UPDATE Admin SET ImportSeq = ImportSeq+1")); }

// Runs a whole import in a fixed order: the window with its scans, the cue point utility, the
// verification, and last the step to the next ImportSeq. If no title was added it returns early
// and the session number stays unused for the next import.
void subImportNewTitles() {
  PublicVariables& p = pv();
  if (fncIsSystemPlaying()) {
    MsgBox(QStringLiteral("You must stop all players beforing importing new titles!"), vbInformation);
    return;
  }
  // Decks that do not play keep their titles: a DJ who loaded the next title
  // finds it still there after the import.
  QCoreApplication::processEvents();
  if (!p.rsGenre || p.rsGenre->empty()) {
    if (MsgBox(QStringLiteral("No Genres are currently on file.\rGenres make it easier to classify your music "
                              "collection.\r\rWould you like to create a genre now?"),
               vbYesNo | vbQuestion) == vbYes)
      subCreateGenre();
  }

  p.lngTitlesAdded = 0;
  int32_t added = 0;
  // A full disk met by a scan, by the cue point run or by the verification
  // is said once for the whole road; what follows it does not run.
  const DiskFullStop fullDisk(
      QStringLiteral("The import of new titles stopped here; the titles added before are kept."));
  {
    // The block ends the window's life before the messages and utilities that follow, so its count
    // has to be copied out here.
    frmImportAudio window(titlesWindow() ? titlesWindow()->dialogParent() : nullptr);
    window.exec();
    added = window.sessionTitlesAdded();
  }
  // Every scan of the window counts: a last scan that found nothing does not
  // hide the titles the earlier ones added.
  if (added <= 0) return;
  if (fullDisk.stopped()) {
    // The titles stored belong to this session all the same.
    step("mdlProcedures", "subImportNewTitles", [] { subIncrementImportSeq(); });
    return;
  }

  MsgBox(QStringLiteral("The <SET AUTOPLAY CUEPOINT> and <VERIFY TITLES> utilities\rwill now be run on the newly "
                        "imported titles.\r\rTitles that have been previously imported and have proper ID3\rtag "
                        "data will not be processed."),
         vbInformation);
  subStartCuePointUtility(QString(), true);
  p.TitleView.blnGenreView = kFalse;
  // Makes this session's unverified titles the working set. Whether it holds any rows decides
  // below between verifying them and showing all titles.
  subOpenRSBindGrids(TitleQuery::when(QStringLiteral("Verified = 0 AND ImportSeq = ?"), {p.lngImportSeq},
                                      QStringLiteral("Artist,Song")),
                     DayPartRule::Ignore);
  QCoreApplication::processEvents();
  if (fullDisk.stopped()) subShowAllTitles();
  else if (p.rsTitlesWork && !p.rsTitlesWork->empty()) subVerifyFiles(false, true);
  else subShowAllTitles();
  // Comes last, because the query above still selects by this session's number. Raising it closes
  // the session, and subDeleteLastImportSession counts on that when it looks one below the stored
  // value.
  step("mdlProcedures", "subImportNewTitles", [] { subIncrementImportSeq(); });
}

void subDeleteLastImportSession() {
  constexpr const char* kProc = "subDeleteLastImportSession";
  PublicVariables& p = pv();
  if (!p.rsTitlesWork || p.rsTitlesWork->empty()) {
    MsgBox(QStringLiteral("There are no titles currently on file to delete!"), vbInformation);
    return;
  }
  if (MsgBox(QStringLiteral("This will delete titles from the last \"Import New Titles\" session.  Continue?"),
             vbYesNo | vbQuestion) != vbYes)
    return;
  // -1 means that the deletion did not complete, or that Admin gave no number, and no summary
  // follows. 0 means that the session has no titles left, and a higher value is the number
  // removed.
  int removed = -1;
  step("mdlProcedures", kProc, [&] {
    const QVariant seq = cnDatabase().scalar(QStringLiteral("SELECT ImportSeq FROM Admin"));
    if (seq.isNull()) return;
    // Admin holds the number for the next session. If it reads 8, the last finished import carries
    // 7.
    const qlonglong last = seq.toLongLong() - 1;
    // The session's genre links go with its titles.
    Transaction tx(cnDatabase());
    // The links go first: the inner query finds them through rows of Titles, which the next
    // statement deletes.
    cnDatabase().exec(QStringLiteral("DELETE FROM GenreLink WHERE TitleID IN (SELECT ID FROM Titles WHERE ImportSeq = ?)"),
                      {last});
    cnDatabase().exec(QStringLiteral("DELETE FROM Titles WHERE ImportSeq = ?"), {last});
    // Read straight after the delete from Titles, so it counts titles and not genre links. It
    // reaches removed only after the commit, so a failed commit does not report titles as gone.
    const int gone = cnDatabase().changes();
    tx.commit();
    removed = gone;
  });
  QCoreApplication::processEvents();
  // Runs after a failure too, so the view is rebuilt from what the catalogue really holds.
  subShowAllTitles();
  // One summary of what happened (a failure was said by the trap).
  if (removed == 0)
    MsgBox(QStringLiteral("No titles of the last \"Import New Titles\" session are in the catalogue: nothing was "
                          "removed."),
           vbInformation);
  else if (removed > 0)
    MsgBox((removed == 1 ? QStringLiteral("1 title") : QString::number(removed) + QStringLiteral(" titles")) +
               QStringLiteral(" of the last \"Import New Titles\" session ") +
               (removed == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
               QStringLiteral(" removed from the catalogue; the audio files were not touched."),
           vbInformation);
}
