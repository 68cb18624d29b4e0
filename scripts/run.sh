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

# A device made here starts on the romaji keyboard, as one that serve makes
# does (the computer's keyboard types on it); an existing one keeps its setting.
sip=build/release/sip/yomibo-sip
if [ -n "$device" ] && [ ! -e "$device" ]; then
  "$sip" --device "$device" --manual -e 'reg SoftKey dword 2'
fi

# The starting dictionary: a device whose dictionary folders hold nothing yet
# gets the ipadic words, once; a device that has learned is left as it is.
dict=build/release/tools/dict/yomibo-dict
if [ -x "$dict" ] && [ -n "$device" ]; then
  mkdir -p "$device/Dic/word" "$device/Dic/phrase"
  if [ -z "$(find "$device/Dic/word" "$device/Dic/phrase" -type f -size +0 -print -quit)" ]; then
    "$dict" import --from ipadic --device "$device"
  fi
fi

exec "$sip" serve "${args[@]}"
