#pragma once
// Erasing a rewritable disc, quickly or fully.
#include <QDialog>
#include <QMetaObject>

#include "platform/burn/discwriter.h"

class QCheckBox;
class QLabel;
class QPushButton;

class frmErase : public QDialog {
  Q_OBJECT
 public:
  explicit frmErase(QWidget* parent = nullptr);
  ~frmErase() override;

  // Keeps the writer and shows the dialog modally (tests: `modal` false).
  void ShowErase(tvd::burner::DiscWriter* objCDR, bool modal = true);
  void cmdErase_Click();
  void cmdCancel_Click();
  bool unloadDialog();

  tvd::burner::DiscWriter* mobjCDR = nullptr;
  bool blnErasing = false;
  bool unloaded = false;
  QCheckBox* chkQuikErase = nullptr;
  QLabel* lblEraseMsg = nullptr;
  QLabel* lblStatus = nullptr;
  QPushButton* cmdErase = nullptr;
  QPushButton* cmdCancel = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void release();
  QList<QMetaObject::Connection> connections_;
};
