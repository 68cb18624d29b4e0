#!/usr/bin/env bash
# Runs every fuzz target for longer, nine at a time at low priority: each stops
# after RUNS executions or SECONDS seconds, whichever comes first. Corpora,
# logs and findings go to build/fuzz/long/NAME; the last lines print each
# target's executions, speed and findings. Needs the fuzz preset built:
#   cmake --preset fuzz && cmake --build --preset fuzz
# Usage: fuzz/run_long.sh [SECONDS [RUNS]]   (defaults 3600 and 10000000)
# FUZZ_TARGETS="a b" runs only those, each in its own slot, on from the
# corpora a former run left; each run's log is kept as log.N.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
runs=${2:-10000000}
bin=${FUZZ_BIN:-build/fuzz/fuzz}
out=build/fuzz/long
if [ -z "${FUZZ_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then FUZZ_TMPDIR=/dev/shm; fi
export TMPDIR=${FUZZ_TMPDIR:-${TMPDIR:-/tmp}}
# Recording where each block was allocated took a tenth of every run; a finding
# is replayed with the full report anyway.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}

one() {
  local name=$1 dirs
  mkdir -p "$out/$name/corpus"
  dirs=("$out/$name/corpus" "fuzz/corpus/$name")
  [ -d "fuzz/findings/$name" ] && dirs+=("fuzz/findings/$name")
  nice -n 10 "$bin/${name}_fuzz" -runs="$runs" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/$name/" \
    "${dirs[@]}" >"$out/$name/log" 2>&1 || true
  local n=1
  while [ -e "$out/$name/log.$n" ]; do n=$((n + 1)); done
  cp "$out/$name/log" "$out/$name/log.$n"
}

mkdir -p "$out"
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for name in $FUZZ_TARGETS; do one "$name" & done
else
  # The fast targets share a slot: they reach RUNS in minutes.
  (one matcher; one script) &
  for name in serve_json composition bucket registry panel model model_trie quality; do
    one "$name" &
  done
fi
wait

printf '%-12s %12s %10s %9s\n' target executions exec/s findings
for name in bucket composition matcher model model_trie panel quality registry script \
  serve_json; do
  log=$out/$name/log
  [ -e "$log" ] || continue
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$out/$name" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) | wc -l)
  printf '%-12s %12s %10s %9s\n' "$name" "${execs:-?}" "${speed:-?}" "$found"
done
