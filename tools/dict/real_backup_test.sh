#!/usr/bin/env bash
# The installed mecab-ipadic imported into a device, a few words learned and
# one line damaged; exported, restored onto a fresh device: every bucket the
# same bytes, and the export of the copy the same text.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" import --from ipadic --device "$work/a" >/dev/null
"$tool" add --device "$work/a" かいしゃ 怪社 >/dev/null
printf '\x82\xa9\x82 x\r\nlast line' >>"$work/a/Dic/word/word09"
printf '\x8aL \x89\xef\x8e\xd0 \x82\xa9\x82\xa2\x82\xb5\x82\xe2\r\n' >"$work/a/Dic/phrase/phrase0C"

start=$(date +%s%N)
"$tool" export --device "$work/a" "$work/backup.txt"
middle=$(date +%s%N)
"$tool" import --from export --device "$work/b" "$work/backup.txt"
end=$(date +%s%N)
echo "export $(((middle - start) / 1000000)) ms, import $(((end - middle) / 1000000)) ms," \
  "$(stat -c %s "$work/backup.txt") bytes"
grep -qx 'かいしや 怪社' "$work/backup.txt"
grep -qx 'last line\\z' "$work/backup.txt"

for stem in phrase word; do
  for b in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do
    name=$stem/${stem}0$b
    cmp <(cat "$work/a/Dic/$name" 2>/dev/null) "$work/b/Dic/$name"
  done
done
"$tool" export --device "$work/b" >"$work/again.txt"
cmp "$work/backup.txt" "$work/again.txt"
# Restoring over a device that holds lines needs --replace.
if "$tool" import --from export --device "$work/b" "$work/backup.txt" 2>"$work/err"; then exit 1; fi
[[ $(wc -l <"$work/err") -eq 1 ]]
