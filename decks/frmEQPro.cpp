#include "decks/frmEQPro.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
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

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); }

int storedLevel(const QString& key) {
  return static_cast<int>(std::clamp<int64_t>(
      roundHalfEven(lenientNumber(setting("Mixers", key, QString::number(ucEQPro::kMaxLevel)))), 0,
      ucEQPro::kMaxLevel));
}

// Puts the stored level on a line and keeps what the mixer made of it. A
// line the mixer does not have keeps its stored level as it is.
void applyStored(ucEQPro* control, int mixer, uint32_t line, const QString& key) {
  control->setMixerIndex(mixer);
  control->setMixerLine(line);
  control->setLevel(storedLevel(key));
  QCoreApplication::processEvents();
  if (control->lineExists()) saveSetting("Mixers", key, QString::number(control->Level()));
}

}  // namespace

frmEQPro& frmEQPro::get() {
  if (!g_window) {
    g_window = new frmEQPro();
    g_window->Form_Load();
  }
  return *g_window;
}

frmEQPro* frmEQPro::loaded() { return g_window; }

void frmEQPro::unload() {
  frmEQPro* w = g_window;
  g_window = nullptr;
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
  connect(cboMixer, &QComboBox::activated, this, [this](int) { cboMixer_Click(); });
  connect(eqMasterVol, &ucEQPro::Change, this, [this] { eqMasterVol_Change(); });
  connect(eqWaveVol, &ucEQPro::Change, this, [this] { eqWaveVol_Change(); });
  resize(280, 260);
}

frmEQPro::~frmEQPro() {
  if (g_window == this) g_window = nullptr;
}

void frmEQPro::Form_Load() {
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
    if (cboMixer->count() < 1) {
      eqMasterVol->setEnabled(false);
      eqWaveVol->setEnabled(false);
      return;
    }
    cboMixer->setCurrentIndex(0);
    eqMasterVol->setMixerIndex(0);
    eqWaveVol->setMixerIndex(0);
    eqMasterVol->setMixerLine(ucEQPro::kMasterLine);
    eqWaveVol->setMixerLine(ucEQPro::kWaveLine);
  });
}

void frmEQPro::cboMixer_Click() {
  step(kWindow, "cboMixer_Click", [&] {
    const int index = cboMixer->currentIndex();
    eqMasterVol->setMixerIndex(index);
    eqMasterVol->setMixerLine(ucEQPro::kMasterLine);
    eqWaveVol->setMixerIndex(index);
    eqWaveVol->setMixerLine(ucEQPro::kWaveLine);
    QCoreApplication::processEvents();
  });
}

void frmEQPro::eqMasterVol_Change() {
  const int index = cboMixer->currentIndex();
  if (index >= 0) saveSetting("Mixers", "MasterVolume" + twoDigits(index), QString::number(eqMasterVol->Level()));
}

void frmEQPro::eqWaveVol_Change() {
  const int index = cboMixer->currentIndex();
  if (index >= 0) saveSetting("Mixers", "WaveVolume" + twoDigits(index), QString::number(eqWaveVol->Level()));
}

void frmEQPro::changeEvent(QEvent* event) {
  // Stays on top unless minimised.
  if (event->type() == QEvent::WindowStateChange) {
    step(kWindow, "Form_Resize", [&] {
      const bool onTop = !isMinimized();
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
  if (g_window == this) g_window = nullptr;
  deleteLater();
}
