/*
 * Lets the user choose the folder that ripped files go to. Choosing a volume or double-clicking a
 * folder ends in Dir_Change, which sets folder_ and refills both lists from it. cmdOK_Click saves
 * folder_ as a setting and then hands it to the track editor that opened the dialog or, without
 * one, offers it for the tracks of the loaded ripper window.
 */
#include "ripper/frmDir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

#include "platform/apperror.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "ripper/cdrippercore.h"
#include "ripper/frmCDRipper.h"
#include "ripper/frmTrack.h"

using namespace tvd;
using namespace tvd::ripper;

frmDir::frmDir(QWidget* parent, frmTrack* editor) : QDialog(parent), editor_(editor) {
  setObjectName("frmDir");
  setWindowTitle(" Select Audio File Directory");
  if (optionOn(setting("CDRipper", "AlwaysOnTop", "1"))) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* lay = new QVBoxLayout(this);
  Drive = new QComboBox(this);
  lblDir = new QLabel(this);
  Dir = new QListWidget(this);
  Files = new QListWidget(this);
  Files->setSelectionMode(QAbstractItemView::NoSelection);
  cmdOK = new QPushButton("OK", this);
  lay->addWidget(Drive);
  lay->addWidget(lblDir);
  auto* lists = new QHBoxLayout();
  lists->addWidget(Dir);
  lists->addWidget(Files);
  lay->addLayout(lists, 1);
  lay->addWidget(cmdOK);
  resize(520, 360);

  step("frmDir", "Form_Load", [&] {
    filling_ = true;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
      if (!v.isValid()) continue;
      Drive->addItem(v.rootPath(), v.rootPath());
    }
    filling_ = false;
    QString start = defaultMp3Dir();
    if (!QFileInfo(start).isDir()) start = Paths::homeDir();
    const QString root = QStorageInfo(start).rootPath();
    filling_ = true;
    // findData gives -1 when the root is not in the box; the first volume is then selected,
    // because Dir_Change falls back on the box's current data.
    Drive->setCurrentIndex(std::max(0, Drive->findData(root)));
    filling_ = false;
    Dir_Change(start);
  });
  // activated comes from a user's choice and not from setCurrentIndex. It also comes when the same
  // volume is picked again, which leads back to its root.
  connect(Drive, qOverload<int>(&QComboBox::activated), this, [this] { Drive_Change(); });
  connect(Dir, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    // From "/home/u" the row "Music" gives "/home/u/Music", and ".." gives "/home/u/..", which
    // cleanPath in Dir_Change shortens to "/home". The path is complete before Dir_Change clears
    // the list and deletes the clicked item.
    Dir_Change(QDir(folder_).absoluteFilePath(it->data(Qt::UserRole).toString()));
  });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

void frmDir::Drive_Change() {
  if (filling_) return;
  step("frmDir", "Drive_Change", [&] {
    const QString root = Drive->currentData().toString();
    const QStorageInfo v(root);
    if (!v.isValid() || !v.isReady()) {
      MsgBox("Drive not ready!", vbCritical, kCaption);
      return;
    }
    Dir_Change(root);
  });
}

void frmDir::Dir_Change(const QString& path) {
  step("frmDir", "Dir_Change", [&] {
    QString p = QDir::cleanPath(path);
    if (!QFileInfo(p).isDir()) p = Drive->currentData().toString();
    folder_ = p;
    lblDir->setText(p);
    Dir->clear();
    QDir d(p);
    if (!d.isRoot()) {
      auto* up = new QListWidgetItem("..", Dir);
      up->setData(Qt::UserRole, "..");
    }
    for (const QString& name : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
      auto* it = new QListWidgetItem(name, Dir);
      it->setData(Qt::UserRole, name);
    }
    Files->clear();
    // The current choice of an open ripper window wins; the saved setting counts only without one.
    const bool wave = frmCDRipper::loaded() ? frmCDRipper::loaded()->core.blnRipToWave
                                            : optionOn(setting("CDRipper", "RipToWaveFile", "0"));
    Files->addItems(d.entryList(QStringList{wave ? "*.wav" : "*.mp3"}, QDir::Files, QDir::Name | QDir::IgnoreCase));
  });
}

void frmDir::cmdOK_Click() {
  QString folder = folder_;
  // cleanPath leaves no slash at the end except for the root, while rows keep folders ending in
  // "/": "/music" becomes "/music/" and "/" stays.
  if (!folder.endsWith('/')) folder += '/';
  saveSetting("CDRipper", "DefaultMp3Dir", folder);
  if (editor_) {
    // The row changes only when the editor saves.
    editor_->lblTrkDirectory->setText(folder);
  } else if (frmCDRipper* r = frmCDRipper::loaded(); r && r->core.tracks.count() > 0) {
    if (MsgBox("Update Audio Directory For All Tracks On This CD?", vbYesNo | vbQuestion, kCaption) == vbYes)
      r->subSetTracksDirectory(folder);
  }
  accept();
  QCoreApplication::processEvents();
}
