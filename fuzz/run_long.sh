#!/usr/bin/env bash
# Runs every fuzz target for longer, all at once at low priority: each stops
# after RUNS executions or SECONDS seconds, whichever comes first. Corpora,
# logs and findings go to build/fuzz/long/NAME; the last lines print each
# target's executions, speed and findings. Needs the fuzz preset built:
#   cmake --preset fuzz && cmake --build --preset fuzz
# Usage: fuzz/run_long.sh [SECONDS [RUNS]]   (defaults 3600 and 10000000)
# FUZZ_TARGETS="a b" runs only those, each in its own slot, on from the
# corpora a former run left; each run's log is kept as log.N.
# A target too slow for RUNS in one process (panel: PANEL_WORKERS, one a core)
# runs in several that share its corpus, libFuzzer reading the others' finds
# back every twenty seconds; each stops after its share of RUNS, and the
# summary adds them up. Their logs are workerK/log. They run at the lowest
# priority, below the other targets, so that they take only the cores those
# leave.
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

workers() {
  case $1 in
    panel) echo "${PANEL_WORKERS:-$(nproc)}" ;;
    *) echo 1 ;;
  esac
}

# One process of a target: its share of the runs, its log in DIR, the others'
# finds read back every RELOAD seconds (0: never).
process() {
  local name=$1 share=$2 dir=$3 priority=$4 reload=$5 dirs
  dirs=("$out/$name/corpus" "fuzz/corpus/$name")
  [ -d "fuzz/findings/$name" ] && dirs+=("fuzz/findings/$name")
  nice -n "$priority" "$bin/${name}_fuzz" -runs="$share" -max_total_time="$seconds" \
    -timeout=10 -reload="$reload" -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$out/$name/" "${dirs[@]}" >"$dir/log" 2>&1 || true
  local n=1
  while [ -e "$dir/log.$n" ]; do n=$((n + 1)); done
  cp "$dir/log" "$dir/log.$n"
}

one() {
  local name=$1 count w
  count=$(workers "$name")
  mkdir -p "$out/$name/corpus"
  # Only this run's logs are added up (the former ones are kept as log.N).
  if [ "$count" -le 1 ]; then
    rm -f "$out/$name"/worker*/log
    # No other process writes its corpus.
    process "$name" "$runs" "$out/$name" 10 0
    return
  fi
  rm -f "$out/$name/log"
  # Reading the others' finds back lists and stats every file of the shared
  # corpus, which grows to tens of thousands in the hour (27,552 files took
  # 0.13 s): every second, that was an eighth of each process by the end. Every
  # twenty seconds is soon enough to share them.
  for ((w = 1; w <= count; w++)); do
    mkdir -p "$out/$name/worker$w"
    process "$name" $(((runs + count - 1) / count)) "$out/$name/worker$w" 19 20 &
  done
  wait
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
  logs=()
  for log in "$out/$name/log" "$out/$name"/worker*/log; do [ -e "$log" ] && logs+=("$log"); done
  [ ${#logs[@]} -gt 0 ] || continue
  execs=0 speed=0
  for log in "${logs[@]}"; do
    e=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    v=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    execs=$((execs + ${e:-0})) speed=$((speed + ${v:-0}))
  done
  found=$(find "$out/$name" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) | wc -l)
  printf '%-12s %12s %10s %9s\n' "$name" "${execs:-?}" "${speed:-?}" "$found"
done
