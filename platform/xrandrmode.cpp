#include "platform/xrandrmode.h"

#ifdef TVD_HAVE_XRANDR
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

namespace tvd::xrandr {

#ifdef TVD_HAVE_XRANDR
namespace {
// Xlib reports a missing extension by a message and a call of exit(); the
// calls here first ask whether the server has XRandR at all.
bool hasRandr(Display* dpy) {
  int event = 0, error = 0;
  return XRRQueryExtension(dpy, &event, &error) != 0;
}

// The root window's configuration: the sizes it offers and the one in use.
struct ScreenConfig {
  Window root;
  XRRScreenConfiguration* conf;
  XRRScreenSize* sizes;
  int count;
  SizeID now;
  Rotation rotation;
};

// Calls `use` with the configuration while it is held; nothing without XRandR.
template <typename Use>
void withScreenConfig(Display* dpy, Use use) {
  if (!hasRandr(dpy)) return;
  ScreenConfig c{};
  c.root = DefaultRootWindow(dpy);
  c.conf = XRRGetScreenInfo(dpy, c.root);
  if (!c.conf) return;
  c.sizes = XRRConfigSizes(c.conf, &c.count);
  c.now = XRRConfigCurrentConfiguration(c.conf, &c.rotation);
  use(c);
  XRRFreeScreenConfigInfo(c.conf);
}
}  // namespace

bool currentSize(int& width, int& height) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  bool ok = false;
  withScreenConfig(dpy, [&](const ScreenConfig& c) {
    if (c.sizes && c.now < c.count) {
      width = c.sizes[c.now].width;
      height = c.sizes[c.now].height;
      ok = true;
    }
  });
  if (!ok) {
    const int screen = DefaultScreen(dpy);
    width = DisplayWidth(dpy, screen);
    height = DisplayHeight(dpy, screen);
    ok = width > 0 && height > 0;
  }
  XCloseDisplay(dpy);
  return ok;
}

int setSize(int width, int height) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return kNoSuchSize;
  int result = kNoSuchSize;
  withScreenConfig(dpy, [&](const ScreenConfig& c) {
    for (int i = 0; i < c.count; ++i) {
      if (c.sizes[i].width == width && c.sizes[i].height == height) {
        const Status st = XRRSetScreenConfig(dpy, c.conf, c.root, i, c.rotation, CurrentTime);
        result = st == RRSetConfigSuccess ? kSet : kRefused;
        break;
      }
    }
  });
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return result;
}
#else
bool currentSize(int&, int&) { return false; }
int setSize(int, int) { return kNoSuchSize; }
#endif

}  // namespace tvd::xrandr
