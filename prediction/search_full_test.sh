#!/usr/bin/env bash
# Imports the installed mecab-ipadic into a fresh device root and runs the
# comparison of the image search with the line-by-line scan on it.
set -euo pipefail
tool=$1
test=$2
device=$(mktemp -d)
trap 'rm -rf "$device"' EXIT
"$tool" import --from ipadic --device "$device" >/dev/null
YOMIBO_IPADIC_DEVICE=$device "$test"
