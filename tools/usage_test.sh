#!/usr/bin/env bash
# Every program's bad command line: exit status 64 (EX_USAGE) and one line on
# stderr that names what was wrong; --help is status 0 with the usage on stdout.
#   usage_test.sh YOMIBO_SIP YOMIBO_DICT YOMIBO_DEMO
set -uo pipefail
sip=$1 dict=$2 demo=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
unset XDG_DATA_HOME
failed=0

# expect STATUS TEXT -- PROGRAM ARGS...: TEXT starts the one stderr line (or,
# for status 0, is found on stdout).
expect() {
  local status=$1 text=$2
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [[ $status -eq 0 ]]; then
    if [[ $got -ne 0 ]] || ! grep -qF -- "$text" "$work/out"; then
      echo "FAILED: $* -> $got: $(cat "$work/out" "$work/err")" >&2
      failed=1
    fi
    return
  fi
  if [[ $got -ne $status || $(head -n 1 "$work/err") != "$text"* || $(wc -l <"$work/err") -ne 1 ]]; then
    echo "FAILED: $* -> $got: $(cat "$work/err")" >&2
    failed=1
  fi
}

expect 64 "yomibo-sip: The following argument was not expected: --frob" -- "$sip" --frob
expect 64 "yomibo-sip: --port: Value 0 not in range 1 to 65535" -- "$sip" serve --port 0
expect 64 "yomibo-sip: The following argument was not expected: b" -- "$sip" a b
expect 64 "yomibo-sip: --port: the port abc is not a number" -- "$sip" serve --port abc
expect 64 "yomibo-sip: --port: the port 80x is not a number" -- "$sip" serve --port 80x
# The help names the default device and every script command, one a line.
expect 0 "default $HOME/.local/share/yomibo/device" -- "$sip" --help
expect 0 "default $HOME/.local/share/yomibo/device" -- "$sip" serve --help
for command in "tap LABEL" "type TEXT" "pick N" "down X Y" "up X Y" "clip TEXT" "reg NAME" load \
    select deselect register show hide options "dialog COMMAND" unload "shot FILE.png" state; do
  expect 0 "  $command " -- "$sip" --help
done
expect 0 "sip/README.md" -- "$sip" --help
expect 0 "=8080" -- "$sip" serve --help
expect 0 "--module" -- "$sip" serve --help
expect 64 "yomibo-dict: unknown command frob (commands: import, export, stats, lookup, add, forget, check" -- "$dict" frob
expect 64 "yomibo-dict: --limit: must be a whole number from 0 to 999999999" -- "$dict" lookup --limit -1 かい
expect 64 "yomibo-dict: --limit: must be a whole number from 0 to 999999999" -- "$dict" lookup --limit 99999999999 かい
expect 64 "yomibo-dict: WORD is required" -- "$dict" add かい
expect 64 "yomibo-dict: A subcommand is required" -- "$dict"
expect 64 "yomibo-demo: unknown option --frob" -- "$demo" --frob
expect 0 "usage: yomibo-demo" -- "$demo" --help
expect 0 "usage: yomibo-demo" -- "$demo" -h
exit $failed
