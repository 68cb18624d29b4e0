#!/usr/bin/env bash
# A real import of the installed mecab-ipadic into a fresh device root, ordered
# by the installed language model: the summary lines, 会社 first for かいしゃ
# and 人 for ひと, phrase lines after 会社, a second import that adds nothing,
# and a tool error as one line with a non-zero exit.
set -euo pipefail
tool=$1
device=$(mktemp -d)
trap 'rm -rf "$device"' EXIT

summary=$("$tool" import --from ipadic --device "$device")
echo "$summary"
[[ $summary == "ipadic: "*" entries read, "*" lines written, "* ]]
[[ $summary == *$'\n'"model: "*" lines written by their frequency, "*" phrase lines written, "* ]]

first=$("$tool" lookup --device "$device" --limit 1 かいしゃ)
echo "$first"
[[ $first == 'かいしや 会社' ]]
first=$("$tool" lookup --device "$device" --limit 1 ひと)
echo "$first"
[[ $first == 'ひと 人' ]]
phrase=$(bucket=$(printf '%s' 会社 | iconv -f UTF-8 -t CP932 | od -An -tu1 | awk '{print $2 % 16}');
  printf '%s/Dic/phrase/phrase%02X' "$device" "$bucket")
grep -ac "^$(printf '%s ' 会社 | iconv -f UTF-8 -t CP932)" "$phrase"

again=$("$tool" import --from ipadic --device "$device")
echo "$again"
[[ $again == *", 0 lines written, "* && $again == *" 0 phrase lines written, "* ]]

if errors=$("$tool" lookup --device "$device/missing" かいしゃ 2>&1); then exit 1; fi
[[ $(wc -l <<<"$errors") -eq 1 ]]
