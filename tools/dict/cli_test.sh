#!/usr/bin/env bash
# yomibo-dict's commands as a user types them: a table of command lines with
# their exit status and the start of their one stdout or stderr line; the
# default device (yomibo-sip's, under $HOME) when --device is absent.
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
unset XDG_DATA_HOME
device=$HOME/.local/share/yomibo/device
failed=0

# expect STATUS STREAM TEXT -- ARGS...: STREAM is out or err; err must be one line.
expect() {
  local status=$1 stream=$2 text=$3
  shift 4
  "$tool" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  local shown
  shown=$(head -n 1 "$work/$stream")
  if [[ $got -ne $status || $shown != "$text"* ]] ||
     [[ $stream == err && $(wc -l <"$work/err") -ne 1 ]]; then
    echo "FAILED: yomibo-dict $* -> $got: $(cat "$work/out" "$work/err")" >&2
    failed=1
  fi
}

for command in import export stats lookup add forget check; do
  expect 0 out "" -- "$command" --help
done
expect 64 err "yomibo-dict: unknown command frobnicate" -- frobnicate
expect 1 err "yomibo-dict: no device root at $device" -- lookup かい
expect 0 out "added かい 貝 at the front of word09" -- add かい 貝
[[ -f $device/Dic/word/word09 ]] || { echo "FAILED: no default device" >&2; failed=1; }
expect 0 out "added かい 回 at the front of word09" -- add カイ 回
expect 0 out "moved かい 貝 to the front of word09" -- add --device "$device" がい 貝
expect 0 out "かい 貝 is first in word09 already" -- add かい 貝
expect 0 out "かい 貝" -- lookup かい
expect 64 err "yomibo-dict: WORD is required" -- add かい
expect 1 err "yomibo-dict: the reading is empty" -- add "" 貝
expect 1 err "yomibo-dict: registration refuses this word" -- add かい "a b"
expect 1 err "yomibo-dict: the word is not writable in CP932" -- add かい 😀
expect 1 err "yomibo-dict: forget takes READING and WORD" -- forget かい
expect 1 err "yomibo-dict: forget --all-readings takes the WORD alone" -- forget --all-readings かい 貝
expect 1 err "yomibo-dict: nothing to forget: no line holds うみ 貝" -- forget うみ 貝
expect 0 out "forgot word09: かい 回" -- forget --all-readings 回
# A romaji reading, as the handheld's dictionary pane takes it.
expect 0 out "added かいしや 会社 at the front of word09" -- add --romaji kaisha 会社
expect 0 out "added ほん 本 at the front of word09" -- add --romaji HON 本
expect 0 out "かいしや 会社" -- lookup --romaji kaisha
expect 0 out "かいしや 会社" -- lookup --romaji かいしゃ
expect 1 err "yomibo-dict: the reading kaisx is not romaji: sx is left over" -- add --romaji kaisx 会社
expect 1 err "yomibo-dict: the reading kaisx is not romaji: sx is left over" -- lookup --romaji kaisx
expect 64 err "yomibo-dict: --english excludes --romaji" -- lookup --romaji --english kai
expect 0 out "forgot word09: かいしや 会社" -- forget かいしゃ 会社
expect 0 out "forgot word09: ほん 本" -- forget ほん 本
expect 0 out "1 lines checked, 0 damaged" -- check
printf 'x\r\n' >>"$device/Dic/word/word09"
expect 1 out "$device/Dic/word/word09:2: 1 fields, a word line has 2" -- check
expect 1 out "$device/Dic/word/word09:2: 1 fields" -- check --repair
expect 0 out "1 lines checked, 0 damaged" -- check
[[ $(cat "$device/Dic/word/word09.rejected") == $'x\r' ]] || { echo "FAILED: rejected" >&2; failed=1; }
expect 2 err "yomibo-dict: no device root at $work/none" -- check --device "$work/none"
expect 0 out "" -- export "$work/backup.txt"
expect 1 err "yomibo-dict: import --from export needs the export's FILE" -- import --from export
expect 1 err "yomibo-dict: cannot read $work/none.txt: No such file or directory" -- import --from export "$work/none.txt"
expect 1 err "yomibo-dict: import --from ipadic takes --source, not FILE" -- import --from ipadic x
expect 1 err "yomibo-dict: --replace goes with --from export only" -- import --from skk --replace
expect 1 err "yomibo-dict: the device's dictionaries are not empty" -- import --from export "$work/backup.txt"
expect 0 out "export: 1 lines restored" -- import --from export --replace "$work/backup.txt"
expect 0 out "export: 1 lines restored" -- import --from export --device "$work/copy" - <"$work/backup.txt"
ln -s "$work/backup.txt" "$work/link.txt"
expect 0 out "export: 1 lines restored" -- import --from export --device "$work/copy" --replace "$work/link.txt"
printf 'nonsense\n' >"$work/bad.txt"
expect 1 err "yomibo-dict: $work/bad.txt:1: not a yomibo-dict export" -- import --from export --device "$work/copy" --replace "$work/bad.txt"
# The language model: a missing one is one line, and the import goes on in the source's order.
mkdir -p "$work/ipadic"
printf '海,1,1,10,p,p,*,*,*,*,海,ウミ,ウミ\n' | iconv -f UTF-8 -t EUC-JP >"$work/ipadic/A.csv"
expect 0 err "yomibo-dict: no frequencies: cannot read $work/none/data.1gram.index" -- import --from ipadic --source "$work/ipadic" --device "$work/fresh" --model "$work/none"
expect 0 out "うみ 海" -- lookup --device "$work/fresh" うみ
expect 0 out "ipadic: 1 entries read, 1 lines written" -- import --from ipadic --source "$work/ipadic" --device "$work/plain" --no-model
expect 64 err "yomibo-dict: " -- import --from ipadic --model "$work/none" --no-model
# An import that did not finish leaves its mark: check reports it, the next import finishes it.
printf 'unfinished\r\n' >"$work/plain/Dic/import.unfinished"
expect 1 out "$work/plain/Dic/import.unfinished: an import into these dictionaries did not finish" -- check --device "$work/plain"
expect 0 out "ipadic: 1 entries read, 0 lines written" -- import --from ipadic --source "$work/ipadic" --device "$work/plain" --no-model
[[ -e $work/plain/Dic/import.unfinished ]] && { echo "FAILED: the import's mark stays" >&2; failed=1; }
expect 0 out "1 lines checked, 0 damaged" -- check --device "$work/plain"
expect 1 err "yomibo-dict: import --from export restores lines as they are: no --model" -- import --from export --no-model "$work/backup.txt"
exit $failed
