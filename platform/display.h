#pragma once
// Screen size and display-mode switching. XRandR on X11; where the modes
// cannot be listed (Wayland, no X server, offscreen) no mode matches.
#include <functional>

namespace tvd {

struct ScreenInfo {
  int width = 0;
  int height = 0;
  int bits = 32;
};

// Results of a mode change, as the callers' messages tell them apart.
enum DisplayChange : int {
  kDispChanged = 0,
  kDispRestart = 1,
  kDispFailed = -1,
  kDispBadMode = -2,
  kDispNotUpdated = -3,
  kDispBadFlags = -4,
  kDispNoMatchingMode = 100,  // the display does not offer the size: nothing happens
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual ScreenInfo screen() = 0;
  virtual int changeMode(int width, int height, int bits) = 0;
};

// The backend in use; tests install a fake screen.
DisplayBackend& display();
void setDisplayBackend(DisplayBackend* backend);  // nullptr restores the real one

}  // namespace tvd
