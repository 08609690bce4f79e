#pragma once
// The small window that covers the start of the program.
#include <QWidget>

class QLabel;

class frmSplash : public QWidget {
  Q_OBJECT
 public:
  // The window is created on first use and lives until unload().
  static frmSplash& get();
  static bool isLoaded();
  static void unload();

  QLabel* lblCompanyProduct = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblCopyRight = nullptr;
  QLabel* lblStatus = nullptr;
  // The decorative gradient band and the product logo.
  QWidget* ARGradient1 = nullptr;
  QLabel* Image1 = nullptr;

  // The product logo, drawn at the given size (a record with the maker's red label).
  static QPixmap logo(int size);

  // "Version 1.4   (Build 208)" for the given version.
  static QString versionText(int major, int minor, int revision);

 private:
  frmSplash();
  void Form_Load();
};
