#!/bin/bash
# Two decks through the real window beside a load generator, the sound
# captured at a real card's pace: what a venue hears on a busy machine.
#
#   window_sound.sh [seconds] [stress-ng arguments] [program]
#   (defaults: 600, "--cpu 8 --io 4 --hdd 4", build/bin/tarvovesk)
#
# Needs the desk tool (private X server and an ALSA device written to a file
# at a card's pace; set DESK_TOOL, default: desk on the PATH), sox, lame,
# sqlite3, stress-ng and python3. Two titles of a steady tone (440 Hz on the
# left, 554 Hz on the right) are put into a fresh catalogue at 100 BPM, loaded
# with F1 / F5, set to -8 and +8 BPM (-8 % / +8 %) with Alt+3 / Alt+8 and
# started with F4 / F8; then the load runs and the capture is searched for
# silence in either channel. The capture's pacer writes 50 ms of silence
# whenever the program gave it nothing for 50 ms, so shorter stalls show as
# silence only where the program itself wrote silence. The program's own
# lines about the sound (threads, gaps) are printed at the end.
set -euo pipefail
seconds=${1:-600}
stress=${2:---cpu 8 --io 4 --hdd 4}
prog=$(readlink -f "${3:-build/bin/tarvovesk}")
desk=${DESK_TOOL:-desk}
for t in "$desk" sox lame sqlite3 stress-ng python3; do
  command -v "$t" >/dev/null || { echo "$t is missing"; exit 2; }
done
[ -x "$prog" ] || { echo "$prog is not a program"; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/window-sound-XXXXXX")
export DESK=$work/desk
cleanup() { "$desk" stop >/dev/null 2>&1 || true; [ -n "${load:-}" ] && kill "$load" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Tones a little longer than the run at -8 %.
length=$(( seconds * 100 / 92 + 60 ))
sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth "$length" sine 440 remix 1 0 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth "$length" sine 554 remix 0 1 vol 0.5
lame --quiet -b 192 "$work/a.wav" "$work/a.mp3"
lame --quiet -b 192 "$work/b.wav" "$work/b.mp3"
rm "$work/a.wav" "$work/b.wav"

# A first start makes the catalogue (and says welcome); the titles go in
# while the program is not running.
"$desk" start "$prog" >/dev/null
sleep 5
"$desk" key Return
sleep 1
"$desk" stop >/dev/null
db=$DESK/home/.local/share/tarvovesk/TaVesk.db
sqlite3 "$db" "INSERT INTO Titles (Artist, Song, Version, Bpm, FileName, PlayLength, BitRate, Dp01, Dp02, Dp03, Dp04, Dp05, ImportSeq)
  VALUES ('Tone A', 'Left 440 Hz', '', 100, '$work/a.mp3', ${length}000, 192, 1, 1, 1, 1, 1, 1),
         ('Tone B', 'Right 554 Hz', '', 100, '$work/b.mp3', ${length}000, 192, 1, 1, 1, 1, 1, 1);"

"$desk" start "$prog" >/dev/null
sleep 5
# The grid's first two rows (window pixels at 1024 x 768).
"$desk" click 100 402; "$desk" key F1; sleep 1
"$desk" click 100 420; "$desk" key F5; sleep 1
"$desk" key $(for i in $(seq 80); do printf 'alt+3 '; done)
"$desk" key $(for i in $(seq 80); do printf 'alt+8 '; done)
"$desk" key F4; "$desk" key F8
sleep 3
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

python3 - "$DESK/capture.raw" "$from" "$to" "$seconds" "$stress" <<'EOF'
import sys, array
path, start, end, seconds, stress = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
start -= start % 4
with open(path, 'rb') as f:
    f.seek(start)
    data = array.array('h', f.read(end - start))
frames = len(data) // 2
rate = 44100
quiet = 300          # well below the tones' peaks of about 16000
gaps = []            # (channel, start second, length ms)
for ch in (0, 1):
    run = 0
    for i in range(ch, frames * 2, 2):
        if -quiet < data[i] < quiet:
            run += 1
        else:
            # A sine's own zero crossing stays far below 10 ms.
            if run >= rate // 100:
                gaps.append((ch, (i // 2 - run) / rate, run * 1000 / rate))
            run = 0
    if run >= rate // 100:
        gaps.append((ch, (frames - run) / rate, run * 1000 / rate))
print(f"\n| figure | value | goal |\n|---|---|---|")
print(f"| captured | {frames / rate:.1f} s of sound while stress-ng {stress} ran for {seconds} s | - |")
print(f"| silences of 10 ms or more, deck A (left) | {sum(1 for g in gaps if g[0] == 0)} | 0 |")
print(f"| silences of 10 ms or more, deck B (right) | {sum(1 for g in gaps if g[0] == 1)} | 0 |")
longest = max((g[2] for g in gaps), default=0.0)
print(f"| longest silence | {longest:.1f} ms | < 10 ms |")
for ch, at, ms in sorted(gaps, key=lambda g: g[1])[:20]:
    print(f"  deck {'AB'[ch]}: {ms:.1f} ms at {at:.2f} s")
EOF
# The program logs every gap of a deck's own, with which side fell behind.
echo
echo "The program's sound lines:"
grep -h '^sound:' "$DESK/program.log" || true
