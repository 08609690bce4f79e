// tarvovesk-displayguard FD STATE-FILE
// Waits until the end of the file on FD, which comes when the program that
// started it is gone, however it ended. When the program left its state file
// behind (it ended without putting the desktop's mode back), sets the size
// the file holds on the X display named by DISPLAY and removes the file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/xrandrmode.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FD STATE-FILE\n", argv[0]);
    return 2;
  }
  const int fd = std::atoi(argv[1]);
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 && errno != EINTR) break;
  }
  FILE* f = std::fopen(argv[2], "r");
  if (!f) return 0;  // the program put the mode back itself
  int width = 0, height = 0;
  char display[256] = {0};
  const int got = std::fscanf(f, "%d %d %255s", &width, &height, display);
  std::fclose(f);
  const char* mine = std::getenv("DISPLAY");
  if (got < 2 || width <= 0 || height <= 0) return 1;
  // A file written for another display is left for that display's next start.
  if (got == 3 && (!mine || std::strcmp(mine, display) != 0)) return 0;
  if (tvd::xrandr::setSize(width, height) != tvd::xrandr::kSet) return 1;
  std::remove(argv[2]);
  return 0;
}
