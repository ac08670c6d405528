#!/usr/bin/env bash
# shell-bench.sh [BUILD_DIR]: the application shell's benchmarks, each beside the empty JUCE
# window of the same build (bench/EmptyWindowMain.cpp, target SonorixEmptyWindow), in one run:
#   1. start to the first painted window with a warm cache (the server lists and the effect
#      modules of an earlier run in the same home folder), median of 5 runs of each program;
#      both print "first paint" at the end of their window's first paint and then quit
#      (SONORIX_FIRST_PAINT=quit); the time is from the launch to that line;
#   2. CPU over 30 s while the program is connected to the emulated pedal and idle (goal:
#      under 0.5 % of a core), from utime + stime in /proc/<pid>/stat, for each pedal kind,
#      with the empty window running over the same 30 s; the difference is the program's own;
#   3. peak memory while connected (VmHWM of /proc/<pid>/status at the end of those 30 s;
#      goal: under 200 MB).
# Needs an X display (DISPLAY; Xvfb serves) and a built BUILD_DIR (default build/test) with
# the program and the empty window. The stand-in server (testserver/) runs on 127.0.0.1; the
# programs get a home and a temporary folder of their own. The program's single-instance lock
# is machine-wide (a file in /var/tmp, whatever HOME or TMPDIR say): run this while no other
# copy of the program runs on the machine. Not run in CI: the numbers depend on the machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/test}"

if [ -z "${DISPLAY:-}" ]; then
    echo "shell-bench.sh: no X display (start Xvfb and set DISPLAY)" >&2
    exit 2
fi

program="$(find "$build/Sonorix_artefacts" -type f -name Sonorix -perm -u+x | head -n 1)"
empty="$(find "$build/bench" -type f -name SonorixEmptyWindow -perm -u+x 2>/dev/null | head -n 1)"
if [ -z "$program" ] || [ -z "$empty" ]; then
    echo "shell-bench.sh: build Sonorix and SonorixEmptyWindow in $build first" >&2
    exit 2
fi

exec python3 - "$root" "$program" "$empty" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

root, program, empty = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="shell-bench-")
home = os.path.join(work, "home")
tmp = os.path.join(work, "tmp")
for d in (os.path.join(home, "Documents"), tmp):
    os.makedirs(d)
ticks = os.sysconf("SC_CLK_TCK")
children = []


def fail(text):
    print("shell-bench: " + text, file=sys.stderr)
    cleanup()
    sys.exit(1)


def cleanup():
    for p in children:
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)


def start_server():
    tree = os.path.join(work, "tree")
    subprocess.run([sys.executable, os.path.join(root, "testserver", "generate.py"), "--out", tree],
                   check=True, stdout=subprocess.DEVNULL)
    server = subprocess.Popen([sys.executable, os.path.join(root, "testserver", "serve.py"), "--tree", tree,
                               "--port", "0", "--parent-pid", str(os.getpid())],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    children.append(server)
    port = server.stdout.readline().strip()
    if not port.isdigit():
        fail("the stand-in server did not start")
    return "http://127.0.0.1:" + port


class Launched:
    """A program with its output (standard output and error) read line by line on a thread."""

    def __init__(self, path, extra):
        env = dict(os.environ, HOME=home, TMPDIR=tmp, **extra)
        self.process = subprocess.Popen([path], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        self.lines = []
        self.changed = threading.Condition()
        children.append(self.process)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            with self.changed:
                self.lines.append(raw.decode("utf-8", "replace"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def wait_for_line(self, text, limit_s):
        """Waits until a line holds text; True, or False after limit_s or at the end of output."""
        deadline = time.monotonic() + limit_s
        seen = 0
        with self.changed:
            while True:
                while seen < len(self.lines):
                    line = self.lines[seen]
                    seen += 1
                    if line is None:
                        return False
                    if text in line:
                        return True
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.changed.wait(left)


def launch(path, extra):
    return Launched(path, extra)


def end(p, limit_s=10):
    if p.process.poll() is None:
        p.process.send_signal(signal.SIGTERM)
    try:
        p.process.wait(timeout=limit_s)
    except subprocess.TimeoutExpired:
        p.process.kill()
        p.process.wait()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks  # utime and stime, fields 14 and 15


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


server = start_server()
base = {"SONORIX_SERVER_ROOT": server}
pedal = lambda kind: dict(base, SONORIX_EMULATED_PEDAL=kind, SONORIX_DEBUG_LOG="1")

# The warm cache: one run that connects to the pedal, which has fetched the server's lists and
# modules by then.
p = launch(program, pedal("embedded"))
if not p.wait_for_line("State changed to <Connected>!", 90):
    fail("the warm-up run did not connect to the emulated pedal (another copy of the program may hold the "
         "machine-wide lock)")
time.sleep(2)
end(p)

# 1. Start to the first paint, five runs each, taken in turns.
first = {"program": [], "empty": []}
for _ in range(5):
    for name, path in (("program", program), ("empty", empty)):
        started = time.monotonic()
        p = launch(path, dict(base, SONORIX_FIRST_PAINT="quit"))
        if not p.wait_for_line("first paint", 30):
            fail(name + " never painted its window (another copy of the program may hold the machine-wide lock)")
        first[name].append(1000.0 * (time.monotonic() - started))
        end(p, 15)

print("start to first painted window, warm cache, median of 5 (ms):")
for name in ("program", "empty"):
    runs = ", ".join("%.0f" % t for t in first[name])
    print("  %-14s %8.1f   (runs: %s)" % (name, statistics.median(first[name]), runs))
print("  %-14s %8.1f" % ("difference", statistics.median(first["program"]) - statistics.median(first["empty"])))

# 2. and 3. Idle CPU and peak memory while connected, for each kind, beside the empty window.
window_s = 30.0
settle_s = 5.0
for kind in ("embedded", "interface"):
    p = launch(program, pedal(kind))
    if not p.wait_for_line("State changed to <Connected>!", 90):
        fail("the %s pedal did not connect" % kind)
    e = launch(empty, base)
    time.sleep(settle_s)
    before = {"program": cpu_seconds(p.pid), "empty": cpu_seconds(e.pid)}
    threads_before = status_kb(p.pid, "Threads")
    t0 = time.monotonic()
    time.sleep(window_s)
    elapsed = time.monotonic() - t0
    usage = {"program": (cpu_seconds(p.pid) - before["program"]) / elapsed * 100.0,
             "empty": (cpu_seconds(e.pid) - before["empty"]) / elapsed * 100.0}
    peak = {"program": status_kb(p.pid, "VmHWM") / 1024.0, "empty": status_kb(e.pid, "VmHWM") / 1024.0}
    threads_after = status_kb(p.pid, "Threads")
    end(p)
    end(e)

    print("connected to the %s pedal and idle for %.0f s:" % (kind, elapsed))
    print("  %-14s %8s %12s" % ("", "CPU %", "VmHWM MB"))
    for name in ("program", "empty"):
        print("  %-14s %8.2f %12.1f" % (name, usage[name], peak[name]))
    own = usage["program"] - usage["empty"]
    print("  %-14s %8.2f %12.1f   (goals: CPU under 0.5 %% of a core, memory under 200 MB: %s, %s)"
          % ("difference", own, peak["program"] - peak["empty"],
             "met" if own < 0.5 else "NOT met", "met" if peak["program"] < 200 else "NOT met"))
    print("  program threads: %d at the start of the window, %d at its end" % (threads_before, threads_after))

cleanup()
PY
