#!/bin/sh
# Installs every Debian package the project needs. The lists live in
# scripts/packages/*.txt (one package per line, '#' comments), so each
# subsystem keeps its own. Quiet when everything is already there.
# Extra list files named as arguments are installed too (scripts/fuzz.sh
# adds the clang tool chain that only fuzzing needs).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
wanted=$(cat "$here"/packages/*.txt "$@" | sed 's/#.*//' | tr -s ' \t' '\n\n' | grep -v '^$' | sort -u)
missing=""
for p in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "setup: need root or sudo to install:$missing" >&2
    exit 1
fi
echo "setup: installing$missing" >&2
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
