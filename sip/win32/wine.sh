#!/usr/bin/env bash
# Wine for the Win32 tests, headless: a prefix of its own inside the build
# folder, the null display driver (no X), no debug output.
#
#   wine.sh prefix PREFIX                  a new prefix (the old one goes)
#   wine.sh run PREFIX DEVICE PROGRAM ARGS  PROGRAM with drive Y: on DEVICE
#   wine.sh stop PREFIX                    ends the prefix's wineserver
set -euo pipefail
loader=${YOMIBO_WINE:-/usr/lib/wine/wine64}
server=${YOMIBO_WINESERVER:-/usr/lib/wine/wineserver}
command=${1:?usage: wine.sh prefix|run|stop PREFIX ...}
WINEPREFIX=$(realpath -m "${2:?a prefix folder}")
export WINEPREFIX
export WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer dialogs; no desktop integration.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY
case "$command" in
  prefix)
    [ -e "$WINEPREFIX/dosdevices" ] && "$server" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$loader" wineboot -i >/dev/null 2>&1
    "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$server" -w
    # One server for all the runs that follow, until `stop`, with the
    # prefix's own processes started now: none of them may hold a later
    # run's output open.
    "$server" -p </dev/null >/dev/null 2>&1
    "$loader" wineboot </dev/null >/dev/null 2>&1
    ;;
  run)
    device=${3:?a device folder}
    shift 3
    ln -sfn "$(realpath "$device")" "$WINEPREFIX/dosdevices/y:"
    exec "$loader" "$@"
    ;;
  stop)
    "$server" -k 2>/dev/null || true
    ;;
  *)
    echo "wine.sh: unknown command $command" >&2
    exit 2
    ;;
esac
