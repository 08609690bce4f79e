#pragma once
// The small buttons around a deck's tempo slider (bends, steps, reset,
// match): they report which mouse button went down and came up, and light
// up while the mouse is over them.
#include <QPushButton>
#include <cstdint>

class TempoButton : public QPushButton {
  Q_OBJECT
 public:
  static constexpr int64_t kHoverColour = 0xFF0000;  // blue
  static constexpr int64_t kRestColour = 0x800000;   // dark blue

  TempoButton(const QString& caption, QWidget* parent = nullptr);
  int64_t BackColor() const { return backColor_; }
  void setBackColor(int64_t colour);

 signals:
  // Button: 1 left, 2 right, 4 middle.
  void MouseDown(int Button);
  void MouseUp(int Button);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int64_t backColor_ = kRestColour;
};
