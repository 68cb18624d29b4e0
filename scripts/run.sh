#!/usr/bin/env bash
# Sets up the machine, builds the release tree and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec build/release/tools/yomibo-demo "$@"
