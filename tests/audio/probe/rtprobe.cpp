// Asks for real-time scheduling for a new thread the way the sound threads
// do, and prints what the thread got: the tests run it under the limits and
// the user a desktop gives (RLIMIT_RTPRIO, no privilege, no rtkit).
#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <cstdio>
#include <thread>

#include "platform/audio/realtime.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace tvd::audio;
  Realtime outcome = Realtime::Off;
  int policy = -1;
  sched_param param{};
  std::thread t([&] {
    outcome = makeThreadRealtime(kOutputPriority, "sound output");
    pthread_getschedparam(pthread_self(), &policy, &param);
    policy &= ~SCHED_RESET_ON_FORK;
  });
  t.join();
  const char* names[] = {"fifo", "rtkit", "normal", "off"};
  std::printf("outcome=%s\npolicy=%s\npriority=%d\nline=%s\n", names[int(outcome)],
              policy == SCHED_FIFO ? "fifo" : policy == SCHED_OTHER ? "other" : "else", param.sched_priority,
              qUtf8Printable(lastRealtimeLine()));
  return 0;
}
