#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh [folder] [cmake options...] [-- targets...]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-build/release}"
shift || true

configure=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        shift
        targets=("$@")
        break
    fi
    configure+=("$1")
    shift
done

case "$dir" in
    /*) ;;
    *) dir="$root/$dir" ;;
esac

# Keeps ccache hits across build folders and checkouts.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# juce_core stamps its compile time; without this it would miss the cache in every build folder.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}time_macros"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${configure[@]}"

if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" --target "${targets[@]}"
else
    cmake --build "$dir"
fi
