#!/usr/bin/env bash
# Sets up, checks the formatting (scripts/check-format.sh), then builds and runs the whole
# test suite; every build treats warnings in our own targets as errors (SONORIX_WERROR):
#   1. the normal build, every test;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#   3. ThreadSanitizer, the tests labelled "threaded";
#   4. each libFuzzer target for SONORIX_FUZZ_SECONDS (60) from its seed corpus.
# SONORIX_TEST_STAGES picks stages (default "normal asan tsan fuzz"); with SONORIX_CLEAN_BUILDS=1
# each stage's build folder is removed once the stage passed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stages="${SONORIX_TEST_STAGES:-normal asan tsan fuzz}"
fuzz_seconds="${SONORIX_FUZZ_SECONDS:-60}"
jobs="$(nproc)"

"$root/scripts/setup.sh"
"$root/scripts/check-format.sh"

# Product code starts no thread outside a worker set.
"$root/scripts/check-threads.sh"

# Tests that open windows need a display; give them a virtual one when none is set.
xvfb_pids=()
trap 'kill "${xvfb_pids[@]}" 2>/dev/null || true' EXIT
started_display=""
start_xvfb() { # starts a virtual X server on a free number and sets started_display to it
    local fifo
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pids+=($!)
    local number=""
    read -r -t 20 number <"$fifo" || true
    rm -f "$fifo"
    started_display="${number:+:$number}"
}
if [ -z "${DISPLAY:-}" ]; then
    start_xvfb
    [ -n "$started_display" ] || { echo "test.sh: the virtual X server did not start" >&2; exit 1; }
    export DISPLAY="$started_display"
fi
# The tests that drive windows with the pointer and the keyboard (CTest's RESOURCE_LOCK
# sonorix_display, one at a time) get a virtual display of their own: the tests that run beside
# them also show windows, and one of those could take the focus or lie under a click.
if [ -z "${SONORIX_WINDOW_DISPLAY:-}" ]; then
    start_xvfb
    if [ -n "$started_display" ]; then export SONORIX_WINDOW_DISPLAY="$started_display"; fi
fi

run_ctest() {
    local dir="$1"; shift
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" "$@")
}

stage_dir() {
    case "$1" in
        normal) echo "$root/build/test" ;;
        *) echo "$root/build/$1" ;;
    esac
}

for stage in $stages; do
    echo "=== stage: $stage ($(df -h --output=avail "$root" | tail -n 1 | tr -d ' ') free) ==="
    dir="$(stage_dir "$stage")"
    case "$stage" in
        normal)
            "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORIX_WERROR=ON
            run_ctest "$dir"
            ;;
        asan)
            "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DSONORIX_WERROR=ON \
                -DSONORIX_SANITIZE=address -DSONORIX_BUILD_BENCHMARKS=OFF
            ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
            LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
                run_ctest "$dir"
            ;;
        tsan)
            "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DSONORIX_WERROR=ON \
                -DSONORIX_SANITIZE=thread -DSONORIX_BUILD_BENCHMARKS=OFF
            TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
                run_ctest "$dir" -L threaded
            ;;
        fuzz)
            "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORIX_WERROR=ON \
                -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                -DSONORIX_SANITIZE=address -DSONORIX_BUILD_FUZZERS=ON \
                -DSONORIX_BUILD_TESTS=OFF -DSONORIX_BUILD_BENCHMARKS=OFF
            shopt -s nullglob
            for fuzzer in "$dir"/fuzz/*Fuzzer; do
                name="$(basename "$fuzzer")"
                work="$dir/corpus-$name"
                mkdir -p "$work"
                echo "--- $name for ${fuzz_seconds}s"
                "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
                    -print_final_stats=1 "$work" "$root/fuzz/corpus/$name" 2>"$work.log" \
                    || { tail -n 60 "$work.log"; exit 1; }
                grep -E "stat::number_of_executed_units|Done" "$work.log" | tail -n 2 || true
            done
            ;;
        *)
            echo "unknown stage: $stage" >&2; exit 2 ;;
    esac
    if [ "${SONORIX_CLEAN_BUILDS:-0}" = 1 ]; then rm -rf "$dir"; fi
done
