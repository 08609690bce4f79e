/*
 * Couples a vertical slider to one line of one mixer device, in both directions. A user's move
 * goes from the slider to the mixer and then out as Change. A level set by the program goes to the
 * mixer first and is read back into the slider with updating_ raised, so no Change follows.
 */
#include "decks/ucEQPro.h"

#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

using tvd::audio::mixerBackend;

ucEQPro::ucEQPro(QWidget* parent) : QWidget(parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Vertical, this);
  slider_->setRange(0, kMaxLevel);
  slider_->setSingleStep(kMaxLevel / 100);
  slider_->setPageStep(kMaxLevel / 10);
  slider_->setValue(kMaxLevel);
  lay->addWidget(slider_, 0, Qt::AlignHCenter);
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    if (updating_) return;
    // The user moved the control: the mixer follows, then the window hears of it.
    shown_ = v;
    mixerBackend().setLevel(mixer_, line(), v);
    emit Change();
  });
}

tvd::audio::MixerLine ucEQPro::line() const {
  return line_ == kMasterLine ? tvd::audio::MixerLine::Master : tvd::audio::MixerLine::Wave;
}

void ucEQPro::setMixerIndex(int index) {
  mixer_ = index;
  showLevel();
}

void ucEQPro::setMixerLine(uint32_t line) {
  line_ = line;
  showLevel();
}

bool ucEQPro::lineExists() const { return mixerBackend().level(mixer_, line()).has_value(); }

int ucEQPro::Level() const { return mixerBackend().level(mixer_, line()).value_or(shown_); }

void ucEQPro::setLevel(int level) {
  level = std::clamp(level, 0, kMaxLevel);
  shown_ = level;
  mixerBackend().setLevel(mixer_, line(), level);
  showLevel();
}

void ucEQPro::showLevel() {
  const std::optional<int> now = mixerBackend().level(mixer_, line());
  // An unreachable line keeps the last level on the slider and disables the control, so the user
  // cannot move a level nothing would take.
  if (now) shown_ = *now;
  setEnabled(now.has_value());
  updating_ = true;
  slider_->setValue(shown_);
  updating_ = false;
}
