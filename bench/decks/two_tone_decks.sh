# Sourced by window_sound.sh and window_stall.sh: two decks playing through
# the real window on the desk tool (private X server, an ALSA device written
# to a file at a card's pace), and a search of the capture for silence.
# Needs desk (DESK_TOOL, default: desk on the PATH), sox, lame, sqlite3 and
# python3; the caller sets `work` (a folder of its own) and `desk`.

# Two titles of a steady tone (440 Hz on the left, 554 Hz on the right) go
# into a fresh catalogue at 100 BPM, are loaded with F1 / F5, set to -8 and
# +8 BPM (-8 % / +8 %) with Alt+3 / Alt+8 and started with F4 / F8.
#   two_tone_decks SECONDS PROGRAM
two_tone_decks() {
  local length=$1 prog=$2
  export DESK=$work/desk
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
  local db=$DESK/home/.local/share/tarvovesk/TaVesk.db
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
}

# Silences of 10 ms or more in either channel of the capture between two
# byte offsets, one line each: channel (A or B), second, length in ms.
#   silences FROM TO
silences() {
  python3 - "$DESK/capture.raw" "$1" "$2" <<'PY'
import sys, array
path, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
start -= start % 4
with open(path, 'rb') as f:
    f.seek(start)
    data = array.array('h', f.read(end - start))
frames = len(data) // 2
rate = 44100
quiet = 300          # well below the tones' peaks of about 16000
gaps = []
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
for ch, at, ms in sorted(gaps, key=lambda g: g[1]):
    print(f"{'AB'[ch]} {at:.2f} {ms:.1f}")
PY
}

# What the program logged about its sound: the threads it got, every gap of
# a deck's own with which side fell behind, and every gap at the card.
sound_lines() {
  echo
  echo "The program's sound lines:"
  grep -h '^sound:' "$DESK/program.log" || true
}
