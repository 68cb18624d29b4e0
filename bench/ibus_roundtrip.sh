#!/usr/bin/env bash
# A key's round trip through IBus, yomibo-ibus beside Mozc's IBus engine
# (bench/ibus_roundtrip.cpp), on a fresh device holding the ipadic import.
# As root, everything runs as the unprivileged user yomibo-bench (Mozc's
# server refuses root). Arguments go to yomibo_bench_ibus (--rounds N, --json FILE).
#   bash bench/ibus_roundtrip.sh [BUILD_DIR] [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
if [[ $# -gt 0 && $1 != --* ]]; then build=$1; shift; fi
work=$(mktemp -d /tmp/yomibo-bench-ibus.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/device/Dic/word" "$work/device/Dic/phrase"
"$build/tools/dict/yomibo-dict" import --from ipadic --device "$work/device" >/dev/null
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R yomibo-bench: "$work"
  as=(setpriv --reuid=yomibo-bench --regid=yomibo-bench --init-groups)
fi
"${as[@]}" "$build/bench/yomibo_bench_ibus" --device "$work/device" --work "$work" "$@"
