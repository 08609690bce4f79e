#include "platform/display.h"

#include <QGuiApplication>
#include <QScreen>

#ifdef TVD_HAVE_XRANDR
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

namespace tvd {
namespace {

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
    return info;
  }

  int changeMode(int width, int height, int bits) override {
    // Where the display cannot list its modes (Wayland, no X server, the
    // offscreen platform) no mode matches, which asks nothing of the user.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return kDispNoMatchingMode;
#ifdef TVD_HAVE_XRANDR
    // X servers run at 24 bits of colour, which is what 32 bits per pixel means here.
    if (bits != 32 && bits != 24) return kDispNoMatchingMode;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return kDispNoMatchingMode;
    int result = kDispNoMatchingMode;
    const Window root = DefaultRootWindow(dpy);
    XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, root);
    if (!conf) {
      XCloseDisplay(dpy);
      return kDispNoMatchingMode;
    }
    int count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(conf, &count);
    Rotation rotation;
    XRRConfigCurrentConfiguration(conf, &rotation);
    for (int i = 0; i < count; ++i) {
      if (sizes[i].width == width && sizes[i].height == height) {
        const Status st = XRRSetScreenConfig(dpy, conf, root, i, rotation, CurrentTime);
        result = st == RRSetConfigSuccess ? kDispChanged : kDispFailed;
        break;
      }
    }
    XRRFreeScreenConfigInfo(conf);
    XCloseDisplay(dpy);
    return result;
#else
    (void)width;
    (void)height;
    (void)bits;
    return kDispNoMatchingMode;
#endif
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
