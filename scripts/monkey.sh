#!/bin/sh
# scripts/monkey.sh [MINUTES] [SEED]: random input for veltoplayer under
# veltosim --headless, reproducible from the seed. Builds the preset first
# (VELTO_PRESET, default release; asan for the address+undefined build).
# Everything lands in <build>/monkey/seed-SEED/: script.vsim (what was done;
# replay it with `veltomonkey run --script`), samples.csv (RSS, descriptors,
# frames over time), veltosim.log (the simulator's and the player's output),
# summary.txt. Exit 0 when no fault was found.
set -eu
cd "$(dirname "$0")/.."
minutes=${1:-10}
seed=${2:-$(date +%s)}
. scripts/lib/monkey-build.sh
out=$build/monkey/seed-$seed
rm -rf "$out"
echo "monkey: $minutes min, seed $seed, into $out"
exec "$build/bin/veltomonkey" run --veltosim "$build/bin/veltosim" --out "$out" \
  --card "$build/demo/small/card" --minutes "$minutes" --seed "$seed"
