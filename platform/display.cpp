#include "platform/display.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/xrandrmode.h"

namespace tvd {
namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

class RealDisplay : public DisplayBackend {
 public:
  ScreenInfo screen() override {
    ScreenInfo info;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QSize px = s->geometry().size() * s->devicePixelRatio();
      info.width = px.width();
      info.height = px.height();
      info.bits = s->depth() >= 24 ? 32 : s->depth();
    }
    // Qt learns of a mode change only when the server's notice has come
    // through its event queue: right after a switch it still reports the old
    // size. The server itself knows at once.
    int w = 0, h = 0;
    if (onX11() && xrandr::currentSize(w, h)) {
      info.width = w;
      info.height = h;
    }
    return info;
  }

  int changeMode(int width, int height, int bits) override {
    // Where the display cannot list its modes (Wayland, no X server, the
    // offscreen platform) no mode matches, which asks nothing of the user.
    if (!onX11()) return kDispNoMatchingMode;
    // X servers run at 24 bits of colour, which is what 32 bits per pixel means here.
    if (bits != 32 && bits != 24) return kDispNoMatchingMode;
    switch (xrandr::setSize(width, height)) {
      case xrandr::kSet: return kDispChanged;
      case xrandr::kRefused: return kDispFailed;
      default: return kDispNoMatchingMode;
    }
  }
};

DisplayBackend* g_backend = nullptr;

}  // namespace

DisplayBackend& display() {
  static RealDisplay real;
  return g_backend ? *g_backend : real;
}

void setDisplayBackend(DisplayBackend* backend) { g_backend = backend; }

}  // namespace tvd
