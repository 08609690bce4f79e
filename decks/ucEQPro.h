#pragma once
// A volume control for one line of one sound card's mixer. It raises Change
// only when the user moves it: a level set by the program is never taken
// for the user's own choice.
#include <QWidget>
#include <cstdint>
#include <optional>

#include "platform/audio/mixer.h"

class QSlider;

class ucEQPro : public QWidget {
  Q_OBJECT
 public:
  // Line selectors: the master line, and the wave line.
  static constexpr uint32_t kMasterLine = 0xFFFF0000u;
  static constexpr uint32_t kWaveLine = 0;
  static constexpr int kMaxLevel = 65535;

  explicit ucEQPro(QWidget* parent = nullptr);

  int MixerIndex() const { return mixer_; }
  void setMixerIndex(int index);
  uint32_t MixerLine() const { return line_; }
  void setMixerLine(uint32_t line);
  // The line's level, 0 to 65535, as the mixer reports it (the last level
  // put while the line cannot be reached).
  int Level() const;
  void setLevel(int level);
  // The mixer has the line this control is set to.
  bool lineExists() const;

  QSlider* slider() const { return slider_; }

 signals:
  void Change();

 private:
  tvd::audio::MixerLine line() const;
  void showLevel();

  QSlider* slider_ = nullptr;
  int mixer_ = 0;
  uint32_t line_ = kMasterLine;
  int shown_ = kMaxLevel;
  bool updating_ = false;
};
