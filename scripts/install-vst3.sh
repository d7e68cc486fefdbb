#!/usr/bin/env bash
# Builds the VST3 plug-in and installs it where Linux DAWs look for plug-ins of the user:
# ~/.vst3, or the folder given. Usage: scripts/install-vst3.sh [folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
destination="${1:-$HOME/.vst3}"

"$root/scripts/build.sh" build/release -- Vantor_VST3

bundle="$root/build/release/Vantor_artefacts/Release/VST3/Vantor.vst3"
if [ ! -d "$bundle" ]; then
    echo "The plug-in was not built: $bundle is missing." >&2
    exit 1
fi

mkdir -p -- "$destination"
rm -rf -- "$destination/Vantor.vst3"
cp -R -- "$bundle" "$destination/"
echo "Installed $destination/Vantor.vst3"
