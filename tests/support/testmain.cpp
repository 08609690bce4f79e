// One main for every test binary: private home, offscreen Qt application.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/testenv.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // No test touches the machine's own mixers unless it asks for them.
  ::setenv("TVD_MIXER", "none", 1);
  tvdtest::resetHome();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
