#!/usr/bin/env bash
# The quality benchmark alone: installs what it needs (bench/setup.sh), builds
# the release preset's typist, the module and yomibo-dict, and runs
# bench/quality/quality.py, which prints the table (also written to
# build/release/bench/quality/table.md) and redraws bench/quality/quality.png.
# Arguments go to quality.py (--sentences N: only the text's first N sentences).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash bench/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target yomibo-quality yomibo-dict ComYomibo
python3 bench/quality/quality.py --build build/release "$@"
