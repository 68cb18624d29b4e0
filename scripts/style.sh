#!/usr/bin/env bash
# Checks the style of the tree's C++ sources: clang-format against the
# repository's .clang-format, then clang-tidy (.clang-tidy) over the release
# build's compilation database. Exits non-zero at the first check that fails.
#   bash scripts/style.sh [BUILD_DIR]   (default build/release, configured first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
echo "== clang-format (${#sources[@]} files)"
clang-format --dry-run --Werror "${sources[@]}"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "style.sh: $build/compile_commands.json is missing: run cmake --preset release first" >&2
  exit 1
fi
echo "== clang-tidy"
# The tree's own translation units, less the tests (which gain little from these
# checks and would double the time): not the ones CMake generates in the build.
mapfile -t units < <(git ls-files -- '*.cpp' | grep -Ev '(_test\.cpp|/testdata/)' | sed "s|^|$(pwd)/|")
# Only the findings are shown: not the command line of each unit, nor clang's
# "N warnings generated." for the warnings it did not report (system headers,
# checks that are off). The status stays clang-tidy's.
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${units[@]}" 2>&1 |
  { grep -Ev '^(clang-tidy(-[0-9]+)? .*-p=|[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$)' || true; }
