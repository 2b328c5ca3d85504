#!/bin/sh
# scripts/powercut.sh [CUTS] [SEED]: kill -9 of veltoplayer at random moments
# of busy work (boot, the save at power-off, a card scan, settings, a sort of
# the list and its save, a song or a group added to a stored playlist), each
# followed by the checks of the databases, the saved list, the stored
# playlist, the library rows and the picture cache. Builds the preset first (VELTO_PRESET, default
# release). Report in <build>/powercut/seed-SEED/powercut.txt.
set -eu
cd "$(dirname "$0")/.."
cuts=${1:-100}
seed=${2:-$(date +%s)}
. scripts/lib/monkey-build.sh
out=$build/powercut/seed-$seed
rm -rf "$out"
echo "power cuts: $cuts, seed $seed, into $out"
exec "$build/bin/veltomonkey" powercut --veltosim "$build/bin/veltosim" --out "$out" \
  --card "$build/demo/small/card" --cuts "$cuts" --seed "$seed"
