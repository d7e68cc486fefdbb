#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vantor needs. Safe to re-run.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git clang-format
    clang libclang-rt-14-dev
    juce-modules-source
    googletest libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev
    xvfb xauth x11-utils xfonts-base fonts-dejavu-core fonts-liberation2
    fonts-droid-fallback fonts-symbola
    xdotool x11-apps
    ardour
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
