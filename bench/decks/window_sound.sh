#!/bin/bash
# Two decks through the real window beside a load generator, the sound
# captured at a real card's pace: what a venue hears on a busy machine.
#
#   window_sound.sh [seconds] [stress-ng arguments] [program]
#   (defaults: 600, "--cpu 8 --io 4 --hdd 4", build/bin/tarvovesk)
#
# The decks play two steady tones at -8 % and +8 % (two_tone_decks.sh); then
# the load runs and the capture is searched for silence in either channel.
# The capture's pacer writes 50 ms of silence whenever the program gave it
# nothing for 50 ms, so shorter stalls show as silence only where the
# program itself wrote silence. The program's own lines about the sound
# (threads, gaps) are printed at the end. Needs stress-ng besides what
# two_tone_decks.sh needs.
set -euo pipefail
seconds=${1:-600}
stress=${2:---cpu 8 --io 4 --hdd 4}
prog=$(readlink -f "${3:-build/bin/tarvovesk}")
desk=${DESK_TOOL:-desk}
for t in "$desk" sox lame sqlite3 stress-ng python3; do
  command -v "$t" >/dev/null || { echo "$t is missing"; exit 2; }
done
[ -x "$prog" ] || { echo "$prog is not a program"; exit 2; }
source "$(dirname "$(readlink -f "$0")")/two_tone_decks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/window-sound-XXXXXX")
cleanup() { "$desk" stop >/dev/null 2>&1 || true; [ -n "${load:-}" ] && kill "$load" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Tones a little longer than the run at -8 %.
two_tone_decks $(( seconds * 100 / 92 + 60 )) "$prog"
from=$(stat -c %s "$DESK/capture.raw")
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
mkdir -p "$work/stress"
( cd "$work/stress" && exec stress-ng $stress --timeout "${seconds}s" >/dev/null 2>&1 ) & load=$!
loads=()
for i in $(seq $(( seconds / 10 ))); do sleep 10; loads+=("$(cut -d' ' -f1 /proc/loadavg)"); done
wait "$load" || true
load=""
to=$(stat -c %s "$DESK/capture.raw")
"$desk" win "$work/end.png" >/dev/null
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg); during the run (every 10 s): mean $(printf '%s\n' "${loads[@]}" | awk '{s+=$1; if ($1>m) m=$1} END {printf "%.1f, max %.1f", s/NR, m}')"

silences "$from" "$to" > "$work/silences"
echo
echo "| figure | value | goal |"
echo "|---|---|---|"
echo "| captured | $(awk -v b=$(( to - from )) 'BEGIN {printf "%.1f", b / 4 / 44100}') s of sound while stress-ng $stress ran for $seconds s | - |"
echo "| silences of 10 ms or more, deck A (left) | $(grep -c '^A ' "$work/silences" || true) | 0 |"
echo "| silences of 10 ms or more, deck B (right) | $(grep -c '^B ' "$work/silences" || true) | 0 |"
echo "| longest silence | $(awk '$3 > m {m = $3} END {printf "%.1f", m}' "$work/silences") ms | < 10 ms |"
head -20 "$work/silences" | awk '{printf "  deck %s: %s ms at %s s\n", $1, $3, $2}'
sound_lines
