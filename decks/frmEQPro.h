#pragma once
// The mixer window: the master and wave volume of each sound card's mixer,
// kept in the settings and put back at every load of the window (the
// program loads it, hidden, at start).
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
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

  void cboMixer_Click();
  void eqMasterVol_Change();
  void eqWaveVol_Change();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  frmEQPro();
  ~frmEQPro() override;
  void Form_Load();
};
