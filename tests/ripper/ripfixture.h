#pragma once
// A disc image configured as the ripper's only drive, with a fresh home.
#include <gtest/gtest.h>

#include "discimage.h"
#include "platform/settings.h"
#include "support/testenv.h"

namespace tvdtest {

class RipperFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetHome();
    dir = scratchDir("disc");
    out = scratchDir("out") + "/";
    tvd::saveSetting("CDRipper", "DefaultMp3Dir", out);
  }
  // Audio tracks of these lengths (frames) and one data track.
  void makeDisc(const std::vector<int>& frames, int dataFrames = 150) {
    image = makeDiscImage(dir, frames, dataFrames);
    tvd::saveSetting("CDRipper", "DiscImages", image.cue);
  }
  QString dir, out;
  DiscImage image;
};

}  // namespace tvdtest
