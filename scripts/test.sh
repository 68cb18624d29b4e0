#!/usr/bin/env bash
# Sets up the machine, then builds and runs the whole test suite twice:
# in the release build and in the ASan + UBSan build; checks the style
# (clang-format, clang-tidy); then the fuzz targets (clang) over their seeds
# and kept findings, a few seconds each; then the Win32 build (mingw-w64) and
# its differential test against the release build, under Wine; then the web
# page in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
for preset in release asan; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== style"
bash scripts/style.sh build/release

echo "== fuzz"
if ! command -v clang++ >/dev/null; then
  echo "test.sh: clang++ is missing (scripts/setup.sh installs it); the fuzz targets cannot be built" >&2
  exit 1
fi
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

# The Win32 build reuses the release tree for its build-time tools.
echo "== win32"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
ctest --preset win32

# The web page in Chromium, against the release build.
echo "== browser"
npm ci --prefix tests/web --no-audit --no-fund
node --test tests/web/page.test.mjs
node --test tests/web/dict.test.mjs
node --test tests/web/fit.test.mjs
