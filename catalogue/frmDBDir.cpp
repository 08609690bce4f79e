/*
 * Lets the user browse volumes and folders for a .db file and makes the chosen one the working
 * catalogue. A drive change or a double-click on a folder sets dirPath_, from which both lists are
 * refilled; the OK handler joins that same path with the selected file name, so path and lists
 * have to change together. The candidate is first probed on a separate connection, and only then
 * is the shared one closed and opened on it, with a return to the previous path if that fails.
 */
#include "catalogue/frmDBDir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/volumes.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

namespace {
constexpr const char* kForm = "frmDBDir";
}  // namespace

namespace tvd {

// Sorts a file by what a trial open shows: a folder counts as Missing, and a database without an
// Entertainer table as NotCatalogue. The detail text is filled only for CannotOpen, and the
// pointer may be null.
CatalogueCheck checkCatalogueFile(const QString& path, QString* detail) {
  const QFileInfo fi(path);
  if (!fi.exists() || !fi.isFile()) return CatalogueCheck::Missing;
  try {
    Database probe;
    probe.open(path);
    const QStringList tables = probe.tableNames();
    probe.close();
    return tables.contains(QStringLiteral("Entertainer")) ? CatalogueCheck::Ok : CatalogueCheck::NotCatalogue;
  } catch (const AppError& e) {
    if (e.number() == err::kNotADatabase) return CatalogueCheck::NotCatalogue;
    if (detail) *detail = e.description();
    return CatalogueCheck::CannotOpen;
  }
}

}  // namespace tvd

frmDBDir::frmDBDir() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName("frmDBDir");
  setWindowTitle("Select Directory For Tarvo Vesk Database");
  auto* lay = new QVBoxLayout(this);
  Drive = new QComboBox(this);
  Drive->setObjectName("Drive");
  lblDir = new QLabel(this);
  auto* lists = new QHBoxLayout;
  Dir = new QListWidget(this);
  Dir->setObjectName("Dir");
  Files = new QListWidget(this);
  Files->setObjectName("Files");
  lists->addWidget(Dir);
  lists->addWidget(Files);
  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  // Keeps Enter in one of the lists from pressing OK through the dialog's auto-default handling.
  cmdOK->setAutoDefault(false);
  lay->addWidget(Drive);
  lay->addWidget(lblDir);
  lay->addLayout(lists);
  lay->addWidget(cmdOK);
  resize(520, 360);

  connect(Drive, &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_) Drive_Change();
  });
  connect(Dir, &QListWidget::itemDoubleClicked, this, [this] { Dir_DblClick(); });
  connect(Files, &QListWidget::itemDoubleClicked, this, [this] { Files_DblClick(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

void frmDBDir::Form_Load() {
  step(kForm, "Form_Load", [&] {
    // 1.-2. The lists start on the catalogue in use.
    const QString path = setting("Database", "MDB_Name", Paths::defaultDatabase());
    QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) folder = Paths::homeDir();
    // Filling the box and choosing an entry both emit currentIndexChanged; the flag holds back
    // Drive_Change, which would list the volume's root, so the folder is set just once below.
    loading_ = true;
    Drive->clear();
    Drive->addItems(mountedVolumeRoots());
    const QString volume = volumeMountPoint(folder);
    int at = Drive->findText(volume);
    // A mount point absent from the listed roots is appended, so the index set below is valid.
    if (at < 0) {
      Drive->addItem(volume);
      at = Drive->count() - 1;
    }
    Drive->setCurrentIndex(at);
    loading_ = false;
    setDirPath(folder);
    // Works only after setDirPath has filled the list. Without a match nothing is preselected.
    const QList<QListWidgetItem*> same = Files->findItems(QFileInfo(path).fileName(), Qt::MatchExactly);
    if (!same.isEmpty()) Files->setCurrentItem(same.first());
  });
}

void frmDBDir::Drive_Change() {
  step(kForm, "Drive_Change", [&] {
    const QString root = Drive->currentText();
    // Returning here leaves dirPath_ and both lists on the previous folder.
    if (!volumeReady(root)) {
      MsgBox("Drive not ready!", vbCritical, kCaption);
      return;
    }
    setDirPath(root);
  });
}

void frmDBDir::setDirPath(const QString& path) {
  // The cleaned form has no trailing slash, which the step up to the parent relies on.
  dirPath_ = QDir::cleanPath(path);
  Dir_Change();
}

void frmDBDir::Dir_Change() {
  step(kForm, "Dir_Change", [&] {
    // A folder that has vanished falls back to the selected volume, or to / when the box is empty.
    if (!QFileInfo(dirPath_).isDir()) dirPath_ = Drive->currentText().isEmpty() ? QStringLiteral("/") : Drive->currentText();
    lblDir->setText(dirPath_);
    Dir->clear();
    Files->clear();
    const QDir d(dirPath_);
    if (dirPath_ != QLatin1String("/")) Dir->addItem(QStringLiteral(".."));
    Dir->addItems(d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name | QDir::IgnoreCase));
    Files->addItems(d.entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase));
  });
}

void frmDBDir::Dir_DblClick() {
  QListWidgetItem* item = Dir->currentItem();
  if (!item) return;
  // absolutePath treats the last part as a file name, so /music/sets yields /music.
  if (item->text() == QLatin1String(".."))
    setDirPath(QFileInfo(dirPath_).absolutePath());
  else
    setDirPath(Paths::join(dirPath_, item->text()));
}

void frmDBDir::Files_DblClick() { cmdOK_Click(); }

void frmDBDir::setControlsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{Drive, Dir, Files, cmdOK}) w->setEnabled(on);
}

void frmDBDir::cmdOK_Click() {
  // The early returns leave only this lambda, so the dialog is hidden whatever the outcome, a
  // declined question included.
  [&] {
    // 1.
    QListWidgetItem* item = Files->currentItem();
    // In Qt an item can be current without being selected, so both are checked.
    if (!item || !item->isSelected()) {
      MsgBox("No database was selected!  Database location was not changed", vbInformation, kCaption);
      return;
    }
    // 2.-3.
    const QString path = Paths::join(dirPath_, item->text());
    if (MsgBox("Change database to [ " + path + " ] ?", vbYesNo | vbQuestion, kCaption) != vbYes) return;
    // 4.
    setControlsEnabled(false);
    // The destructor enables the controls again on each way out, including the early return after
    // a failed check.
    struct Enable {
      frmDBDir* w;
      ~Enable() { w->setControlsEnabled(true); }
    } enable{this};
    // 5.-6. The working catalogue is closed only once the new file has
    // proved to be a catalogue on a connection of its own.
    QString detail;
    const CatalogueCheck check = checkCatalogueFile(path, &detail);
    if (check != CatalogueCheck::Ok) {
      if (check == CatalogueCheck::Missing)
        MsgBox("The file: \r\r" + path + "\rcannot be located!", vbCritical, kCaption);
      else if (check == CatalogueCheck::NotCatalogue)
        MsgBox(path + " is not a " + QString(kCaption) + " database!", vbCritical, kCaption);
      MsgBox(detail.isEmpty() ? QStringLiteral("Cannot open this database!")
                              : "Cannot open this database!\r\r" + detail,
             vbCritical, kCaption);
      return;
    }
    // Read before the close, because it is the way back if the new file does not open.
    const QString previous = cnDatabase().isOpen() ? cnDatabase().path() : databaseSettingPath();
    cnDatabase().close();
    if (OpenDatabase(path)) {
      // Saved only after a successful open, so a failed choice leaves the stored path as it was.
      saveSetting("Database", "MDB_Name", path);
      subUpgradeDatabase();
    } else {
      MsgBox("Cannot open this database!", vbCritical, kCaption);
      cnDatabase().close();
      OpenDatabase(previous);
    }
    // 7.
    subShowAllTitlesAndGenres();
  }();
  // 8.
  QCoreApplication::processEvents();
  hide();
  QCoreApplication::processEvents();
}

void frmDBDir::keyPressEvent(QKeyEvent* event) {
  // Escape is consumed here and does not reach QDialog, which would reject the dialog.
  if (event->key() == Qt::Key_Escape) {
    unload();
    return;
  }
  QDialog::keyPressEvent(event);
}
