// Reading a generated BIN/CUE image through libcdio as the ripper's drive.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/cd/cddrive.h"
#include "platform/settings.h"
#include "ripfixture.h"
#include "ripper/cdrippercore.h"

using namespace tvd::ripper;

class RipperDisc : public tvdtest::RipperFixture {};

TEST_F(RipperDisc, ImageIsListedAsADriveAndReadIntoRows) {
  makeDisc({375, 300, 140});
  CdRipperCore core;
  core.loadOptions();
  core.loadDrives();
  ASSERT_FALSE(core.drives.empty());
  // The image is the last drive in the list, so real drives of the machine may come before it.
  const int idx = static_cast<int>(core.drives.size()) - 1;
  EXPECT_EQ(core.driveEntry(idx), image.cue + ": Disc image disc.cue");
  // Starts as false, so only readDisc() can make the check below pass.
  bool found = false;
  ASSERT_TRUE(core.readDisc(idx, &found));
  ASSERT_TRUE(found);
  // Three audio tracks and the data track that the fixture's image ends with.
  ASSERT_EQ(core.tracks.count(), 4);
  EXPECT_EQ(core.tracks.selected, 1);
  EXPECT_EQ(core.tracks.row(1)->type, "Audio");
  EXPECT_EQ(core.tracks.row(3)->type, "Audio");
  EXPECT_EQ(core.tracks.row(4)->type, "Data ");
  // Frames count from 0 at the first track, so track 2 starts where the 375 frames of track 1 end.
  EXPECT_EQ(core.tracks.row(2)->startFrame, 375);
  EXPECT_EQ(core.tracks.row(2)->lengthFrames, 300);
  EXPECT_EQ(core.tracks.row(3)->lengthFrames, 140);
  EXPECT_EQ(core.tracks.row(1)->artist, "Artist01");
  EXPECT_EQ(core.tracks.row(4)->directory, out);
  EXPECT_EQ(core.tracks.checkedCount(), 0);
  // The final 150 is the data track; the lead-out falls at frame 965.
  EXPECT_EQ(core.drive().leadOut(), 375 + 300 + 140 + 150);
  EXPECT_TRUE(core.drive().mediaPresent());
}

TEST_F(RipperDisc, OptionsShapeTheRows) {
  makeDisc({75, 75});
  tvd::saveSetting("CDRipper", "SelectAllTracks", "1");
  tvd::saveSetting("CDRipper", "UppercaseTrackInfo", "1.0");  // its number is 1
  CdRipperCore core;
  core.loadOptions();
  core.loadDrives();
  ASSERT_TRUE(core.readDisc(static_cast<int>(core.drives.size()) - 1));
  ASSERT_EQ(core.tracks.count(), 3);
  // Selecting all tracks includes the data row: two audio tracks and one data track.
  EXPECT_EQ(core.tracks.checkedCount(), 3);
  EXPECT_EQ(core.tracks.row(1)->artist, "ARTIST01");
  EXPECT_EQ(core.tracks.row(2)->title, "TITLE02");
}

TEST_F(RipperDisc, MissingOrBrokenImagesGiveNoRows) {
  tvd::saveSetting("CDRipper", "DiscImages", dir + "/gone.cue|" + dir);
  QFile junk(dir + "/junk.cue");
  junk.open(QIODevice::WriteOnly);
  junk.write("this is not a cue sheet\n");
  junk.close();
  // The setting holds several images split by "|". They are listed in this order at the end of the
  // drives, hence n - 3 to n - 1 below.
  tvd::saveSetting("CDRipper", "DiscImages", dir + "/gone.cue|" + dir + "|" + junk.fileName());
  CdRipperCore core;
  core.loadDrives();
  const int n = static_cast<int>(core.drives.size());
  // At least three, not exactly three, since the machine may have drives of its own.
  ASSERT_GE(n, 3);
  EXPECT_FALSE(core.readDisc(n - 3));  // missing file: the drive cannot be selected
  EXPECT_FALSE(core.readDisc(n - 2));  // a folder is no image
  // Starts as true, so the check below proves that readDisc() clears it.
  bool found = true;
  EXPECT_TRUE(core.readDisc(n - 1, &found));  // selected, but no disc in it
  EXPECT_FALSE(found);
  EXPECT_EQ(core.tracks.count(), 0);
}

TEST_F(RipperDisc, OptionLoadingAndToggling) {
  tvd::saveSetting("CDRipper", "AlwaysOnTop", "0");
  tvd::saveSetting("System", "IsRunning", "1");
  CdRipperCore core;
  core.loadOptions();
  // The stored 0 does not survive loading: the option comes up on, and 1 is written back.
  EXPECT_TRUE(core.alwaysOnTop);
  EXPECT_EQ(tvd::setting("CDRipper", "AlwaysOnTop"), "1");
  EXPECT_FALSE(core.blnRipToWave);
  // toggleOption() returns the new state, and the field and the stored setting must both follow
  // it.
  EXPECT_TRUE(core.toggleOption(optRipToWaveFile));
  EXPECT_TRUE(core.blnRipToWave);
  EXPECT_EQ(tvd::setting("CDRipper", "RipToWaveFile"), "1");
  EXPECT_FALSE(core.toggleOption(optRipToWaveFile));
  EXPECT_EQ(tvd::setting("CDRipper", "RipToWaveFile"), "0");
  EXPECT_TRUE(core.toggleOption(optCreateID3Tag));
  EXPECT_TRUE(core.m_bCreateID3Tag);
  tvd::saveSetting("System", "IsRunning", "0");
}
