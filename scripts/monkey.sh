#!/bin/sh
# scripts/monkey.sh [MINUTES] [SEED]: random input for veltoplayer under
# veltosim --headless, reproducible from the seed. Builds the preset first
# (VELTO_PRESET, default release; asan for the address+undefined build).
# Everything lands in <build>/monkey/seed-SEED/: script.vsim (what was done;
# replay it with `veltomonkey run --script`), samples.csv (RSS, descriptors,
# frames over time), veltosim.log (the simulator's and the player's output),
# summary.txt. Exit 0 when no fault was found. VELTO_MONKEY_LIBRARY=full
# plays on the whole demo library (card and internal storage) instead of the
# small one.
set -eu
cd "$(dirname "$0")/.."
minutes=${1:-10}
seed=${2:-$(date +%s)}
. scripts/lib/monkey-build.sh
library=${VELTO_MONKEY_LIBRARY:-small}
case $library in
  small) ;;
  full) cmake --build --preset "$preset" --target velto_demo ;;
  *) echo "monkey: VELTO_MONKEY_LIBRARY is small or full, not $library" >&2; exit 2 ;;
esac
out=$build/monkey/seed-$seed
rm -rf "$out"
echo "monkey: $minutes min, seed $seed, $library library, into $out"
exec "$build/bin/veltomonkey" run --veltosim "$build/bin/veltosim" --out "$out" \
  --card "$build/demo/$library/card" --internal "$build/demo/$library/internal" \
  --minutes "$minutes" --seed "$seed"
