#!/usr/bin/env bash
# Music whose tempo its composer wrote down: the demo projects of Debian's
# lmms-common, rendered by lmms and encoded to MP3 (192 kbit/s), with the
# tempo of each project file's <head bpm="..."> beside it, and three forms of
# each render that a listener hears as the same music: re-encoded at
# 128 kbit/s, 6 dB quieter, and with its first 1.5 s cut. Rendering takes
# about a minute a project, so the results are kept in a cache outside the
# source tree and build tree and made only once; nothing of it is committed.
#
#   make-composed.sh [SET]   SET is "demos" (default; the projects the tempo
#                            decision may be tuned on) or "others" (every
#                            other project of the package, kept apart for an
#                            independent check)
#   make-composed.sh --check FILE SECONDS
#                            print why FILE is no proper render of a project
#                            SECONDS long (nothing when it is one)
#
# The cache is $TVD_COMPOSED_DIR, else ${XDG_CACHE_HOME:-~/.cache}/tvd-composed;
# each set lands in its own folder with a tempos.tsv (name, written tempo)
# and the forms under forms/ (NAME.128k.mp3, NAME.quiet.mp3, NAME.cut.mp3).
# A render that is silent, much shorter than its project or clipped
# throughout is not the composer's music: it is rendered again, and when it
# still fails it is left out, named in failed.tsv (name, reason), and never
# cached. Without lmms (package lmms, which brings lmms-common) nothing is
# made and the test that reads the set skips.
set -uo pipefail

set_name=${1:-demos}
projects=/usr/share/lmms/projects
cache=${TVD_COMPOSED_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tvd-composed}
out="$cache/$set_name"
info="$(cd "$(dirname "$0")" && pwd)/lmms-project-info.py"

# Why a render is not the composer's music, or nothing when it is: FILE and
# the project's length in seconds. Judged on 16-bit samples, so that a
# decoded MP3 clips where its WAVE did.
fault_of() {
  local file=$1 expected=$2 stats duration rms count samples
  stats=$(ffmpeg -nostdin -v info -i "$file" \
    -af aformat=sample_fmts=s16,astats=measure_overall=RMS_level+Peak_count+Number_of_samples:measure_perchannel=none \
    -f null - 2>&1 | sed -n 's/.*\] \(RMS level dB\|Peak count\|Number of samples\): //p' | tr '\n' ' ')
  read -r rms count samples <<<"$stats"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" 2>/dev/null)
  [ -n "${samples:-}" ] && [ -n "$duration" ] || { echo "unreadable"; return; }
  awk -v rms="$rms" -v count="$count" -v samples="$samples" -v duration="$duration" -v expected="$expected" 'BEGIN {
    if (rms == "-inf" || rms + 0 < -60) print "silent (RMS " rms " dBFS)"
    else if (expected > 0 && duration + 0 < 0.75 * expected) printf "%.0f s long, the project %.0f s\n", duration, expected
    else if (rms + 0 > -4 || count + 0 > 0.05 * samples) printf "clipped throughout (RMS %.1f dBFS, %d of %d samples at full scale)\n", rms, count, samples
  }'
}

if [ "${1:-}" = "--check" ]; then
  fault_of "${2:?usage: make-composed.sh --check FILE SECONDS}" "${3:-0}"
  exit 0
fi

for tool in lmms ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "make-composed: $tool is not installed (apt-get install lmms ffmpeg); nothing to make" >&2; exit 0; }
done
[ -d "$projects/demos" ] || { echo "make-composed: $projects/demos is missing (package lmms-common); nothing to make" >&2; exit 0; }
mkdir -p "$out/forms" || exit 1

list() {
  case $set_name in
    demos) find "$projects/demos" -type f \( -name '*.mmp' -o -name '*.mmpz' \) ;;
    others) find "$projects" -path "$projects/demos" -prune -o -type f \( -name '*.mmp' -o -name '*.mmpz' \) -print ;;
    *) echo "make-composed: unknown set $set_name" >&2; exit 2 ;;
  esac | sort
}

name_of() {
  local name
  name=$(basename "$1"); name=${name%.*}
  printf '%s' "$name" | tr ' ()' '___'
}

render_one() {
  local project=$1 name mp3 tmp expected fault="" try
  name=$(name_of "$project")
  mp3="$out/$name.mp3"
  expected=$(python3 "$info" "$project" | cut -f2)
  # A render cached before renders were checked is checked once.
  if [ -s "$mp3" ] && [ ! -e "$out/.checked/$name" ]; then
    fault=$(fault_of "$mp3" "$expected")
    if [ -n "$fault" ]; then
      echo "make-composed: the cached render of $name is $fault; rendering it again" >&2
      rm -f "$mp3" "$out/forms/$name".*.mp3
    fi
  fi
  if [ ! -s "$mp3" ]; then
    tmp=$(mktemp -d "$out/.render.XXXXXX") || return 0
    # lmms wants a writable home for its settings: a private one. A render
    # now and then crashes on the way out or comes out silent when other
    # renders run beside it; it gets two more tries.
    for try in 1 2 3; do
      rm -f "$tmp/out.wav"
      if HOME="$tmp" QT_QPA_PLATFORM=offscreen timeout 900 lmms --allowroot -r "$project" -o "$tmp/out.wav" -f wav \
        >"$tmp/log" 2>&1 && [ -s "$tmp/out.wav" ]; then
        fault=$(fault_of "$tmp/out.wav" "$expected")
      else
        fault="not rendered (lmms failed)"
      fi
      [ -z "$fault" ] && break
    done
    if [ -z "$fault" ]; then
      ffmpeg -nostdin -v error -y -i "$tmp/out.wav" -ar 44100 -ac 2 -c:a libmp3lame -b:a 192k "$tmp/out.mp3" \
        && mv "$tmp/out.mp3" "$mp3" || fault="not encoded"
    fi
    rm -rf "$tmp"
    if [ -n "$fault" ]; then
      echo "make-composed: $name left out: its render is $fault, three times" >&2
      printf '%s\t%s\n' "$name" "$fault" > "$out/.failed.$name"
      return 0
    fi
  fi
  mkdir -p "$out/.checked" && : > "$out/.checked/$name"
  rm -f "$out/.failed.$name"

  # The forms, each made from the render as a listener would get it.
  local form args
  for form in 128k quiet cut; do
    [ -s "$out/forms/$name.$form.mp3" ] && continue
    case $form in
      128k) args=(-i "$mp3" -b:a 128k) ;;
      quiet) args=(-i "$mp3" -af volume=-6dB -b:a 192k) ;;
      cut) args=(-ss 1.5 -i "$mp3" -b:a 192k) ;;
    esac
    ffmpeg -nostdin -v error -y "${args[@]}" -ar 44100 -ac 2 -c:a libmp3lame "$out/forms/$name.$form.part.mp3" \
      && mv "$out/forms/$name.$form.part.mp3" "$out/forms/$name.$form.mp3" \
      || { rm -f "$out/forms/$name.$form.part.mp3"; echo "make-composed: could not make the $form form of $name" >&2; }
  done
}
export -f render_one fault_of name_of
export out info

# At most three renders at once: each one keeps a core busy for a minute.
list | xargs -d '\n' -P 3 -I{} bash -c 'render_one "$1"' _ {}

# The written tempo of each project rendered properly, and the projects that
# were not, with the reason.
table="$out/tempos.tsv.part"
{
  printf '# name\twritten bpm\n'
  list | while read -r project; do
    name=$(name_of "$project")
    [ -s "$out/$name.mp3" ] || continue
    printf '%s\t%s\n' "$name" "$(python3 "$info" "$project" | cut -f1)"
  done
} > "$table" || { rm -f "$table"; exit 1; }
mv "$table" "$out/tempos.tsv"
{
  printf '# name\twhy its render was left out\n'
  list | while read -r project; do
    name=$(name_of "$project")
    [ -s "$out/$name.mp3" ] || cat "$out/.failed.$name" 2>/dev/null
  done
} > "$out/failed.tsv.part" && mv "$out/failed.tsv.part" "$out/failed.tsv"
echo "make-composed: $(grep -vc '^#' "$out/tempos.tsv") titles in $out, $(grep -vc '^#' "$out/failed.tsv") left out" >&2
exit 0
