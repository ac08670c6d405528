#!/usr/bin/env bash
# Fails when product code starts a thread of its own instead of a job of a worker set
# (device/WorkerSet.h). Only the worker set itself and a few long-lived threads that their
# owner counts and joins are allowed; each is listed below as "file:pattern".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

folders=(device online controller app editor library)
# std::thread and std::jthread objects, std::async, detached threads, POSIX threads, the
# framework's own thread classes (a subclass of juce::Thread, juce::Thread::launch, a ThreadPool,
# startThread) and its timer thread classes.
pattern='std::j?thread[[:space:]]*[({]|std::j?thread[[:space:]]+[A-Za-z_]|std::async|\.detach[[:space:]]*\(|pthread_create|(class|struct)[[:space:]]+[A-Za-z_0-9]+[^;{]*:[^;{]*\b(public|private|protected)[[:space:]]+(juce::)?Thread([[:space:]]*[,{]|[[:space:]]*$)|Thread::launch|ThreadPool\b|startThread[[:space:]]*\(|HighResolutionTimer'

# The allowed thread starts: the worker set's own threads, the command worker, the in-process
# port layer's delivery thread and the server connection's monitor.
allowed=(
    'device/WorkerSet.cpp:std::thread ('
    'device/WorkerSet.cpp:.detach()'
    'device/CommandManager.cpp:worker = std::thread ('
    'device/CommandManager.h:std::thread worker;'
    'device/InProcessMidiPorts.h:std::thread deliveryThread;'
    'online/ServerConnection.h:std::thread monitorThread;'
    'device/InProcessMidiPorts.cpp:deliveryThread = std::thread ('
    'online/ServerConnection.cpp:monitorThread = std::thread ('
)

existing=()
for folder in "${folders[@]}"; do
    [ -d "$folder" ] && existing+=("$folder")
done

failed=0
while IFS= read -r hit; do
    [ -z "$hit" ] && continue
    file="${hit%%:*}"
    rest="${hit#*:}"
    text="${rest#*:}"
    ok=0
    for entry in "${allowed[@]}"; do
        if [ "$file" = "${entry%%:*}" ] && [[ "$text" == *"${entry#*:}"* ]]; then
            ok=1
            break
        fi
    done
    # Comments do not start threads.
    trimmed="${text#"${text%%[![:space:]]*}"}"
    case "$trimmed" in
        //*|\**|/\**) ok=1 ;;
    esac
    if [ "$ok" -eq 0 ]; then
        echo "thread started outside a worker set: $hit" >&2
        failed=1
    fi
done < <(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "${existing[@]}" || true)

if [ "$failed" -ne 0 ]; then
    echo "Run the work as a job of a WorkerSet (device/WorkerSet.h), or list a counted, joined" >&2
    echo "long-lived thread in scripts/check-threads.sh." >&2
    exit 1
fi
echo "check-threads: every thread of the product runs through a worker set"
