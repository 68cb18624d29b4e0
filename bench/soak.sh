#!/usr/bin/env bash
# Crash soak: a real yomibo-sip session on a device holding the imported ipadic
# commits the fifty words with learning on (SaveDic 1), and is killed with
# SIGKILL at a random instant; then a session that only selects (and so lets
# the module finish or undo a cut-off rewrite) opens the device, and every line
# of every bucket is checked. Between one uninterrupted run's before and after,
# a device may only hold: every line it held before (none lost), no line more
# often than after the full run (none doubled), no line the full run does not
# write (none mangled), every bucket ending in CR LF. Repeated on the same
# device, so the kills pile up as a handheld's flat batteries would.
#
#   bash bench/soak.sh [KILLS]     (default 300; needs the release build)
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-300}
sip=build/release/sip/yomibo-sip
tool=build/release/tools/dict/yomibo-dict
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

words="kaisha gakkou denwa sensei tomodachi kazoku shigoto jikann kyou ashita kinou mainichi
benkyou ryokou densha kuruma jitensha hikouki eki byouinn ginkou toshokann daigaku gakusei kodomo
namae tenki yuki sakura yama kawa umi sora hana inu neko tabemono gohann ocha mizu sakana yasai
shinbunn zasshi eiga ongaku shashinn kaimono heya machi"
script="reg SoftKey dword 2; reg SaveDic dword 1; select; register; show"
for w in $words; do script+="; type $w; pick 2; tap RET"; done

mkdir -p "$work/before"
"$tool" import --from ipadic --device "$work/before" >/dev/null
cp -r "$work/before" "$work/after"
start=$(date +%s%N)
"$sip" --device "$work/after" --manual -e "$script" >/dev/null
elapsed=$(( $(date +%s%N) - start ))
full=$(printf '%d.%09d' $((elapsed / 1000000000)) $((elapsed % 1000000000)))
cp -r "$work/before" "$work/soak"
echo "one uninterrupted session: ${full}s; killing $kills sessions at random instants in it"

python3 - "$work" "$sip" "$kills" "$full" "$script" <<'PY'
import collections, os, random, signal, subprocess, sys, time
work, sip, kills, full, script = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]

def buckets(root):
    out = {}
    for stem in ("phrase", "word"):
        folder = os.path.join(root, "Dic", stem)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                out[stem + "/" + name] = f.read()
    return out

def lines(contents):
    count = collections.Counter()
    for name, data in contents.items():
        for line in data.split(b"\r\n")[:-1]:
            count[(name, line)] += 1
    return count

before, after = lines(buckets(os.path.join(work, "before"))), lines(buckets(os.path.join(work, "after")))
random.seed(11)
stats = collections.Counter()
device = os.path.join(work, "soak")
for k in range(kills):
    proc = subprocess.Popen([sip, "--device", device, "--manual", "-e", script],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(random.uniform(0.05, full))
    if proc.poll() is None:
        proc.send_signal(signal.SIGKILL)
        stats["killed"] += 1
    else:
        stats["ended before the kill"] += 1
    proc.wait()
    leftovers = [n for stem in ("phrase", "word")
                 for n in os.listdir(os.path.join(device, "Dic", stem))
                 if n.endswith(".new") or n.endswith(".old")]
    for n in leftovers:
        base = os.path.join(device, "Dic", "word" if n.startswith("word") else "phrase", n[:-4])
        stats["left X%s %s X" % (n[-4:], "beside" if os.path.exists(base) else "without")] += 1
    subprocess.run([sip, "--device", device, "--manual", "-e", "select; deselect"],
                   stdout=subprocess.DEVNULL, check=True)
    contents = buckets(device)
    names = [n for n in contents if n.endswith(".new") or n.endswith(".old")]
    now = lines({n: d for n, d in contents.items() if n not in names})
    problems = []
    if names: problems.append("X.new or X.old left after opening: %s" % names)
    for name, data in contents.items():
        if data and not data.endswith(b"\r\n"): problems.append("%s does not end in CR LF" % name)
    lost = before - now
    doubled = {key: c for key, c in now.items() if c > after[key] and key in after}
    mangled = [key for key in now if key not in after]
    if lost: problems.append("%d lines lost, e.g. %r" % (sum(lost.values()), next(iter(lost))))
    if doubled: problems.append("%d lines doubled, e.g. %r" % (len(doubled), next(iter(doubled))))
    if mangled: problems.append("%d lines mangled, e.g. %r" % (len(mangled), mangled[0]))
    if problems:
        print("after kill %d:" % (k + 1), "; ".join(problems))
        sys.exit(1)
    stats["lines learned so far"] = sum((now - before).values())
total = sum(after.values())
print("%d sessions: %s" % (kills, ", ".join("%s %d" % kv for kv in sorted(stats.items()))))
print("every check passed: %d word and phrase lines, none lost, doubled or mangled" % total)
PY
