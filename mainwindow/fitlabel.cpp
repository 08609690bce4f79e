/*
 * Shrinks the font one pixel at a time until the text fits the label's width; paintEvent() asks
 * shownFont() at each drawing, so no fitted size is stored that could go stale.
 */
#include "mainwindow/fitlabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

QFont FitLabel::shownFont() const {
  QFont f = font();
  const int room = contentsRect().width();
  if (room <= 0 || QFontMetrics(f).horizontalAdvance(text()) <= room) return f;
  // A font set in points reports pixelSize() as -1, so its line height serves as the starting
  // size.
  int size = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
  while (size > kSmallestPixelSize) {
    --size;
    f.setPixelSize(size);
    if (QFontMetrics(f).horizontalAdvance(text()) <= room) break;
  }
  return f;
}

void FitLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont f = shownFont();
  painter.setFont(f);
  const QRect room = contentsRect();
  const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, room.width());
  style()->drawItemText(&painter, room, static_cast<int>(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                        shown, foregroundRole());
}
