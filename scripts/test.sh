#!/bin/sh
# Sets up the machine, builds the release preset and runs the whole test
# suite through CTest. Extra arguments go to ctest (e.g. -L library).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
preset=${VELTO_PRESET:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --preset "$preset" -j "$jobs" "$@"
