#pragma once
// The mixer window: the master and wave volume of each sound card's mixer.
// A level the user sets in it is kept in the settings and put back at every
// load of the window (the program loads it, hidden, at start); a card whose
// levels the user never set here is left as the desktop has it.
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class ucEQPro;

class frmEQPro : public QWidget {
  Q_OBJECT
 public:
  static frmEQPro& get();  // loaded on first use: applies the stored levels
  static frmEQPro* loaded();
  static void unload();

  QComboBox* cboMixer = nullptr;
  ucEQPro* eqMasterVol = nullptr;
  ucEQPro* eqWaveVol = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QLabel* lblNoControls = nullptr;  // said instead of controls a card does not have
  QPushButton* cmdClose = nullptr;

  // Shows the window over the given one (the main window).
  void showOver(QWidget* owner);

  void cboMixer_Click();
  void eqMasterVol_Change();
  void eqWaveVol_Change();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  frmEQPro();
  ~frmEQPro() override;
  void Form_Load();
  // Sliders for the lines the chosen card has; a sentence when it has none.
  void showControls();
};
