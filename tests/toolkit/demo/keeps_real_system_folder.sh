#!/bin/sh
# The demo links the device image into its root as <root>/system. A root
# that already holds a real system folder (a built image, a developer's
# files) must come out of the run with every file still there.
set -eu
demo=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/system/velto"
echo precious > "$root/system/velto/keep.txt"
status=0
"$demo" --root "$root" --out "$root/page.png" >/dev/null 2>&1 || status=$?
if [ ! -f "$root/system/velto/keep.txt" ]; then
    echo "toolkitdemo deleted the files of a real system folder in its root" >&2
    exit 1
fi
if [ "$status" -eq 0 ]; then
    echo "toolkitdemo ran on a root whose system folder is not the device image" >&2
    exit 1
fi
# A stale link from an earlier run is replaced, and the run succeeds.
rm -rf "$root/system"
ln -s /nonexistent "$root/system"
"$demo" --root "$root" --out "$root/page.png" >/dev/null 2>&1
[ -f "$root/page.png" ] || { echo "toolkitdemo did not replace a stale link" >&2; exit 1; }
