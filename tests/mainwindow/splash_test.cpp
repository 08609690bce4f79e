// The splash window's logo and gradient band.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "startup/frmSplash.h"

namespace {

// Grabs the splash window's logo and band as images and checks single pixels, so the picture
// itself is tested and not just the presence of the widgets.
TEST(SplashWindow, ShowsTheLogoAndTheGradientBand) {
  frmSplash& s = frmSplash::get();
  s.show();
  ASSERT_NE(s.Image1, nullptr);
  ASSERT_NE(s.ARGradient1, nullptr);
  const QImage logo = s.Image1->pixmap().toImage();
  ASSERT_FALSE(logo.isNull());
  // Serves as both x and y, which relies on a square logo.
  const int c = logo.width() / 2;
  EXPECT_EQ(logo.pixelColor(c, c), QColor(Qt::black));              // the spindle hole
  EXPECT_GT(logo.pixelColor(c - logo.width() / 8, c).red(), 0x80);  // the red label
  EXPECT_EQ(logo.pixelColor(0, 0).alpha(), 0);                      // round, not square
  const QImage band = s.ARGradient1->grab().toImage();
  ASSERT_GT(band.width(), 10);
  // Samples one pixel inside each end, at half height: x = 1 and x = 198 for a width of 200.
  const QColor left = band.pixelColor(1, band.height() / 2), right = band.pixelColor(band.width() - 2, band.height() / 2);
  EXPECT_GT(left.red(), 0xA0);
  EXPECT_LT(right.red(), 0x10);
  EXPECT_EQ(s.lblStatus->text(), "Load Status");
  frmSplash::unload();
}

}  // namespace
