#!/usr/bin/env bash
# Builds the release preset and runs every benchmark (among them the typing
# with each word committed and the system calls of a commit under strace), after
# a line naming the machine, then the side-by-side comparison with Mozc (bench/peer/), which
# prints its table and redraws bench/peer/*.png, a key's round trip through IBus
# beside Mozc's IBus engine (bench/ibus_roundtrip.sh), and the quality benchmark
# (bench/quality/), which prints its tables and redraws bench/quality/*.png.
# Arguments go to each benchmark program (--benchmark_filter=...), not to the
# comparison or the quality benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
build/release/bench/yomibo_bench_dict "$@"
build/release/bench/yomibo_bench_module "$@"
python3 bench/peer/compare.py --build build/release
bash bench/ibus_roundtrip.sh build/release
python3 bench/quality/quality.py --build build/release
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
