#!/usr/bin/env bash
# Sets up and builds the program, starts the local stand-in server with freshly generated
# content and runs the program against it with an emulated pedal attached. Extra arguments go
# to the program.
#
#   SONORIX_EMULATED_PEDAL   embedded (default) or interface; "none" uses the system's ports
#   SONORIX_SERVER_PORT      port of the stand-in server (default 38451, the program's built-in root)
#   SONORIX_DEBUG_LOG=1      the program's diagnostics on standard error (the connection steps)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
    -DSONORIX_BUILD_TESTS=OFF -DSONORIX_BUILD_BENCHMARKS=OFF

port="${SONORIX_SERVER_PORT:-38451}"
tree="$(mktemp -d "${TMPDIR:-/tmp}/sonorix-server.XXXXXX")"
server_pid=""
cleanup()
{
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$tree" "$tree.port"
}
trap cleanup EXIT

python3 "$root/testserver/generate.py" --out "$tree" >/dev/null
python3 "$root/testserver/serve.py" --tree "$tree" --port "$port" --parent-pid $$ >"$tree.port" &
server_pid=$!

# The server prints its port once it listens.
for _ in $(seq 1 100); do
    [ -s "$tree.port" ] && break
    sleep 0.1
done
if [ ! -s "$tree.port" ]; then
    echo "the stand-in server did not start on port $port" >&2
    exit 1
fi
rm -f "$tree.port"

export SONORIX_SERVER_ROOT="http://127.0.0.1:$port"
pedal="${SONORIX_EMULATED_PEDAL-embedded}"
if [ "$pedal" = "none" ]; then
    unset SONORIX_EMULATED_PEDAL
else
    export SONORIX_EMULATED_PEDAL="$pedal"
fi

"$root/build/release/Sonorix_artefacts/Release/Sonorix" "$@"
