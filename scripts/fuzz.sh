#!/usr/bin/env bash
# Builds the fuzz targets (clang; address and undefined-behaviour sanitizers on every object, JUCE's
# modules included), replays every corpus in tests/fuzz/corpus and resources/presets, then fuzzes
# each target for a fixed time. Any crash, sanitizer report, failed check, hang (-timeout) or
# runaway memory (-rss_limit_mb) ends the script with a non-zero status.
# The mutations start from a fixed seed, so a failure in CI comes back the same on any machine;
# VANTOR_FUZZ_SEED=0 lets libFuzzer pick one.
# scripts/test.sh builds the targets in its sanitizer folder, with these options, and names it here.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [build folder, default build/fuzz]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${2:-build/fuzz}"
case "$build" in
    /*) ;;
    *) build="$root/$build" ;;
esac
corpus="$root/tests/fuzz/corpus"

CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" -DVANTOR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_BENCH=OFF -DVANTOR_WERROR=ON \
    -- vantor_fuzz_targets

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# The processor looks for user presets under HOME; the fuzzers never see the user's.
export HOME="$work/home"
# The targets keep one processor for the whole run on purpose: leak checks would only report it.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
limits=(-timeout=10 -rss_limit_mb=2048 -detect_leaks=0)
seed="${VANTOR_FUZZ_SEED:-1}"

declare -A seeds=(
    [state]="$corpus/state"
    [preset]="$root/resources/presets"
    [settings]="$corpus/settings"
)

for target in state preset settings; do
    binary="$build/tests/fuzz/vantor_fuzz_$target"
    mapfile -t inputs < <(find "${seeds[$target]}" "$corpus/damaged/$target" -type f | sort)

    echo "== fuzz $target: replaying ${#inputs[@]} inputs"
    "$binary" "${limits[@]}" "${inputs[@]}" > "$work/$target-replay.log" 2>&1 ||
        { cat "$work/$target-replay.log"; exit 1; }

    echo "== fuzz $target: ${seconds} s"
    mkdir -p "$work/$target"
    if ! "$binary" "${limits[@]}" -max_len=20000 -max_total_time="$seconds" -seed="$seed" -print_final_stats=1 \
        -artifact_prefix="$work/$target-" "$work/$target" "${seeds[$target]}" "$corpus/damaged/$target" \
        > "$work/$target.log" 2>&1; then
        tail -n 60 "$work/$target.log"
        for artifact in "$work/$target"-*; do
            [ -e "$artifact" ] && { echo "-- input $artifact:"; od -c "$artifact" | head -n 40 || true; }
        done
        exit 1
    fi
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb" "$work/$target.log"
done
