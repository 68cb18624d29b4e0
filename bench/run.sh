#!/usr/bin/env bash
# Builds the release preset and runs every benchmark, after a line naming the
# machine. Arguments go to each benchmark program (--benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
build/release/bench/yomibo_bench_dict "$@"
build/release/bench/yomibo_bench_module "$@"
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
