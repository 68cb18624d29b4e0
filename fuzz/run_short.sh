#!/usr/bin/env bash
# One fuzz target in the test suite: replays its seed corpus and kept findings,
# then fuzzes for a few seconds. New inputs go to a work folder in the build
# tree, never into the repository; a finding fails the test and is left there
# (crash-*, leak-*, timeout-*) to be kept under fuzz/findings/NAME/.
# Usage: run_short.sh BINARY FUZZ_DIR WORK_DIR NAME SECONDS
set -euo pipefail
binary=$1 fuzz_dir=$2 work=$3 name=$4 seconds=$5
# The targets that go through files make a device root under TMPDIR; memory
# keeps their flushes cheap.
if [ -z "${FUZZ_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then FUZZ_TMPDIR=/dev/shm; fi
export TMPDIR=${FUZZ_TMPDIR:-${TMPDIR:-/tmp}}
mkdir -p "$work/corpus"
dirs=("$work/corpus" "$fuzz_dir/corpus/$name")
[ -d "$fuzz_dir/findings/$name" ] && dirs+=("$fuzz_dir/findings/$name")
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
  -print_final_stats=1 -artifact_prefix="$work/" "${dirs[@]}"
