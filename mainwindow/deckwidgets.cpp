/*
 * Implements the deck controls: sliders that tell value changes, user tracking and release apart,
 * a level meter that polls its source, LED displays, coloured buttons and a file dialog. Colours
 * arrive as numbers and pass through tvd::colourFromNumber; setters store the new state and then
 * rebuild a style sheet, set the text or ask for a repaint. The file dialog keeps question and
 * answer in its own fields and can hand the choice to an installed chooser in place of Qt's
 * dialogs.
 */
#include "mainwindow/deckwidgets.h"

#include <QFileDialog>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/apperror.h"
#include "platform/textcodec.h"

// Gives the #rrggbb form that style sheets take, so 255, 0, 0 becomes #ff0000.
QString colourCss(int64_t colour) {
  const tvd::Rgb c = tvd::colourFromNumber(colour);
  return QColor(c.r, c.g, c.b).name();
}

namespace {
QColor colourOf(int64_t colour) {
  const tvd::Rgb c = tvd::colourFromNumber(colour);
  return QColor(c.r, c.g, c.b);
}

}  // namespace

// The results are separate bits, hence 4 and not 3 for the middle button. Other buttons give 0.
int vbMouseButton(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 4;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- DeckSlider

DeckSlider::DeckSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
  // OnChange follows each change of value, including one made by the program; OnTrack comes only
  // while the user holds the handle.
  connect(this, &QAbstractSlider::valueChanged, this, [this] {
    emit OnChange();
    if (isSliderDown()) emit OnTrack();
  });
  connect(this, &QAbstractSlider::sliderReleased, this, [this] { emit OnTrackEnd(); });
  // Steps by click, key or wheel: the value is set after this signal, so the
  // track events follow once it stands.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderNoAction) return;
    // A drag is already reported by valueChanged and sliderReleased. Going on here would repeat
    // OnTrack and send OnTrackEnd while the handle is still held.
    if (action == QAbstractSlider::SliderMove && isSliderDown()) return;
    // The queued call runs from the event loop, after the new value is set. With the slider as its
    // context, it is dropped if the slider is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          emit OnTrack();
          emit OnTrackEnd();
        },
        Qt::QueuedConnection);
  });
  applyStyle();
}

// Rebuilding a style sheet is costly, so setting the same colour again does nothing.
void DeckSlider::setThumbColor(int64_t colour) {
  if (colour == thumbColor_) return;
  thumbColor_ = colour;
  applyStyle();
}

// Fewer than two ticks means none. The interval comes from the range at the time of the call: 11
// ticks over 0 to 100 give 100 / 10 = 10. It is kept at 1 or more because Qt takes 0 as leave to
// choose its own.
void DeckSlider::setTickCount(int count) {
  tickCount_ = std::max(0, count);
  if (tickCount_ > 1) {
    setTickPosition(QSlider::TicksBothSides);
    setTickInterval(std::max(1, (maximum() - minimum()) / (tickCount_ - 1)));
  } else {
    setTickPosition(QSlider::NoTicks);
  }
}

// Only the handle takes the thumb colour. Its negative margins let it stand out 6 px on both sides
// of the groove.
void DeckSlider::applyStyle() {
  const QString c = colourCss(thumbColor_);
  if (orientation() == Qt::Horizontal)
    setStyleSheet(QString("QSlider::groove:horizontal { height: 6px; background: #303030; border: 1px solid #606060; }"
                          "QSlider::handle:horizontal { background: %1; width: 10px; margin: -6px 0; border: 1px solid "
                          "#a0a0a0; }")
                      .arg(c));
  else
    setStyleSheet(QString("QSlider::groove:vertical { width: 6px; background: #303030; border: 1px solid #606060; }"
                          "QSlider::handle:vertical { background: %1; height: 10px; margin: 0 -6px; border: 1px solid "
                          "#a0a0a0; }")
                      .arg(c));
}

// ---------------------------------------------------------------- LevelMeter

LevelMeter::LevelMeter(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
  refresh_ = new QTimer(this);
  refresh_->setInterval(50);
  connect(refresh_, &QTimer::timeout, this, [this] { update(); });
  setMinimumSize(orientation_ == Qt::Vertical ? QSize(8, 40) : QSize(40, 8));
}

// No source, or a value that is not finite, reads as 0; the check comes first because clamp would
// let NaN through to the rounding. Otherwise 72.6 gives 73 and 140 gives 100.
int LevelMeter::Level() const {
  if (!source_) return 0;
  const double v = source_();
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 100.0)));
}

QSize LevelMeter::sizeHint() const { return orientation_ == Qt::Vertical ? QSize(10, 120) : QSize(120, 10); }

// The timer runs only between show and hide, so a hidden meter does not keep polling its source.
void LevelMeter::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh_->start();
}

void LevelMeter::hideEvent(QHideEvent* event) {
  refresh_->stop();
  QWidget::hideEvent(event);
}

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, QColor(0x10, 0x10, 0x10));
  if (resting()) return;
  const double level = Level() / 100.0;
  // Green up to 70 %, yellow to 90 %, red above, as level meters are read.
  auto segment = [&](double from, double to, const QColor& colour) {
    // Both ends are cut off at the level. At 0.85, green fills 0 to 0.7, yellow 0.7 to 0.85, and
    // red has both ends at 0.85 and draws nothing.
    const double a = std::min(level, from), b = std::min(level, to);
    if (b <= a) return;
    if (orientation_ == Qt::Vertical) {
      // Window y grows downwards, so positions are taken back from the bottom edge and the bar
      // rises with the level. The extra pixel in the height makes adjoining segments overlap
      // instead of leaving a gap.
      const int y1 = r.bottom() - static_cast<int>(b * r.height());
      const int y2 = r.bottom() - static_cast<int>(a * r.height());
      p.fillRect(QRect(r.left(), y1, r.width(), y2 - y1 + 1), colour);
    } else {
      const int x1 = r.left() + static_cast<int>(a * r.width());
      const int x2 = r.left() + static_cast<int>(b * r.width());
      p.fillRect(QRect(x1, r.top(), x2 - x1 + 1, r.height()), colour);
    }
  };
  segment(0.0, 0.7, QColor(0x20, 0xc0, 0x20));
  segment(0.7, 0.9, QColor(0xe0, 0xe0, 0x20));
  segment(0.9, 1.0, QColor(0xe0, 0x20, 0x20));
}

// ------------------------------------------------------------- LED displays

LedLabel::LedLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) { setLedStyle(0); }

// Only style 2 gives the bright red; any other number gives the darker one.
void LedLabel::setLedStyle(int style) {
  ledStyle_ = style;
  setStyleSheet(QString("font-family: monospace; font-size: 13pt; background: black; padding: 1px; color: %1;")
                    .arg(style == 2 ? "#ff3030" : "#a02020"));
}

LedPanel::LedPanel(QWidget* parent) : QLabel(parent) {
  setStyleSheet("font-family: monospace; font-size: 11pt; background: black; color: #ff3030; padding: 1px;");
  setValue(0);
}

// Pads to at least two digits, so 7 shows as 07, but a longer number such as 123 is shown in full.
void LedPanel::setValue(int value) {
  value_ = value;
  setText(QString("%1").arg(value, 2, 10, QChar('0')));
}

// ------------------------------------------------------------------ buttons

LampButton::LampButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setMinimumHeight(28);
}

void LampButton::setLampColor(int64_t colour) {
  if (colour == lampColor_) return;
  lampColor_ = colour;
  update();
}

// The button is painted first, since the lamp would otherwise be covered by it. At a height of 28
// the lamp is 9 px wide and starts 9 px from the top.
void LampButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int d = std::max(6, height() / 3);
  const QRect lamp(6, (height() - d) / 2, d, d);
  p.setPen(QColor(0x20, 0x20, 0x20));
  p.setBrush(colourOf(lampColor_));
  p.drawEllipse(lamp);
}

ColourButton::ColourButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) { applyStyle(); }

void ColourButton::setBackColor(int64_t colour) {
  backColor_ = colour;
  applyStyle();
}
void ColourButton::setHighlightColor(int64_t colour) {
  highlightColor_ = colour;
  applyStyle();
}
void ColourButton::setShadowColor(int64_t colour) {
  shadowColor_ = colour;
  applyStyle();
}

// The highlight colours the top and left edges and the shadow the bottom and right ones, so
// different colours give a raised or sunken look.
void ColourButton::applyStyle() {
  setStyleSheet(QString("QPushButton { background: %1; color: black; border-style: solid; border-width: 2px; "
                        "border-top-color: %2; border-left-color: %2; border-bottom-color: %3; "
                        "border-right-color: %3; }")
                    .arg(colourCss(backColor_), colourCss(highlightColor_), colourCss(shadowColor_)));
}

// Unlike clicked, which follows a left button's release, this is sent on the press and for other
// mouse buttons too, so a handler can tell left (1) from right (2).
void ColourButton::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);
  emit MouseDown(vbMouseButton(event->button()));
}

MouseButton::MouseButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void MouseButton::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);
  emit MouseDown(vbMouseButton(event->button()));
}

// -------------------------------------------------------------- file dialog

namespace {
// One chooser serves all dialogs. It starts empty, and while it is empty Qt's own dialogs are
// used.
FileDialog::Chooser& chooser() {
  static FileDialog::Chooser c;
  return c;
}
}  // namespace

void FileDialog::setChooser(Chooser c) { chooser() = std::move(c); }

// Turns description and pattern pairs into Qt's form: "Text|*.txt|All (*.*)|*.*" becomes "Text
// (*.txt);;All (*.*)". A description with a bracket is kept as it stands and its separate pattern
// ignored. A last part without a partner is dropped, and an empty filter stays empty.
QString FileDialog::dialogFilter() const {
  const QStringList parts = Filter.split('|');
  QStringList entries;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString pattern = parts[i + 1].trimmed();
    entries << (description.contains('(') ? description : description + " (" + pattern + ")");
  }
  return entries.join(";;");
}

// SaveForm is set first so that a chooser, which receives this object, can tell saving from
// opening. Qt's overwrite question is switched off, so a caller that must keep an existing file
// has to check for it.
void FileDialog::ShowSave(QWidget* parent) {
  SaveForm = true;
  QString chosen;
  if (chooser())
    chosen = chooser()(*this);
  else
    chosen = QFileDialog::getSaveFileName(parent, DialogTitle, FileName.isEmpty() ? InitDir : InitDir + "/" + FileName,
                                          dialogFilter(), nullptr, QFileDialog::DontConfirmOverwrite);
  // An empty answer means cancelled. FileName keeps its old value either way, so with CancelError
  // off a caller cannot tell a cancel from choosing the same name again.
  if (chosen.isEmpty()) {
    if (CancelError) throw tvd::AppError(kCancelError, "Cancel was selected.");
    return;
  }
  FileName = chosen;
}

// Qt's open dialog starts from InitDir alone; a preset FileName is seen only by a chooser.
// Cancelling works as in ShowSave.
void FileDialog::ShowOpen(QWidget* parent) {
  SaveForm = false;
  QString chosen;
  if (chooser())
    chosen = chooser()(*this);
  else
    chosen = QFileDialog::getOpenFileName(parent, DialogTitle, InitDir, dialogFilter());
  if (chosen.isEmpty()) {
    if (CancelError) throw tvd::AppError(kCancelError, "Cancel was selected.");
    return;
  }
  FileName = chosen;
}
