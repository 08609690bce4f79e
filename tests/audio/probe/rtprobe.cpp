// Asks for real-time scheduling for a new thread the way the sound threads
// do, and prints what the thread got: the tests run it under the limits and
// the user a desktop gives (RLIMIT_RTPRIO, no privilege, no rtkit).
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <thread>

#include "platform/audio/realtime.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace tvd::audio;
  Realtime outcome = Realtime::Off;
  int policy = -1;
  pid_t tid = 0;
  sched_param param{};
  std::thread t([&] {
    tid = ::gettid();
    outcome = makeThreadRealtime(kOutputPriority, "sound output");
    pthread_getschedparam(pthread_self(), &policy, &param);
    policy &= ~SCHED_RESET_ON_FORK;
  });
  t.join();
  const char* names[] = {"fifo", "rtkit", "normal", "off"};
  rlimit rttime{};
  ::getrlimit(RLIMIT_RTTIME, &rttime);
  std::printf("outcome=%s\npolicy=%s\npriority=%d\ntid=%d\nrttime=%lld\nline=%s\n", names[int(outcome)],
              policy == SCHED_FIFO ? "fifo" : policy == SCHED_OTHER ? "other" : "else", param.sched_priority,
              int(tid), rttime.rlim_max == RLIM_INFINITY ? -1LL : static_cast<long long>(rttime.rlim_max),
              qUtf8Printable(lastRealtimeLine()));
  return 0;
}
