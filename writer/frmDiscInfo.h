#pragma once
// Disc information: status, type, sessions and free space of the disc in the
// writer's recorder; closes an open session or the whole disc.
#include <QDialog>
#include <QMetaObject>

#include "platform/burn/discwriter.h"

class QLabel;
class QPushButton;

class frmDiscInfo : public QDialog {
  Q_OBJECT
 public:
  explicit frmDiscInfo(QWidget* parent = nullptr);
  ~frmDiscInfo() override;

  // Shows the dialog without blocking, or unloads it when there is no disc.
  void ShowDiscInfo(tvd::burner::DiscWriter* objCDR, QWidget* frmParent);
  void subShowDiscStatus();
  void cmdCloseSession_Click();
  void cmdCloseDisc_Click();
  void cmdOK_Click();
  // Unloads unless a close is under way; true when the dialog went.
  bool unloadDialog();

  tvd::burner::DiscWriter* mobjCDR = nullptr;
  bool blnClosing = false;
  bool unloaded = false;
  QLabel* lblValueSessions = nullptr;
  QLabel* lblValueFreeSpaceBlocks = nullptr;
  QLabel* lblValueDiscStatus = nullptr;
  QLabel* lblValueDiscType = nullptr;
  QLabel* lblValueLastSessionStatus = nullptr;
  QLabel* lblStatus = nullptr;
  QPushButton* cmdCloseDisc = nullptr;
  QPushButton* cmdCloseSession = nullptr;
  QPushButton* cmdOK = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void closeWith(bool closeDisc);
  void release();
  QList<QMetaObject::Connection> connections_;
};
