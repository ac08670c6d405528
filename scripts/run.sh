#!/usr/bin/env bash
# Sets up, builds and starts the program. Extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
    -DSONORIX_BUILD_TESTS=OFF -DSONORIX_BUILD_BENCHMARKS=OFF
exec "$root/build/release/Sonorix_artefacts/Release/Sonorix" "$@"
