#!/usr/bin/env bash
# Music whose tempo its composer wrote down: the demo projects of Debian's
# lmms-common, rendered by lmms and encoded to MP3 (192 kbit/s), with the
# tempo of each project file's <head bpm="..."> beside it. Rendering takes
# about a minute a project, so the results are kept in a cache outside the
# source tree and build tree and made only once; nothing of it is committed.
#
#   make-composed.sh [SET]   SET is "demos" (default; the projects the tempo
#                            decision may be tuned on) or "others" (every
#                            other project of the package, kept apart for an
#                            independent check)
#
# The cache is $TVD_COMPOSED_DIR, else ${XDG_CACHE_HOME:-~/.cache}/tvd-composed;
# each set lands in its own folder with a tempos.tsv (name, written tempo).
# Without lmms (package lmms, which brings lmms-common) nothing is made and
# the test that reads the set skips.
set -uo pipefail

set_name=${1:-demos}
projects=/usr/share/lmms/projects
cache=${TVD_COMPOSED_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tvd-composed}
out="$cache/$set_name"

for tool in lmms ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "make-composed: $tool is not installed (apt-get install lmms ffmpeg); nothing to make" >&2; exit 0; }
done
[ -d "$projects/demos" ] || { echo "make-composed: $projects/demos is missing (package lmms-common); nothing to make" >&2; exit 0; }
mkdir -p "$out" || exit 1

list() {
  case $set_name in
    demos) find "$projects/demos" -type f \( -name '*.mmp' -o -name '*.mmpz' \) ;;
    others) find "$projects" -path "$projects/demos" -prune -o -type f \( -name '*.mmp' -o -name '*.mmpz' \) -print ;;
    *) echo "make-composed: unknown set $set_name" >&2; exit 2 ;;
  esac | sort
}

render_one() {
  local project=$1 name mp3 tmp
  name=$(basename "$project"); name=${name%.*}; name=$(printf '%s' "$name" | tr ' ()' '___')
  mp3="$out/$name.mp3"
  [ -s "$mp3" ] && return 0
  tmp=$(mktemp -d "$out/.render.XXXXXX") || return 0
  # lmms wants a writable home for its settings: a private one. A render
  # now and then crashes on the way out; it gets a second try.
  local try
  for try in 1 2; do
    rm -f "$tmp/out.wav"
    HOME="$tmp" QT_QPA_PLATFORM=offscreen timeout 900 lmms --allowroot -r "$project" -o "$tmp/out.wav" -f wav \
      >"$tmp/log" 2>&1 && [ -s "$tmp/out.wav" ] && break
  done
  if [ -s "$tmp/out.wav" ]; then
    ffmpeg -nostdin -v error -y -i "$tmp/out.wav" -ar 44100 -ac 2 -c:a libmp3lame -b:a 192k "$tmp/out.mp3" \
      && mv "$tmp/out.mp3" "$mp3"
  else
    echo "make-composed: lmms could not render $project" >&2
  fi
  rm -rf "$tmp"
}
export -f render_one
export out

# At most three renders at once: each one keeps a core busy for a minute.
list | xargs -d '\n' -P 3 -I{} bash -c 'render_one "$1"' _ {}

# The written tempo of each rendered project, read in one go: an .mmpz is
# the XML behind a 4-byte length, deflated.
table="$out/tempos.tsv.part"
list | python3 -c '
import os, re, sys, zlib
out = sys.argv[1]
print("# name\twritten bpm")
for path in sys.stdin.read().splitlines():
    name = re.sub(r"[ ()]", "_", os.path.splitext(os.path.basename(path))[0])
    mp3 = os.path.join(out, name + ".mp3")
    if not (os.path.isfile(mp3) and os.path.getsize(mp3) > 0):
        continue
    data = open(path, "rb").read()
    if path.endswith(".mmpz"):
        data = zlib.decompress(data[4:])
    m = re.search(rb"<head\b[^>]*\bbpm=\"([0-9.]+)\"", data)
    print(name + "\t" + (m.group(1).decode() if m else "0"))
' "$out" > "$table" || { rm -f "$table"; exit 1; }
mv "$table" "$out/tempos.tsv"
echo "make-composed: $(grep -vc '^#' "$out/tempos.tsv") titles in $out" >&2
exit 0
