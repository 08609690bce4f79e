// The ripper's windows under the offscreen platform, on a generated image.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <sched.h>
#include <sys/mount.h>

#include "platform/settings.h"
#include "ripfixture.h"
#include "ripper/frmCDRipper.h"
#include "ripper/frmDir.h"
#include "ripper/frmExtract.h"
#include "ripper/frmTrack.h"
#include "support/scriptedprompts.h"

using namespace tvd::ripper;

namespace {
class RipperWindows : public tvdtest::RipperFixture {};

QAction* menuItem(frmCDRipper& w, const QString& text) {
  for (QAction* a : w.findChildren<QAction*>())
    if (a->text() == text) return a;
  return nullptr;
}

// Runs the event loop until the run has finished, or 60 s pass: a guard
// against a run that never ends (the tests' runs take a few seconds).
bool waitFinished(ExtractionRun& run) {
  if (run.finished()) return true;
  QEventLoop loop;
  QObject::connect(&run, &ExtractionRun::runFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  return run.finished();
}
}  // namespace

TEST_F(RipperWindows, OpeningReadsTheImageIntoTheList) {
  makeDisc({150, 150});
  tvd::saveSetting("CDRipper", "DefaultBitRate", "7");  // out of range: the window still opens
  frmCDRipper w;
  EXPECT_EQ(w.windowTitle(), " Tarvo CD Ripper");
  EXPECT_EQ(tvd::setting("CDRipper", "IsRunning"), "1");
  EXPECT_EQ(w.cboEncoders->currentText(), "192");
  ASSERT_EQ(w.cboDevices->count(), 1);
  EXPECT_EQ(w.cboSpeeds->itemText(0), "AUTO");
  ASSERT_EQ(w.lvwTracks->topLevelItemCount(), 3);
  EXPECT_EQ(w.lvwTracks->topLevelItem(0)->text(2), "Artist01");
  EXPECT_EQ(w.lvwTracks->topLevelItem(2)->text(7), "Data ");
  EXPECT_EQ(w.lvwTracks->headerItem()->text(14), "Track Directory");
  EXPECT_EQ(w.GetSelectedTrackIndex(), 1);
  // Ticking a box reaches the track list.
  w.lvwTracks->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(w.core.tracks.row(2)->checked);
  w.cboEncoders->setCurrentIndex(4);
  EXPECT_EQ(tvd::setting("CDRipper", "DefaultBitRate"), "4");

  // The status timer while the window shows, then the image goes away and comes back.
  w.show();
  w.Timer2_Timer();
  w.Timer1_Timer();
  EXPECT_EQ(w.sbrPanel[0]->text(), "Disc Loaded...");
  EXPECT_EQ(w.sbrPanel[1]->text(), "Track: 01          ");
  EXPECT_EQ(w.sbrPanel[3]->text(), "Artist01 - Title01");
  QFile::rename(image.cue, image.cue + ".away");
  w.Timer1_Timer();
  EXPECT_EQ(w.sbrPanel[0]->text(), "No Disc Loaded...");
  EXPECT_EQ(w.lvwTracks->topLevelItemCount(), 0);
  EXPECT_FALSE(w.cmdPlay->isEnabled());
  QFile::rename(image.cue + ".away", image.cue);
  w.Timer1_Timer();
  EXPECT_EQ(w.sbrPanel[0]->text(), "Disc Loaded...");
  EXPECT_EQ(w.lvwTracks->topLevelItemCount(), 3);
  w.close();
  EXPECT_EQ(tvd::setting("CDRipper", "IsRunning"), "0");
}

TEST_F(RipperWindows, WaveOptionShowsItsNoticeAndDisablesTheBitRates) {
  makeDisc({75});
  tvd::saveSetting("CDRipper", "RipToWaveFile", "1");
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("You have selected to rip audio files to WAVE format.");
  frmCDRipper w;
  EXPECT_EQ(prompts.remaining(), 0);
  EXPECT_FALSE(w.cboEncoders->isEnabled());
  EXPECT_TRUE(w.mnuOpts[optRipToWaveFile]->isChecked());
  w.mnuOpts_Click(optRipToWaveFile);  // off: no notice
  EXPECT_TRUE(w.cboEncoders->isEnabled());
  EXPECT_FALSE(w.mnuOpts[optRipToWaveFile]->isChecked());
  EXPECT_EQ(tvd::setting("CDRipper", "RipToWaveFile"), "0");
  // A click on the menu item, as the user makes it.
  w.mnuOpts[optCreateID3Tag]->trigger();
  EXPECT_TRUE(w.mnuOpts[optCreateID3Tag]->isChecked());
  EXPECT_TRUE(w.m_bCreateID3Tag());
  EXPECT_EQ(tvd::setting("CDRipper", "CreateID3Tag"), "1");
  w.mnuOpts[optCreateID3Tag]->trigger();
  EXPECT_FALSE(w.mnuOpts[optCreateID3Tag]->isChecked());
  EXPECT_EQ(tvd::setting("CDRipper", "CreateID3Tag"), "0");
}

TEST_F(RipperWindows, TrackMenuAndTrackEditor) {
  makeDisc({75, 75});
  frmCDRipper w;
  w.mnuTrack_Click();
  EXPECT_TRUE(w.mnuTrk[0]->isEnabled());
  w.core.tracks.row(1)->artist = "Mary Ann Jones";
  w.mnuTrk_Click(9);
  EXPECT_EQ(w.lvwTracks->topLevelItem(0)->text(2), "Ann Jones, Mary");
  w.mnuTrk_Click(10);
  EXPECT_EQ(w.lvwTracks->topLevelItem(1)->text(2), "Ann Jones, Mary");
  w.mnuTrk_Click(0);
  EXPECT_EQ(w.lvwTracks->topLevelItem(0)->checkState(0), Qt::Checked);

  frmTrack t(&w);
  EXPECT_EQ(t.txtTrkArtist->text(), "Ann Jones, Mary");
  EXPECT_TRUE(t.chkDp[2]->isChecked());
  t.txtTrkArtist->setText("The \"Best\" Band");
  t.txtTrkTitle->setText("Say \"Hi\"");
  t.chkDp[1]->setChecked(false);
  t.chkDp[3]->setChecked(false);
  t.chkDp[4]->setChecked(false);
  t.lblTrkDirectory->setText(out + "sub/");
  t.chkDupeAllTrackDirs->setChecked(true);
  t.cmdSave_Click();
  const TrackRow& r = *w.core.tracks.row(1);
  EXPECT_EQ(r.artist, "The 'Best' Band");
  EXPECT_EQ(r.title, "Say 'Hi'");
  EXPECT_EQ(r.dayPartLetters(), "YNYNN");
  EXPECT_EQ(w.core.tracks.row(3)->directory, out + "sub/");
  EXPECT_EQ(w.lvwTracks->topLevelItem(0)->text(2), "The 'Best' Band");

  // Without a selected row the single-row items are disabled and do nothing.
  w.core.tracks.selected = 0;
  w.mnuTrack_Click();
  EXPECT_FALSE(w.mnuTrk[0]->isEnabled());
  EXPECT_TRUE(w.mnuTrk[10]->isEnabled());
  w.mnuTrk_Click(10);
  EXPECT_EQ(w.core.tracks.row(2)->artist, "Ann Jones, Mary");
}

TEST_F(RipperWindows, FolderDialogSetsTheDefaultAndAsksForAllTracks) {
  makeDisc({75});
  QDir(out).mkpath("Music");
  frmCDRipper w;
  {
    frmDir d(&w, nullptr);
    EXPECT_EQ(d.folder(), QDir::cleanPath(out));
    d.Dir_Change(out + "Music");
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("Update Audio Directory For All Tracks On This CD?", tvd::vbYes);
    d.cmdOK_Click();
    EXPECT_EQ(prompts.remaining(), 0);
  }
  EXPECT_EQ(tvd::setting("CDRipper", "DefaultMp3Dir"), out + "Music/");
  EXPECT_EQ(w.core.tracks.row(2)->directory, out + "Music/");
  {
    // From the track editor nothing is asked; only the editor's folder changes.
    frmTrack t(&w);
    frmDir d(&t, &t);
    d.Dir_Change(out);
    tvdtest::ScriptedPrompts prompts;
    d.cmdOK_Click();
    EXPECT_EQ(t.lblTrkDirectory->text(), out);
    EXPECT_EQ(w.core.tracks.row(1)->directory, out + "Music/");
  }
  // A stored folder that no longer exists opens the dialog on the home folder.
  tvd::saveSetting("CDRipper", "DefaultMp3Dir", out + "gone/");
  frmDir d(&w, nullptr);
  EXPECT_EQ(d.folder(), QDir::cleanPath(QDir::homePath()));
}

TEST_F(RipperWindows, ExtractionWindowRipsAndOffersExit) {
  makeDisc({150});
  frmCDRipper w;
  w.core.tracks.row(1)->checked = true;
  w.cboEncoders->setCurrentIndex(0);
  frmExtract x(&w);
  EXPECT_EQ(x.windowTitle(), " Extract Audio");
  x.cmdGo_Click();
  ASSERT_TRUE(waitFinished(x.run()));
  EXPECT_TRUE(x.cmdGo->isHidden());
  EXPECT_EQ(x.cmdCancel->text(), "Exit");
  EXPECT_EQ(x.prgTotal->value(), 1);
  EXPECT_EQ(x.lstStatus->findItems("Audio Ripping Complete!", Qt::MatchExactly).size(), 1);
  EXPECT_TRUE(x.lstStatus->findItems("Saving Track #01 ID3v2 Tag ...", Qt::MatchExactly).size() == 1);
  EXPECT_TRUE(QFile::exists(out + "Artist01 - Title01.mp3"));
  EXPECT_EQ(w.sbrPanel[3]->text(), "Artist01 - Title01");
}

namespace {
// A file system of its own for this test process: a small or a read-only
// tmpfs at `path`, seen by this process only and gone with it. False where
// the process may not make one (then the test is skipped).
bool privateTmpfs(const QString& path, const char* options, unsigned long flags) {
  static const bool isolated = ::unshare(CLONE_NEWNS) == 0 &&
                               ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!isolated) return false;
  QDir().mkpath(path);
  return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, options) == 0;
}
}  // namespace

// Tracks whose folder is read-only or whose disk fills up are not ripped:
// the run ends saying how many of the ticked tracks were ripped and why each
// other one was not, in the list and in one box; the track whose folder
// takes it is ripped.
TEST_F(RipperWindows, AFailedRunSaysHowManyTracksWereRippedAndWhy) {
  const QString readOnly = out + "read-only";
  const QString full = out + "full";
  if (!privateTmpfs(readOnly, "size=64k", MS_RDONLY) || !privateTmpfs(full, "size=64k", 0))
    GTEST_SKIP() << "no private file systems can be made here";
  makeDisc({150, 750, 150});
  frmCDRipper w;
  w.cboEncoders->setCurrentIndex(0);
  for (int t = 1; t <= 3; ++t) w.lvwTracks->topLevelItem(t - 1)->setCheckState(0, Qt::Checked);
  w.core.tracks.row(1)->directory = readOnly + "/";
  w.core.tracks.row(2)->directory = full + "/";  // ten seconds of MP3 do not fit in 64 KiB
  frmExtract x(&w);
  x.show();
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("1 of 3 tracks ripped.\rTrack #01 was not ripped: the folder " + readOnly +
                     " is read-only.\rTrack #02 was not ripped: the disk holding " + full + " is full.",
                 tvd::vbOK);
  QTest::mouseClick(x.cmdGo, Qt::LeftButton);
  ASSERT_TRUE(waitFinished(x.run()));
  EXPECT_EQ(prompts.remaining(), 0) << prompts.texts().join("|").toStdString();
  ASSERT_EQ(prompts.seen().size(), 1);
  EXPECT_EQ(prompts.seen().first().caption, "Tarvo Vesk Didu");
  EXPECT_EQ(x.lstStatus->findItems("Audio Ripping Complete!", Qt::MatchExactly).size(), 0);
  EXPECT_EQ(x.lstStatus->findItems("1 of 3 tracks ripped.", Qt::MatchExactly).size(), 1);
  EXPECT_EQ(x.lstStatus->findItems("Track #02 was not ripped: the disk holding " + full + " is full.",
                                   Qt::MatchExactly).size(),
            1);
  EXPECT_EQ(QDir(readOnly).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList());  // no half file left
  EXPECT_TRUE(QFile::exists(out + "Artist03 - Title03.mp3"));
  EXPECT_EQ(x.cmdCancel->text(), "Exit");
}

#include "mainwindow/frmMain.h"
#include "startup/mdlPublic.h"

TEST_F(RipperWindows, MainWindowButtonOpensTheRipperUnlessADeckPlays) {
  makeDisc({75});
  resetPublicVariables();
  frmMain& m = frmMain::get();
  {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect("You must stop all players before ripping a CD!");
    pv().Player[1].Playing = kTrue;
    m.cmdOpts_Click(8);
    EXPECT_EQ(prompts.remaining(), 0);
    EXPECT_EQ(frmCDRipper::loaded(), nullptr);
    pv().Player[1].Playing = kFalse;
  }
  bool sawRipper = false;
  bool msgGone = false;
  int rows = 0;
  // Once the ripper shows, its start-up timer sends the stand-by message away.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    frmCDRipper* r = frmCDRipper::loaded();
    if (!r || !r->isVisible() || r->Timer2->isActive()) return;
    sawRipper = true;
    msgGone = !frmMSG::isLoaded();
    rows = r->lvwTracks->topLevelItemCount();
    r->close();
  });
  poll.start(10);
  m.cmdOpts_Click(8);
  poll.stop();
  EXPECT_TRUE(sawRipper);
  EXPECT_TRUE(msgGone);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(frmCDRipper::loaded(), nullptr);
  frmMain::unload();
}

// Run by hand with TVD_SCREENSHOT=<file.png> to picture the ripper window.
TEST_F(RipperWindows, DISABLED_Screenshot) {
  const QString shot = qEnvironmentVariable("TVD_SCREENSHOT");
  if (shot.isEmpty()) GTEST_SKIP() << "no screenshot asked for (TVD_SCREENSHOT=<file.png>)";
  makeDisc({2250, 1800, 2700, 1500}, 300);
  frmCDRipper w;
  const char* names[][2] = {{"The Harbour Lights", "Evening Tide"},
                            {"The Harbour Lights", "Lanterns (Extended Mix)"},
                            {"The Harbour Lights", "North Pier"},
                            {"The Harbour Lights", "Last Ferry Home"}};
  for (int i = 0; i < 4; ++i) {
    w.core.tracks.row(i + 1)->artist = names[i][0];
    w.core.tracks.row(i + 1)->title = names[i][1];
    w.core.tracks.row(i + 1)->checked = true;
  }
  w.cboAlbum->addItem("Harbour Songs (Genre: Folk)");
  w.showTracks();
  w.show();
  w.Timer2_Timer();
  w.Timer1_Timer();
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.grab().save(shot));
}

// Esc asks before edited track names are lost; unedited names go without a
// question.
TEST_F(RipperWindows, EscAsksBeforeEditedNamesAreLost) {
  makeDisc({150, 150});
  {
    frmCDRipper w;
    w.show();
    tvdtest::ScriptedPrompts prompts;  // no question
    QTest::keyClick(w.lvwTracks, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(prompts.seen().size(), 0);
  }
  frmCDRipper w;
  w.show();
  w.core.tracks.row(1)->artist = "Typed Artist";
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("The track names you edited will be lost.\r\rClose the CD ripper?", tvd::vbNo);
  QTest::keyClick(w.lvwTracks, Qt::Key_Escape);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.core.tracks.row(1)->artist, "Typed Artist");
  prompts.expect("The track names you edited will be lost.\r\rClose the CD ripper?", tvd::vbYes);
  menuItem(w, "Exit")->trigger();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(prompts.remaining(), 0);
}
