#pragma once
// The controls of a deck panel: sliders that tell a code put from a drag,
// level meters fed by a deck player, LED texts and digit panels, the lamp
// buttons, the colour buttons of the cue slots, and the file dialog of the
// file button. Colours are the program's colour numbers (red + 256 * green +
// 65536 * blue).
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QTimer;

// A slider whose events say who moved it: a put of the value by code raises
// OnChange only; a drag raises OnChange and OnTrack while the thumb moves and
// OnTrackEnd when it is let go; a click on the groove, a key or the wheel
// raise OnTrack and then OnTrackEnd once the value has moved.
class DeckSlider : public QSlider {
  Q_OBJECT
 public:
  explicit DeckSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

  int Value() const { return value(); }
  int Max() const { return maximum(); }
  void setMax(int v) { setMaximum(v); }
  int Min() const { return minimum(); }
  void setMin(int v) { setMinimum(v); }

  int64_t ThumbColor() const { return thumbColor_; }
  void setThumbColor(int64_t colour);
  // Number of scale marks from Min to Max, both ends included.
  int TickCount() const { return tickCount_; }
  void setTickCount(int count);

 signals:
  void OnChange();
  void OnTrack();
  void OnTrackEnd();

 private:
  void applyStyle();
  int64_t thumbColor_ = 0xC00000;
  int tickCount_ = 0;
};

// A level meter of one channel. It shows what its source reports (0 to 100),
// refreshing itself while it is visible. With any meter setting other than 0
// it shows its resting look (the deck is cued or empty).
class LevelMeter : public QWidget {
  Q_OBJECT
 public:
  explicit LevelMeter(Qt::Orientation orientation, QWidget* parent = nullptr);

  void setSource(std::function<double()> source) { source_ = std::move(source); }
  // The level now, in percent of full scale.
  int Level() const;

  int MeterSettingA() const { return settingA_; }
  void setMeterSettingA(int v) { settingA_ = v; }
  int MeterSettingB() const { return settingB_; }
  void setMeterSettingB(int v) { settingB_ = v; }
  int MeterSettingC() const { return settingC_; }
  void setMeterSettingC(int v) { settingC_ = v; }
  bool resting() const { return settingA_ != 0 || settingB_ != 0 || settingC_ != 0; }
  void Refresh() { update(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Qt::Orientation orientation_;
  std::function<double()> source_;
  QTimer* refresh_ = nullptr;
  int settingA_ = 0;
  int settingB_ = 0;
  int settingC_ = 0;
};

// An LED text (tempo and time displays). Style 2 is lit, 0 is dim.
class LedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit LedLabel(const QString& caption, QWidget* parent = nullptr);
  QString Caption() const { return text(); }
  void setCaption(const QString& caption) { setText(caption); }
  int LedStyle() const { return ledStyle_; }
  void setLedStyle(int style);

 private:
  int ledStyle_ = 0;
};

// An LED number of two digits (minutes, seconds, hundredths).
class LedPanel : public QLabel {
  Q_OBJECT
 public:
  explicit LedPanel(QWidget* parent = nullptr);
  int Value() const { return value_; }
  void setValue(int value);

 private:
  int value_ = 0;
};

// A button with a lamp (Play, Cue).
class LampButton : public QPushButton {
  Q_OBJECT
 public:
  LampButton(const QString& caption, QWidget* parent = nullptr);
  int64_t LampColor() const { return lampColor_; }
  void setLampColor(int64_t colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int64_t lampColor_ = 0;
};

// A button with a face and two edge colours (the cue slot buttons).
class ColourButton : public QPushButton {
  Q_OBJECT
 public:
  ColourButton(const QString& caption, QWidget* parent = nullptr);
  int64_t BackColor() const { return backColor_; }
  void setBackColor(int64_t colour);
  int64_t HighlightColor() const { return highlightColor_; }
  void setHighlightColor(int64_t colour);
  int64_t ShadowColor() const { return shadowColor_; }
  void setShadowColor(int64_t colour);

 signals:
  // Any mouse button; Button is 1 for the left, 2 for the right, 4 for the middle one.
  void MouseDown(int Button);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void applyStyle();
  int64_t backColor_ = 0xC0C0C0;
  int64_t highlightColor_ = 0;
  int64_t shadowColor_ = 0;
};

// A push button that reports which mouse button went down (the seek buttons).
class MouseButton : public QPushButton {
  Q_OBJECT
 public:
  MouseButton(const QString& caption, QWidget* parent = nullptr);
 signals:
  void MouseDown(int Button);  // 1 left, 2 right, 4 middle

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The file dialog of the main window. ShowOpen asks for one existing file;
// a cancel with CancelError set raises error 32755. Tests answer it through
// setChooser instead of a dialog.
class FileDialog {
 public:
  static constexpr int32_t kCancelError = 32755;

  QString DialogTitle;
  QString Filter;  // "description|pattern|description|pattern..."
  QString InitDir;
  QString FileName;
  bool CancelError = false;

  void ShowOpen(QWidget* parent = nullptr);
  // The save form: proposes FileName in InitDir and leaves the question about
  // an existing file to the caller.
  void ShowSave(QWidget* parent = nullptr);
  // Which form the dialog was last shown in (a chooser can tell them apart).
  bool SaveForm = false;

  // Answers ShowOpen with a file name (empty: cancelled); nullptr restores the dialog.
  using Chooser = std::function<QString(const FileDialog&)>;
  static void setChooser(Chooser chooser);
  // The filter in the dialog's own form ("description (pattern)" per entry, ";;" between).
  QString dialogFilter() const;
};

// The colour of a colour number as a style sheet text ("#rrggbb").
QString colourCss(int64_t colour);
// A mouse button as the handlers number it: 1 left, 2 right, 4 middle, else 0.
int vbMouseButton(Qt::MouseButton b);
