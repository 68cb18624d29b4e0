#!/usr/bin/env python3
"""Yomibo side by side with Mozc, a peer input method, on the same machine in one run.

Types the bench's fifty words (bench/words.txt) letter by letter into Mozc through its
line-protocol client mozc_emacs_helper, timing each key's round trip and that of a reset
key (Escape on an empty composition: the client's floor), and reads Yomibo's per-tap and
search-alone samples from yomibo_bench_samples on the ipadic import and on devices cut
from it. Prints one table and redraws bench/peer/latency.png and bench/peer/dict-size.png.

    python3 bench/peer/compare.py [--build build/release]

Mozc's server refuses to run as root: as root, Mozc runs as the unprivileged user
yomibo-bench (bench/setup.sh makes it), with a fresh HOME that already has .config.
"""

import argparse
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone
from pathlib import Path

BENCH = Path(__file__).resolve().parent.parent
PEER = BENCH / "peer"
WORDS = (BENCH / "words.txt").read_text().split()
ROUNDS = 5  # timed rounds after the first (cold) round, which counts too, as in yomibo_bench_samples
SIZES = (10000, 50000, 150000)  # word lines of the cut devices; the whole import is the last
MOZC_CLIENT = "/usr/bin/mozc_emacs_helper"
MOZC_SERVER = "/usr/lib/mozc/mozc_server"
MOZC_USER = "yomibo-bench"
ANSWER_SECONDS = 30  # longest wait for one reply of Mozc's, its start included


class Failure(Exception):
    """One clear line for stderr."""


def run(args, stdout=subprocess.PIPE):
    done = subprocess.run(args, stdout=stdout, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        tail = (done.stderr.strip().splitlines() or ["no message"])[-1]
        raise Failure(f"{Path(args[0]).name} failed with status {done.returncode}: {tail}")
    return done.stdout


def percentile(sorted_samples, p):
    """Nearest rank, p in (0, 1]; the same rule as the C++ benchmarks."""
    if not sorted_samples:
        return 0.0
    rank = max(1, math.ceil(p * len(sorted_samples)))
    return sorted_samples[rank - 1]


def summary(keys, first_word):
    s = sorted(keys)
    return {
        "p50": percentile(s, 0.50), "p90": percentile(s, 0.90), "p99": percentile(s, 0.99),
        "max": s[-1] if s else 0.0, "first": first_word[0] if first_word else 0.0,
        "first_word": sum(first_word), "count": len(s),
    }


# Devices ---------------------------------------------------------------------------------

def import_device(build, work):
    """The whole ipadic import, made again whenever yomibo-dict is newer than it."""
    tool = build / "tools" / "dict" / "yomibo-dict"
    full = work / "devices" / "full"
    stamp = full / "imported"
    if stamp.exists() and stamp.stat().st_mtime >= tool.stat().st_mtime:
        return full
    shutil.rmtree(full, ignore_errors=True)
    for folder in ("Dic/word", "Dic/phrase"):
        (full / folder).mkdir(parents=True)
    print(run([str(tool), "import", "--from", "ipadic", "--device", str(full)]).strip(),
          file=sys.stderr)
    stamp.write_text("ipadic\n")
    return full


def word_lines(device):
    """Each bucket file's lines (CR LF kept), in file order."""
    buckets = {}
    for path in sorted((device / "Dic" / "word").iterdir()):
        if re.fullmatch(r"word[0-9A-F]{2}", path.name):
            buckets[path.name] = path.read_bytes().splitlines(keepends=True)
    return buckets


def cut_device(full, buckets, lines, target):
    """A device holding the first lines of every bucket of the import, each bucket cut in
    the same proportion (largest remainder, so that the total is exactly `lines`). Import
    puts the lowest cost first in a bucket: the cut keeps a bucket's commonest words."""
    total = sum(len(b) for b in buckets.values())
    shares = {name: len(b) * lines / total for name, b in buckets.items()}
    keep = {name: int(share) for name, share in shares.items()}
    for name in sorted(shares, key=lambda n: shares[n] - keep[n], reverse=True)[:lines - sum(keep.values())]:
        keep[name] += 1
    shutil.rmtree(target, ignore_errors=True)
    (target / "Dic" / "word").mkdir(parents=True)
    shutil.copytree(full / "Dic" / "phrase", target / "Dic" / "phrase")
    for name, b in buckets.items():
        (target / "Dic" / "word" / name).write_bytes(b"".join(b[:keep[name]]))
    return target


def device_lines(build, device):
    """Word lines of a device as yomibo-dict stats counts them."""
    out = run([str(build / "tools" / "dict" / "yomibo-dict"), "stats", "--device", str(device)])
    for line in out.splitlines():
        if line.startswith("total"):
            return int(line.split()[1])
    raise Failure(f"yomibo-dict stats shows no total for {device}")


# Yomibo ----------------------------------------------------------------------------------

def yomibo_samples(build, device, out, taps_only=False):
    args = [str(build / "bench" / "yomibo_bench_samples"), f"--device={device}",
            f"--samples={out}"]
    if taps_only:
        args.append("--benchmark_filter=BM_TapSamples")
    run(args)
    data = json.loads(out.read_text())
    return {kind: summary(data[kind]["keys_s"], data[kind]["first_word_s"]) | {
        "keys": data[kind]["keys_s"]} for kind in ("tap", "search") if kind in data}


def yomibo_peak_kib(build, device):
    """Peak resident size of yomibo-sip typing the words (each discarded with CAN) as often
    as the samples are taken: the whole emulated handheld, module included."""
    typing = "; ".join(f"type {w}; tap CAN" for w in WORDS)
    script = "reg SoftKey dword 2; select; register; show; " + "; ".join(
        [typing] * (ROUNDS + 1)) + "; state"
    with tempfile.TemporaryDirectory(prefix="yomibo-peer-") as root:
        shutil.copytree(device / "Dic", Path(root) / "Dic")
        report = Path(root) / "peak"
        run(["/usr/bin/time", "-f", "%M", "-o", str(report), str(build / "sip" / "yomibo-sip"),
             "--device", root, "--manual", "-e", script], stdout=subprocess.DEVNULL)
        return int(report.read_text().split()[-1])


# Mozc ------------------------------------------------------------------------------------

class MozcClient:
    """mozc_emacs_helper over pipes: one S-expression a line each way."""

    def __init__(self, home, user):
        signal.signal(signal.SIGALRM, self.no_answer)
        signal.alarm(ANSWER_SECONDS)
        # A clean environment with only the fresh HOME, which the server it starts inherits
        # (so that servers_of finds it); setpriv execs, so the pid is the client's own.
        command = ["env", "-i", f"HOME={home}", "PATH=/usr/bin:/bin", MOZC_CLIENT]
        if user is not None:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--init-groups"] + command
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.reader = self.process.stdout
        self.event = 0
        try:
            greeting = self.reader.readline().decode()
            if "mozc-emacs-helper" not in greeting:
                raise Failure(f"{MOZC_CLIENT} did not greet: {greeting.strip() or 'no output'}")
            reply = self.call("CreateSession")
            found = re.search(r"\(emacs-session-id \. (\d+)\)", reply)
            if found is None:
                raise Failure(f"Mozc gave no session: {reply.strip()}")
            self.session = found.group(1)
        except BaseException:
            self.process.kill()
            self.process.wait()
            raise
        finally:
            signal.alarm(0)

    @staticmethod
    def no_answer(signum, frame):
        raise Failure(f"Mozc did not answer within {ANSWER_SECONDS} s")

    def call(self, *words):
        """Sends one command; returns the reply line. The round trip is timed by callers."""
        line = f"({self.event} {' '.join(words)})\n".encode()
        try:
            self.process.stdin.write(line)
            self.process.stdin.flush()
            reply = self.reader.readline().decode()
        except OSError as error:
            raise Failure(f"the Mozc client broke off: {error}")
        if not reply.startswith(f"((emacs-event-id . {self.event})"):
            raise Failure(f"Mozc answered event {self.event} with: {reply.strip()[:200] or 'nothing'}")
        self.event += 1
        return reply

    def key(self, name):
        """Sends a key (a letter as its code, or a key name); seconds and the reply."""
        code = str(ord(name)) if len(name) == 1 else name
        signal.alarm(ANSWER_SECONDS)  # outside the timing: a hung server ends the run
        start = time.perf_counter()
        reply = self.call("SendKey", self.session, code)
        seconds = time.perf_counter() - start
        signal.alarm(0)
        return seconds, reply

    def close(self):
        signal.alarm(ANSWER_SECONDS)
        try:
            self.call("DeleteSession", self.session)
            self.process.stdin.close()
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired, Failure):
            self.process.kill()
            self.process.wait()
        finally:
            signal.alarm(0)


def servers_of(home):
    """Process ids of Mozc servers started with this HOME (no other run's)."""
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.readlink(entry / "exe") != MOZC_SERVER:
                continue
            env = (entry / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"HOME={home}".encode() in env:
            pids.append(int(entry.name))
    return pids


def status_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise Failure(f"no {field} in /proc/{pid}/status")


def running(pid):
    """False once the process is gone or only waits to be reaped (its parent is init)."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def stop(pid):
    """Terminates the server, killing it after five seconds."""
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            if not running(pid):
                return
            time.sleep(0.1)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def mozc_samples():
    user = None
    if os.geteuid() == 0:
        user = MOZC_USER
        try:
            run(["id", user])
        except Failure:
            raise Failure(f"no user {user} to run Mozc as (bench/setup.sh makes it)")
    for program in (MOZC_CLIENT, MOZC_SERVER):
        if not os.access(program, os.X_OK):
            raise Failure(f"no {program}: run bench/setup.sh as root")
    home = Path(tempfile.mkdtemp(prefix="yomibo-mozc-home-"))
    client = None
    try:
        (home / ".config").mkdir()
        if user is not None:
            for path in (home, home / ".config"):
                shutil.chown(path, user, user)
        client = MozcClient(home, user)
        keys, floors, first_word = [], [], []
        for round_number in range(ROUNDS + 1):
            for index, word in enumerate(WORDS):
                for letter in word:
                    seconds, reply = client.key(letter)
                    if round_number == 0 and index == 0:
                        first_word.append(seconds)  # the first key starts the server
                    else:
                        keys.append(seconds)  # the first round is counted: first uses
                if word == WORDS[0] and '(value . "会社")' not in reply:
                    raise Failure(f"Mozc does not offer 会社 for {word}: {reply.strip()[:200]}")
                client.key("escape")  # discards the composition, as CAN does ours
                seconds, _ = client.key("escape")  # nothing to discard: the floor
                if round_number > 0:
                    floors.append(seconds)
        servers = servers_of(home)
        if len(servers) != 1:
            raise Failure(f"expected one Mozc server for {home}, found {len(servers)}")
        peak = status_kib(servers[0], "VmHWM")
        client.close()
        client = None
        return {"key": summary(keys, first_word) | {"keys": keys},
                "floor": summary(floors, []) | {"keys": floors}, "peak_kib": peak}
    finally:
        if client is not None:
            client.close()
        for pid in servers_of(home):
            stop(pid)
        shutil.rmtree(home, ignore_errors=True)


# Output ----------------------------------------------------------------------------------

def us(seconds):
    value = seconds * 1e6
    if value >= 10000:
        return f"{value / 1000:.1f} ms"
    if value >= 1000:
        return f"{value / 1000:.2f} ms"
    return f"{value:.0f} µs" if value >= 10 else f"{value:.1f} µs"


def ratio(a, b):
    if b <= 0:
        return "-"
    return f"{a / b:.1f}×" if a >= b else f"{a / b:.2f}×"


def table(yomibo, mozc, peak_yomibo, peak_mozc):
    columns = ("p50", "p90", "p99", "max", "first", "first_word")
    head = (f"| per key ({yomibo['tap']['count']:,} keys) | p50 | p90 | p99 | max | first key | "
            f"first word ({WORDS[0]}, {len(WORDS[0])} keys) |\n"
            "|---|---|---|---|---|---|---|")
    rows = [head]
    named = (("Yomibo tap (pen to strip painted)", yomibo["tap"]),
             ("Yomibo search alone (`searchCandidates`)", yomibo["search"]),
             ("Mozc key (client round trip)", mozc["key"]),
             ("Mozc floor (Escape, nothing to discard)", mozc["floor"]))
    for name, s in named:
        cells = [us(s[c]) if not (s is mozc["floor"] and c.startswith("first")) else "-"
                 for c in columns]
        rows.append(f"| {name} | " + " | ".join(cells) + " |")
    for name, top, bottom in (("Mozc key ÷ Yomibo tap", mozc["key"], yomibo["tap"]),
                              ("Mozc key ÷ Yomibo search", mozc["key"], yomibo["search"])):
        # A lone first letter searches nothing here, while Mozc's first key starts its
        # server: that ratio would compare nothing alike.
        rows.append(f"| {name} | " + " | ".join(
            "-" if c == "first" else ratio(top[c], bottom[c]) for c in columns) + " |")
    rows.append("")
    rows.append("| peak resident memory | |\n|---|---|")
    rows.append(f"| Yomibo: `yomibo-sip` typing the rounds (`/usr/bin/time -f %M`, "
                f"whole emulated handheld) | {peak_yomibo / 1024:.1f} MiB |")
    rows.append(f"| Mozc: `mozc_server` VmHWM (`/proc/PID/status`, at the end; "
                f"client not counted) | {peak_mozc / 1024:.1f} MiB |")
    return "\n".join(rows)


def size_table(sweep):
    rows = ["| word lines | tap p50 | tap p90 | tap p99 | tap max | search p50 | search p99 |",
            "|---|---|---|---|---|---|---|"]
    for lines, s in sweep:
        rows.append(f"| {lines:,} | {us(s['tap']['p50'])} | {us(s['tap']['p90'])} | "
                    f"{us(s['tap']['p99'])} | {us(s['tap']['max'])} | "
                    f"{us(s['search']['p50'])} | {us(s['search']['p99'])} |")
    return "\n".join(rows)


def cdf_file(path, keys):
    s = sorted(keys)
    with open(path, "w") as out:
        for i, seconds in enumerate(s, 1):
            out.write(f"{seconds * 1e6:.3f} {100.0 * i / len(s):.4f}\n")


def gnuplot(script):
    done = subprocess.run(["gnuplot"], input=script, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("gnuplot failed: " + (done.stderr.strip().splitlines() or ["?"])[-1])


def draw(work, yomibo, mozc, sweep, caption):
    series = (("tap", yomibo["tap"]["keys"], "Yomibo tap (pen to strip painted)", "#1f77b4"),
              ("search", yomibo["search"]["keys"], "Yomibo search alone", "#2ca02c"),
              ("mozc", mozc["key"]["keys"], "Mozc key (client round trip over IPC)", "#d62728"),
              ("floor", mozc["floor"]["keys"], "Mozc floor (Escape, nothing to do)", "#ff9896"))
    plots = []
    for name, keys, title, colour in series:
        cdf_file(work / f"{name}.cdf", keys)
        plots.append(f"'{work / (name + '.cdf')}' using 1:2 with steps lw 2 lc rgb '{colour}' "
                     f"title '{title}'")
    gnuplot(f"""set terminal pngcairo size 900,560 font 'DejaVu Sans,11'
set output '{PEER / "latency.png"}'
set title "Per-key latency, fifty words x {ROUNDS + 1} rounds (the first cold)\\n{{/*0.8 {caption}}}"
set logscale x 10
set xrange [0.1:200000]
set format x '10^{{%L}}'
set xlabel 'latency per key (µs, log scale)'
set ylabel 'keys at or below (%)'
set yrange [0:100]
set ytics 10
set grid xtics mxtics ytics
set key right bottom box opaque
plot {', '.join(plots)}
""")
    with open(work / "sweep.dat", "w") as out:
        for lines, s in sweep:
            out.write(f"{lines} {s['tap']['p50'] * 1e3:.4f} {s['tap']['p99'] * 1e3:.4f}\n")
    mozc50, mozc99 = mozc["key"]["p50"] * 1e3, mozc["key"]["p99"] * 1e3
    gnuplot(f"""set terminal pngcairo size 900,560 font 'DejaVu Sans,11'
set output '{PEER / "dict-size.png"}'
set title "Yomibo tap against dictionary size (ipadic import cut)\\n{{/*0.8 {caption}}}"
set logscale y 10
set xrange [0:360000]
set yrange [0.01:200]
set format x '%.0sk'
set xtics ({', '.join(f"'{l // 1000}k' {l}" for l, _ in sweep)})
set xlabel 'word lines in the dictionary'
set ylabel 'latency per tap (ms, log scale)'
set grid
set key left top box opaque
plot '{work / "sweep.dat"}' using 1:2 with linespoints lw 2 pt 7 lc rgb '#1f77b4' title 'Yomibo tap p50', \\
     '' using 1:3 with linespoints lw 2 pt 5 lc rgb '#08306b' title 'Yomibo tap p99', \\
     {mozc50} with lines dt 2 lw 2 lc rgb '#d62728' title 'Mozc key p50 (its own dictionary)', \\
     {mozc99} with lines dt 3 lw 2 lc rgb '#a50f15' title 'Mozc key p99'
""")


def machine():
    cpu = "?"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    return os.cpu_count(), cpu


def load():
    return " / ".join(Path("/proc/loadavg").read_text().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(BENCH.parent / "build" / "release"),
                        help="release build tree (default build/release)")
    build = Path(parser.parse_args().build).resolve()
    work = build / "bench" / "peer"
    work.mkdir(parents=True, exist_ok=True)
    if shutil.which("gnuplot") is None:
        raise Failure("no gnuplot: run bench/setup.sh as root")

    cores, cpu = machine()
    started = datetime.now(timezone.utc)
    load_before = load()
    print(f"comparison with Mozc: {cores} cores, {cpu}, load average {load_before}")

    full = import_device(build, work)
    buckets = word_lines(full)
    devices = [(n, cut_device(full, buckets, n, work / "devices" / str(n))) for n in SIZES]
    devices.append((sum(len(b) for b in buckets.values()), full))
    for lines, device in devices:
        counted = device_lines(build, device)
        if counted != lines:
            raise Failure(f"the {lines}-line device holds {counted} lines")

    mozc = mozc_samples()
    sweep = []
    for lines, device in devices:
        sweep.append((lines, yomibo_samples(build, device, work / f"samples-{lines}.json")))
    yomibo = sweep[-1][1]
    peak_yomibo = yomibo_peak_kib(build, full)
    load_after = load()

    stamp = started.strftime("%Y-%m-%d %H:%M UTC")
    caption = (f"{stamp}, {cores} cores {cpu}, load {load_before} at the start, "
               f"{load_after} at the end")
    draw(work, yomibo, mozc, sweep, caption)
    text = (f"Run of {stamp}; {cores} cores (`nproc`), {cpu}; load average {load_before} at "
            f"the start, {load_after} at the end. Yomibo on the ipadic import "
            f"({sweep[-1][0]:,} word lines).\n\n"
            + table(yomibo, mozc, peak_yomibo, mozc["peak_kib"]) + "\n\n"
            + "Yomibo against dictionary size (the first lines of every bucket of the import):"
            + "\n\n" + size_table(sweep) + "\n")
    (work / "table.md").write_text(text)
    print(text)
    print(f"pictures: {PEER / 'latency.png'}, {PEER / 'dict-size.png'}; table: {work / 'table.md'}")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"compare.py: {failure}", file=sys.stderr)
        sys.exit(1)
