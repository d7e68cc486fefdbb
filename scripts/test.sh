#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
# the release build's whole suite (GUI tests under Xvfb), then the engine and processor
# tests again under the address and undefined-behaviour sanitizers, then the fuzz targets.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
# One compile per core: more only adds memory pressure, most of all in the sanitizer build.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"

"$root/scripts/install-deps.sh"

# Tests never see the user's home: presets and settings go to a throw-away folder.
testHome="$(mktemp -d)"
trap 'rm -rf "$testHome"' EXIT

echo "== release build"
"$root/scripts/build.sh" build/release -DVANTOR_WERROR=ON -DVANTOR_BENCH=ON

echo "== release tests"
HOME="$testHome" xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"

echo "== sanitizer build"
"$root/scripts/build.sh" build/sanitize -DVANTOR_SANITIZE=ON -DVANTOR_BENCH=OFF -DVANTOR_WERROR=ON \
    -- vantor_sanitized_tests

echo "== sanitizer tests"
HOME="$testHome" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir "$root/build/sanitize" --output-on-failure -j "$jobs" -L "engine|processor"

echo "== fuzz targets: corpora, then a minute of fuzzing each"
"$root/scripts/fuzz.sh" 60

echo "== portable lanes: engine tests, and their output against the vector build's"
"$root/scripts/build.sh" build/portable -DVANTOR_JUCE=OFF -DVANTOR_BENCH=OFF -DVANTOR_PORTABLE_SIMD=ON -DVANTOR_WERROR=ON
ctest --test-dir "$root/build/portable" --output-on-failure -j "$jobs" -L engine
mkdir "$testHome/samples"
"$root/build/release/tools/vantor_fingerprint" --write "$testHome/samples"
"$root/build/portable/tools/vantor_fingerprint" --compare "$testHome/samples" 0 | tail -n 1
