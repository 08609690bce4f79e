/*
 * Runs the disc writer window: a backup fill or the user puts files into a disc image, which the
 * window writes to a drive or saves as an ISO file; it can also write an existing ISO file.
 * Requests go to the DiscWriter, which holds the image, and its signals come back to update the
 * folder tree, the file list, the bars and the status panels. Rows carry the image key of their
 * item, and that key, not the row, links view and image. ownOperation_ must be set before a write
 * starts, since the progress and end signals are ignored without it. blnControlsEnabled guards
 * writing, dropping and closing while the window is busy.
 */
#include "writer/frmCDWriter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/paths.h"
#include "platform/prompts.h"
#include "writer/Globals.h"
#include "writer/frmDiscInfo.h"
#include "writer/frmErase.h"
#include "writer/writerjobs.h"

using namespace tvd;
using tvd::burner::DiscWriter;

using tvd::burner::DataImage;

// Hands the text of a finished label edit to the window instead of writing
// it into the row: the window decides which name the row shows.
class LabelEditDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Set once for each view in buildWindow; while it is empty, an edit ends without any effect.
  std::function<void(const QString&)> commit;
  // The model is deliberately left alone, so the row keeps its old text until a rename handler
  // sets a new one or lists the folder again.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && commit) commit(line->text());
  }
};

namespace {
const char* const kWriterCaption = "Tarvo CD Writer";
// Column 0 of each tree node and file row stores its image key under this role. Keys are backslash
// paths from the root, whose key is a single "\".
constexpr int kKeyRole = Qt::UserRole + 1;

int writerMsg(const QString& text, int style) { return MsgBox(text, style, kWriterCaption); }

// A KB here is 1000 bytes, and the US format is fixed whatever the system locale: 1234567 bytes
// give "1,234.57 KB".
QString sizeText(qint64 bytes) {
  QLocale c(QLocale::English, QLocale::UnitedStates);
  return c.toString(bytes / 1000.0, 'f', 2) + " KB";
}
}  // namespace

// These statics are shared by all windows of the class. Form_Load reads the mode and the run from
// within the constructor, so both must be set before a window is created.
bool frmCDWriter::blnBackupDatabaseOnly = true;
// Not deleted here. It may be null, and then the texts speak of disc 1 of 1 and no audio files are
// filled in.
tvd::writer::BackupRun* frmCDWriter::backupRun = nullptr;
// Held in a variable so that another chooser can be put in its place. An empty result means the
// user cancelled, and both ISO handlers then return without doing anything.
std::function<QString(QWidget*, bool, const QString&)> frmCDWriter::isoFileChooser =
    [](QWidget* parent, bool save, const QString& title) {
      const QString start = Paths::join(Paths::homeDir(), "Test.iso");
      return save ? QFileDialog::getSaveFileName(parent, title, start, "ISO file (*.iso)")
                  : QFileDialog::getOpenFileName(parent, title, start, "ISO file (*.iso)");
    };

// QDialog::exec blocks until the dialog closes; the indirection lets a caller supply a function
// that does not.
std::function<void(QDialog&)> frmCDWriter::execModal = [](QDialog& d) { d.exec(); };

// The order matters. The writer must exist before buildWindow and connectWriter use it, and
// Form_Load comes last because it clears and fills the image, which the signal handlers turn into
// tree nodes and status texts.
frmCDWriter::frmCDWriter(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCDWriter");
  setWindowTitle(" Tarvo CD Writer");
  writer_ = std::make_unique<DiscWriter>(DiscWriter::makeBackend());
  // A plain pointer for the calls below; writer_ keeps the ownership, so it must never be deleted
  // through this one.
  CDWriterXP1 = writer_.get();
  buildWindow();
  connectWriter();
  Form_Load();
}

// Defined here, where DiscWriter is a complete type, as the unique_ptr needs that to delete it.
frmCDWriter::~frmCDWriter() = default;

// Creates the widgets and wires the user's actions to their handlers; the writer's own signals are
// wired in connectWriter. The widgets have Qt parents, which delete them, so the raw member
// pointers need no cleanup.
void frmCDWriter::buildWindow() {
  auto* root = new QVBoxLayout(this);
  menuBar = new QMenuBar(this);
  root->setMenuBar(menuBar);
  mnuFile = menuBar->addMenu("&File");
  mnuFileClear = mnuFile->addAction("Clear All Items", this, [this] { mnuFileClear_Click(); });
  mnuFile->addSeparator();
  mnuFileRemoveDir = mnuFile->addAction("Remove Directory", this, [this] { mnuFileRemoveDir_Click(); });
  mnuFileRenameDir = mnuFile->addAction("Rename Directory", this, [this] { mnuFileRenameDir_Click(); });
  mnuFileRemoveFile = mnuFile->addAction("Remove File", this, [this] { mnuFileRemoveFile_Click(); });
  mnuFileRenameFile = mnuFile->addAction("Rename File", this, [this] { mnuFileRenameFile_Click(); });
  mnuFile->addSeparator();
  mnuFile->addAction("&Save Image as ISO File...", this, [this] { mnuFileSaveImageAsISO_Click(); });
  mnuFile->addAction("&Write Disc from ISO File...", this, [this] { mnuFileWriteDiscFromISO_Click(); });
  mnuFile->addSeparator();
  mnuFile->addAction("Exit", this, [this] { mnuFileExit_Click(); });
  mnuCDRecorder = menuBar->addMenu("&CD-Recorder");
  mnuCDRecorder->addAction("Eject", this, [this] { CDWriterXP1->Eject(); });
  mnuCDRecorder->addAction("Close Tray", this, [this] { CDWriterXP1->CloseTray(); });
  mnuCDRecorder->addAction("Disc Information...", this, [this] { mnuCDRecorderDiscInfo_Click(); });
  mnuCDRecorder->addAction("Erase Disc...", this, [this] { mnuCDRecorderEraseDisc_Click(); });
  mnuCDRecorder->addAction("Import Previous Session", this, [this] { mnuCDRecorderImportPreviousSession_Click(); });
  mnuHelp = menuBar->addMenu("&Help");
  mnuHelp->addAction("About", this, [this] { MsgBox(DiscWriter::AboutText(), vbInformation, kWriterCaption); });

  auto* top = new QGridLayout();
  top->addWidget(new QLabel("Drive:", this), 0, 0);
  cboDevices = new QComboBox(this);
  cboDevices->setMinimumWidth(260);
  top->addWidget(cboDevices, 0, 1);
  top->addWidget(new QLabel("Write Speed", this), 1, 0);
  cboWriteSpeed = new QComboBox(this);
  top->addWidget(cboWriteSpeed, 1, 1);
  top->addWidget(new QLabel("Volume Identifier", this), 2, 0);
  txtVolIdentifier = new QLineEdit("New Disc", this);
  // The volume identifier field of an ISO 9660 volume descriptor holds 32 characters.
  txtVolIdentifier->setMaxLength(32);
  top->addWidget(txtVolIdentifier, 2, 1);
  auto* fraDiscProperties = new QGroupBox("Write Options", this);
  auto* opts = new QVBoxLayout(fraDiscProperties);
  chkUseBurnProof = new QCheckBox("Use Burn Proof", this);
  chkUseJoliet = new QCheckBox("Include Joliet Directories (64 char file names)", this);
  chkUseJoliet->setChecked(true);
  chkCacheImage = new QCheckBox("Cache Image Before Writing", this);
  chkFinalizeDisc = new QCheckBox("Finalize Disc (No Further Writing Possible)", this);
  chkFinalizeDisc->setChecked(true);
  chkTestWrite = new QCheckBox("Test Write Mode (Data will not be written to the media)", this);
  for (QCheckBox* c : {chkUseBurnProof, chkUseJoliet, chkCacheImage, chkFinalizeDisc, chkTestWrite})
    opts->addWidget(c);
  top->addWidget(fraDiscProperties, 0, 2, 3, 1);
  root->addLayout(top);

  lblImageFileTitle = new QLabel("Image Files - Drag and Drop Files or Folders", this);
  root->addWidget(lblImageFileTitle);
  auto* split = new QSplitter(Qt::Horizontal, this);
  tvwDirectories = new QTreeWidget(split);
  tvwDirectories->setHeaderHidden(true);
  tvwDirectories->setMinimumWidth(100);  // the tree is never narrower than 1500 twips
  lvwImageFiles = new QTreeWidget(split);
  lvwImageFiles->setRootIsDecorated(false);
  lvwImageFiles->setHeaderLabels({"File Name", "Size", "Date"});
  lvwImageFiles->setMinimumWidth(34);
  split->setStretchFactor(1, 1);
  split->setChildrenCollapsible(false);
  root->addWidget(split, 1);
  // Item views receive their drag and drop events on the viewport, so the filter goes there and
  // not on the view. With no edit triggers, a click or key cannot start a label edit;
  // renameImageItem is the way in.
  for (QTreeWidget* w : {tvwDirectories, lvwImageFiles}) {
    w->setAcceptDrops(true);
    w->viewport()->setAcceptDrops(true);
    w->viewport()->installEventFilter(this);
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }

  auto* progress = new QGridLayout();
  lblReadBuffer = new QLabel("ReadBuffer%:", this);
  lblDriveBuffer = new QLabel("Drive Buffer%:", this);
  progress->addWidget(lblReadBuffer, 0, 0);
  progress->addWidget(lblDriveBuffer, 1, 0);
  progress->addWidget(new QLabel("Track Written", this), 0, 1);
  progress->addWidget(new QLabel("Total Written", this), 1, 1);
  prgTrackProgress = new QProgressBar(this);
  prgTotalProgress = new QProgressBar(this);
  for (QProgressBar* b : {prgTrackProgress, prgTotalProgress}) b->setRange(0, 100);
  progress->addWidget(prgTrackProgress, 0, 2);
  progress->addWidget(prgTotalProgress, 1, 2);
  cmdWriteDisc = new QPushButton("&Write Disc", this);
  cmdCancel = new QPushButton("&Cancel", this);
  // Push buttons in a QDialog are auto-default, so Enter in a text field could press one. Neither
  // button reacts that way until showEvent makes cmdWriteDisc the default.
  cmdWriteDisc->setAutoDefault(false);
  cmdCancel->setAutoDefault(false);
  progress->addWidget(cmdWriteDisc, 0, 3);
  progress->addWidget(cmdCancel, 1, 3);
  root->addLayout(progress);

  auto* status = new QHBoxLayout();
  // Panel 0 shows the image size or the current step, panel 1 the file count or the file being
  // read, panel 2 the directory count.
  for (auto& l : sbrStatus) {
    l = new QLabel(this);
    l->setFrameShape(QFrame::StyledPanel);
    status->addWidget(l, 1);
  }
  root->addLayout(status);
  resize(760, 560);
  setMinimumWidth(200);  // 3000 twips

  // activated fires for a choice by the user but not for setCurrentIndex, which is why the code
  // that fills these boxes calls the handlers itself.
  connect(cboDevices, qOverload<int>(&QComboBox::activated), this, [this](int) { cboDevices_Click(); });
  connect(cboWriteSpeed, qOverload<int>(&QComboBox::activated), this, [this](int) { cboWriteSpeed_Click(); });
  // textChanged also fires for setText, so the root node follows names set by code as well as
  // typed ones.
  connect(txtVolIdentifier, &QLineEdit::textChanged, this, [this] { txtVolIdentifier_Change(); });
  // The name rules of a rename follow the Joliet option as it is shown.
  connect(chkUseJoliet, &QCheckBox::toggled, this, [this](bool on) { CDWriterXP1->setUseJoliet(on); });
  // The selected folder shows open, the others closed; done after the change,
  // as the item left may be on its way out of the tree.
  connect(tvwDirectories, &QTreeWidget::currentItemChanged, this, [this] {
    QTimer::singleShot(0, this, [this] {
      // Read when the timer fires, not when the signal came, so several changes in a row end with
      // the icons of the last one.
      QTreeWidgetItem* now = tvwDirectories->currentItem();
      std::function<void(QTreeWidgetItem*)> paint = [&](QTreeWidgetItem* n) {
        for (int i = 0; i < n->childCount(); ++i) {
          QTreeWidgetItem* c = n->child(i);
          c->setIcon(0, style()->standardIcon(c == now ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
          paint(c);
        }
      };
      // paint touches only the children of the node it gets, so the root keeps its drive icon.
      if (QTreeWidgetItem* first = tvwDirectories->topLevelItem(0)) paint(first);
    });
  });
  connect(tvwDirectories, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { subListDirectoryFiles(item->data(0, kKeyRole).toString()); });
  connect(cmdWriteDisc, &QPushButton::clicked, this, [this] { cmdWriteDisc_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  // The File menu doubles as the context menu of both views. exec returns after the menu has
  // closed, so the entries hidden for this view can be shown again right away for the menu bar.
  connect(tvwDirectories, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    mnuFileRemoveFile->setVisible(false);
    mnuFileRenameFile->setVisible(false);
    mnuFile->exec(tvwDirectories->viewport()->mapToGlobal(p));
    mnuFileRemoveFile->setVisible(true);
    mnuFileRenameFile->setVisible(true);
  });
  // The counterpart for the file list: here the two directory entries are hidden while the menu is
  // open.
  connect(lvwImageFiles, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    mnuFileRemoveDir->setVisible(false);
    mnuFileRenameDir->setVisible(false);
    mnuFile->exec(lvwImageFiles->viewport()->mapToGlobal(p));
    mnuFileRemoveDir->setVisible(true);
    mnuFileRenameDir->setVisible(true);
  });
  // A label edit hands its text to the rename handlers, which check it and
  // rename the item in the image; the row shows the name the image has.
  for (QTreeWidget* view : {tvwDirectories, lvwImageFiles}) {
    // Each view gets its own delegate and owns it; the captured view tells the two apart when the
    // text arrives.
    auto* delegate = new LabelEditDelegate(view);
    delegate->commit = [this, view](const QString& text) {
      // Null when the edited row was removed while its editor was open; the text then belongs to
      // nothing and is dropped.
      if (!editingItem_) return;
      // Handled once the editor has closed: the handlers list the folder
      // again, which replaces the row being edited.
      const QString key = editingItem_->data(0, kKeyRole).toString();
      // The key is captured instead of the item, because the row may be gone when the timer fires.
      // The item is looked up again, and if it is no longer there nothing is renamed.
      QTimer::singleShot(0, this, [this, view, key, text] {
        if (view == tvwDirectories) {
          tvwDirectories_AfterLabelEdit(nodeByKey(key), text);
          return;
        }
        for (int i = 0; i < lvwImageFiles->topLevelItemCount(); ++i)
          if (lvwImageFiles->topLevelItem(i)->data(0, kKeyRole).toString() == key)
            return lvwImageFiles_AfterLabelEdit(lvwImageFiles->topLevelItem(i), text);
      });
    };
    // closeEditor follows the commit, so editingItem_ is still set while commit runs. It also
    // comes when the edit is abandoned with Esc, which makes it the one place that ends both cases
    // and takes the editable flag back.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
      if (QTreeWidgetItem* item = editingItem_) {
        editingItem_ = nullptr;
        // Changing flags counts as an item change, so the view's signals are held back while it
        // happens.
        QSignalBlocker block(item->treeWidget());
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      }
    });
    view->setItemDelegate(delegate);
  }
}

// Two groups of handlers: those for the image contents always act, while those for a running
// operation first test ownOperation_. The second group must stay that way, because the disc
// information and erase dialogs use the same writer.
void frmCDWriter::connectWriter() {
  DiscWriter* w = CDWriterXP1;
  connect(w, &DiscWriter::ImageCleared, this, [this] { subResetImageTree(); });
  connect(w, &DiscWriter::ItemAdded, this, [this](const QString& parent, const QString& key, const QString& name, bool dir) {
    // Only folders become tree nodes; files appear in the list when their folder is listed.
    if (dir) {
      QTreeWidgetItem* p = nodeByKey(parent);
      // An unknown parent falls back to the root, so the folder still shows up in the tree.
      if (!p) p = tvwDirectories->topLevelItem(0);
      // A folder added again under the same key gets no second node, which keeps nodeByKey
      // unambiguous.
      if (p && !nodeByKey(key)) {
        auto* node = new QTreeWidgetItem(p, {name});
        node->setData(0, kKeyRole, key);
        node->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
      }
      sbrStatus[0]->setText("Adding...." + key);
    }
    // Collected here during a fill or a drop and shown in a single message by warnLongNames at the
    // end, instead of one message per name. The stored text is the whole key, not just the name.
    if (chkUseJoliet->isChecked() && name.size() > tvd::writer::kJolietNameMax) longNames_ << key;
    // Adding many files runs in one long call; this keeps the window painted meanwhile. Other
    // events are handled here too, so handlers can run in the middle of an add.
    QCoreApplication::processEvents();
  });
  connect(w, &DiscWriter::ItemRemoved, this, [this](const QString& key, const QString&, bool dir) {
    if (!dir) return;
    QTreeWidgetItem* node = nodeByKey(key);
    // Deleting a node deletes its children as well, and the edited item may be one of them. A
    // pending edit in the tree is therefore forgotten whenever a folder node goes.
    if (editingItem_ && node && editingItem_->treeWidget() == tvwDirectories) editingItem_ = nullptr;
    // The item's destructor takes it out of the tree, and a null node is harmless to delete.
    delete node;
  });
  connect(w, &DiscWriter::ItemRenamed, this, [this](const QString& oldKey, const QString& newKey, bool dir) {
    if (!dir) return;
    // Keys below the renamed folder change with it.
    std::function<void(QTreeWidgetItem*)> rekey = [&](QTreeWidgetItem* n) {
      const QString k = n->data(0, kKeyRole).toString();
      // With "\Music" renamed to "\Audio", the key "\Music\Live" becomes "\Audio" plus its rest
      // from position 6, "\Live". The added backslash in the test keeps a neighbour such as
      // "\Music2" from matching.
      if (k == oldKey || k.startsWith(oldKey + "\\")) n->setData(0, kKeyRole, newKey + k.mid(oldKey.size()));
      for (int i = 0; i < n->childCount(); ++i) rekey(n->child(i));
    };
    if (QTreeWidgetItem* top = tvwDirectories->topLevelItem(0)) rekey(top);
  });
  // Receives the entries that ListDirectory reports, one row per file. Folders are left out
  // because the tree already shows them.
  connect(w, &DiscWriter::DirectoryEntry, this,
          [this](const QString&, const QString& key, const QString& name, const QString&, bool dir,
                 const QDateTime& date, qint64 bytes) {
            if (dir) return;
            QLocale c(QLocale::English, QLocale::UnitedStates);
            auto* row = new QTreeWidgetItem(lvwImageFiles, {name, sizeText(bytes), c.toString(date, "MM/dd/yyyy hh:mm:ss AP")});
            row->setData(0, kKeyRole, key);
            row->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
          });
  // replace is a reference that the writer reads afterwards, so this handler must run directly
  // within the signal. Any answer but OK keeps the imported file.
  connect(w, &DiscWriter::ReplaceImportedFile, this,
          [](const QString& existing, const QString& newer, const QString&, bool& replace) {
            replace = MsgBox("Imported file from the last session on this disc: \n" + existing +
                                 "\nWould you like to replace it with: \n" + newer + " ?",
                             vbOKCancel | vbQuestion, "Replace imported file...") == vbOK;
          });

  // Write progress: only for operations this window started.
  connect(w, &DiscWriter::PreparingToWrite, this, [this] {
    if (!ownOperation_) return;
    // The total bar divides by this count; with 1 it runs level with the track bar.
    intTrackCount = 1;
    sbrStatus[0]->setText("Preparing to Write....");
    prgTrackProgress->setValue(0);
    prgTotalProgress->setValue(0);
    // The controls stay off until WriteCancelled, onDeviceError or onOperationComplete turns them
    // on again.
    subEnableControls(false);
  });
  connect(w, &DiscWriter::CreatingDirectories, this, [this] {
    if (ownOperation_) sbrStatus[0]->setText("Creating Directories....");
  });
  connect(w, &DiscWriter::CachingStarted, this, [this](int track, qint64 bytes) {
    if (!ownOperation_) return;
    intCacheTrack = static_cast<int16_t>(track);
    // The size announced here is the 100 % that CachingProgress measures against: 50 of 200 MB
    // show as 25 %.
    lngCacheTrackSize = bytes;
  });
  connect(w, &DiscWriter::CachingProgress, this, [this](qint64 bytes) {
    if (!ownOperation_) return;
    // Before the size is known nothing is cached yet: 0 %.
    const int pct = lngCacheTrackSize > 0 ? tvd::writer::roundHalfEven(bytes * 100.0 / lngCacheTrackSize) : 0;
    sbrStatus[0]->setText("Caching Track - " + tvd::writer::twoDigits(pct) + " %");
    QCoreApplication::processEvents();
  });
  connect(w, &DiscWriter::TrackStarted, this, [this](int track, qint64 bytes) {
    if (!ownOperation_) return;
    sbrStatus[0]->setText("Preparing to Write Track #" + tvd::writer::twoDigits(track));
    prgTrackProgress->setValue(0);
    // writeProgress measures the written bytes against this size, so it has to be stored before
    // the first TrackProgress of the track.
    lngTrackSize = bytes;
  });
  connect(w, &DiscWriter::TrackProgress, this, [this](int track, qint64 written, int buffer) {
    if (ownOperation_) writeProgress(track, written, buffer);
  });
  connect(w, &DiscWriter::ReadBufferLevel, this, [this](int pct) {
    if (!ownOperation_) return;
    lblReadBuffer->setText("Read Buffer:  " + tvd::writer::twoDigits(pct) + " %");
    // repaint draws at once, without waiting for the event loop.
    lblReadBuffer->repaint();
  });
  connect(w, &DiscWriter::ReadingFile, this, [this](int n) {
    if (ownOperation_) sbrStatus[1]->setText("Reading File..." + QString::number(n));
  });
  connect(w, &DiscWriter::ClosingTrack, this, [this] {
    if (ownOperation_) sbrStatus[0]->setText("Closing Track....");
  });
  connect(w, &DiscWriter::ClosingSession, this, [this] {
    if (ownOperation_) sbrStatus[0]->setText("Closing Session....");
  });
  connect(w, &DiscWriter::ClosingDisc, this, [this] {
    if (ownOperation_) sbrStatus[0]->setText("Closing Disc....");
  });
  // This reports in the status panel and leaves the operation's flags and controls as they are;
  // ending the operation is left to the other signals.
  connect(w, &DiscWriter::FileError, this, [this](int code, const QString& file) {
    if (ownOperation_) sbrStatus[0]->setText(Globals::fncFileErrorText(code, file));
  });
  connect(w, &DiscWriter::WriteCancelled, this, [this] {
    if (!ownOperation_) return;
    // Cleared first, so that late signals of the cancelled write are ignored. The backup and test
    // flags can keep their values, as each new start sets both.
    ownOperation_ = false;
    sbrStatus[0]->setText("Writing Cancelled......");
    resetProgress();
    subEnableControls(true);
  });
  connect(w, &DiscWriter::DeviceError, this, [this](int code, int ext) { onDeviceError(code, ext); });
  connect(w, &DiscWriter::OperationComplete, this, [this] { onOperationComplete(); });
}

// Turns the byte count of the current track into the two bars. With 30 of 120 MB written on track
// 1 of 1, t is 25 and total is (0 + 0.25) / 1 * 100, also 25. An unknown track size counts as 0 %.
void frmCDWriter::writeProgress(int track, qint64 written, int driveBuffer) {
  using tvd::writer::roundHalfEven;
  lblDriveBuffer->setText("Drive Buffer: " + tvd::writer::twoDigits(driveBuffer) + " %");
  const double t = lngTrackSize > 0 ? written * 100.0 / lngTrackSize : 0.0;
  const double total = intTrackCount > 0 ? ((track - 1) + t / 100.0) / intTrackCount * 100.0 : 0.0;
  const int tp = roundHalfEven(t), tt = roundHalfEven(total);
  // Values outside 0 to 100 leave a bar where it is. Track 2 at half with a track count of 1 would
  // give a total of 150, for example, which is not shown.
  if (tp >= 0 && tp <= 100) prgTrackProgress->setValue(tp);
  if (tt >= 0 && tt <= 100) prgTotalProgress->setValue(tt);
  sbrStatus[0]->setText("Writing Track #" + tvd::writer::twoDigits(track) + "... ");
}

void frmCDWriter::resetProgress() {
  prgTrackProgress->setValue(0);
  prgTotalProgress->setValue(0);
}

// Ends a failed operation of this window: flags down, message, empty bars, controls back on.
void frmCDWriter::onDeviceError(int code, int extendedCode) {
  if (!ownOperation_) return;
  // The flags drop before the message waits for an answer, so a further end signal arriving
  // meanwhile is ignored and cannot report the same operation twice.
  ownOperation_ = false;
  backupWrite_ = false;
  testWriteRunning_ = false;
  QString text = Globals::fncWriteErrorText(*CDWriterXP1, code, extendedCode);
  // A file error says which file.
  if (code == 2 && !CDWriterXP1->ExtendedErrorText().isEmpty()) text += "\n" + CDWriterXP1->ExtendedErrorText();
  writerMsg(text, vbCritical);
  resetProgress();
  subEnableControls(true);
  sbrStatus[0]->setText("A write error occurred..");
}

// Ends a completed write of the image or of an ISO file. The kind of write, fixed when it started,
// decides which message is shown and whether it counts as a backup.
void frmCDWriter::onOperationComplete() {
  // A close started from the disc information dialog is none of this window's business.
  if (!ownOperation_) return;
  ownOperation_ = false;
  sbrStatus[0]->setText("Writing Complete!");
  subEnableControls(true);
  // Only a real write of the image the backup filled is a backup: a test
  // write puts nothing on the disc, and another image or an ISO file holds
  // no backup.
  if (backupWrite_) {
    // Reached only when backupWrite_ was set at the start, so a test write, an ISO file or an
    // image that lost backup files does not count the disc as written.
    blnDiscWritten = true;
    if (blnBackupDatabaseOnly) {
      writerMsg("Database backup complete!", vbInformation);
    } else {
      const int disc = backupRun ? backupRun->intCurrentDisk : 1;
      writerMsg("Writing of disc # " + QString::number(disc) + " is complete!", vbInformation);
    }
  } else if (testWriteRunning_) {
    writerMsg("Test write complete! Nothing was written to the disc, and no backup was made.", vbInformation);
  } else {
    writerMsg("Writing complete! The disc holds no backup.", vbInformation);
  }
  // Cleared only now, since the choice of message above depends on both flags.
  backupWrite_ = false;
  testWriteRunning_ = false;
  // The next write starts from empty bars, not from the last one's end.
  resetProgress();
  // Asked of the writer because testWriteRunning_ has just been cleared. After a test write the
  // disc stays in the drive, ready for the real one.
  if (!CDWriterXP1->TestWrite()) {
    CDWriterXP1->Eject();
    QCoreApplication::processEvents();
  }
}

// Called once from the constructor. It selects a drive, starts with an empty image, fills in the
// backup and completes the title.
void frmCDWriter::Form_Load() {
  subLoadDevices();
  // Must come before the volume name is set below: the reset that answers ImageCleared puts "New
  // Disc" into the text field and would overwrite it.
  CDWriterXP1->ClearImage();
  subEnableControls(true);
  if (!blnBackupDatabaseOnly && backupRun)
    txtVolIdentifier->setText(tvd::writer::backupVolumeId(backupRun->dtmStartDate, backupRun->intCurrentDisk));
  subFillBackupImage();
  if (blnBackupDatabaseOnly) {
    setWindowTitle(windowTitle() + "  (Disc 1 of 1)   (Backup Tarvo Vesk Didu Version System Database)");
  } else {
    const int disc = backupRun ? backupRun->intCurrentDisk : 1;
    const double discs = backupRun ? backupRun->dblDiscs : 1;
    // dblDiscs is a double, but QString::number prints a whole value without decimals, so 3.0
    // reads "Disc 1 of 3".
    setWindowTitle(windowTitle() + "  (Disc " + QString::number(disc) + " of " + QString::number(discs) +
                   ")    (Backup Audio Files To CD)");
  }
}

void frmCDWriter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Nothing is written until the user says so: the backup waits on Write
  // Disc, which has the focus, so a press of it (or Enter) starts it.
  if (!readyShown_) {
    // A show event can come more than once in a window's life; the flag lets the hint and the
    // focus change happen the first time only.
    readyShown_ = true;
    if (intDeviceIndex != -1 && blnControlsEnabled) {
      cmdWriteDisc->setDefault(true);
      cmdWriteDisc->setFocus(Qt::OtherFocusReason);
      // Appended to the image size that subShowImageStats left in this panel, whose text ends in
      // two spaces for the purpose of separation.
      sbrStatus[0]->setText(sbrStatus[0]->text() + "Press Write Disc to write to " +
                            CDWriterXP1->DeviceId(intDeviceIndex));
    }
  }
}

void frmCDWriter::subLoadDevices() {
  cboDevices->clear();
  // -1 means that no drive is selected. Writing an image and importing a session both test for it,
  // and it stays so when the list is empty.
  intDeviceIndex = -1;
  for (int i = 0; i < CDWriterXP1->DeviceCount(); ++i)
    cboDevices->addItem(CDWriterXP1->DeviceId(i) + ": " + CDWriterXP1->DeviceVendor(i) + " " +
                        CDWriterXP1->DeviceProduct(i));
  if (cboDevices->count() > 0) {
    // Setting the index from code does not emit activated, so the handler is called directly to
    // select the drive and load its speeds.
    cboDevices->setCurrentIndex(0);
    cboDevices_Click();
  } else {
    writerMsg("There are no compatible CDR drives reported.\nSome older CDR drives are not currently supported.",
              vbInformation);
  }
}

// The box is filled in the writer's device order, so its index is also the device number. If the
// writer refuses the drive, intDeviceIndex becomes -1.
void frmCDWriter::cboDevices_Click() {
  const int index = cboDevices->currentIndex();
  intDeviceIndex = static_cast<int16_t>(CDWriterXP1->SelectDevice(index) ? index : -1);
  subLoadWriteSpeeds();
  // Burn Proof depends on the drive, so a change of drive resets the option and the user has to
  // choose it again.
  chkUseBurnProof->setEnabled(CDWriterXP1->BurnProofSupported());
  chkUseBurnProof->setChecked(false);
}

void frmCDWriter::subLoadWriteSpeeds() {
  cboWriteSpeed->clear();
  // The speeds come from the maximum of the drive just selected, so SelectDevice has to run first.
  const QList<int> speeds = tvd::writer::writeSpeedList(CDWriterXP1->MaxWriteSpeed());
  for (int s : speeds) cboWriteSpeed->addItem(QString::number(s) + "x", s);
  // With no known speeds the box holds a "Default" entry that carries no number;
  // cboWriteSpeed_Click recognises it by its text and leaves the drive's speed alone.
  if (speeds.isEmpty()) cboWriteSpeed->addItem("Default");
  if (cboWriteSpeed->count() > 0) {
    cboWriteSpeed->setCurrentIndex(0);
    cboWriteSpeed_Click();
  }
}

void frmCDWriter::cboWriteSpeed_Click() {
  if (cboWriteSpeed->currentText() != "Default") CDWriterXP1->SetWriteSpeed(cboWriteSpeed->currentData().toInt());
}

// Answers ImageCleared by rebuilding the views for an empty image: no files and a single root node
// named after the volume.
void frmCDWriter::subResetImageTree() {
  // clear() deletes the rows, so the pointer to an edited one has to go first.
  editingItem_ = nullptr;
  lvwImageFiles->clear();
  tvwDirectories->clear();
  CDWriterXP1->setVolumeIdentifier("New Disc");
  auto* root = new QTreeWidgetItem(tvwDirectories, {CDWriterXP1->VolumeIdentifier()});
  root->setData(0, kKeyRole, "\\");
  root->setIcon(0, style()->standardIcon(QStyle::SP_DriveCDIcon));
  // This triggers txtVolIdentifier_Change, which writes the name into the root node; the node
  // already exists at this point.
  txtVolIdentifier->setText(CDWriterXP1->VolumeIdentifier());
  subShowImageStats();
}

// Searches depth first from the root and compares keys exactly, including case. Returns null when
// the tree is empty or has no such folder, so callers must test the result.
QTreeWidgetItem* frmCDWriter::nodeByKey(const QString& key) const {
  std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* n) -> QTreeWidgetItem* {
    if (n->data(0, kKeyRole).toString() == key) return n;
    for (int i = 0; i < n->childCount(); ++i)
      if (QTreeWidgetItem* f = find(n->child(i))) return f;
    return nullptr;
  };
  QTreeWidgetItem* top = tvwDirectories->topLevelItem(0);
  return top ? find(top) : nullptr;
}

// The panel number is used as the array index without a check; callers pass 0, 1 or 2.
QString frmCDWriter::panelText(int panel) const { return sbrStatus[static_cast<size_t>(panel)]->text(); }

// Lists one folder of the image. ListDirectory reports its entries through DirectoryEntry, whose
// handler adds the rows, so the list must be cleared before that call and the columns sized after
// it.
void frmCDWriter::subListDirectoryFiles(const QString& key) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  lvwImageFiles->blockSignals(true);
  // The rows are about to be deleted; an edit in the tree is not affected and stays.
  if (editingItem_ && editingItem_->treeWidget() == lvwImageFiles) editingItem_ = nullptr;
  lvwImageFiles->clear();
  CDWriterXP1->ListDirectory(key);
  for (int c = 0; c < 3; ++c) lvwImageFiles->resizeColumnToContents(c);
  lvwImageFiles->blockSignals(false);
  QApplication::restoreOverrideCursor();
}

// Brings the file list and the counts in line with the image after a change. With no current
// folder it lists the root.
void frmCDWriter::subRefreshImageView() {
  QTreeWidgetItem* node = tvwDirectories->currentItem();
  if (node) {
    subListDirectoryFiles(node->data(0, kKeyRole).toString());
    node->setExpanded(true);
  } else {
    subListDirectoryFiles("\\");
    if (QTreeWidgetItem* root = tvwDirectories->topLevelItem(0)) root->setExpanded(true);
  }
  subShowImageStats();
}

void frmCDWriter::subShowImageStats() {
  // Shown in decimal megabytes: 700000000 bytes read "700.00 MB".
  const qint64 bytes = DiscWriter::BlocksToBytes(CDWriterXP1->ImageSizeBlocks(), 1);
  sbrStatus[0]->setText("Data Image Size: " + QString::number(bytes / 1000000.0, 'f', 2) + " MB  ");
  sbrStatus[1]->setText("Files: " + QString::number(CDWriterXP1->ImageFileCount()));
  sbrStatus[2]->setText("Directories: " + QString::number(CDWriterXP1->ImageDirectoryCount()));
}

// Switches the window between ready and busy. Cancel is the one control that works the other way
// round, and blnControlsEnabled records the state for handlers that widget states do not cover,
// such as drops and closing.
void frmCDWriter::subEnableControls(bool Enable) {
  menuBar->setEnabled(Enable);
  for (QWidget* w : std::initializer_list<QWidget*>{cboDevices, cboWriteSpeed, lvwImageFiles, tvwDirectories,
                                                    cmdWriteDisc, chkCacheImage, chkFinalizeDisc, chkTestWrite,
                                                    chkUseJoliet, txtVolIdentifier})
    w->setEnabled(Enable);
  // Turning the controls on must not enable this option for a drive that lacks it.
  chkUseBurnProof->setEnabled(Enable && CDWriterXP1->BurnProofSupported());
  cmdCancel->setEnabled(!Enable);
  blnControlsEnabled = Enable;
  // Each busy call pushes a wait cursor, and there can be two in a row: an ISO write makes one and
  // PreparingToWrite another. The loop pops them all, so one call with true is enough to get back.
  if (Enable) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  // Runs after blnControlsEnabled is set, so events handled here already see the new state.
  QCoreApplication::processEvents();
}

// Lists at most ten entries: 12 names give the first ten and a line with "...".
void frmCDWriter::warnLongNames(const QStringList& names) {
  if (names.isEmpty()) return;
  QStringList shown = names.mid(0, 10);
  if (names.size() > 10) shown << "...";
  writerMsg("These names are longer than 64 characters; Joliet keeps only their first 64:\n" + shown.join("\n"),
            vbInformation);
}

// Adds the dropped files and folders below the folder selected in the tree, or at the root when
// none is selected. Addresses that are not local files are skipped.
void frmCDWriter::subAddDroppedItems(const QMimeData* dropped) {
  if (!dropped || !dropped->hasUrls()) return;
  QStringList paths;
  for (const QUrl& u : dropped->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  if (paths.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString target;
  if (QTreeWidgetItem* node = tvwDirectories->currentItem()) {
    const QString key = node->data(0, kKeyRole).toString();
    // For the root the target stays empty, since a backslash is added below: "" gives "\song.mp3",
    // while "\Music" gives "\Music\song.mp3".
    if (key != "\\") target = key;
  }
  longNames_.clear();
  // A trailing slash would make fileName() empty: "/home/u/Music/" must be cut to "/home/u/Music"
  // to yield "Music". The length test keeps a lone "/" intact.
  for (QString path : paths) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    const QString name = QFileInfo(path).fileName();
    // A link to a folder is passed to AddFile, not AddFolder, so it is not treated as a folder to
    // be walked through.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
      CDWriterXP1->AddFolder(target + "\\" + name, path + "/*.*");
    else
      CDWriterXP1->AddFile(target + "\\" + name, path);
  }
  subRefreshImageView();
  // The wait cursor goes before the message about long names waits for the user.
  QApplication::restoreOverrideCursor();
  warnLongNames(longNames_);
}

// Handles drops for both views. Returning true keeps the tree widgets' own drag and drop code from
// seeing these events; everything else goes on to QDialog.
bool frmCDWriter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tvwDirectories->viewport() || watched == lvwImageFiles->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // Drag enter and drag move events derive from QDropEvent in Qt, so one cast serves both.
      auto* e = static_cast<QDropEvent*>(event);
      if (e->mimeData()->hasUrls() && blnControlsEnabled) e->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      // The controls may have been turned off since the drag began, so the state is tested again
      // before the image changes.
      if (blnControlsEnabled) subAddDroppedItems(e->mimeData());
      e->acceptProposedAction();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// An empty message from nameRuleViolation means the name is allowed. Otherwise the user has been
// told the reason by the time this returns false, so callers need no message of their own.
bool frmCDWriter::fncValidateItemName(const QString& name) {
  const QString message = tvd::writer::nameRuleViolation(name, CDWriterXP1->UseJoliet(), CDWriterXP1->IsoLevel1());
  if (message.isEmpty()) return true;
  writerMsg(message, vbInformation);
  return false;
}

void frmCDWriter::subFillBackupImage() {
  // The Joliet option decides the name rules of the fill as of every other add.
  CDWriterXP1->setUseJoliet(chkUseJoliet->isChecked());
  // The ItemAdded handler collects into this list during the fill, so names from an earlier fill
  // or drop must be gone.
  longNames_.clear();
  if (blnBackupDatabaseOnly) {
    QString error;
    // The disc is filled from a copy in the temp folder and not from the database in use. An empty
    // path means the copy failed; nothing is added then, and with no sources recorded a later
    // write does not count as a backup.
    const QString snapshot =
        tvd::writer::databaseSnapshot(Paths::join(Paths::tempDir(), "database backup"), &error);
    if (snapshot.isEmpty()) {
      writerMsg("The system database could not be copied for the backup:\n" + error, vbCritical);
    } else {
      tvd::writer::fillDatabaseDisc(*CDWriterXP1, snapshot);
    }
  } else if (backupRun) {
    // The run puts in the files of its current disc and leaves the titles too large for any disc
    // in skippedThisDisc, of which ten at most are shown.
    backupRun->fillDisc(*CDWriterXP1);
    if (!backupRun->skippedThisDisc.isEmpty())
      writerMsg("These titles are larger than one disc and cannot be backed up:\n" +
                    backupRun->skippedThisDisc.mid(0, 10).join("\n"),
                vbInformation);
  }
  // What the fill put in the image: the write that still holds it is the backup.
  backupSources_ = imageSources();
  subRefreshImageView();
  warnLongNames(longNames_);
}

// Changes the displayed root name only; the writer gets the identifier when a write or an ISO save
// starts.
void frmCDWriter::txtVolIdentifier_Change() {
  if (QTreeWidgetItem* root = tvwDirectories->topLevelItem(0)) root->setText(0, txtVolIdentifier->text());
}

// The views are not touched here, as they reset through the ImageCleared signal. backupSources_
// keeps its contents, so an emptied image no longer passes holdsBackup.
void frmCDWriter::mnuFileClear_Click() { CDWriterXP1->ClearImage(); }

// The menu's Remove: the marked folder or file, taken out of the image.
void frmCDWriter::removeImageItem(QTreeWidgetItem* item) {
  if (!item) {
    writerMsg("No Item Selected.", vbInformation);
    return;
  }
  // A removed folder leaves the tree through ItemRemoved; the refresh below brings the file list
  // and counts up to date, also after a refusal.
  if (!CDWriterXP1->RemoveItem(item->data(0, kKeyRole).toString())) writerMsg("Item could not be removed.", vbInformation);
  subRefreshImageView();
}

void frmCDWriter::mnuFileRemoveDir_Click() { removeImageItem(tvwDirectories->currentItem()); }

void frmCDWriter::mnuFileRemoveFile_Click() { removeImageItem(lvwImageFiles->currentItem()); }

// Refuses the root, which stands for the volume and has no name in the image. A null item also
// gives false, but without a message.
bool frmCDWriter::tvwDirectories_BeforeLabelEdit(QTreeWidgetItem* item) {
  if (item && item->data(0, kKeyRole).toString() == "\\") {
    writerMsg("Root directory can not be renamed.", vbInformation);
    return false;
  }
  return item != nullptr;
}

// The menu's Rename: the marked folder or file opened for editing in its list.
void frmCDWriter::renameImageItem(QTreeWidget* list, QTreeWidgetItem* item) {
  if (!item) {
    writerMsg("No Item Selected.", vbInformation);
    return;
  }
  // Must be set before the editor opens, since the delegate's commit takes the key from this item.
  editingItem_ = item;
  {
    QSignalBlocker block(list);
    // editItem opens an editor only for an editable item, so the flag is granted for this one edit
    // and taken back on closeEditor. The blocker keeps the flag change from being reported as an
    // item change.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  list->scrollToItem(item);
  list->editItem(item, 0);
}

void frmCDWriter::mnuFileRenameDir_Click() {
  QTreeWidgetItem* node = tvwDirectories->currentItem();
  // With no selection the root test is skipped, and renameImageItem reports the missing item.
  if (node && !tvwDirectories_BeforeLabelEdit(node)) return;
  renameImageItem(tvwDirectories, node);
}

void frmCDWriter::mnuFileRenameFile_Click() { renameImageItem(lvwImageFiles, lvwImageFiles->currentItem()); }

// Gets the typed name after the editor has closed. The old name is taken from the key, not from
// the row text, so a refused name can be undone reliably.
void frmCDWriter::tvwDirectories_AfterLabelEdit(QTreeWidgetItem* item, const QString& newName) {
  if (!item) return;
  // Blocks the tree's signals, not the writer's, so the ItemRenamed handler still updates the keys
  // of this folder and of those below it.
  const QSignalBlocker block(tvwDirectories);
  const QString key = item->data(0, kKeyRole).toString();
  const QString old = tvd::burner::DataImage::nameOf(key);
  // An unchanged name ends here, before it is checked or sent to the writer.
  if (newName == old) return;
  if (!fncValidateItemName(newName)) {
    item->setText(0, old);
    return;
  }
  if (CDWriterXP1->RenameDirectory(key, newName)) {
    item->setText(0, newName);
  } else {
    writerMsg("Directory could not be renamed.", vbInformation);
    item->setText(0, old);  // the node shows the name the image still has
  }
  subRefreshImageView();
}

void frmCDWriter::lvwImageFiles_AfterLabelEdit(QTreeWidgetItem* item, const QString& newName) {
  if (!item) return;
  // Copied before the refresh below deletes the row that item points to.
  const QString key = item->data(0, kKeyRole).toString();
  const QString old = tvd::burner::DataImage::nameOf(key);
  if (newName == old) return;
  // The && keeps an invalid name from reaching the writer, and the second message from following
  // the one the check has shown.
  if (fncValidateItemName(newName) && !CDWriterXP1->RenameFile(key, newName))
    writerMsg("File could not be renamed.", vbInformation);
  // The list shows the image's names again: the new one, or the old after a refusal.
  const QString kept = CDWriterXP1->image().exists(key) ? key : DataImage::parentOf(key) + (DataImage::parentOf(key) == "\\" ? "" : "\\") + newName;
  // Lists the folder anew, so the row must be found again by the key in kept. After "\Music\a.mp3"
  // becomes b.mp3, the old key no longer exists and kept is "\Music\b.mp3"; at the root no extra
  // backslash is put in, giving "\b.mp3".
  subRefreshImageView();
  for (int i = 0; i < lvwImageFiles->topLevelItemCount(); ++i)
    if (lvwImageFiles->topLevelItem(i)->data(0, kKeyRole).toString() == kept)
      lvwImageFiles->setCurrentItem(lvwImageFiles->topLevelItem(i));
}

void frmCDWriter::mnuFileExit_Click() { close(); }

void frmCDWriter::closeEvent(QCloseEvent* event) {
  // No close during a write or an ISO operation.
  if (!blnControlsEnabled || CDWriterXP1->busy()) {
    // Ignoring the event keeps the window open; the writer and its image belong to this window and
    // must outlive the operation.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Esc reaches a QDialog through reject and not through closeEvent, so the same test has to stand
// in both.
void frmCDWriter::reject() {
  if (!blnControlsEnabled || CDWriterXP1->busy()) return;  // Esc while busy
  QDialog::reject();
}

// Starts writing the image. The options are handed over from the boxes at this moment, so changes
// made up to the click take effect; the controls go off when PreparingToWrite arrives.
void frmCDWriter::cmdWriteDisc_Click() {
  // This also covers a call that does not come from the button itself, which is disabled while
  // busy.
  if (!blnControlsEnabled) return;
  if (intDeviceIndex == -1) {
    writerMsg("A drive is not selected or does not exist.", vbInformation);
    return;
  }
  if (!CDWriterXP1->MediaReady()) {
    writerMsg("Please Insert Writable Media before continuing!", vbInformation);
    return;
  }
  CDWriterXP1->setWriteMode(1);
  CDWriterXP1->setFinalizeDisc(chkFinalizeDisc->isChecked());
  CDWriterXP1->setWriteFlag(true);
  CDWriterXP1->setUseJoliet(chkUseJoliet->isChecked());
  CDWriterXP1->setVolumeIdentifier(txtVolIdentifier->text());
  CDWriterXP1->setTestWrite(chkTestWrite->isChecked());
  CDWriterXP1->setCacheImage(chkCacheImage->isChecked());
  CDWriterXP1->EnableBurnProof(chkUseBurnProof->isChecked());
  // Set before WriteImage, because signals may come while that call is still running and would be
  // ignored otherwise.
  ownOperation_ = true;
  testWriteRunning_ = chkTestWrite->isChecked();
  // Decided now, from the image as it is about to be written: the user may have removed backup
  // files or cleared it since the fill.
  backupWrite_ = !testWriteRunning_ && holdsBackup();
  if (!CDWriterXP1->WriteImage()) {
    // No end signal is relied on when the start fails, so the flags are taken back here.
    ownOperation_ = backupWrite_ = testWriteRunning_ = false;
    writerMsg(withReason("Disc Write could not be started."), vbCritical);
  }
}

// Gathers the source path of each file in the image, going down through all folders. Being a set,
// it holds a file placed in two folders once, and entries with no source path are left out.
QSet<QString> frmCDWriter::imageSources() const {
  QSet<QString> sources;
  std::function<void(const QString&)> collect = [&](const QString& key) {
    for (const auto& item : CDWriterXP1->image().list(key)) {
      if (item.isDirectory) collect(item.key);
      else if (const QString source = CDWriterXP1->image().sourceOf(item.key); !source.isEmpty())
        sources.insert(source);
    }
  };
  collect("\\");
  return sources;
}

// Tests for a superset, so added files do no harm: a fill of {a, b} still counts when the image
// holds {a, b, c}, but not when b was removed. The empty case is ruled out first, as every set
// contains the empty set.
bool frmCDWriter::holdsBackup() const {
  // Every file the fill put in is still there, under its name or a new one.
  return !backupSources_.isEmpty() && imageSources().contains(backupSources_);
}

// Adds the writer's extended text only when it begins with one of three known openings; any other
// text is left off and the message stands alone.
QString frmCDWriter::withReason(const QString& message) const {
  const QString why = CDWriterXP1->ExtendedErrorText();
  return why.startsWith("Error reading file: ") || why.startsWith("The disk is full: ") ||
                 why.startsWith(QLatin1String(DiscWriter::kDoesNotFit))
             ? message + "\n" + why
             : message;
}

// Only asks for the stop. The flags, bars and controls change when WriteCancelled arrives.
void frmCDWriter::cmdCancel_Click() { CDWriterXP1->CancelWrite(); }

void frmCDWriter::mnuFileSaveImageAsISO_Click() {
  const QString path = isoFileChooser(this, true, "Save as ISO File");
  if (path.isEmpty()) return;
  // SaveImageAsIso reports its result on return, so the controls are off just for the length of
  // the call. ownOperation_ is not set, and the write handlers therefore stay silent.
  subEnableControls(false);
  CDWriterXP1->setVolumeIdentifier(txtVolIdentifier->text());
  CDWriterXP1->setUseJoliet(chkUseJoliet->isChecked());
  const bool ok = CDWriterXP1->SaveImageAsIso(path);
  // Comes before the message, so the wait cursor is gone while the user reads it.
  subEnableControls(true);
  if (ok) writerMsg("ISO File Created successfully!", vbInformation);
  else writerMsg(withReason("Error creating ISO File."), vbCritical);
  // Puts the image size and counts back into panels that may show something else.
  subShowImageStats();
}

// Writes an ISO file to the disc without using the image in the window. The volume name, Joliet
// and cache settings are therefore not passed on.
void frmCDWriter::mnuFileWriteDiscFromISO_Click() {
  const QString path = isoFileChooser(this, false, "Write ISO File");
  if (path.isEmpty()) return;
  // After a successful start the controls stay off past the end of this method, until one of the
  // end signals turns them on.
  subEnableControls(false);
  CDWriterXP1->setFinalizeDisc(chkFinalizeDisc->isChecked());
  CDWriterXP1->setWriteFlag(true);
  CDWriterXP1->setTestWrite(chkTestWrite->isChecked());
  CDWriterXP1->EnableBurnProof(chkUseBurnProof->isChecked());
  // As with the image write, this must be set before the call so that no early signal is missed.
  ownOperation_ = true;
  testWriteRunning_ = chkTestWrite->isChecked();
  backupWrite_ = false;  // an ISO file is not the backup this window filled
  if (!CDWriterXP1->WriteIsoFile(path)) {
    // The start failed, so the state set above is undone here before the message is shown.
    testWriteRunning_ = false;
    ownOperation_ = false;
    subEnableControls(true);
    writerMsg(withReason("Error Writing ISO File."), vbCritical);
  }
}

// Replaces the contents of the views with those of the last session on the disc. backupSources_ is
// not changed, so a later write is a backup only if the filled files are still in the image.
void frmCDWriter::mnuCDRecorderImportPreviousSession_Click() {
  if (intDeviceIndex == -1) {
    writerMsg("A drive is not selected or does not exist.", vbInformation);
    return;
  }
  if (!CDWriterXP1->MediaReady()) {
    writerMsg("Please Insert a disc before continuing!", vbInformation);
    return;
  }
  sbrStatus[0]->setText("Importing Previous Session...");
  if (CDWriterXP1->ImportLastSession(true)) {
    // The imported tree replaces the views.
    const QString volume = CDWriterXP1->VolumeIdentifier();
    tvwDirectories->clear();
    // The tree's items have just been deleted, and the pointer may have referred to one of them.
    editingItem_ = nullptr;
    auto* root = new QTreeWidgetItem(tvwDirectories, {volume});
    root->setData(0, kKeyRole, "\\");
    root->setIcon(0, style()->standardIcon(QStyle::SP_DriveCDIcon));
    // Builds the folder nodes from the image itself, parent before child, since each node is
    // created under its parent item. Files are skipped, as the list shows them per folder.
    std::function<void(QTreeWidgetItem*, const QString&)> addDirs = [&](QTreeWidgetItem* parent, const QString& key) {
      for (const auto& item : CDWriterXP1->image().list(key)) {
        if (!item.isDirectory) continue;
        auto* node = new QTreeWidgetItem(parent, {item.name});
        node->setData(0, kKeyRole, item.key);
        node->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
        addDirs(node, item.key);
      }
    };
    addDirs(root, "\\");
    // The root already exists, so the change handler has a node to write the name to.
    txtVolIdentifier->setText(volume);
    root->setExpanded(true);
    subRefreshImageView();
  } else {
    writerMsg("Previous Session could not be imported\nOnly ISO/Joliet tracks (Mode1) can be imported.", vbCritical);
  }
}

void frmCDWriter::mnuCDRecorderDiscInfo_Click() {
  // Created on the heap with this window as parent, so it can stay open after this method returns
  // and is deleted with the window at the latest.
  auto* dlg = new frmDiscInfo(this);
  // ownOperation_ is left unset, so a close started from that dialog gives no messages here and
  // does not eject the disc from here.
  dlg->ShowDiscInfo(CDWriterXP1, this);
}

void frmCDWriter::mnuCDRecorderEraseDisc_Click() {
  // Lives on the stack and is destroyed on return, so ShowErase must not return before the dialog
  // is done.
  frmErase dlg(this);
  dlg.ShowErase(CDWriterXP1);
}
