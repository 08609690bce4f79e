#!/bin/bash
# The program itself, started on a private X server, until its main window is
# shown (mapped and at its full size), on a generated catalogue: what a user
# waits for at a start. Prints each run and the median, with the load, and
# where the time went: the program marks its way (TVD_START_TRACE) and each
# mark is given in ms from the start of the run.
#
#   window_start.sh [100k|1M] [runs] [program]
#
# The catalogue is the one bench_views and bench_autoplay keep in
# $TVD_BENCH_CACHE (run one of them first); each run starts from a fresh copy
# in a private home. Needs Xvfb and xdotool.
set -euo pipefail
size=${1:-100k}
runs=${2:-5}
prog=$(readlink -f "${3:-build/bin/tarvovesk}")
case "${size,,}" in
  *k) titles=$(( ${size%[kK]} * 1000 ));;
  *m) titles=$(( ${size%[mM]} * 1000000 ));;
  *) titles=$size;;
esac
cache=${TVD_BENCH_CACHE:-${TMPDIR:-/tmp}}
source_db="$cache/tvd-bench-catalogue-$titles-300.db"
[ -f "$source_db" ] || { echo "no catalogue $source_db: run bench_views $size first"; exit 2; }
[ -x "$prog" ] || { echo "$prog is not a program"; exit 2; }
for t in Xvfb xdotool; do command -v $t >/dev/null || { echo "$t is missing"; exit 2; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/window-start-XXXXXX")
n=60; while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n+1)); done
Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export DISPLAY=:$n
for i in $(seq 200); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
# The program's marks, in the order it passes them, with short names.
marks=("process started:main()" "application made:QApplication" "splash shown:splash" "main window loaded:window loaded"
       "catalogue opened:catalogue open" "catalogue checked:checked" "first view read:first view"
       "main window shown:shown")
times=()
splits=()
for run in $(seq "$runs"); do
  rm -f "$work/trace"
  home="$work/home"
  rm -rf "$home"
  mkdir -p "$home/.local/share/tarvovesk"
  cp "$source_db" "$home/.local/share/tarvovesk/TaVesk.db"
  sync
  start=$(ms_now)
  ( cd "$home"; export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
      XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=xcb \
      TVD_START_TRACE="$work/trace"
    exec "$prog" >"$work/program.log" 2>&1 ) & app=$!
  shown=""
  # The main window is the program's window at least 1000 pixels wide.
  for i in $(seq 6000); do
    for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
      width=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed -n "s/^WIDTH=//p" || true)
      if [ "${width:-0}" -ge 1000 ]; then shown=$(ms_now); break 2; fi
    done
    sleep 0.01
  done
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  if [ -z "$shown" ]; then echo "run $run: the main window did not show"; exit 1; fi
  times+=($((shown - start)))
  split=""
  for m in "${marks[@]}"; do
    at=$(awk -v what="${m%%:*}" -v s="$start" '{t=$1; $1=""; sub(/^ /,""); if ($0 == what) {print t - s; exit}}' "$work/trace" 2>/dev/null || true)
    split+="${at:--} "
  done
  splits+=("$split")
  line=""; i=0
  for v in $split; do m=${marks[$i]}; line+="${m#*:} $v, "; i=$((i + 1)); done
  echo "run $run: main window shown after $((shown - start)) ms (load $load); ms from the start: ${line%, }"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "median of $runs: ${sorted[$((runs / 2))]} ms ($titles titles; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores)"
# The median of each mark over the runs.
line=""
for i in "${!marks[@]}"; do
  col=($(for sp in "${splits[@]}"; do set -- $sp; shift $i; echo "$1"; done | grep -v -- - | sort -n))
  m=${marks[$i]}
  [ ${#col[@]} -gt 0 ] && line+="${m#*:} ${col[$((${#col[@]} / 2))]}, "
done
echo "median ms from the start: ${line}window seen ${sorted[$((runs / 2))]}"
