#!/usr/bin/env bash
# The composed fixture's check of a render: silence, a render much shorter
# than its project and one clipped throughout are refused; music, also a
# loud master that clips now and then, passes.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "SKIP: ffmpeg is not installed"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

make() {  # NAME SECONDS FILTER
  ffmpeg -nostdin -v error -y -f lavfi -i "$3" -t "$2" -ar 44100 -ac 2 -c:a pcm_s16le "$dir/$1.wav"
}
# Beats: a 100 Hz tone gated on and off eight times a second, at about -12 dBFS.
music="sine=f=100:sample_rate=44100,volume='if(lt(mod(t,0.125),0.06),0.5,0.05)':eval=frame"
make silent 40 "anullsrc=r=44100:cl=stereo" || exit 1
make music 40 "$music" || exit 1
make clipped 40 "sine=f=100:sample_rate=44100,volume=30dB" || exit 1
# A loud master: a short peak on every beat clips, nothing else does.
make loud 40 "sine=f=100:sample_rate=44100,volume='if(lt(mod(t,0.5),0.01),1.6,0.4)':eval=frame,volume=18dB" || exit 1

failures=0
expect() {  # FILE SECONDS WANT(pattern or empty)
  local got
  got=$(bash "$here/make-composed.sh" --check "$dir/$1.wav" "$2")
  if [ -z "$3" ] && [ -z "$got" ] || [ -n "$3" ] && [[ $got == $3* ]]; then
    echo "ok   $1 ($2 s project): ${got:-a proper render}"
  else
    echo "FAIL $1 ($2 s project): got '${got}', want '${3:-a proper render}'"
    failures=$((failures + 1))
  fi
}
expect silent 40 "silent"
expect music 40 ""
expect music 45 ""          # a little short: the project's tail may be silent
expect music 80 "40 s long"
expect clipped 40 "clipped throughout"
expect loud 40 ""
expect missing 40 "unreadable"
[ "$failures" = 0 ]
