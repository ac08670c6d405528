#!/usr/bin/env bash
# resource-bench.sh [DIR]: builds the whole tree from clean in DIR (default
# build/resource-bench) and reports the resource step beside it: the time spent rendering
# and embedding the pictures and printing the guides, against the whole build's time, and
# the size of the embedded pictures against the executable's. Compilers go through ccache
# when it is installed, as in every build here, so the whole build's time is that of a
# build with a warm cache; the resource step is never cached.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/resource-bench}"
jobs="$(nproc)"

rm -rf "$dir"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
start=$(date +%s.%N)
cmake --build "$dir" -- -l "$jobs" >/dev/null
end=$(date +%s.%N)

python3 - "$dir" "$start" "$end" <<'PY'
import os, re, subprocess, sys

build, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
resource = re.compile(r"^(pictures/|juce_binarydata_sonorix_resources/|CMakeFiles/sonorix_resources\.dir/"
                      r"|libsonorix_resources\.a$|resources/)")

# .ninja_log: start ms, end ms, mtime, output, command hash; one line per output, so a
# command with several outputs is counted once by its hash.
jobs_all, jobs_res = {}, {}
with open(os.path.join(build, ".ninja_log")) as log:
    for line in log:
        if line.startswith("#"):
            continue
        s, e, _, output, digest = line.rstrip("\n").split("\t")
        key = (digest, s, e)
        jobs_all[key] = (int(s), int(e))
        if resource.match(output):
            jobs_res[key] = (int(s), int(e))

def busy(jobs):
    return sum(e - s for s, e in jobs.values()) / 1000.0

def span(jobs):
    return (max(e for _, e in jobs.values()) - min(s for s, _ in jobs.values())) / 1000.0

def size(path):
    return os.path.getsize(os.path.join(build, path))

pictures = [f for f in os.listdir(os.path.join(build, "pictures")) if f.endswith(".png")]
png_bytes = sum(size(os.path.join("pictures", f)) for f in pictures)
exe = "Sonorix_artefacts/RelWithDebInfo/Sonorix"
print(f"whole build:    {end - start:8.1f} s wall, {busy(jobs_all):8.1f} s of build jobs ({len(jobs_all)} jobs)")
print(f"resource step:  {span(jobs_res):8.1f} s from its first job to its last, "
      f"{busy(jobs_res):8.1f} s of build jobs ({len(jobs_res)} jobs)")
print(f"pictures:       {len(pictures)} PNG files, {png_bytes / 1024:8.1f} KiB embedded")
print(f"resource library libsonorix_resources.a: {size('libsonorix_resources.a') / 1024:8.1f} KiB")
stripped = "Sonorix.stripped"
subprocess.run(["strip", "-o", os.path.join(build, stripped), os.path.join(build, exe)], check=True)
print(f"executable:     {size(exe) / 1024:8.1f} KiB ({exe}), {size(stripped) / 1024:8.1f} KiB stripped; "
      f"the pictures are {100.0 * png_bytes / size(stripped):.1f} % of the stripped executable")
os.remove(os.path.join(build, stripped))
for guide in ("documentation/en/Qorv Sonorix Reference Guidel_e.pdf",
              "documentation/jp/Qorv Sonorix Reference Guidel_j.pdf"):
    print(f"guide:          {size(os.path.join('resources', guide)) / 1024:8.1f} KiB resources/{guide}")
PY
