#!/bin/sh
# Sets up the machine, builds, prepares a demo device root once and runs the
# player in the desktop simulator: a window when there is a display, else a
# headless tour that writes its screenshots into one folder.
#   VELTO_SIM_ROOT  the window's device root (default build/sim-root), kept
#                   between runs; pass --fresh to start from a factory-new board
# Further arguments go to veltosim (see build/bin/veltosim --help).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${VELTO_JOBS:-6}"
root=${VELTO_SIM_ROOT:-$PWD/build/sim-root}

if [ ! -x build/bin/veltoplayer ]; then
    echo "run-sim: veltoplayer is not built in this tree yet; running the runtime demo instead" >&2
    mkdir -p "$root"
    exec build/bin/veltoruntime --root "$root" "$@"
fi

# The demo library is generated once (the build skips it while it is there).
cmake --build --preset release --target velto_demo
demo=$PWD/build/demo/full

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    if [ ! -f "$root/sim/veltosim-root" ]; then
        echo "run-sim: preparing the demo device root $root" >&2
        set -- --fresh --card "$demo/card" --internal "$demo/internal" "$@"
    fi
    exec build/bin/veltosim --root "$root" "$@"
fi

# The tour shows a first start, so it runs on a factory-new root of its own.
shots=$PWD/build/tour
rm -rf "$shots"
mkdir -p "$shots"
echo "run-sim: no display; running the headless tour (sim/demo/tour.txt)" >&2
status=0
build/bin/veltosim --headless --fresh --root "$PWD/build/tour-root" --card "$demo/card" \
    --internal "$demo/internal" --script sim/demo/tour.txt --output "$shots" "$@" || status=$?
echo "run-sim: tour screenshots are in $shots" >&2
exit $status
