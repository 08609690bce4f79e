/*
 * Colour changes go through setBackColor, which keeps the number for BackColor() and builds the
 * style sheet from it; the mouse handlers let QPushButton act first.
 */
#include "mainwindow/tempobutton.h"

#include <QMouseEvent>

#include "mainwindow/deckwidgets.h"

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
  emit MouseDown(vbMouseButton(event->button()));
}

void TempoButton::mouseReleaseEvent(QMouseEvent* event) {
  // For a left click QPushButton emits released() and clicked() in here, so their directly
  // connected slots run before those of MouseUp.
  QPushButton::mouseReleaseEvent(event);
  emit MouseUp(vbMouseButton(event->button()));
}

void TempoButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  setBackColor(kHoverColour);
}

void TempoButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  setBackColor(kRestColour);
}
