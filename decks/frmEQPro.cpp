/*
 * Lets the user set the master and wave volume of the sound cards and brings those levels back at
 * the next load. get creates the single window and runs Form_Load, which takes the two sliders
 * through the mixers to restore stored levels and then points them at the first one. After that a
 * choice in the combo box repoints both sliders, and a slider's Change stores its level under a
 * key made from the list index. Closing the window also deletes it, so a pointer from loaded must
 * not be kept.
 */
#include "decks/frmEQPro.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "decks/ucEQPro.h"
#include "platform/apperror.h"
#include "platform/audio/mixer.h"
#include "platform/settings.h"
#include "platform/textcodec.h"

using namespace tvd;

namespace {

constexpr const char* kWindow = "frmEQPro";
constexpr int kMaxDevices = 50;
frmEQPro* g_window = nullptr;

// Two is the least width, not a limit: 3 gives 03, 12 stays 12 and 100 stays 100.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); }

// A level counts as the user's own only once the user has moved that
// control: the key beside it says so. Levels that earlier versions stored at
// every start, without the user, are not put back.
QString userKey(const QString& key) { return key + "ByUser"; }

// A missing marker reads as 0, which means the user never set this level.
bool userSet(const QString& key) { return lenientNumber(setting("Mixers", userKey(key), "0")) == 1; }

int storedLevel(const QString& key) {
  // A missing level reads as kMaxLevel. Stored numbers outside the range end at its nearer limit,
  // so the slider is not given a level it cannot show.
  return static_cast<int>(std::clamp<int64_t>(
      roundHalfEven(lenientNumber(setting("Mixers", key, QString::number(ucEQPro::kMaxLevel)))), 0,
      ucEQPro::kMaxLevel));
}

// Puts the level the user set back on a line; a line the user never set in
// this window keeps the level it has.
void applyStored(ucEQPro* control, int mixer, uint32_t line, const QString& key) {
  // The control has to point at the mixer and line before lineExists and setLevel, which work on
  // the line it is pointed at.
  control->setMixerIndex(mixer);
  control->setMixerLine(line);
  if (!userSet(key) || !control->lineExists()) return;
  control->setLevel(storedLevel(key));
  QCoreApplication::processEvents();
}

void storeUserLevel(const QString& key, int level) {
  saveSetting("Mixers", key, QString::number(level));
  // Without this marker applyStored would pass over the level at the next load.
  saveSetting("Mixers", userKey(key), "1");
}

}  // namespace

frmEQPro& frmEQPro::get() {
  if (!g_window) {
    // Registered before Form_Load, which lets events run: a nested get then returns this window
    // instead of building another.
    g_window = new frmEQPro();
    g_window->Form_Load();
  }
  return *g_window;
}

frmEQPro* frmEQPro::loaded() { return g_window; }

void frmEQPro::unload() {
  frmEQPro* w = g_window;
  g_window = nullptr;
  // Deletes at once, unlike closeEvent, so this must not be called from one of the window's own
  // handlers. With no window loaded the delete of null does nothing.
  delete w;
}

frmEQPro::frmEQPro() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(kWindow);
  setWindowTitle(" Mixer Volume Controls");
  auto* outer = new QVBoxLayout(this);
  Frame1 = new QGroupBox(this);
  outer->addWidget(Frame1);
  auto* lay = new QGridLayout(Frame1);
  cboMixer = new QComboBox(Frame1);
  Label1 = new QLabel("Master Volume", Frame1);
  Label2 = new QLabel("Wave Volume", Frame1);
  eqMasterVol = new ucEQPro(Frame1);
  eqWaveVol = new ucEQPro(Frame1);
  eqMasterVol->slider()->setMinimumHeight(140);
  eqWaveVol->slider()->setMinimumHeight(140);
  lay->addWidget(cboMixer, 0, 0, 1, 2);
  lay->addWidget(eqMasterVol, 1, 0);
  lay->addWidget(eqWaveVol, 1, 1);
  lay->addWidget(Label1, 2, 0, Qt::AlignHCenter);
  lay->addWidget(Label2, 2, 1, Qt::AlignHCenter);
  lblNoControls = new QLabel(Frame1);
  lblNoControls->setWordWrap(true);
  lblNoControls->setAlignment(Qt::AlignCenter);
  lblNoControls->setVisible(false);
  lay->addWidget(lblNoControls, 3, 0, 1, 2);
  cmdClose = new QPushButton("Close", this);
  cmdClose->setObjectName("cmdClose");
  outer->addWidget(cmdClose, 0, Qt::AlignRight);
  connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
  // activated comes only from a user's choice, so filling the list and setting its index in
  // Form_Load do not run the handler.
  connect(cboMixer, &QComboBox::activated, this, [this](int) { cboMixer_Click(); });
  connect(eqMasterVol, &ucEQPro::Change, this, [this] { eqMasterVol_Change(); });
  connect(eqWaveVol, &ucEQPro::Change, this, [this] { eqWaveVol_Change(); });
  resize(280, 260);
}

frmEQPro::~frmEQPro() {
  // A closed window is deleted later, when get may already have registered a new one; that entry
  // is left alone.
  if (g_window == this) g_window = nullptr;
}

void frmEQPro::Form_Load() {
  // Each part is trapped on its own, so an error on one mixer still leaves the next ones their
  // turn. If the count itself fails it stays 0 and the loops do nothing.
  auto run = [](auto&& body) { step(kWindow, "Form_Load", body); };
  audio::MixerBackend& mixers = audio::mixerBackend();
  int count = 0;
  run([&] { count = std::max(0, mixers.mixerCount()); });
  // 1. The sound cards by name: the list index is the mixer number.
  run([&] {
    for (int i = 0; i < std::min(count, kMaxDevices + 1); ++i) {
      const QString name = mixers.mixerName(i);
      if (!name.toUpper().contains("NO WAVE")) cboMixer->addItem(name);
    }
  });
  // 2. Every mixer gets its stored levels back.
  for (int nn = 0; nn < count; ++nn) {
    run([&] { applyStored(eqMasterVol, nn, ucEQPro::kMasterLine, "MasterVolume" + twoDigits(nn)); });
    run([&] { applyStored(eqWaveVol, nn, ucEQPro::kWaveLine, "WaveVolume" + twoDigits(nn)); });
  }
  // 3. The first card is shown.
  run([&] {
    if (cboMixer->count() >= 1) {
      cboMixer->setCurrentIndex(0);
      // The restoring loop left both controls on the last mixer it visited, so they are pointed
      // back here.
      eqMasterVol->setMixerIndex(0);
      eqWaveVol->setMixerIndex(0);
      eqMasterVol->setMixerLine(ucEQPro::kMasterLine);
      eqWaveVol->setMixerLine(ucEQPro::kWaveLine);
    }
    showControls();
  });
}

void frmEQPro::showControls() {
  // The answers hold for the line each slider points at now, so callers set mixer and line first.
  // Without a card lineExists is not asked at all.
  const bool card = cboMixer->count() >= 1 && cboMixer->currentIndex() >= 0;
  const bool master = card && eqMasterVol->lineExists();
  const bool wave = card && eqWaveVol->lineExists();
  eqMasterVol->setVisible(master);
  Label1->setVisible(master);
  eqWaveVol->setVisible(wave);
  Label2->setVisible(wave);
  eqMasterVol->setEnabled(master);
  eqWaveVol->setEnabled(wave);
  // Tested first, because without a card master and wave are both false too and the next sentence
  // would speak of a card that is not there.
  if (cboMixer->count() < 1) {
    lblNoControls->setText("No sound card with volume controls was found.");
  } else if (!master && !wave) {
    lblNoControls->setText("This sound card has no volume controls that this window can set.");
  } else if (!wave) {
    lblNoControls->setText("This sound card has no wave volume control.");
  } else if (!master) {
    lblNoControls->setText("This sound card has no master volume control.");
  } else {
    lblNoControls->clear();
  }
  lblNoControls->setVisible(!lblNoControls->text().isEmpty());
}

void frmEQPro::showOver(QWidget* owner) {
  // Sized before it is placed, since the centring uses the window's own size: 280 by 260 over an
  // owner of 1000 by 700 at 0, 0 goes to 359, 219.
  adjustSize();
  if (owner) {
    const QRect o = owner->frameGeometry();
    move(o.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
  show();
  raise();
  activateWindow();
}

void frmEQPro::keyPressEvent(QKeyEvent* event) {
  // Esc closes the window, as every dialog of the program.
  if (event->key() == Qt::Key_Escape) {
    // This passes through closeEvent, so Esc unloads the window just as the Close button does.
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void frmEQPro::cboMixer_Click() {
  step(kWindow, "cboMixer_Click", [&] {
    const int index = cboMixer->currentIndex();
    eqMasterVol->setMixerIndex(index);
    eqMasterVol->setMixerLine(ucEQPro::kMasterLine);
    eqWaveVol->setMixerIndex(index);
    eqWaveVol->setMixerLine(ucEQPro::kWaveLine);
    showControls();
    QCoreApplication::processEvents();
  });
}

void frmEQPro::eqMasterVol_Change() {
  const int index = cboMixer->currentIndex();
  // An empty list has index -1 and stores nothing. Index 3 stores the level as MasterVolume03 and
  // its marker as MasterVolume03ByUser.
  if (index >= 0) storeUserLevel("MasterVolume" + twoDigits(index), eqMasterVol->Level());
}

void frmEQPro::eqWaveVol_Change() {
  const int index = cboMixer->currentIndex();
  if (index >= 0) storeUserLevel("WaveVolume" + twoDigits(index), eqWaveVol->Level());
}

void frmEQPro::changeEvent(QEvent* event) {
  // Stays on top unless minimised.
  if (event->type() == QEvent::WindowStateChange) {
    step(kWindow, "Form_Resize", [&] {
      const bool onTop = !isMinimized();
      // Changing the flag hides the window, hence the show; a flag that already fits is left
      // untouched.
      if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (onTop) show();
      }
    });
  }
  QWidget::changeEvent(event);
}

void frmEQPro::closeEvent(QCloseEvent* event) {
  // Closing the window unloads it; the next use loads it again.
  event->accept();
  // Cleared now, so that a get before the deferred deletion builds a new window. The deletion
  // waits because this handler still runs inside the window.
  if (g_window == this) g_window = nullptr;
  deleteLater();
}
