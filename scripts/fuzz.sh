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
[ -z "$list" ] && list=$(cd build-fuzz/fuzz-targets && ls *.seeds | sed 's/\.seeds$//')
status=0
for name in $list; do
    work=$(mktemp -d)
    # Seeds are folders or single files; a missing one is a broken build
    # description, not something to fuzz without.
    while IFS= read -r seed; do
        [ -n "$seed" ] || continue
        if [ -d "$seed" ]; then
            cp -r "$seed"/. "$work"/
        elif [ -f "$seed" ]; then
            cp "$seed" "$work"/
        else
            echo "fuzz: $name: seed $seed is missing" >&2
            rm -rf "$work"
            exit 1
        fi
    done < "build-fuzz/fuzz-targets/$name.seeds"
    dict=
    [ -f "build-fuzz/fuzz-targets/$name.dict" ] && dict="-dict=build-fuzz/fuzz-targets/$name.dict"
    echo "fuzz: $name for ${seconds}s" >&2
    # shellcheck disable=SC2086 # $dict is one word or none
    if ! "build-fuzz/bin/fuzz-$name" -max_total_time="$seconds" -print_final_stats=1 $dict \
            -artifact_prefix="build-fuzz/crash-$name-" "$work" >"build-fuzz/fuzz-$name.log" 2>&1; then
        echo "fuzz: $name FOUND A FAULT, see build-fuzz/fuzz-$name.log" >&2
        status=1
    fi
    rm -rf "$work"
done
exit $status
