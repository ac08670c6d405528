#!/usr/bin/env bash
# check-format.sh: lists our C++ files (product, tests, benchmarks, fuzzers, emulator, tools)
# that differ from the repository's .clang-format, and fails when there is any.
#   CLANG_FORMAT  the formatter to use (default: clang-format, Debian's, as CI has it)
# Fix a listed file with: clang-format -i FILE
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
formatter="${CLANG_FORMAT:-clang-format}"
folders=(device online controller app editor library resources tests bench fuzz emulator tools)

command -v "$formatter" >/dev/null || { echo "check-format: $formatter not found" >&2; exit 2; }

cd "$root"
present=()
for folder in "${folders[@]}"; do
    [ -d "$folder" ] && present+=("$folder")
done

differing=()
while IFS= read -r -d '' file; do
    if ! "$formatter" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
        differing+=("$file")
    fi
done < <(find "${present[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ ${#differing[@]} -ne 0 ]; then
    echo "check-format: ${#differing[@]} file(s) differ from .clang-format ($("$formatter" --version)):"
    printf '  %s\n' "${differing[@]}"
    exit 1
fi
echo "check-format: every file matches .clang-format"
