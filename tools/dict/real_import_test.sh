#!/usr/bin/env bash
# A real import of the installed mecab-ipadic into a fresh device root: the
# summary line, 会社 among the first lines for かいしゃ, a second import that
# adds nothing, and a tool error as one line with a non-zero exit.
set -euo pipefail
tool=$1
device=$(mktemp -d)
trap 'rm -rf "$device"' EXIT

summary=$("$tool" import --from ipadic --device "$device")
echo "$summary"
[[ $summary == "ipadic: "*" entries read, "*" lines written, "* ]]

first=$("$tool" lookup --device "$device" --limit 5 かいしゃ)
echo "$first"
grep -qx 'かいしや 会社' <<<"$first"

again=$("$tool" import --from ipadic --device "$device")
echo "$again"
[[ $again == *", 0 lines written, "* ]]

if errors=$("$tool" lookup --device "$device/missing" かいしゃ 2>&1); then exit 1; fi
[[ $(wc -l <<<"$errors") -eq 1 ]]
