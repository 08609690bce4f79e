#pragma once
// A display of 1024x768 at 32 bits that takes every mode change, for tests
// that run start-up: the size check passes without an X server.
#include "platform/display.h"

namespace tvdtest {

class Screen1024 : public tvd::DisplayBackend {
 public:
  tvd::ScreenInfo screen() override { return {1024, 768, 32}; }
  int changeMode(int, int, int) override { return tvd::kDispChanged; }
};

}  // namespace tvdtest
