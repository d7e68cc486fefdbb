#!/usr/bin/env bash
# Takes the manual's pictures from the real editor and writes them as progressive JPEGs:
#   tools/manualpictures/take-pictures.sh [build folder] [output folder]
# It starts the standalone program under Xvfb once per view, with the editor's snapshot hook
# (Vantor_SNAPSHOT and friends) set, crops each picture to the modules it shows and scales it to
# its size. Needs xvfb-run, ImageMagick's convert and python3. Commit the result; the manual's
# resource group is generated from resources/manual at build time.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
out="${2:-$root/resources/manual}"
program="$build/Vantor_artefacts/Release/Standalone/Vantor"

for tool in xvfb-run convert python3; do
    command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$program" ] || { echo "build the standalone program first: $program" >&2; exit 1; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# Everything runs under one X server of its own.
if [ -z "${VANTOR_PICTURES_UNDER_XVFB:-}" ]; then
    VANTOR_PICTURES_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$build" "$out"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# snap NAME [VARIABLE=VALUE...]: one picture of the editor, twice its natural size, as NAME.png.
snap() {
    local name="$1"
    shift
    local shot="$work/$name.png"
    mkdir -p "$work/home"
    env HOME="$work/home" Vantor_SNAPSHOT="$shot" "$@" "$program" > "$work/$name.log" 2>&1 &
    local pid=$!
    for _ in $(seq 1 150); do
        [ -s "$shot" ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.2
    done
    sleep 0.5
    kill -INT "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    [ -s "$shot" ] || { echo "no picture for $name; see $work/$name.log" >&2; cat "$work/$name.log" >&2; exit 1; }
    echo "took $name"
}

snap overview Vantor_PRESET=1 Vantor_KEYS=1
snap patch Vantor_PRESET=17
snap settings Vantor_TAB=1
# The MIDI card with the CC tags of learned controllers, from a saved state of its own.
mkdir -p "$work/learned/.config"
python3 "$root/tools/manualpictures/learned-state.py" "$work/learned/.config/Vantor.settings" \
    "7=output,16=bend_range,17=quality,18=panel,19=midi_drone"
snap settings-learned Vantor_TAB=1 HOME="$work/learned"

python3 "$root/tools/manualpictures/crop.py" "$root/resources/panel/ui.json" "$work" "$out"
