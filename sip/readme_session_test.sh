#!/usr/bin/env bash
# The sessions the READMEs show are what the programs give: every example
# `$ yomibo-sip ...` line of each README runs, as written, on the default device
# of a fresh $HOME after `yomibo-dict import --from ipadic`, and its output must
# be the lines the README shows under it. A `shot FILE` in the session must give
# the picture the README's folder holds under that name. The `$ curl ...` lines
# of a README go, in order, to one `yomibo-sip serve` on a device it makes, on
# port YOMIBO_TEST_PORT + 30 when that is set, else a free one, for 8080.
#   readme_session_test.sh YOMIBO_SIP YOMIBO_DICT README.md...
set -uo pipefail
sip=$1 dict=$2
shift 2
work=$(mktemp -d)
served=""
stopServed() {
  if [[ -n $served ]]; then
    kill "$served" 2>/dev/null
    wait "$served" 2>/dev/null
    served=""
  fi
}
trap 'stopServed; rm -rf "$work"' EXIT
export HOME=$work/home
unset XDG_DATA_HOME
mkdir -p "$HOME" "$work/bin"
# The programs under the names the READMEs use, and nothing else of the build.
ln -s "$sip" "$work/bin/yomibo-sip"
ln -s "$dict" "$work/bin/yomibo-dict"
export PATH=$work/bin:$PATH

if ! yomibo-dict import --from ipadic >"$work/import" 2>&1; then
  echo "the import failed:" >&2
  cat "$work/import" >&2
  exit 1
fi

# Starts serve on a device it makes, for a README's curl lines.
startServed() {
  local port=$1
  yomibo-sip serve --device "$work/served$sessions" --port "$port" >"$work/served.out" 2>&1 &
  served=$!
  for _ in $(seq 100); do
    grep -q "the handheld is at" "$work/served.out" && return 0
    kill -0 "$served" 2>/dev/null || break
    sleep 0.1
  done
  echo "yomibo-sip serve did not start: $(cat "$work/served.out")" >&2
  exit 1
}

if [[ -n ${YOMIBO_TEST_PORT:-} ]]; then
  port=$((YOMIBO_TEST_PORT + 30))
else
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi

failed=0
sessions=0
for readme in "$@"; do
  stopServed
  # Each example: its command (after "    $ ") and the indented lines under it,
  # up to a blank line or the next command, as NUL-separated records.
  while IFS= read -r -d '' record; do
    command=${record%%$'\n'*}
    expected=${record#*$'\n'}
    [[ $record == *$'\n'* ]] || expected=""
    sessions=$((sessions + 1))
    run=$work/run$sessions
    mkdir -p "$run"
    if [[ $command == curl\ * ]]; then
      [[ -n $served ]] || startServed "$port"
      command=${command//127.0.0.1:8080/127.0.0.1:$port}
    fi
    got=$(cd "$run" && bash -c "$command" 2>"$run/stderr")
    status=$?
    if [[ $status -ne 0 || $got != "$expected" ]]; then
      echo "FAILED: $readme: $command" >&2
      echo "status $status; stderr: $(cat "$run/stderr")" >&2
      diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") >&2
      failed=1
    fi
    # The screenshots it takes are the README folder's pictures.
    for shot in $(grep -o 'shot [^;'\'']*' <<<"$command" | cut -d' ' -f2); do
      if ! cmp -s "$run/$shot" "$(dirname "$readme")/$shot"; then
        echo "FAILED: $readme: $shot differs from the session's screen (now in $run/$shot)" >&2
        cp "$run/$shot" "${TMPDIR:-/tmp}/readme-session-$shot" 2>/dev/null &&
          echo "the session's picture is kept as ${TMPDIR:-/tmp}/readme-session-$shot" >&2
        failed=1
      fi
    done
  done < <(awk '
    function flush() { if (command != "") printf "%s%s%c", command, lines, 0; command = ""; lines = "" }
    /^    \$ (yomibo-sip|curl) / { flush(); command = substr($0, 7); next }
    command != "" && /^    / { lines = lines "\n" substr($0, 5); next }
    { flush() }
    END { flush() }' "$readme")
done
stopServed
if [[ $sessions -eq 0 ]]; then
  echo "no session found in $*" >&2
  exit 1
fi
exit $failed
