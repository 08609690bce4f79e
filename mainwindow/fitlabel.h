#pragma once
// A one-line label that shows its whole text in its place: a text wider than
// the label is drawn in a smaller font, down to a floor, and only then cut
// with an ellipsis. The fit is worked out when the label is drawn, with the
// font the label has then (a style sheet may change it after the text is set).
#include <QFont>
#include <QLabel>

class FitLabel : public QLabel {
  Q_OBJECT
 public:
  explicit FitLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  // The font the text is drawn in at the label's present width.
  QFont shownFont() const;
  // Smallest pixel size the text is shrunk to before it is cut.
  static constexpr int kSmallestPixelSize = 9;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
