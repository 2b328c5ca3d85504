#!/bin/sh
# Opt-in long fuzz runs: builds the fuzz preset (clang, libFuzzer, address +
# undefined sanitizers) and runs every fuzz target for SECONDS (default 600)
# on a copy of its seeds. Usage: scripts/fuzz.sh [SECONDS] [TARGET-NAME...]
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh scripts/fuzz-packages.txt
seconds=${1:-600}
[ $# -gt 0 ] && shift
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
list="$*"
[ -z "$list" ] && list=$(ls build-fuzz/fuzz-targets | sed 's/\.seeds$//')
status=0
for name in $list; do
    work=$(mktemp -d)
    while IFS= read -r seed; do
        [ -n "$seed" ] && [ -e "$seed" ] && cp -r "$seed"/. "$work"/ 2>/dev/null || true
    done < "build-fuzz/fuzz-targets/$name.seeds"
    echo "fuzz: $name for ${seconds}s" >&2
    if ! "build-fuzz/bin/fuzz-$name" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="build-fuzz/crash-$name-" "$work" >"build-fuzz/fuzz-$name.log" 2>&1; then
        echo "fuzz: $name FOUND A FAULT, see build-fuzz/fuzz-$name.log" >&2
        status=1
    fi
    rm -rf "$work"
done
exit $status
