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
}  // namespace

bool currentSize(int& width, int& height) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  bool ok = false;
  if (hasRandr(dpy)) {
    const Window root = DefaultRootWindow(dpy);
    if (XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, root)) {
      int count = 0;
      XRRScreenSize* sizes = XRRConfigSizes(conf, &count);
      Rotation rotation;
      const SizeID now = XRRConfigCurrentConfiguration(conf, &rotation);
      if (sizes && now < count) {
        width = sizes[now].width;
        height = sizes[now].height;
        ok = true;
      }
      XRRFreeScreenConfigInfo(conf);
    }
  }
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
  if (hasRandr(dpy)) {
    const Window root = DefaultRootWindow(dpy);
    if (XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, root)) {
      int count = 0;
      XRRScreenSize* sizes = XRRConfigSizes(conf, &count);
      Rotation rotation;
      XRRConfigCurrentConfiguration(conf, &rotation);
      for (int i = 0; i < count; ++i) {
        if (sizes[i].width == width && sizes[i].height == height) {
          const Status st = XRRSetScreenConfig(dpy, conf, root, i, rotation, CurrentTime);
          result = st == RRSetConfigSuccess ? kSet : kRefused;
          break;
        }
      }
      XRRFreeScreenConfigInfo(conf);
    }
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return result;
}
#else
bool currentSize(int&, int&) { return false; }
int setSize(int, int) { return kNoSuchSize; }
#endif

}  // namespace tvd::xrandr
