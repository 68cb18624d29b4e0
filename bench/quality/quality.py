#!/usr/bin/env python3
"""Yomibo's prediction and conversion on held-out Japanese text, beside Mozc's and libkkc's.

The text: chapter 1 of the Debian Reference in Japanese (Debian package debian-reference-ja,
/usr/share/debian-reference/ch01.ja.html), the text of its <p> paragraphs (code blocks left
out), cut into sentences at 。. No frequency source or tuning of this project reads it.
MeCab (mecab, mecab-ipadic-utf8) splits each sentence into its morphemes; each morpheme is one
word, with MeCab's reading turned into hiragana and then into the romaji letters that type it.
Morphemes that cannot be typed as a reading are left out and counted (symbols, Latin letters
and digits, no reading, not in Shift-JIS).

Each word is typed letter by letter through the emulated handheld (yomibo-quality, which
loads the module as yomibo-sip does) on a fresh device made with `yomibo-dict import --from
ipadic`, with learning off (SaveDic 0) and on (SaveDic 1), TypedFirst and NarrowPending off
and on, and through Mozc's server (mozc_emacs_helper, as bench/peer drives it), nothing
committed and committing. Then each segment (a sentence cut at its punctuation) is typed as one
reading: Yomibo's conversion on the strip (Convert 1), Mozc's first conversion, libkkc's best
path (kkc decoder, libkkc-data's model). Prints the tables, writes them to
build/release/bench/quality/table.md and redraws bench/quality/quality.png and conversion.png.

    python3 bench/quality/quality.py [--build build/release] [--sentences N] [--chapter N]
                                     [--jobs N]

--chapter N types another chapter of the same book, held out too (its work files, tables and
pictures go to build/release/bench/quality/chNN/; bench/quality/*.png stay chapter 1's).
--jobs N: the columns typed at once, each a process (default 4).
"""

import argparse
import concurrent.futures
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone
from pathlib import Path

QUALITY = Path(__file__).resolve().parent
BENCH = QUALITY.parent
sys.path.insert(0, str(BENCH / "peer"))
import compare  # noqa: E402  (Mozc's client, its user and its server's clean-up)

TEXT = Path("/usr/share/debian-reference/ch01.ja.html")
TEXT_NAME = "Debian Reference (debian-reference-ja), chapter 1, ch01.ja.html"
PICTURE = QUALITY / "quality.png"
CONVERSION_PICTURE = QUALITY / "conversion.png"
MECAB_DIC = Path("/var/lib/mecab/dic/ipadic-utf8")
PAGES = 6        # the first page and five more, as yomibo-quality pages
MOZC_PAGE = 9    # Mozc's candidate window shows nine a page


class Failure(Exception):
    """One clear line for stderr."""


# The text --------------------------------------------------------------------------------

class Paragraphs(html.parser.HTMLParser):
    """The text of every <p>, without what <pre> holds."""

    def __init__(self):
        super().__init__()
        self.paragraphs, self.current, self.pre = [], None, 0

    def handle_starttag(self, tag, attrs):
        if tag == "p" and self.current is None:
            self.current = []
        elif tag == "pre":
            self.pre += 1

    def handle_endtag(self, tag):
        if tag == "p" and self.current is not None:
            self.paragraphs.append("".join(self.current))
            self.current = None
        elif tag == "pre":
            self.pre -= 1

    def handle_data(self, data):
        if self.current is not None and self.pre == 0:
            self.current.append(data)


def sentences(limit):
    if not TEXT.exists():
        raise Failure(f"no {TEXT}: run bench/setup.sh as root (package debian-reference-ja)")
    parser = Paragraphs()
    parser.feed(TEXT.read_text(encoding="utf-8"))
    out = []
    for paragraph in parser.paragraphs:
        text = re.sub(r"\s+", " ", paragraph).strip()
        for sentence in re.split(r"(?<=。)", text):
            sentence = sentence.strip()
            if re.search(r"[\u3040-\u30ff]", sentence):  # some kana: Japanese, not English
                out.append(sentence)
    return out[:limit] if limit else out


# Readings and romaji ---------------------------------------------------------------------

SINGLE = dict(zip(
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
    "がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽぁぃぅぇぉゃゅょっーヴ",
    "a i u e o ka ki ku ke ko sa shi su se so ta chi tsu te to na ni nu ne no ha hi fu he ho "
    "ma mi mu me mo ya yu yo ra ri ru re ro wa wo nn ga gi gu ge go za ji zu ze zo da di du de "
    "do ba bi bu be bo pa pi pu pe po la li lu le lo lya lyu lyo ltu - vu".split()))
DOUBLE = {}
for kana, letters in (("き", "ky"), ("ぎ", "gy"), ("に", "ny"), ("ひ", "hy"), ("び", "by"),
                      ("ぴ", "py"), ("み", "my"), ("り", "ry"), ("ぢ", "dy")):
    DOUBLE.update({kana + "ゃ": letters + "a", kana + "ゅ": letters + "u", kana + "ょ": letters + "o"})
for kana, letters in (("し", "sh"), ("ち", "ch"), ("じ", "j")):
    DOUBLE.update({kana + "ゃ": letters + "a", kana + "ゅ": letters + "u",
                   kana + "ょ": letters + "o", kana + "ぇ": letters + "e"})
DOUBLE.update({"ふぁ": "fa", "ふぃ": "fi", "ふぇ": "fe", "ふぉ": "fo", "てぃ": "thi", "でぃ": "dhi",
               "でゅ": "dhu", "てゅ": "thu", "うぃ": "wi", "うぇ": "we", "うぉ": "who", "ヴぁ": "va",
               "ヴぃ": "vi", "ヴぇ": "ve", "ヴぉ": "vo", "つぁ": "tsa"})


def hiragana(katakana):
    """MeCab's reading in hiragana; ヴ and ー stay (the romaji keyboard types them so)."""
    return "".join(chr(ord(c) - 0x60) if "ァ" <= c <= "ヶ" and c not in "ヴヵヶ" else c
                   for c in katakana)


def romaji(reading):
    """The letters that type the reading, or None when a kana has no romaji here."""
    pieces, i = [], 0
    while i < len(reading):
        if reading[i:i + 2] in DOUBLE:
            pieces.append(DOUBLE[reading[i:i + 2]])
            i += 2
        elif reading[i] in SINGLE:
            pieces.append(SINGLE[reading[i]])
            i += 1
        else:
            return None
    out = []
    for n, piece in enumerate(pieces):
        if piece == "ltu" and n + 1 < len(pieces):
            after = pieces[n + 1][0]
            if after not in "aiueon-l":
                piece = after  # a doubled consonant: っ
        out.append(piece)
    return "".join(out)


def words_of(sentence_list):
    """MeCab's morphemes, the typeable ones as (follows, surface, reading, romaji), and the
    counts of those left out by reason."""
    done = subprocess.run(["mecab", "-d", str(MECAB_DIC)], input="\n".join(sentence_list) + "\n",
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("mecab failed: " + (done.stderr.strip().splitlines() or ["?"])[-1])
    words, skipped, morphemes = [], {}, 0
    previous_kept = False
    for line in done.stdout.splitlines():
        if line == "EOS":
            previous_kept = False
            continue
        surface, _, features = line.partition("\t")
        fields = features.split(",")
        morphemes += 1
        reason = None
        reading = hiragana(fields[7]) if len(fields) > 7 and fields[7] != "*" else None
        if fields[0] == "記号":
            reason = "symbols and punctuation"
        elif re.search(r"[\x00-\x7f\uff01-\uff5e0-9]", surface):
            reason = "Latin letters, digits or ASCII signs"
        elif reading is None:
            reason = "no reading from MeCab"
        else:
            letters = romaji(reading)
            try:
                surface.encode("cp932")
            except UnicodeEncodeError:
                letters = None
            if letters is None:
                reason = "no romaji or not in Shift-JIS"
        if reason is not None:
            skipped[reason] = skipped.get(reason, 0) + 1
            previous_kept = False
            continue
        words.append((previous_kept, surface, reading, letters))
        previous_kept = True
    return words, skipped, morphemes


def segments_of(words):
    """The runs of words between punctuation (or a part no reading types): each as
    (first word, words, surface, reading, romaji), the romaji of the whole reading (a っ at a
    word's end doubles the next word's consonant)."""
    out = []
    for n, (follows, surface, reading, letters) in enumerate(words):
        if follows and out:
            first, count, s, r, _ = out[-1]
            out[-1] = (first, count + 1, s + surface, r + reading, None)
        else:
            out.append((n, 1, surface, reading, None))
    return [(first, count, s, r, romaji(r) or "".join(w[3] for w in words[first:first + count]))
            for first, count, s, r, _ in out]


# Yomibo ----------------------------------------------------------------------------------

def fresh_import(build, root):
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("Dic/word", "Dic/phrase"):
        (root / folder).mkdir(parents=True)
    done = subprocess.run([str(build / "tools" / "dict" / "yomibo-dict"), "import", "--from",
                           "ipadic", "--device", str(root)], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("yomibo-dict import failed: " + (done.stderr.strip().splitlines() or ["?"])[-1])
    return (done.stdout + done.stderr).strip()


def observations_name(learn, typed_first, narrow_pending):
    switches = {(0, 0): "", (1, 0): "-typedfirst", (0, 1): "-narrow", (1, 1): "-typedfirst-narrow"}
    return f"yomibo{switches[typed_first, narrow_pending]}-learn{learn}.jsonl"


def on_a_copy(base, work, command, bare=False):
    """Runs yomibo-quality with --device on a copy of the imported device (and with
    --bare-device on a copy without its word and phrase lines)."""
    # Every commit rewrites a bucket with three fsyncs, which on this machine's disk would
    # be most of the run: the typed device lives in memory (/dev/shm) when there is one.
    memory = Path("/dev/shm")
    scratch = Path(tempfile.mkdtemp(prefix="yomibo-quality-", dir=memory if memory.is_dir() else work))
    device = scratch / "device"
    shutil.copytree(base, device)
    command = command + ["--device", str(device)]
    if bare:
        # The dictionary folder as it is (the conversion model among its files), its word
        # and phrase folders empty.
        shutil.copytree(base, scratch / "bare", ignore=lambda folder, names: names if Path(
            folder).name in ("word", "phrase") and Path(folder).parent.name == "Dic" else [])
        command += ["--bare-device", str(scratch / "bare")]
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if done.returncode != 0:
        raise Failure((done.stderr.strip().splitlines() or ["yomibo-quality failed"])[-1])
    return json.loads(done.stdout)


def yomibo(build, base, work, words_file, learn, typed_first=0, narrow_pending=0):
    observations = work / observations_name(learn, typed_first, narrow_pending)
    return on_a_copy(base, work, [
        str(build / "bench" / "quality" / "yomibo-quality"), "type", "--words", str(words_file),
        "--learn", str(learn), "--typed-first", str(typed_first), "--narrow-pending",
        str(narrow_pending), "--observations", str(observations)])


def yomibo_conversion(build, base, work, segments_file):
    """Each segment's whole reading typed with Convert 0 and 1, the other switches as a served
    device has them, on the device and on a bare copy (see conversionTaken in quality.h);
    counted with the taps against the word-by-word run of the same switches."""
    observations = work / "yomibo-conversion.jsonl"
    on_a_copy(base, work, [
        str(build / "bench" / "quality" / "yomibo-quality"), "convert", "--segments",
        str(segments_file), "--typed-first", "1", "--narrow-pending", "1", "--observations",
        str(observations)], bare=True)
    return observations


def summarize(build, observations):
    done = subprocess.run([str(build / "bench" / "quality" / "yomibo-quality"), "summarize",
                           str(observations)], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure((done.stderr.strip().splitlines() or ["yomibo-quality failed"])[-1])
    return json.loads(done.stdout)


def conversions(build, observations, word_observations=None):
    command = [str(build / "bench" / "quality" / "yomibo-quality"), "conversions", str(observations)]
    if word_observations is not None:
        command += ["--words", str(word_observations)]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure((done.stderr.strip().splitlines() or ["yomibo-quality failed"])[-1])
    return json.loads(done.stdout)


# Mozc ------------------------------------------------------------------------------------

VALUE = re.compile(r'\(value \. "((?:[^"\\]|\\.)*)"\)')
ENTRY = re.compile(r'\(\(id \. -?\d+\)\(index \. (\d+)\)(?:\(key \. "(?:[^"\\]|\\.)*"\))?'
                   r'\(value \. "((?:[^"\\]|\\.)*)"\)')


SEGMENT = re.compile(r'\(\(annotation \. (\w+)\)\(value \. "((?:[^"\\]|\\.)*)"\)')


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


class Reply:
    """What one of Mozc's replies shows: the composition, the candidate window's page and
    the whole candidate list with its focus."""

    def __init__(self, text):
        head, _, whole = text.partition("(all-candidate-words")
        preedit = head.partition("(preedit . ")[2].partition("(candidates . ")[0]
        preedit = preedit.partition("(status . ")[0]
        self.preedit = "".join(unescape(v) for v in VALUE.findall(preedit))
        shown = head.partition("(candidates . ")[2]
        self.shown = [unescape(v) for v in VALUE.findall(shown)]
        self.all = {int(i): unescape(v) for i, v in ENTRY.findall(whole)}
        focus = re.search(r"\(focused-index \. (\d+)\)", whole)
        self.focused = self.all.get(int(focus.group(1))) if focus else None
        # The conversion's segments, in order, and which one has the focus.
        self.segments = [(annotation == "highlight", unescape(v))
                         for annotation, v in SEGMENT.findall(preedit)]

    def position(self, word):
        """0 when the composition itself is the word, else its place on the window's page."""
        if self.preedit == word:
            return 0
        return self.shown.index(word) + 1 if word in self.shown else -1


class Mozc:
    def __init__(self, committing):
        self.committing = committing
        self.user = None
        if os.geteuid() == 0:
            self.user = compare.MOZC_USER
            if subprocess.run(["id", self.user], capture_output=True).returncode != 0:
                raise Failure(f"no user {self.user} to run Mozc as (bench/setup.sh makes it)")
        memory = Path("/dev/shm")  # Mozc's history, which it saves as it learns
        self.home = Path(tempfile.mkdtemp(prefix="yomibo-quality-mozc-",
                                          dir=memory if memory.is_dir() else None))
        (self.home / ".config").mkdir()
        if self.user is not None:
            for path in (self.home, self.home / ".config"):
                shutil.chown(path, self.user, self.user)
        self.client = compare.MozcClient(self.home, self.user)

    def key(self, name):
        return Reply(self.client.key(name)[1])  # a letter goes as its code, "-" as 45

    def clear(self):
        for _ in range(3):
            if self.key("escape").preedit == "":
                return
        raise Failure("Mozc keeps its composition after three escapes")

    def type(self, letters):
        reply = None
        for letter in letters:
            reply = self.key(letter)
        return reply

    def focus(self, reply, word, step):
        """Moves the focus with `step` until the word is focused; False when it never is."""
        for _ in range(PAGES * MOZC_PAGE):
            if reply.focused == word:
                return True
            reply = self.key(step)
        return reply.focused == word

    def mend(self, surface, letters):
        """A wrong first conversion mended with Mozc's segment keys, as a touch-screen user
        of its window would: each segment the text begins with is passed over (the right
        arrow, not counted: the user taps the segment to mend), a wrong one tapped (1, but
        the first, which has the focus), its candidate window opened (the conversion key)
        and the first candidate that begins the rest of the text tapped, after the page keys
        (1 + pages); then Enter (counted, not sent). Returns the taps from the letters on,
        or, when a segment has no such candidate (its boundary would need moving), None and
        the taps and characters of the segments before it, committed with one more tap
        (Mozc commits the segments up to the focus), after which the rest is typed word by
        word; (None, None) when nothing before it is right."""
        self.type(letters)
        reply = self.key("space")
        taps = len(letters) + 1
        for _ in range(64):
            values = [v for _, v in reply.segments]
            focused = [i for i, (lit, _) in enumerate(reply.segments) if lit]
            if "".join(values) == surface:
                # Enter would commit it; cancelled instead, so that Mozc learns nothing
                # of the text, as for its first conversions.
                self.clear()
                return taps + 1, None
            if not focused:
                break
            k = focused[0]
            done = "".join(values[:k])
            if not surface.startswith(done):
                break
            rest = surface[len(done):]
            if rest.startswith(values[k]) and k + 1 < len(values):
                reply = self.key("right")
                continue
            listed = [v for _, v in sorted(reply.all.items())]
            fits = [c for c in listed if c and rest.startswith(c)
                    and (k + 1 < len(values) or c == rest)]
            if not fits:
                self.clear()
                return None, ((taps + 1, len(done)) if done else None)
            index = listed.index(fits[0])
            taps += (1 if k > 0 else 0) + 1 + index // MOZC_PAGE + 1
            for _ in range(PAGES * MOZC_PAGE):
                if reply.focused == fits[0]:
                    break
                reply = self.key("down")
            if reply.focused != fits[0]:
                break
            if k + 1 < len(values):
                reply = self.key("right")
        self.clear()
        return None, None

    def word(self, follows, surface, reading, letters):
        o = {"surface": surface, "reading": reading, "letters": len(letters), "first_letters": -1,
             "first_position": -1, "full_page": -1, "next_eligible": False, "next_hit": False,
             "taps": 0, "typed_as_read": True, "committed": ""}
        reply = None
        for k, letter in enumerate(letters, 1):
            reply = self.key(letter)
            position = reply.position(surface)
            if o["first_letters"] < 0 and position >= 0:
                o["first_letters"], o["first_position"] = k, position
        o["typed_as_read"] = reply.preedit == reading
        converted = []
        if reply.position(surface) >= 0:
            o["full_page"] = 0
        else:
            converted = [v for _, v in sorted(self.key("space").all.items())]
            if surface in converted[:PAGES * MOZC_PAGE]:
                o["full_page"] = converted.index(surface) // MOZC_PAGE
        self.clear()
        # Taps as a touch screen user of Mozc's window would make them: a tap on a shown
        # suggestion; else the conversion key, the page keys and a tap on the candidate.
        if o["first_letters"] > 0:
            o["taps"], o["committed"] = o["first_letters"] + 1, "word"
        elif o["full_page"] >= 0:
            o["taps"], o["committed"] = len(letters) + 1 + o["full_page"] + 1, "word"
        else:
            pages = min(PAGES - 1, max(0, (len(converted) - 1) // MOZC_PAGE))
            o["taps"], o["committed"] = len(letters) + 1 + pages + 1, "reading"
        if self.committing:
            self.commit(o, surface, letters)
        return o

    def commit(self, o, surface, letters):
        """Commits the word with Mozc's own keys (so that Mozc learns it), else the reading."""
        if o["first_letters"] > 0:
            reply = self.type(letters[:o["first_letters"]])
            if reply.preedit == surface:
                self.key("enter")
                return
            if self.focus(self.key("tab"), surface, "down"):
                self.key("enter")
                return
            self.clear()
        elif o["full_page"] >= 0:
            self.type(letters)
            if self.focus(self.key("space"), surface, "down"):
                self.key("enter")
                return
            self.clear()
        self.type(letters)
        self.key("enter")

    def close(self):
        self.client.close()
        for pid in compare.servers_of(self.home):
            compare.stop(pid)
        shutil.rmtree(self.home, ignore_errors=True)


def mozc(build, work, words, committing):
    observations = work / f"mozc-{'committing' if committing else 'discarding'}.jsonl"
    session = Mozc(committing)
    try:
        with open(observations, "w") as out:
            for word in words:
                out.write(json.dumps(session.word(*word), ensure_ascii=False) + "\n")
    finally:
        session.close()
    return summarize(build, observations)


def mozc_conversion(build, work, segments, mending=True):
    """Each segment's letters typed, then the conversion key: Mozc's first conversion; a
    wrong one typed again and mended with Mozc's segment keys (Mozc.mend)."""
    observations = work / "mozc-conversion.jsonl"
    session = Mozc(False)
    try:
        with open(observations, "w") as out:
            for first, count, surface, reading, letters in segments:
                typed = session.type(letters)
                converted = session.key("space").preedit
                session.clear()
                o = {"surface": surface, "reading": reading, "letters": len(letters),
                     "first_word": first, "words": count, "taken": converted,
                     "source": "conversion", "take_taps": len(letters) + 2,  # Space, then Enter
                     "typed_as_read": typed.preedit == reading}
                if converted != surface and mending:
                    mended, stuck = session.mend(surface, letters)
                    if mended is not None:
                        o["mend_taps"] = mended
                    if stuck is not None:
                        o["mend_stuck_taps"], o["mend_stuck_chars"] = stuck
                out.write(json.dumps(o, ensure_ascii=False) + "\n")
    finally:
        session.close()
    return observations


KKC_MODEL = "sorted3"  # libkkc-data's model, the one the import reads
KKC_SEGMENT = re.compile(r"<([^<>]*)/[^<>/]*>")


def kkc_conversion(build, work, segments):
    """Each segment's reading given to libkkc's decoder (kkc decoder, libkkc-data's model):
    its best path."""
    if shutil.which("kkc") is None:
        raise Failure("no kkc: run bench/setup.sh as root (package libkkc-utils)")
    readings = [reading for _, _, _, reading, _ in segments]
    done = subprocess.run(["kkc", "decoder", "--model", KKC_MODEL], input="\n".join(readings) + "\n",
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("kkc decoder failed: " + (done.stderr.strip().splitlines() or ["?"])[-1])
    paths = [line.partition("0: ")[2] for line in done.stdout.splitlines() if "0: <" in line]
    if len(paths) != len(segments):
        raise Failure(f"kkc decoder gave {len(paths)} conversions for {len(segments)} readings")
    observations = work / "kkc-conversion.jsonl"
    with open(observations, "w") as out:
        for (first, count, surface, reading, letters), path in zip(segments, paths):
            out.write(json.dumps({
                "surface": surface, "reading": reading, "letters": len(letters),
                "first_word": first, "words": count,
                "taken": "".join(KKC_SEGMENT.findall(path)), "source": "conversion",
                "take_taps": -1}, ensure_ascii=False) + "\n")
    return observations


def kkc_version():
    versions = []
    for package in ("libkkc-utils", "libkkc-data"):
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                              capture_output=True, text=True)
        versions.append(done.stdout.strip() or "?")
    return f"{versions[0]} (data {versions[1]})"


# Output ----------------------------------------------------------------------------------

def share(part, whole):
    return f"{100.0 * part / whole:.1f} %" if whole else "-"


ROWS = (
    ("offered on the first page at some point while typing it",
     lambda f: share(f["offered_first_page"], f["words"])),
    ("offered on some page (the first while typing, or pages 2-6 once typed in full)",
     lambda f: share(f["offered_any_page"], f["words"])),
    ("mean position when first offered (0 = the typed reading, 1 = first after it)",
     lambda f: f"{f['mean_position']:.2f}"),
    ("mean position of the words first offered as a candidate (not the typed reading)",
     lambda f: f"{f['mean_candidate_position']:.2f}"),
    ("taps per word (reading letters + 1: {baseline})", lambda f: f"{f['taps'] / f['words']:.2f}"),
    ("keystrokes saved against typing the reading and one commit tap",
     lambda f: share(f["baseline"] - f["taps"], f["baseline"])),
    ("next word on the strip after a commit (of the words that follow one)",
     lambda f: share(f["next_hits"], f["next_eligible"]) if f["next_eligible"] else "-"),
    ("distinct words on the first page once typed in full",
     lambda f: share(f["distinct_first_page"], f["distinct"])),
    ("distinct words within six pages", lambda f: share(f["distinct_six_pages"], f["distinct"])),
    ("composition not the reading after the letters (typing errors of the bench)",
     lambda f: str(f["mistyped"])),
)
# The word-by-word runs: (learning, TypedFirst, NarrowPending). The main table shows the
# switches all off (the device as today) and both on (as a served device has them).
SWITCHES = ((0, 0), (1, 0), (0, 1), (1, 1))
SWITCH_NAMES = {(0, 0): "TypedFirst 0, NarrowPending 0", (1, 0): "TypedFirst 1",
                (0, 1): "NarrowPending 1", (1, 1): "TypedFirst 1, NarrowPending 1"}
COLUMNS = ("Yomibo, learning off", "Yomibo, learning on",
           "Yomibo, TypedFirst and NarrowPending 1, learning off",
           "Yomibo, TypedFirst and NarrowPending 1, learning on",
           "Mozc, nothing committed", "Mozc, committing")
CONVERTERS = ("Yomibo, Convert 1", "Mozc, first conversion", "libkkc, best path")


def table(figures, baseline, columns=COLUMNS):
    rows = ["| | " + " | ".join(columns) + " |", "|---" * (len(columns) + 1) + "|"]
    for name, cell in ROWS:
        rows.append(f"| {name.format(baseline=baseline)} | "
                    + " | ".join(cell(f) for f in figures) + " |")
    return "\n".join(rows)


def switch_table(runs):
    """Each switch alone and together, learning off and on: the rows the switches move."""
    rows = ["| switches | candidate position, learning off | taps per word, learning off "
            "| next word, learning off | candidate position, learning on | taps per word, "
            "learning on | next word, learning on |", "|---" * 7 + "|"]
    for switches in SWITCHES:
        cells = []
        for learn in (0, 1):
            f = runs[learn, *switches]
            cells += [f"{f['mean_candidate_position']:.2f}", f"{f['taps'] / f['words']:.2f}",
                      share(f["next_hits"], f["next_eligible"])]
        rows.append(f"| {SWITCH_NAMES[switches]} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def per_segment(f, key):
    return f"{f[key] / f['segments']:.2f}" if key in f else "-"


CONVERSION_ROWS = (
    ("segments converted exactly", lambda f, mozc: share(f["exact"], f["segments"])),
    ("character accuracy (1 - edit distance / length, over all segments)",
     lambda f, mozc: share(f["characters"] - f["distance"], f["characters"])),
    ("segments given a conversion (Yomibo: the strip's item 1 was one; else the reading)",
     lambda f, mozc: share(f["converted"], f["segments"])),
    ("taps per segment: the whole reading, the conversion taken when exact, else one cancel "
     "and the words one by one", lambda f, mozc: per_segment(f, "taps")),
    ("... against Mozc's", lambda f, mozc: f"{f['taps'] / mozc['taps']:.2f}" if "taps" in f else "-"),
    ("taps per segment, a wrong conversion mended where cheaper (Yomibo: the strip's "
     "parts, `ConvertParts` 1; Mozc: its segment keys and candidate window)",
     lambda f, mozc: per_segment(f, "taps_mended")),
    ("... against Mozc's", lambda f, mozc: f"{f['taps_mended'] / mozc['taps_mended']:.2f}"
     if "taps_mended" in f else "-"),
    ("segments mended (of the wrong ones)",
     lambda f, mozc: f"{f['mended']} of {f['segments'] - f['exact']}" if "mended" in f else "-"),
    ("taps per segment, the words one by one only (learning off / nothing committed)",
     lambda f, mozc: per_segment(f, "word_taps")),
    ("composition not the reading after the letters (typing errors of the bench)",
     lambda f, mozc: str(f["mistyped"]) if "taps" in f else "-"),
)


def conversion_table(figures):
    rows = ["| | " + " | ".join(CONVERTERS) + " |", "|---" * (len(CONVERTERS) + 1) + "|"]
    for name, cell in CONVERSION_ROWS:
        rows.append(f"| {name} | " + " | ".join(cell(f, figures[1]) for f in figures) + " |")
    return "\n".join(rows)


LENGTHS = ((1, 4), (5, 9), (10, 14), (15, 19), (20, 29), (30, 999))


def length_table(files):
    """Segments by their reading's length in kana: how many, Yomibo's given a conversion, and
    each converter's exact ones (the observations' own fields, counted as the summary does)."""
    observed = [[json.loads(line) for line in open(path)] for path in files]
    rows = ["| reading (kana) | segments | Yomibo: given a conversion | exact: "
            + " | exact: ".join(CONVERTERS) + " |", "|---" * (3 + len(CONVERTERS)) + "|"]
    for low, high in LENGTHS:
        kept = [i for i, o in enumerate(observed[0]) if low <= len(o["reading"]) <= high]
        shown = sum(1 for i in kept if observed[0][i]["source"] == "conversion")
        exact = [sum(1 for i in kept if rows_[i]["taken"] == rows_[i]["surface"])
                 for rows_ in observed]
        name = f"{low}-{high}" if high < 999 else f"{low} and more"
        rows.append(f"| {name} | {len(kept):,} | {share(shown, len(kept))} | "
                    + " | ".join(share(e, len(kept)) for e in exact) + " |")
    return "\n".join(rows)


def gnuplot(script):
    done = subprocess.run(["gnuplot"], input=script, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("gnuplot failed: " + (done.stderr.strip().splitlines() or ["?"])[-1])


def draw(figures, conversion, caption, work):
    bars = (("offered,\\nfirst page", lambda f: f["offered_first_page"] / f["words"]),
            ("offered,\\nany page", lambda f: f["offered_any_page"] / f["words"]),
            ("distinct words,\\nfirst page in full",
             lambda f: f["distinct_first_page"] / f["distinct"]),
            ("distinct words,\\nwithin six pages", lambda f: f["distinct_six_pages"] / f["distinct"]),
            ("keystrokes\\nsaved", lambda f: (f["baseline"] - f["taps"]) / f["baseline"]),
            ("next word after a commit\\n(Mozc: not shown)",
             lambda f: f["next_hits"] / f["next_eligible"] if f["next_eligible"] else float("nan")))
    data = work / "quality.dat"
    with open(data, "w") as out:
        for name, value in bars:
            out.write(f'"{name}" ' + " ".join(f"{100 * value(f):.2f}" for f in figures) + "\n")
    colours = ("#1f77b4", "#08306b", "#2ca02c", "#00441b", "#ff9896", "#d62728")
    titles = ("switches off, learning off", "switches off, learning on",
              "switches on, learning off", "switches on, learning on", "Mozc, nothing committed",
              "Mozc, committing")
    plots = ", ".join(
        f"'{data}' using {i + 2}:xtic(1) title '{title}' lc rgb '{colours[i]}'"
        for i, title in enumerate(titles))
    gnuplot(f"""set terminal pngcairo size 1100,600 font 'DejaVu Sans,11'
set bmargin 4
set output '{PICTURE}'
set title "Word by word on held-out text: {TEXT_NAME}\\n{{/*0.8 {caption}; Yomibo switches: TypedFirst and NarrowPending}}"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set yrange [0:125]
set ytics 0,10,100
set grid ytics
set ylabel '% of the words (keystrokes saved: of the baseline taps)'
set xtics scale 0 font ',10'
set key top center horizontal box opaque maxrows 2
plot {plots}
""")
    data = work / "conversion.dat"
    bars = (("segments\\nconverted exactly", lambda f: f["exact"] / f["segments"]),
            ("character\\naccuracy", lambda f: (f["characters"] - f["distance"]) / f["characters"]))
    with open(data, "w") as out:
        for name, value in bars:
            out.write(f'"{name}" ' + " ".join(f"{100 * value(f):.2f}" for f in conversion) + "\n")
    colours = ("#1f77b4", "#d62728", "#ff7f0e")
    plots = ", ".join(
        f"'{data}' using {i + 2}:xtic(1) title '{title}' lc rgb '{colours[i]}'"
        for i, title in enumerate(CONVERTERS))
    gnuplot(f"""set terminal pngcairo size 800,520 font 'DejaVu Sans,11'
set bmargin 4
set output '{CONVERSION_PICTURE}'
set title "Whole readings converted, held-out text:\\n{TEXT_NAME}\\n{{/*0.8 {caption}}}"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set yrange [0:118]
set ytics 0,10,100
set grid ytics
set ylabel '% of the segments (accuracy: of their characters)'
set xtics scale 0 font ',10'
set key top center horizontal box opaque
plot {plots}
""")


def timed(function, *arguments):
    """Runs one column in a worker process: its result and its wall time."""
    begun = time.monotonic()
    result = function(*arguments)
    return result, time.monotonic() - begun


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(BENCH.parent / "build" / "release"),
                        help="release build tree (default build/release)")
    parser.add_argument("--sentences", type=int, default=0,
                        help="only the first N sentences of the text (default all)")
    parser.add_argument("--chapter", type=int, default=1,
                        help="the chapter of the Debian Reference to type (default 1)")
    parser.add_argument("--jobs", type=int, default=4,
                        help="columns typed at once, each a process (default 4)")
    arguments = parser.parse_args()
    build = Path(arguments.build).resolve()
    work = build / "bench" / "quality"
    if arguments.chapter != 1:
        global TEXT, TEXT_NAME, PICTURE, CONVERSION_PICTURE
        name = f"ch{arguments.chapter:02d}.ja.html"
        TEXT = TEXT.with_name(name)
        TEXT_NAME = f"Debian Reference (debian-reference-ja), chapter {arguments.chapter}, {name}"
        work = work / f"ch{arguments.chapter:02d}"
        PICTURE = work / "quality.png"
        CONVERSION_PICTURE = work / "conversion.png"
    work.mkdir(parents=True, exist_ok=True)
    for program in ("mecab", "gnuplot", "kkc"):
        if shutil.which(program) is None:
            raise Failure(f"no {program}: run bench/setup.sh as root")
    if not MECAB_DIC.exists():
        raise Failure(f"no {MECAB_DIC}: run bench/setup.sh as root (package mecab-ipadic-utf8)")

    cores, cpu = compare.machine()
    started = datetime.now(timezone.utc)
    begun = time.monotonic()
    load_before = compare.load()
    print(f"quality: {cores} cores, {cpu}, load average {load_before}")

    text = sentences(arguments.sentences)
    words, skipped, morphemes = words_of(text)
    words_file = work / "words.tsv"
    with open(words_file, "w") as out:
        for follows, surface, reading, letters in words:
            out.write(f"{int(follows)}\t{surface}\t{reading}\t{letters}\n")
    segments = segments_of(words)
    segments_file = work / "segments.tsv"
    with open(segments_file, "w") as out:
        for first, count, surface, reading, letters in segments:
            out.write(f"{first}\t{count}\t{surface}\t{reading}\t{letters}\n")
    base = work / "device-imported"
    import_begun = time.monotonic()
    imported = fresh_import(build, base)
    import_seconds = time.monotonic() - import_begun
    print(imported)
    model = base / "Dic" / "model.dat"  # the conversion model, when the import writes one
    model_size = f"{model.stat().st_size:,} bytes" if model.exists() else "none"

    # Every column in a process of its own, the longest first.
    jobs = {"mozc committing": (mozc, build, work, words, True),
            "mozc nothing committed": (mozc, build, work, words, False),
            "mozc conversion": (mozc_conversion, build, work, segments)}
    for learn in (1, 0):
        for switches in SWITCHES:
            jobs[learn, *switches] = (yomibo, build, base, work, words_file, learn, *switches)
    jobs["yomibo conversion"] = (yomibo_conversion, build, base, work, segments_file)
    jobs["kkc conversion"] = (kkc_conversion, build, work, segments)
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, arguments.jobs)) as pool:
        futures = {name: pool.submit(timed, *job) for name, job in jobs.items()}
        results = {name: future.result() for name, future in futures.items()}
    seconds = {name: result[1] for name, result in results.items()}
    runs = {name: result[0] for name, result in results.items()}
    figures = [runs[0, 0, 0], runs[1, 0, 0], runs[0, 1, 1], runs[1, 1, 1],
               runs["mozc nothing committed"], runs["mozc committing"]]
    conversion = [
        conversions(build, runs["yomibo conversion"], work / observations_name(0, 1, 1)),
        conversions(build, runs["mozc conversion"], work / "mozc-discarding.jsonl"),
        conversions(build, runs["kkc conversion"])]
    load_after = compare.load()
    stamp = started.strftime("%Y-%m-%d %H:%M UTC")
    caption = (f"{stamp}; {len(words):,} words, {len(segments):,} segments; Yomibo on the ipadic "
               f"import, Mozc 2.28, libkkc {kkc_version()}")
    draw(figures, conversion, caption, work)

    left_out = ", ".join(f"{n:,} {reason}" for reason, n in sorted(skipped.items(),
                                                                    key=lambda item: -item[1]))
    distinct = figures[0]["distinct"]
    letters = sum(len(w[3]) for w in words)
    kana = [len(s[3]) for s in segments]
    wall = time.monotonic() - begun
    with open(runs["yomibo conversion"]) as observed:
        undrawn = sum(1 for line in observed if not json.loads(line).get("convert_strip"))

    def column_seconds(name):
        return f"{seconds[name]:.0f} s"

    lines = [
        f"Run of {stamp}; {cores} cores (`nproc`), {cpu}; load average {load_before} at the "
        f"start, {load_after} at the end; {arguments.jobs} columns at a time, {wall:.0f} s "
        f"wall time in all.",
        "",
        f"Text: {TEXT_NAME}, {len(text):,} sentences, {morphemes:,} MeCab morphemes; "
        f"{len(words):,} words typed ({distinct:,} distinct, {letters:,} romaji letters), "
        f"left out: {left_out}.",
        f"Device: {'; '.join(imported.splitlines()) if imported else 'imported'} (the import: "
        f"{import_seconds:.1f} s of wall time, before the columns start; conversion model file: "
        f"{model_size}).",
        "",
        "Word by word:",
        "",
        table(figures, f"{(letters + len(words)) / len(words):.2f}"),
        "",
        "The switches alone and together:",
        "",
        switch_table(runs),
        "",
        f"Whole readings: {len(segments):,} segments (a sentence cut at its punctuation and at "
        f"what is left out), {sum(kana):,} kana, {sum(1 for k in kana if k < 2):,} of one kana, "
        f"{sum(1 for k in kana if k > 30):,} of more than 30, the longest {max(kana)}:",
        "",
        conversion_table(conversion),
        "",
        "By the reading's length:",
        "",
        length_table([runs["yomibo conversion"], runs["mozc conversion"],
                      runs["kkc conversion"]]),
        "",
        f"Yomibo's strip drew nothing after the last letter for {undrawn:,} segments (a reading "
        f"wider than the strip: the reading is taken, committed with the return key), and its "
        f"composition held only part of the reading for {conversion[0]['mistyped']:,} (more "
        f"than its 127 bytes).",
        "",
        "Wall time of each column: Yomibo word by word, learning off, switches "
        + " / ".join(column_seconds((0, *sw)) for sw in SWITCHES) + "; learning on "
        + " / ".join(column_seconds((1, *sw)) for sw in SWITCHES)
        + f"; Yomibo conversion {column_seconds('yomibo conversion')}; Mozc nothing committed "
        f"{column_seconds('mozc nothing committed')}, committing "
        f"{column_seconds('mozc committing')}, conversion {column_seconds('mozc conversion')}; "
        f"libkkc {column_seconds('kkc conversion')}.",
        "",
    ]
    (work / "table.md").write_text("\n".join(lines))
    print("\n".join(lines))
    print(f"pictures: {PICTURE}, {CONVERSION_PICTURE}; table: {work / 'table.md'}")


if __name__ == "__main__":
    try:
        main()
    except (Failure, compare.Failure) as failure:
        print(f"quality.py: {failure}", file=sys.stderr)
        sys.exit(1)
