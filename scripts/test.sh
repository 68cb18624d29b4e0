#!/usr/bin/env bash
# Sets up the machine, then builds and runs the whole test suite twice:
# in the release build and in the ASan + UBSan build.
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

# The web page in Chromium, against the release build.
echo "== browser"
npm ci --prefix tests/web --no-audit --no-fund
node --test tests/web/page.test.mjs
node --test tests/web/dict.test.mjs
