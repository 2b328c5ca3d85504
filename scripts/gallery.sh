#!/usr/bin/env bash
# The screenshot gallery: every screen and state of sim/gallery/screens.tsv
# in every UI language, shot through veltosim --headless against the real
# veltoplayer, with every text the canvas drew checked for missing glyphs
# and cut captions (veltogallery-check). Writes <out>/<code>/<screen>.png,
# the text records beside them, <out>/index.html (every screen in every
# language), <out>/lang-<code>.html, <out>/screen-<name>.html and
# <out>/faults.txt. Exits non-zero on a failed run, a missing screenshot or
# a faulty text.
#
#   scripts/gallery.sh [--build DIR] [--out DIR] [--languages "en ru ..."]
#                      [--screens FILE] [--jobs N]
#
# Defaults: build/, <build>/gallery, all fourteen languages, three languages
# at a time. Needs a built tree (veltosim, veltoplayer, the gallery tools
# and the small demo library).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build
out=
languages=
screens=$src/sim/gallery/screens.tsv
jobs=3
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --out) out=$2; shift 2 ;;
    --languages) languages=$2; shift 2 ;;
    --screens) screens=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "gallery.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
out=${out:-$build/gallery}
bin=$build/bin
for tool in veltosim veltoplayer veltogallery-seed veltogallery-check veltodemo; do
  if [ ! -x "$bin/$tool" ]; then
    echo "gallery.sh: $bin/$tool is missing; build the tree first" >&2
    exit 2
  fi
done
demo=$build/demo/small
if [ ! -d "$demo/card" ]; then
  echo "gallery.sh: no small demo library at $demo; build the tree first" >&2
  exit 2
fi

# Language ids and codes, in the order of the language list.
declare -A ids=()
all_codes=()
while IFS=$'\t' read -r id code _; do
  case $id in ''|\#*) continue ;; esac
  ids[$code]=$id
  all_codes+=("$code")
done < "$src/image/manifest/languages.tsv"
if [ -z "$languages" ]; then
  languages="${all_codes[*]}"
fi
for code in $languages; do
  if [ -z "${ids[$code]+set}" ]; then
    echo "gallery.sh: unknown language $code (known: ${all_codes[*]})" >&2
    exit 2
  fi
done

# Only a folder this script made is emptied.
if [ -e "$out" ] && [ ! -f "$out/.velto-gallery" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ]; then
  echo "gallery.sh: $out holds files this script did not write; choose another --out" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out"
touch "$out/.velto-gallery"

# The card: the small demo library, one album without a cover picture and
# an SACD image (named to sort after the small albums, so the list seeded
# for the track phase stays the same).
fixture=$out/.fixture
mkdir -p "$fixture"
cp -r "$demo/card" "$fixture/card"
mkdir -p "$fixture/card/Without Cover"
first_flac=$(find "$demo/card" -name '*.flac' ! -path '*CUE*' | sort | head -n 1)
cp "$first_flac" "$fixture/card/Without Cover/01 Plain.flac"
"$bin/veltodemo" --quiet --album card/SACD "$fixture/sacd"
mv "$fixture/sacd/card/SACD" "$fixture/card/Super Audio CD"
# The internal storage: the small library's folder and one of many files not
# yet scanned, so the scanner's page stays long enough to be seen.
cp -r "$demo/internal" "$fixture/internal"
mkdir -p "$fixture/internal/Many Songs"
inside=$(find "$demo/internal" -name '*.flac' | sort | head -n 1)
for n in $(seq -w 1 300); do ln "$fixture/internal/${inside#"$demo/internal/"}" "$fixture/internal/Many Songs/$n Song.flac"; done

# One script per phase from the table: show, shoot, leave; each phase ends
# with the board powered off so the next boot finds everything saved.
write_phase() {  # phase file
  local phase=$1 file=$2 powered_off=no
  : > "$file"
  while IFS=$'\t' read -r name row_phase _caption show leave; do
    case $name in ''|\#*) continue ;; esac
    [ "$row_phase" = "$phase" ] || continue
    {
      echo "# $name"
      echo "$show" | sed 's/ ; /\n/g'
      echo "screenshot $name.png"
      if [ "$leave" != "-" ]; then echo "$leave" | sed 's/ ; /\n/g'; fi
    } >> "$file"
    case $leave in *expect-exit*) powered_off=yes ;; esac
  done < "$screens"
  if [ "$phase" = first ]; then
    # A user's first choice: the first row, English; the card is scanned meanwhile.
    printf '%s\n' 'tap 427 180' 'wait-log "screen Playing shown"' 'wait 2s' >> "$file"
  fi
  if [ $powered_off = no ]; then
    printf '%s\n' 'key power 2500' 'expect-exit 81 30s' >> "$file"
  fi
}

run_phase() {  # code phase language-id fresh
  local code=$1 phase=$2 language=$3 fresh=$4
  local dir=$out/$code root=$out/.roots/$code
  local script=$dir/$phase.vsim record=$dir/text-$phase.tsv
  write_phase "${phase#*-}" "$script"
  echo "# language $language" > "$record"
  local args=(--headless --root "$root" --card "$fixture/card" --internal "$fixture/internal" --audio null
              --output "$dir" --script "$script")
  [ "$fresh" = yes ] && args=(--fresh "${args[@]}")
  if ! VELTO_TEXT_RECORD=$record "$bin/veltosim" "${args[@]}" > "$dir/$phase.log" 2>&1; then
    echo "gallery.sh: $code: the $phase phase failed:" >&2
    grep -i 'veltosim' "$dir/$phase.log" | tail -n 3 >&2 || true
    return 1
  fi
}

# The record files are named so that sorting them gives the run's order.
run_language() {  # code
  local code=$1 id=${ids[$1]} dir=$out/$1
  mkdir -p "$dir"
  run_phase "$code" 1-first 0 yes &&
    "$bin/veltogallery-seed" "$out/.roots/$code" "$id" > "$dir/seed.log" 2>&1 &&
    run_phase "$code" 2-empty "$id" no &&
    "$bin/veltogallery-seed" "$out/.roots/$code" "$id" --list >> "$dir/seed.log" 2>&1 &&
    run_phase "$code" 3-track "$id" no &&
    "$bin/veltogallery-seed" "$out/.roots/$code" "$id" --playlist >> "$dir/seed.log" 2>&1 &&
    run_phase "$code" 4-music "$id" no &&
    run_phase "$code" 5-settings "$id" no ||
    { echo "gallery.sh: $code: see $dir" >&2; touch "$dir/FAILED"; return 1; }
  echo "gallery.sh: $code done"
}


started=$(date +%s)
running=0
for code in $languages; do
  run_language "$code" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=$(find "$out" -maxdepth 2 -name FAILED | wc -l)
status=0
"$bin/veltogallery-check" --gallery "$out" --screens "$screens" \
  --manifest "$src/image/manifest" --strings "$src/image/strings" || status=$?
echo "gallery.sh: $(($(date +%s) - started)) s; $failed language runs failed"
[ "$failed" -eq 0 ] || exit 1
exit $status
