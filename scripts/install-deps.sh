#!/usr/bin/env bash
# Installs the Debian packages Vantor needs. Safe to re-run.
#   scripts/install-deps.sh            what building, running and testing need
#   scripts/install-deps.sh --program  only what building and running the program needs
# When every package is installed already it does nothing, so it needs no network.
# When another program (a desktop's automatic updates, say) holds the package manager's lock,
# it waits for that program to finish.
set -euo pipefail

# One package a line, sorted, so that additions from different branches merge cleanly.

# What configuring, building and running the program needs (the fallback fonts draw preset names in
# scripts the default font lacks). Configuring looks for GoogleTest and
# libebur128 even when only the program is built.
program_packages=(
    build-essential
    ccache
    cmake
    fonts-dejavu-core
    fonts-droid-fallback
    fonts-liberation2
    fonts-symbola
    googletest
    juce-modules-source
    libebur128-dev
    libgtest-dev
    libx11-xcb-dev
    libxcb1-dev
    ninja-build
    pkg-config
)

# What the tests, benchmarks and fuzz targets need besides.
test_packages=(
    ardour
    clang
    clang-format
    git
    libbenchmark-dev
    libclang-rt-14-dev
    libgmock-dev
    openbox
    stress-ng
    x11-apps
    x11-utils
    xauth
    xdotool
    xfonts-base
    xvfb
)

packages=("${program_packages[@]}")
case "${1:-}" in
    --program) ;;
    "") packages+=("${test_packages[@]}") ;;
    *)
        echo "Usage: $0 [--program]" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)" != installed ]; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "All ${#packages[@]} packages needed are installed."
    exit 0
fi
echo "To install: ${missing[*]}"

# What installing needs, said in one line when it fails.
cannotInstall()
{
    echo "Cannot install ${missing[*]}: run this script as root or install sudo;" \
         "the package mirror must be reachable." >&2
    exit "${1:-1}"
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || cannotInstall
    sudo="sudo"
fi

# Seconds to wait for another program that holds the package manager's lock.
lockWait=1800

# apt-get install waits for the lock itself (DPkg::Lock::Timeout); apt-get update does not wait
# for the lock of the package lists, so it is tried again while another program holds that lock.
updateLists()
{
    local log status waited=0
    log="$(mktemp)"
    while true; do
        status=0
        $sudo env LC_ALL=C apt-get update -q 2>&1 | tee "$log" || status=$?
        if [ "$status" -eq 0 ]; then
            rm -f -- "$log"
            return 0
        fi
        if ! grep -q -e "Could not get lock" -e "Unable to lock" "$log" || [ "$waited" -ge "$lockWait" ]; then
            rm -f -- "$log"
            return "$status"
        fi
        if [ "$waited" -eq 0 ]; then
            echo "Another program is updating the package lists; waiting for it to finish" \
                 "(at most $((lockWait / 60)) minutes)..."
        fi
        sleep 5
        waited=$((waited + 5))
    done
}

export DEBIAN_FRONTEND=noninteractive
status=0
updateLists || status=$?
[ "$status" -eq 0 ] || cannotInstall "$status"
echo "Installing; if another program is installing packages, this waits for it to finish" \
     "(at most $((lockWait / 60)) minutes)."
# Offline, apt-get update only warns; the install is what fails.
$sudo apt-get -o DPkg::Lock::Timeout="$lockWait" install -y -q --no-install-recommends "${missing[@]}" ||
    cannotInstall $?
