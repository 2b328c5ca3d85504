#!/bin/sh
# Sets up the machine, builds, and runs the player in the desktop simulator
# (headless when there is no display). Until the simulator front end is
# built, it runs the runtime demo on a fresh device root instead.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
root=${VELTO_SIM_ROOT:-$PWD/build/sim-root}
mkdir -p "$root"
if [ -x build/bin/veltosim ]; then
    if [ -n "${DISPLAY:-}" ]; then
        exec build/bin/veltosim --root "$root" "$@"
    fi
    exec build/bin/veltosim --headless --root "$root" "$@"
fi
exec build/bin/veltoruntime --root "$root" "$@"
