#!/usr/bin/env bash
# One host per device, on Win32 under Wine: while one yomibo-sip-win32 holds a
# device (waiting for its script on stdin), a second one refuses at once with
# the holder's pid, exit status 1, and changes nothing; after the holder has
# ended, the device is free again.
#
#   host_lock.sh WINE_SH PREFIX WIN32_HOST WORK
set -uo pipefail
wine=$1 prefix=$2 host=$3 work=$4
rm -rf "$work"
mkdir -p "$work/device/Dic/word" "$work/device/Dic/phrase"
mkfifo "$work/input"
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
# The device's files with their bytes and times.
listing() { (cd "$work/device" && find . -type f -printf '%p %T@ %s\n' -exec md5sum {} \; | sort); }

"$wine" run "$prefix" "$work/device" "$host" --device 'Y:\' - <"$work/input" \
  >"$work/holder.out" 2>"$work/holder.err" &
holder=$!
exec 7>"$work/input"
# The holder has the device once it has named itself; it then waits for its
# script before it starts the handheld.
for _ in $(seq 200); do
  [[ -s $work/device/host.lock ]] && break
  sleep 0.1
done
pid=$(tr -dc 0-9 <"$work/device/host.lock")
[[ -n $pid ]] || fail "the holder wrote no pid"
before=$(listing)
"$wine" run "$prefix" "$work/device" "$host" --device 'Y:\' -e state >"$work/second.out" 2>"$work/second.err"
status=$?
[[ $status -eq 1 ]] || fail "the second host exited $status"
expected="yomibo-sip-win32: the device Y:\\ is in use by another host, pid $pid"
[[ $(cat "$work/second.err") == "$expected" ]] || fail "the second host said: $(cat "$work/second.err")"
[[ ! -s $work/second.out ]] || fail "the second host ran: $(cat "$work/second.out")"
[[ $(listing) == "$before" ]] || fail "the second host changed the device"

echo state >&7
exec 7>&-
wait "$holder" || fail "the holder exited $?"
"$wine" run "$prefix" "$work/device" "$host" --device 'Y:\' -e state >"$work/third.out" 2>"$work/third.err" ||
  fail "a host after the holder: $(cat "$work/third.err")"
exit $failed
