#!/usr/bin/env bash
# Installs what the program needs, builds the program alone and starts it.
# scripts/test.sh installs and builds the rest: tests, benchmarks and tools.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --program
# Benchmarks off: configuring them needs a package only the tests need. test.sh turns them back on.
"$root/scripts/build.sh" build/release -DVANTOR_BENCH=OFF -- Vantor_Standalone

program="$(find "$root/build/release" -path '*Standalone/Vantor' -type f -perm -u+x | head -n 1)"
if [ -z "$program" ]; then
    echo "The standalone program was not built." >&2
    exit 1
fi
exec "$program" "$@"
