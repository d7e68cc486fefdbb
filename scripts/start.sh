#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the standalone program.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build/release

program="$(find "$root/build/release" -path '*Standalone/Vantor' -type f -perm -u+x | head -n 1)"
if [ -z "$program" ]; then
    echo "The standalone program was not built." >&2
    exit 1
fi
exec "$program" "$@"
