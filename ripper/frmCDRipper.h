#pragma once
// The CD ripper's main window: drives, the track list, the disc player,
// the disc lookup, the options and the start of an extraction run.
#include <QDialog>
#include <array>
#include <cstdint>
#include <map>

#include "platform/tags/tageditor.h"
#include "ripper/cdplayer.h"
#include "ripper/cdrippercore.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class frmCDRipper : public QDialog {
  Q_OBJECT
 public:
  explicit frmCDRipper(QWidget* parent = nullptr);
  ~frmCDRipper() override;
  // The open ripper window, or null.
  static frmCDRipper* loaded();

  // ---- public members read by the extraction window and the tag writer
  bool m_bCreateID3Tag() const { return core.m_bCreateID3Tag; }
  bool m_bFileBeginWithNumber() const { return core.m_bFileBeginWithNumber; }
  tvd::TagEditor ID3Tag;
  int16_t GetSelectedTrackIndex() const { return static_cast<int16_t>(core.tracks.selected); }
  void Form_Resize();
  void subSetTracksDirectory(const QString& Folder);

  // ---- state
  tvd::ripper::CdRipperCore core;
  tvd::ripper::CdPlayer player;

  // ---- controls
  QComboBox* cboDevices = nullptr;
  QComboBox* cboSpeeds = nullptr;
  QComboBox* cboEncoders = nullptr;
  QComboBox* cboAlbum = nullptr;
  QLabel* lblCDDBAlbums = nullptr;
  QTreeWidget* lvwTracks = nullptr;
  QToolBar* Toolbar1 = nullptr;
  QPushButton* cmdLoad = nullptr;
  QPushButton* cmdPlay = nullptr;
  QPushButton* cmdPause = nullptr;
  QPushButton* cmdForward = nullptr;
  QPushButton* cmdStop = nullptr;
  QPushButton* cmdEject = nullptr;
  QPushButton* cmdBack = nullptr;
  QStatusBar* sbrStatus = nullptr;
  std::array<QLabel*, 4> sbrPanel{};
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  QMenu* mnuFile = nullptr;
  QMenu* mnuExtract = nullptr;
  QMenu* mnuTrack = nullptr;
  QMenu* mnuOptions = nullptr;
  QAction* mnuFileExit = nullptr;
  QAction* mnuExtractSelectedTracks = nullptr;
  std::array<QAction*, 7> mnuOpts{};
  std::map<int, QAction*> mnuTrk;

  // ---- handlers
  void Form_Load();
  void subLoadOptions();
  void mnuOpts_Click(int Index);
  void cboEncoders_Click();
  void cboDevices_Click();
  void cboSpeeds_Click();
  void cboAlbum_Click();
  void Toolbar1_ButtonClick(const QString& Caption);
  void mnuTrack_Click();
  void mnuTrk_Click(int Index);
  void mnuExtract_Click();
  void cmdPlay_Click();
  void cmdPause_Click();
  void cmdStop_Click();
  void cmdBack_Click();
  void cmdForward_Click();
  void cmdEject_Click();
  void cmdLoad_Click();
  void Timer1_Timer();
  void Timer2_Timer();
  void lvwTracks_DblClick();
  void lvwTracks_KeyDown(int KeyCode);
  void subEditTrack();
  void subGetCDDBAlbumInfo(bool SecondMode);
  void subGetCDDBTitleInfo();
  void subCompilationCD();
  void subExtract();
  // Row n (from 1) shown again from the track list; all rows when n is 0.
  void showTracks(int n = 0);
  // The extraction window makes row n the selected one.
  void selectRow(int n);

 signals:
  // The window is on screen: the caller's stand-by message can go.
  void ripperVisible();

 public:
  void done(int r) override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fillSpeeds();
  void setPlayerButtons(bool on);
  void onItemChanged(QTreeWidgetItem* item, int column);
  void onSelectionChanged();
  bool busy_ = false;        // a disc read or lookup waits on its worker
  bool filling_ = false;     // the list is being filled: its signals mean nothing
};
