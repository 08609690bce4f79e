/*
 * Edits the ripper's selected track. The constructor copies the row into the fields once, and of
 * the methods here only cmdSave_Click writes them back, so leaving by Escape changes no row. A
 * folder chosen through cmdTrkDir_Click waits in lblTrkDirectory until then, because frmDir writes
 * to that label and not to the row.
 */
#include "ripper/frmTrack.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ripper/frmCDRipper.h"
#include "ripper/frmDir.h"

using namespace tvd::ripper;

namespace {
frmTrack* g_track = nullptr;
}

frmTrack* frmTrack::loaded() { return g_track; }

frmTrack::frmTrack(frmCDRipper* ripper) : QDialog(ripper), ripper_(ripper) {
  g_track = this;
  setObjectName("frmTrack");
  setWindowTitle(" Track Information");
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  lblTrkArtist = new QLabel("Track Artist:", this);
  txtTrkArtist = new QLineEdit(this);
  lblTrkTitle = new QLabel("Track Title:", this);
  txtTrkTitle = new QLineEdit(this);
  Label1 = new QLabel("Track Directory:", this);
  lblTrkDirectory = new QLabel(this);
  form->addRow(lblTrkArtist, txtTrkArtist);
  form->addRow(lblTrkTitle, txtTrkTitle);
  form->addRow(Label1, lblTrkDirectory);
  lay->addLayout(form);
  for (int i = 0; i < 5; ++i) {
    chkDp[i] = new QCheckBox(QString("Allowed During AutoPlay For DayPart #%1").arg(i + 1), this);
    lay->addWidget(chkDp[i]);
  }
  chkDupeAllTrackDirs = new QCheckBox("Make All Track Directories The Same As This One", this);
  lay->addWidget(chkDupeAllTrackDirs);
  cmdTrkDir = new QPushButton("Set Track Directory", this);
  cmdSave = new QPushButton("Save Changes", this);
  // With auto-default off, a focused button leaves Return to keyPressEvent, so Return on "Set
  // Track Directory" saves the track instead of opening the folder dialog.
  cmdSave->setAutoDefault(false);
  cmdTrkDir->setAutoDefault(false);
  lay->addWidget(cmdTrkDir);
  lay->addWidget(cmdSave);
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
  connect(cmdTrkDir, &QPushButton::clicked, this, [this] { cmdTrkDir_Click(); });
  for (QLineEdit* t : {txtTrkArtist, txtTrkTitle}) t->installEventFilter(this);

  // Filled from the selected row each time the editor opens.
  if (const TrackRow* r = ripper_->core.tracks.row(ripper_->GetSelectedTrackIndex())) {
    txtTrkArtist->setText(r->artist);
    txtTrkTitle->setText(r->title);
    lblTrkDirectory->setText(r->directory);
    for (int i = 0; i < 5; ++i) chkDp[i]->setChecked(r->dayParts[i] == "Y");
  }
}

frmTrack::~frmTrack() {
  if (g_track == this) g_track = nullptr;
}

bool frmTrack::eventFilter(QObject* o, QEvent* e) {
  auto* t = qobject_cast<QLineEdit*>(o);
  if (t && e->type() == QEvent::FocusIn) {
    t->setStyleSheet("background-color: #ffff00;");
    // A mouse click gives focus before its press is handled, and the press would drop a selection
    // made now. The zero timer selects after both, and having t as its context cancels it if the
    // field is deleted.
    QTimer::singleShot(0, t, &QLineEdit::selectAll);
  } else if (t && e->type() == QEvent::FocusOut) {
    t->setStyleSheet("background-color: #ffffff;");
  }
  return QDialog::eventFilter(o, e);
}

void frmTrack::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    cmdSave_Click();
    return;
  }
  QDialog::keyPressEvent(e);
}

void frmTrack::cmdSave_Click() {
  TrackRow* r = ripper_->core.tracks.row(ripper_->GetSelectedTrackIndex());
  if (r) {
    // Double quotes become single ones in both texts: The "Best" is stored as The 'Best'.
    r->artist = txtTrkArtist->text().replace('"', '\'');
    r->title = txtTrkTitle->text().replace('"', '\'');
    for (int i = 0; i < 5; ++i) r->dayParts[i] = chkDp[i]->isChecked() ? "Y" : "N";
    r->directory = lblTrkDirectory->text();
  }
  // Outside the row check, so the folder in the label goes to every row, ticked or not, even when
  // no row is selected.
  if (chkDupeAllTrackDirs->isChecked()) ripper_->core.tracks.setTracksDirectory(lblTrkDirectory->text());
  ripper_->showTracks();
  accept();
}

void frmTrack::cmdTrkDir_Click() {
  // Passing this editor makes frmDir's OK fill the label here instead of asking about all tracks.
  frmDir dir(this, this);
  dir.exec();
}
