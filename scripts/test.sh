#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the release build's whole suite
# (GUI tests under Xvfb); the engine and processor tests again in the sanitizer build (clang, address
# and undefined-behaviour sanitizers on every object, JUCE's too), whose folder also holds the fuzz
# targets; the stress test there and under the thread sanitizer; then the portable lanes.
# Each build after the first compiles at the lowest priority while the tests before it run, so it
# takes only the time they leave over.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
# One compile per core: more only adds memory pressure, most of all in the sanitizer build.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"

"$root/scripts/install-deps.sh"

# Tests never see the user's home: presets and settings go to a throw-away folder.
testHome="$(mktemp -d)"
logs="$(mktemp -d)"

# Builds in the background at the lowest priority, in a process group of its own; its output goes
# to $logs/NAME.log.
declare -A background=()
buildBehind()
{
    local name="$1"
    shift
    setsid nice -n 19 "$@" > "$logs/$name.log" 2>&1 < /dev/null &
    background[$name]=$!
}

# Waits for a background build; on failure shows its output and stops.
joinBuild()
{
    local name="$1" status=0
    wait "${background[$name]}" || status=$?
    unset "background[$name]"
    if [ "$status" -ne 0 ]; then
        tail -n 200 "$logs/$name.log"
        echo "== $name build failed (status $status)"
        exit "$status"
    fi
    echo "== $name build done"
}

# A run that stops early stops the builds still going behind it.
cleanUp()
{
    local pid
    for pid in "${background[@]}"; do
        kill -- "-$pid" 2> /dev/null || true
    done
    rm -rf "$testHome" "$logs"
}
trap cleanUp EXIT

# Whether a configured build folder has the target (grep reads it all: with pipefail, -q's early
# exit could fail ninja on a closed pipe).
hasTarget()
{
    ninja -C "$1" -t targets all 2> /dev/null | grep "^$2:" > /dev/null
}

echo "== release build"
"$root/scripts/build.sh" build/release -DVANTOR_WERROR=ON -DVANTOR_BENCH=OFF

# The stress test of the program hand-off runs in every build that has it.
stress=false
if hasTarget "$root/build/release" vantor_stress_tests; then
    stress=true
fi

# The sanitizer build is the fuzz build (scripts/fuzz.sh: its folder and options) with the tests added.
echo "== sanitizer build (with the fuzz targets), behind the release tests"
sanitizeTargets=(vantor_sanitized_tests vantor_fuzz_targets)
if $stress; then
    sanitizeTargets+=(vantor_stress_tests)
fi
buildBehind sanitizer env CC=clang CXX=clang++ "$root/scripts/build.sh" build/sanitize -DVANTOR_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_BENCH=OFF -DVANTOR_WERROR=ON -- "${sanitizeTargets[@]}"

echo "== release tests"
HOME="$testHome" xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"

joinBuild sanitizer

if $stress; then
    echo "== thread sanitizer build, behind the sanitizer tests"
    buildBehind tsan "$root/scripts/build.sh" build/tsan -DVANTOR_SANITIZE_THREAD=ON -DVANTOR_BENCH=OFF \
        -DVANTOR_WERROR=ON -- vantor_stress_tests
fi
buildBehind portable "$root/scripts/build.sh" build/portable -DVANTOR_JUCE=OFF -DVANTOR_BENCH=OFF \
    -DVANTOR_PORTABLE_SIMD=ON -DVANTOR_WERROR=ON

echo "== sanitizer tests"
labels="engine|processor"
if $stress; then
    labels="$labels|stress"
fi
HOME="$testHome" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir "$root/build/sanitize" --output-on-failure -j "$jobs" -L "$labels"

echo "== fuzz targets: corpora, then a minute of fuzzing each"
"$root/scripts/fuzz.sh" 60 build/sanitize

if $stress; then
    joinBuild tsan
    echo "== thread sanitizer: stress test"
    # JUCE's modules are not instrumented (only our code is): the suppressions name what that leaves
    # the sanitizer unable to see.
    tsanOptions="halt_on_error=1 second_deadlock_stack=1"
    if [ -f "$root/tests/tsan.supp" ]; then
        tsanOptions="suppressions=$root/tests/tsan.supp $tsanOptions"
    fi
    # It opens editors: X comes from Xvfb as for the other suites.
    HOME="$testHome" TSAN_OPTIONS="$tsanOptions" xvfb-run -a -s "-screen 0 1920x1200x24" \
        ctest --test-dir "$root/build/tsan" --output-on-failure -L stress
fi

joinBuild portable
echo "== portable lanes: engine tests, and their output against the vector build's"
ctest --test-dir "$root/build/portable" --output-on-failure -j "$jobs" -L engine
mkdir "$testHome/samples"
"$root/build/release/tools/vantor_fingerprint" --write "$testHome/samples"
"$root/build/portable/tools/vantor_fingerprint" --compare "$testHome/samples" 0 | tail -n 1
