#!/usr/bin/env bash
# The main job: sets up the machine, builds the release tree and serves the
# emulated handheld with the input method as a web page, on the default device.
# Arguments go to `yomibo-sip serve` (--port N, --bind ADDR, --device DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"

# The device: --device DIR among the arguments, else the default one.
device="${XDG_DATA_HOME:-${HOME:-.}/.local/share}/yomibo/device"
args=("$@")
given=false
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --device) given=true; device="${args[i + 1]:-}" ;;
    --device=*) given=true; device="${args[i]#--device=}" ;;
  esac
done
$given || args=(--device "$device" "${args[@]}")

# A device made here gets the settings that serve gives a device it makes
# (SERVED_DEVICE_SETTINGS in sip/serve.h: the romaji keyboard, learning, the
# features); an existing one keeps its settings.
sip=build/release/sip/yomibo-sip
if [ -n "$device" ] && [ ! -e "$device" ]; then
  "$sip" --device "$device" --manual -e 'reg SoftKey dword 2; reg SaveDic dword 1; reg TypedFirst dword 1; reg NarrowPending dword 1; reg Convert dword 1; reg ConvertParts dword 1'
fi

# The starting dictionary: a device whose dictionary folders hold nothing yet
# gets the ipadic words, once; a device that has learned is left as it is. An
# import stopped before it finished (its mark import.unfinished, which it writes
# before its first bucket moves and removes after the last) is run again, which
# finishes it.
dict=build/release/tools/dict/yomibo-dict
if [ -x "$dict" ] && [ -n "$device" ]; then
  mkdir -p "$device/Dic/word" "$device/Dic/phrase"
  if [ -z "$(find "$device/Dic/word" "$device/Dic/phrase" -type f -size +0 -print -quit)" ] ||
     [ -e "$device/Dic/import.unfinished" ]; then
    "$dict" import --from ipadic --device "$device"
  fi
fi

exec "$sip" serve "${args[@]}"
