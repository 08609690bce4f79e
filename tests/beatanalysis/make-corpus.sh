#!/usr/bin/env bash
# Recorded music the project did not make, for the tempo accuracy test and
# the benchmark: a 100-second excerpt of every track of Debian's free music
# packages, decoded by ffmpeg and encoded to MP3. Nothing of it is committed.
#
#   make-corpus.sh OUTDIR              make the excerpts (kept between runs)
#   make-corpus.sh --references OUTDIR also measure each excerpt with the peer
#                                      tools and print the reference table
#
# The reference tempo of an excerpt is the one that at least two of bpm
# (bpm-tools), soundstretch -bpm and aubio tempo read within 4 % of each
# other (their mean); excerpts without such agreement get no reference.
# corpus-references.tsv beside this script is the table this printed; the
# test reads it, so CI needs the packages and ffmpeg but not the peer tools.
set -uo pipefail

references=0
if [ "${1:-}" = "--references" ]; then references=1; shift; fi
out=${1:?usage: make-corpus.sh [--references] OUTDIR}
mkdir -p "$out" || exit 1

# Excerpts start 30 s in when the track is long enough, past most intros;
# 100 s holds the 2^22 frames (95 s) that a measurement reads at 44.1 kHz.
excerpt_seconds=100
skip_seconds=30
shortest_seconds=30

sources() {
  local f
  for f in /usr/share/games/warzone2100/music/menu.opus \
           /usr/share/games/warzone2100/music/albums/*/*.opus \
           /usr/share/games/asc/music/*.mp3 \
           /usr/share/hyperrogue/music/*.ogg \
           /usr/share/planetblupi/music/*.ogg \
           /usr/share/scummvm/drascula/audio/*.ogg \
           /usr/share/games/singularity/music/*.ogg \
           /usr/share/games/singularity/music/*/*.ogg; do
    [ -f "$f" ] && printf '%s\n' "$f"
  done
}

slug_of() {
  local f=$1 pkg
  case $f in
    */warzone2100/*) pkg=warzone2100 ;;
    */asc/*) pkg=asc ;;
    */hyperrogue/*) pkg=hyperrogue ;;
    */planetblupi/*) pkg=planetblupi ;;
    */drascula/*) pkg=drascula ;;
    */singularity/*) pkg=singularity ;;
    *) pkg=other ;;
  esac
  local dir base
  dir=$(basename "$(dirname "$f")")
  base=$(basename "$f")
  base=${base%.*}
  case $dir in *_soundtrack) base="${dir%%_*}-$base" ;; esac
  # Names with spaces or capitals become one lower-case word per field.
  base=$(printf '%s' "$base" | tr 'A-Z ' 'a-z_')
  printf '%s-%s' "$pkg" "$base"
}

make_one() {
  local f=$1 slug mp3 duration start
  slug=$(slug_of "$f")
  mp3="$out/$slug.mp3"
  if [ ! -s "$mp3" ]; then
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" 2>/dev/null)
    duration=${duration%.*}
    [ -n "$duration" ] || return 0  # a stream ffmpeg cannot read is left out
    # Jingles and stingers are too short to hold a tempo worth measuring.
    [ "$duration" -ge "$shortest_seconds" ] || return 0
    start=0
    if [ "$duration" -ge $((skip_seconds + excerpt_seconds)) ]; then start=$skip_seconds; fi
    ffmpeg -nostdin -v error -y -ss "$start" -t "$excerpt_seconds" -i "$f" -vn -ar 44100 -ac 2 \
      -c:a libmp3lame -b:a 160k "$mp3.part.mp3" && mv "$mp3.part.mp3" "$mp3" || { rm -f "$mp3.part.mp3"; return 0; }
  fi
  [ "$references" = 1 ] || return 0

  local wav="$out/$slug.ref.wav" b s a
  ffmpeg -nostdin -v error -y -i "$mp3" -ar 44100 -ac 2 "$wav" || return 0
  b=$(sox -V1 "$wav" -r 44100 -e float -c 1 -t raw - | bpm 2>/dev/null | head -n1)
  s=$(soundstretch "$wav" -bpm 2>&1 | sed -n 's/.*Detected BPM rate \([0-9.]*\).*/\1/p' | head -n1)
  a=$(aubio tempo "$wav" 2>/dev/null | sed -n 's/^\([0-9.]*\) bpm.*/\1/p' | head -n1)
  rm -f "$wav"
  printf '%s\t%s\t%s\t%s\n' "$slug" "${b:-0}" "${s:-0}" "${a:-0}" > "$out/$slug.peers"
}
export -f make_one slug_of
export out references excerpt_seconds skip_seconds shortest_seconds

for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "make-corpus: $tool is not installed; nothing to make" >&2; exit 0; }
done
if [ "$references" = 1 ]; then
  for tool in sox bpm soundstretch aubio; do
    command -v "$tool" >/dev/null || { echo "make-corpus: $tool is not installed" >&2; exit 2; }
  done
fi
if [ -z "$(sources)" ]; then
  echo "make-corpus: none of warzone2100-music, asc-music, hyperrogue-music, planetblupi-music-ogg, drascula-music, singularity-music is installed; nothing to make" >&2
  exit 0
fi

# Only the excerpts with a reference are needed unless the references are
# being measured again.
table="$(dirname "$0")/corpus-references.tsv"
wanted() {
  if [ "$references" = 1 ] || [ ! -f "$table" ]; then cat; return; fi
  local f
  while read -r f; do
    grep -q "^$(slug_of "$f")	" "$table" && printf '%s\n' "$f"
  done
}

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
sources | wanted | xargs -d '\n' -P "$jobs" -I{} bash -c 'make_one "$1"' _ {}

if [ "$references" = 1 ]; then
  printf '# excerpt\tbpm-tools\tsoundstretch\taubio\treference\n'
  sources | while read -r f; do
    slug=$(slug_of "$f")
    [ -f "$out/$slug.peers" ] || continue
    awk -F'\t' '
      function agree(x, y) { return x > 0 && y > 0 && (x > y ? x - y : y - x) <= 0.04 * (x < y ? x : y) }
      {
        b = $2 + 0; s = $3 + 0; a = $4 + 0; ref = 0
        if (agree(b, s) && agree(b, a) && agree(s, a)) ref = (b + s + a) / 3
        else if (agree(b, s)) ref = (b + s) / 2
        else if (agree(b, a)) ref = (b + a) / 2
        else if (agree(s, a)) ref = (s + a) / 2
        printf "%s\t%.2f\t%.2f\t%.2f\t%.2f\n", $1, b, s, a, ref
      }' "$out/$slug.peers"
  done
fi
exit 0
