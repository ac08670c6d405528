#!/usr/bin/env bash
# Sets up and builds the program, starts the local stand-in server with freshly generated
# content and runs the program against it with an emulated pedal attached. Extra arguments go
# to the program.
set -euo pipefail

usage()
{
    cat <<'USAGE'
Usage: scripts/run.sh [--help] [program arguments...]

Builds Sonorix, starts the local stand-in server with fresh content and runs the program
against it with an emulated pedal. The program and the server end together: on quitting the
program, or on SIGTERM or SIGINT to this script.

Options:
  -h, --help    print this text and exit

Environment:
  SONORIX_EMULATED_PEDAL     embedded (default) or interface; "none" uses the system's ports
  SONORIX_SERVER_PORT        port of the stand-in server (default 38451, the program's built-in root)
  SONORIX_DEBUG_LOG=1        the program's diagnostics on standard error (the connection steps)
  SONORIX_PEDAL_STATE_FILE   a file the emulated pedal rewrites with its state (JSON) after every change
USAGE
}

case "${1:-}" in
    -h | --help)
        usage
        exit 0
        ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
port="${SONORIX_SERVER_PORT:-38451}"

# One run at a time: the program allows one instance per machine anyway, and a second run would
# meet the first one's server port.
lock="${TMPDIR:-/tmp}/sonorix-run.lock"
exec 9>"$lock"
if ! flock -n 9; then
    echo "run.sh: Sonorix is already running from scripts/run.sh; quit it first" >&2
    exit 1
fi

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
    -DSONORIX_BUILD_TESTS=OFF -DSONORIX_BUILD_BENCHMARKS=OFF

tree="$(mktemp -d "${TMPDIR:-/tmp}/sonorix-server.XXXXXX")"
server_pid=""
program_pid=""
cleanup()
{
    if [ -n "$program_pid" ]; then
        kill -TERM "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$tree" "$tree.port" "$tree.err"
}
trap cleanup EXIT
# A signal ends the program through its own quit path (it handles SIGTERM), then the server.
trap 'exit 143' TERM
trap 'exit 130' INT

python3 "$root/testserver/generate.py" --out "$tree" >/dev/null
python3 "$root/testserver/serve.py" --tree "$tree" --port "$port" --parent-pid $$ >"$tree.port" 2>"$tree.err" &
server_pid=$!

# The server prints its port once it listens, or ends at once when it cannot.
for _ in $(seq 1 100); do
    [ -s "$tree.port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$tree.port" ]; then
    if grep -q "cannot listen" "$tree.err" 2>/dev/null; then
        echo "run.sh: port $port is busy; set SONORIX_SERVER_PORT to a free port" >&2
    else
        echo "run.sh: the stand-in server did not start on port $port" >&2
    fi
    server_pid=""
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

# In the background, so that a signal reaches this script's trap while the program runs.
"$root/build/release/Sonorix_artefacts/Release/Sonorix" "$@" 9>&- &
program_pid=$!
set +e
wait "$program_pid"
status=$?
set -e
program_pid=""
exit "$status"
