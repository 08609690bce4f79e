/* An ALSA PCM that plays into nothing at the pace of the monotonic clock,
 * like a sound card would: its position runs with time from its start, a
 * write waits for room, and falling behind is an underrun. The benchmark
 * uses it where the machine has no sound card, so that the ALSA output runs
 * its real path with a real device clock. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* State of one open PCM. ALSA hands every callback the embedded io, whose private_data leads back
   to this struct; startNs counts only while running is set. */
typedef struct {
  snd_pcm_ioplug_t io;
  int timer;
  int running;
  uint64_t startNs;
} ClockPcm;

static uint64_t nowNs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

/* Position is derived from elapsed time, not from data received: at 44100 Hz, 0.5 s after the
   start gives 22050 frames. A stopped device reports 0. */
static uint64_t playedFrames(const ClockPcm* c) {
  if (!c->running) return 0;
  return (nowNs() - c->startNs) * c->io.rate / 1000000000ull;
}

/* Ticks once per period so that a waiting writer wakes: 441 frames at 44100 Hz give 10,000,000 ns.
   Switching off leaves all fields zero, which disarms a timerfd. */
static void armTimer(ClockPcm* c, int on) {
  struct itimerspec t = {{0, 0}, {0, 0}};
  if (on) {
    const uint64_t ns = (uint64_t)c->io.period_size * 1000000000ull / c->io.rate;
    t.it_interval.tv_sec = t.it_value.tv_sec = (time_t)(ns / 1000000000ull);
    t.it_interval.tv_nsec = t.it_value.tv_nsec = (long)(ns % 1000000000ull);
  }
  timerfd_settime(c->timer, 0, &t, NULL);
}

static int clockStart(snd_pcm_ioplug_t* io) {
  ClockPcm* c = io->private_data;
  c->running = 1;
  c->startNs = nowNs();
  armTimer(c, 1);
  return 0;
}

static int clockStop(snd_pcm_ioplug_t* io) {
  ClockPcm* c = io->private_data;
  c->running = 0;
  armTimer(c, 0);
  return 0;
}

/* The total played is checked against what the application has written before it is folded into
   the ring: 5000 frames played in a 4096-frame buffer give position 904. -EPIPE is ALSA's code for
   an underrun. */
static snd_pcm_sframes_t clockPointer(snd_pcm_ioplug_t* io) {
  ClockPcm* c = io->private_data;
  const uint64_t played = playedFrames(c);
  if (c->running && played > (uint64_t)io->appl_ptr) return -EPIPE;  /* ran dry */
  return (snd_pcm_sframes_t)(played % io->buffer_size);
}

/* The samples are dropped and the whole size is reported as taken; pacing comes from clockPointer
   and the timer alone. */
static snd_pcm_sframes_t clockTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  (void)io;
  (void)areas;
  (void)offset;
  return (snd_pcm_sframes_t)size;
}

static int clockPrepare(snd_pcm_ioplug_t* io) {
  ClockPcm* c = io->private_data;
  c->running = 0;
  armTimer(c, 0);
  return 0;
}

/* The descriptor polled is a timer, which signals POLLIN, while a playback client waits for
   POLLOUT, so the event is translated here. */
static int clockRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  ClockPcm* c = io->private_data;
  uint64_t ticks;
  *revents = 0;
  if (nfds >= 1 && (pfd[0].revents & POLLIN)) {
    /* Reading resets the expiry count; without it the descriptor would stay readable and poll
       would return at once. */
    if (read(c->timer, &ticks, sizeof ticks) < 0) { /* nothing due */ }
    *revents = POLLOUT;
  }
  return 0;
}

static int clockClose(snd_pcm_ioplug_t* io) {
  ClockPcm* c = io->private_data;
  close(c->timer);
  free(c);
  return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = clockStart,
    .stop = clockStop,
    .pointer = clockPointer,
    .transfer = clockTransfer,
    .close = clockClose,
    .prepare = clockPrepare,
    .poll_revents = clockRevents,
};

/* Until snd_pcm_ioplug_create succeeds, failures must release the timer and the struct by hand. */
SND_PCM_PLUGIN_DEFINE_FUNC(tvdclock) {
  (void)root;
  (void)conf;
  ClockPcm* c = calloc(1, sizeof *c);
  if (!c) return -ENOMEM;
  c->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (c->timer < 0) {
    free(c);
    return -errno;
  }
  c->io.version = SND_PCM_IOPLUG_VERSION;
  c->io.name = "clocked null output";
  c->io.callback = &callbacks;
  c->io.private_data = c;
  c->io.poll_fd = c->timer;
  c->io.poll_events = POLLIN;
  c->io.mmap_rw = 0;
  int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
  if (err < 0) {
    close(c->timer);
    free(c);
    return err;
  }
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16};
  /* Fixes the format to interleaved 16-bit stereo, 4 bytes a frame, so the smallest period of 256
     bytes is 64 frames. */
  if ((err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 1 << 20)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
    /* Deleting closes the PCM, which runs clockClose; freeing c here as well would release it
       twice. */
    snd_pcm_ioplug_delete(&c->io);
    return err;
  }
  *pcmp = c->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(tvdclock);
