#!/usr/bin/python3
"""The import's tuning simulation: text sampled from the language model itself, typed through
the quality benchmark's typist.

No real text is read. Sentences are drawn from libkkc-data's sorted3 model (its 2-grams, with
the backoff to its 1-grams), from <s> to </s>. The model writes a conjugated word as its stem and
its ending (使 っ); a stem that is no line of the device is joined to the kana token after it
when the two make one (使っ, as MeCab and ipadic cut it). The words that are lines of the
imported device are kept, their readings turned into romaji by bench/quality/quality.py's
`romaji`, and typed letter by letter with `yomibo-quality type` (learning off) on a device made
by `yomibo-dict import --from ipadic` of the build; its figures are printed as one line of JSON
(with the tokens sampled and the words kept). The import's constants are changed by a rebuild.
tools/dict/README.md has the figures.

    /usr/bin/python3 tools/dict/simulate.py [--build build/release] [--sentences N] [--seed S]
"""

import argparse
import json
import random
import shutil
import struct
import sys
import tempfile
from pathlib import Path

import marisa  # Debian python3-marisa

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench" / "quality"))
sys.path.insert(0, str(ROOT / "bench" / "peer"))
import quality  # noqa: E402  (the benchmark's romaji and import)

MODEL = Path("/usr/lib/x86_64-linux-gnu/libkkc/models/sorted3")
UNITS = 65535.0 / 8.0


def probability(cost):
    return 10.0 ** (-cost / UNITS)


def read_model(folder):
    trie = marisa.Trie()
    trie.load(str(folder / "data.1gram.index"))
    agent = marisa.Agent()
    keys = []
    for i in range(trie.num_keys()):
        agent.set_query(i)
        trie.reverse_lookup(agent)
        keys.append(agent.key_str())
    unigram = [(c, b) for c, b, _ in struct.iter_unpack("<HHH", (folder / "data.1gram").read_bytes())]
    following = {}
    for word, previous, cost, _ in struct.iter_unpack("<IIHH", (folder / "data.2gram").read_bytes()):
        following.setdefault(previous, []).append((word, probability(cost)))
    return keys, unigram, following


class Sampler:
    def __init__(self, keys, unigram, following, rng):
        self.keys, self.unigram, self.following, self.rng = keys, unigram, following, rng
        self.ids = list(range(len(keys)))
        weights = [probability(c) for c, _ in unigram]
        self.cumulative = []
        total = 0.0
        for w in weights:
            total += w
            self.cumulative.append(total)
        self.chains = {}

    def from_unigrams(self):
        return self.rng.choices(self.ids, cum_weights=self.cumulative)[0]

    def next(self, previous):
        pairs = self.following.get(previous)
        if pairs:
            chain = self.chains.get(previous)
            if chain is None:
                ids = [w for w, _ in pairs]
                cumulative, total = [], 0.0
                for _, p in pairs:
                    total += p
                    cumulative.append(total)
                chain = self.chains[previous] = (ids, cumulative, total)
            ids, cumulative, total = chain
            if self.rng.random() < min(total, 1.0):
                return self.rng.choices(ids, cum_weights=cumulative)[0]
        return self.from_unigrams()

    def sentence(self, start, end, limit=60):
        out, word = [], start
        for _ in range(limit):
            word = self.next(word)
            if word == end:
                break
            out.append(word)
        return out


def device_pairs(root):
    pairs = set()
    for bucket in sorted((root / "Dic" / "word").glob("word*")):
        for line in bucket.read_bytes().decode("cp932", errors="replace").split("\r\n"):
            reading, _, word = line.partition(" ")
            if word:
                pairs.add((reading, word))
    return pairs


def normal(reading):
    """The device's reading of a hiragana reading (ぁ..ゎ small kana as their large ones, as
    the module's normalizeReading files them)."""
    small = str.maketrans("ぁぃぅぇぉっゃゅょゎ", "あいうえおつやゆよわ")
    return reading.translate(small)


def words_tsv(sentences, keys, pairs):
    lines, kept, total = [], 0, 0
    for sentence in sentences:
        previous_kept = False
        tokens = [keys[i].partition("/") for i in sentence]
        for n, (reading, slash, surface) in enumerate(tokens):
            total += 1
            if reading is None:
                continue  # joined to the token before it
            # The model counts a verb or adjective by its stem and its ending apart (使 っ);
            # MeCab's morphemes, like ipadic's lines, hold both (使っ).
            if slash and n + 1 < len(tokens) and (normal(reading), surface) not in pairs:
                after_reading, after_slash, after_surface = tokens[n + 1]
                joined = (reading + after_reading, surface + after_surface)
                if after_slash and after_reading == after_surface and \
                        (normal(joined[0]), joined[1]) in pairs:
                    reading, surface = joined
                    tokens[n + 1] = (None, "", "")
            letters = quality.romaji(reading) if slash and reading else None
            ok = letters is not None and (normal(reading), surface) in pairs
            if ok:
                try:
                    surface.encode("cp932")
                except UnicodeEncodeError:
                    ok = False
            if not ok:
                previous_kept = False
                continue
            lines.append(f"{int(previous_kept)}\t{surface}\t{reading}\t{letters}")
            previous_kept = True
            kept += 1
    return "\n".join(lines) + "\n", kept, total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--sentences", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default="")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    work = Path(args.work or tempfile.mkdtemp(prefix="yomibo-simulate-"))
    work.mkdir(parents=True, exist_ok=True)
    keys, unigram, following = read_model(MODEL)
    start, end = keys.index("<s>"), keys.index("</s>")
    sampler = Sampler(keys, unigram, following, random.Random(args.seed))
    sentences = [sampler.sentence(start, end) for _ in range(args.sentences)]
    device = work / "device"
    quality.fresh_import(build, device)
    text, kept, total = words_tsv(sentences, keys, device_pairs(device))
    words_file = work / "words.tsv"
    words_file.write_text(text, encoding="utf-8")
    figures = quality.yomibo(build, device, work, words_file, 0)
    figures["sampled"], figures["kept"] = total, kept
    print(json.dumps(figures))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
