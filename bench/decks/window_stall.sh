#!/bin/bash
# What a venue hears when one deck's stretch thread gets no CPU for a while,
# as when a virtual machine's CPU stalls: two decks through the real window
# (two_tone_decks.sh), every thread of the program moved off CPU 3 but deck
# B's stretch thread, which is pinned there, and a busy loop at SCHED_FIFO 99
# on CPU 3 for the given time, a number of times, 2 s apart. With `output` as
# the thread, the card's output thread is stalled instead: both decks fall
# silent once the card's buffer has run out, and the program logs each gap
# at the card.
#
#   window_stall.sh [stall ms] [times] [program] [stretch|output]
#   (defaults: 220, 5, build/bin/tarvovesk, stretch)
#
# Needs root (or the right to real-time scheduling and to move threads),
# at least 4 CPUs, gcc, taskset and chrt besides what two_tone_decks.sh needs.
set -euo pipefail
stall=${1:-220}
times=${2:-5}
prog=$(readlink -f "${3:-build/bin/tarvovesk}")
which=${4:-stretch}
[ "$which" = stretch ] || [ "$which" = output ] || { echo "the thread to stall is stretch or output"; exit 2; }
desk=${DESK_TOOL:-desk}
for t in "$desk" sox lame sqlite3 python3 gcc taskset chrt; do
  command -v "$t" >/dev/null || { echo "$t is missing"; exit 2; }
done
[ -x "$prog" ] || { echo "$prog is not a program"; exit 2; }
[ "$(nproc)" -ge 4 ] || { echo "needs 4 CPUs"; exit 2; }
source "$(dirname "$(readlink -f "$0")")/two_tone_decks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/window-stall-XXXXXX")
cleanup() { "$desk" stop >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
# The stall: a bare busy loop (a script's own start-up would add to it).
printf '%s\n' '#include <stdlib.h>' '#include <time.h>' \
  'static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec / 1e9; }' \
  'int main(int argc, char** argv) { double end = now() + atof(argv[1]) / 1000; while (now() < end) {} return 0; }' \
  > "$work/hog.c"
gcc -O2 -o "$work/hog" "$work/hog.c"

two_tone_decks 60 "$prog"
pid=$(pgrep -f "^$prog" | head -1)
# The stretch threads run at SCHED_FIFO 18, deck A's made first; the card's
# output thread at 20.
readers=($(ps -L -o tid=,rtprio= -p "$pid" | awk '$2 == 18 {print $1}' | sort -n))
[ "${#readers[@]}" -eq 2 ] || { echo "the program's stretch threads did not get SCHED_FIFO 18: ${readers[*]:-none}"; exit 2; }
outputs=($(ps -L -o tid=,rtprio= -p "$pid" | awk '$2 == 20 {print $1}'))
[ "${#outputs[@]}" -eq 1 ] || { echo "the program's output thread did not get SCHED_FIFO 20: ${outputs[*]:-none}"; exit 2; }
others=$(seq 0 $(( $(nproc) - 1 )) | grep -vx 3 | paste -sd,)
for t in $(ls "/proc/$pid/task"); do taskset -p -c "$others" "$t" >/dev/null; done
if [ "$which" = output ]; then
  taskset -p -c 3 "${outputs[0]}" >/dev/null
else
  taskset -p -c 3 "${readers[1]}" >/dev/null
fi
from=$(stat -c %s "$DESK/capture.raw")
for i in $(seq "$times"); do
  sleep 2
  chrt -f 99 taskset -c 3 "$work/hog" "$stall"
done
sleep 2
to=$(stat -c %s "$DESK/capture.raw")
silences "$from" "$to" > "$work/silences"
if [ "$which" = output ]; then
  echo "the card's output thread stalled $times times for $stall ms:"
else
  echo "deck B's stretch thread stalled $times times for $stall ms:"
fi
for d in A B; do
  echo "  deck $d: $(grep -c "^$d " "$work/silences" || true) silences of 10 ms or more$(awk -v d=$d '$1 == d {s = s sep $3; sep = ", "} END {if (s != "") printf ": %s ms", s}' "$work/silences")"
done
sound_lines
