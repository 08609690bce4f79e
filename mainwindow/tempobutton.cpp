#include "mainwindow/tempobutton.h"

#include <QMouseEvent>

#include "mainwindow/deckwidgets.h"

namespace {
int buttonCode(Qt::MouseButton b) {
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
}  // namespace

TempoButton::TempoButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setBackColor(kRestColour);
}

void TempoButton::setBackColor(int64_t colour) {
  backColor_ = colour;
  setStyleSheet(QString("QPushButton { background: %1; color: white; border: 1px solid black; padding: 1px 4px; }")
                    .arg(colourCss(colour)));
}

void TempoButton::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);
  emit MouseDown(buttonCode(event->button()));
}

void TempoButton::mouseReleaseEvent(QMouseEvent* event) {
  QPushButton::mouseReleaseEvent(event);
  emit MouseUp(buttonCode(event->button()));
}

void TempoButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  setBackColor(kHoverColour);
}

void TempoButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  setBackColor(kRestColour);
}
