#!/usr/bin/env python3
"""Sound report of the built-in soundsets.

Renders every mood, every ordered mood change within a soundset, every looping
bed and effect layer on its own and every one-shot through `quorvane play`,
then measures them as a listener with a loudness meter would (EBU R128
K-weighted loudness with its gates, loudness range, 4x oversampled true peak)
and prints one table per soundset with the targets and pass/fail.

    tools/sound_report.py [--quorvane BIN] [--content CHAPTERS] [--work DIR]
                          [--secs 60] [--seed N] [--spectrograms DIR]

The renders go to DIR (default: sound-report/seed-N/ in the build folder of
BIN, or of the checkout for an installed BIN, so that reports of several
seeds can run at once); the report names it on its first line. Exit status 0 when every target is met.

Needs sox (filtering and oversampling) and numpy (Debian: python3-numpy).
"""

import argparse
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

try:
    import numpy as np
except ImportError:  # a Python of its own (pyenv, venv) may lack the system numpy
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath(
        "/usr/bin/python3"
    ):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("sound_report: needs numpy (Debian package python3-numpy)")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Targets.
TARGET_LUFS, TARGET_LUFS_TOL = -20.0, 1.5
TARGET_TRUE_PEAK = -1.0
TARGET_BALANCE = 1.0  # dB between the channels' loudness
TARGET_HANDOVER_DIP = 1.5
TARGET_CHANGE_DIP = 3.0
TARGET_EFFECT_UNDER_BED = 10.0
TARGET_CHANGE_SWELL = 2.0  # dB of 400 ms loudness over the louder mood
TARGET_ONSET_UNDER = 10.0  # first 100 ms of a mood under its integrated loudness, dB
TARGET_BED_SPREAD = 6.0  # LU between the beds of one soundset, each alone
TARGET_TAKE_SPREAD = 0.5  # LU between the takes of one bed
# One-shots a game master fires to make the table jump, and ones that belong
# to the room's own bustle: their loudest 400 ms against the soundset's mood
# median, LU.
BIG_EVENTS = ("thunderclap", "monster-roar", "door-slam", "hunting-horn", "falling-rocks",
              "wolf-howl")
SMALL_EVENTS = ("coin-purse", "dice-roll", "chair-scrape", "mugs")
TARGET_BIG_OVER_MEDIAN = 4.0
TARGET_SMALL_OVER_MEDIAN = 2.0


# ---------------------------------------------------------------- audio input


def read_wav(path):
    """Returns (rate, float array frames x channels) of a PCM or float WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    pos, fmt, pcm = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos : pos + 4], struct.unpack("<I", data[pos + 4 : pos + 8])[0]
        body = data[pos + 8 : pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:  # extensible: the real tag opens the sub-format GUID
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            pcm = body
        pos += 8 + size + (size & 1)
    if not fmt or pcm is None:
        raise ValueError(path + ": no format or data chunk")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        x = np.frombuffer(pcm, dtype="<f4").astype(np.float64)
    elif tag == 1 and bits == 16:
        x = np.frombuffer(pcm, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 32:
        x = np.frombuffer(pcm, dtype="<i4") / 2147483648.0
    elif tag == 1 and bits == 24:
        b = np.frombuffer(pcm, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        x = np.where(v >= 1 << 23, v - (1 << 24), v) / 8388608.0
    else:
        raise ValueError("%s: unsupported sample format %d/%d bits" % (path, tag, bits))
    n = len(x) // channels
    return rate, x[: n * channels].reshape(n, channels)


def sox_float(path, effects):
    """`path` through sox `effects`, as float frames x channels."""
    rate, x = read_wav(path)
    channels = x.shape[1]
    out = subprocess.run(
        ["sox", "-V1", path, "-t", "f32", "-"] + effects, check=True, capture_output=True
    ).stdout
    y = np.frombuffer(out, dtype="<f4").astype(np.float64)
    return y[: len(y) // channels * channels].reshape(-1, channels)


def k_weighting(rate):
    """The two biquads of the K filter (pre-filter shelf and RLB high-pass) at `rate`,
    as sox biquad arguments."""
    import math

    f0, gain, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (gain / 20.0)
    vb = vh**0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = [
        (vh + vb * k / q + k * k) / a0,
        2 * (k * k - vh) / a0,
        (vh - vb * k / q + k * k) / a0,
        1.0,
        2 * (k * k - 1) / a0,
        (1 - k / q + k * k) / a0,
    ]
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    rlb = [1.0, -2.0, 1.0, 1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    return [["biquad"] + ["%.17g" % c for c in shelf], ["biquad"] + ["%.17g" % c for c in rlb]]


class Measured:
    """A render with its K-weighted signal and the level tracks derived from it."""

    def __init__(self, path):
        self.path = path
        self.rate, self.raw = read_wav(path)
        effects = []
        for bq in k_weighting(self.rate):
            effects += bq
        self.k = sox_float(path, effects)
        n = min(len(self.k), len(self.raw))
        self.k, self.raw = self.k[:n], self.raw[:n]
        self.seconds = n / self.rate

    # Mean square of the K-weighted signal per channel over windows of
    # `win` seconds every `hop` seconds: array windows x channels.
    def window_power(self, win, hop):
        w, h = int(win * self.rate), int(hop * self.rate)
        if len(self.k) < w:
            return np.zeros((0, self.k.shape[1]))
        c = np.vstack([np.zeros((1, self.k.shape[1])), np.cumsum(self.k**2, axis=0)])
        starts = np.arange(0, len(self.k) - w + 1, h)
        return (c[starts + w] - c[starts]) / w

    def momentary(self):  # 400 ms every 100 ms, LUFS
        return lufs(self.window_power(0.4, 0.1).sum(axis=1))

    def integrated(self):
        return gated_loudness(self.window_power(0.4, 0.1).sum(axis=1))

    def loudness_range(self):
        st = lufs(self.window_power(3.0, 0.1).sum(axis=1))
        st = st[st > -70]
        if len(st) == 0:
            return float("nan")
        st = st[st > 10 * np.log10(np.mean(10 ** (st / 10))) - 20]
        return float(np.percentile(st, 95) - np.percentile(st, 10)) if len(st) else float("nan")

    def balance(self):
        """Right minus left, dB of gated K-weighted loudness."""
        if self.k.shape[1] < 2:
            return 0.0
        p = self.window_power(0.4, 0.1)
        return gated_loudness(p[:, 1]) - gated_loudness(p[:, 0])

    def true_peak(self):
        up = sox_float(self.path, ["rate", "-v", str(self.rate * 4)])
        peak = max(float(np.max(np.abs(up))) if up.size else 0.0, float(np.max(np.abs(self.raw))))
        return db(peak)

    def first_sound(self, below_db=40):
        """Seconds to the first 100 ms at most `below_db` under the loudest one."""
        m = self.momentary()
        if len(m) == 0 or np.max(m) < -90:
            return None
        return float(np.argmax(m > np.max(m) - below_db)) * 0.1

    def first_sample(self, threshold=1e-4):
        """Seconds to the first sample above `threshold`, None when silent."""
        loud = np.nonzero(np.max(np.abs(self.raw), axis=1) > threshold)[0]
        return float(loud[0]) / self.rate if len(loud) else None

    def level_track(self, win=0.5, hop=0.05):  # LUFS-like, for dips
        return lufs(self.window_power(win, hop).sum(axis=1)), hop, win


def db(v):
    return 20 * np.log10(v) if v > 0 else -200.0


def lufs(power):
    return -0.691 + 10 * np.log10(np.maximum(power, 1e-20))


def gated_loudness(power):
    """Integrated loudness of 400 ms block powers with the absolute and relative gates."""
    blocks = power[lufs(power) > -70]
    if len(blocks) == 0:
        return -200.0
    rel = lufs(np.mean(blocks)) - 10
    blocks = blocks[lufs(blocks) > rel]
    return float(lufs(np.mean(blocks))) if len(blocks) else -200.0


def worst_dip(measured, skip_secs=3.0, before=(2.5, 0.5)):
    """The largest drop of the 0.5 s level under the mean level of the two seconds
    before it, after the bed has faded in (`skip_secs` after its first sound)."""
    level, hop, win = measured.level_track()
    start = measured.first_sound()
    if start is None:
        return None
    worst = 0.0
    lo, hi = int(before[0] / hop), int(before[1] / hop)
    power = 10 ** (level / 10)
    for i in range(int((start + skip_secs) / hop) + lo, len(level)):
        ref = 10 * np.log10(np.mean(power[i - lo : i - hi]))
        worst = max(worst, ref - level[i])
    return worst


def change_dip(measured, at, settle=10.0):
    """Drop of the level during a mood change at `at` seconds under the quieter of
    the outgoing mood (the 5 s before) and the incoming one once settled."""
    level, hop, win = measured.level_track()
    power = 10 ** (level / 10)

    def mean_db(a, b):
        i, j = int(a / hop), int(b / hop)
        return 10 * np.log10(np.mean(power[i:j])) if j > i else -200.0

    before = mean_db(at - 5, at - win)
    after = mean_db(at + settle, at + settle + 5)
    during = level[int(at / hop) : int((at + settle) / hop)]
    if len(during) == 0:
        return None
    return max(0.0, min(before, after) - float(np.min(during)))


def change_swell(measured, at, settle=10.0):
    """Rise of the 400 ms loudness during a mood change at `at` seconds over the
    louder of the outgoing mood (the 5 s before) and the incoming one once settled."""
    hop = 0.05
    power = measured.window_power(0.4, hop).sum(axis=1)
    if len(power) == 0:
        return None

    def mean_db(a, b):
        i, j = max(0, int(a / hop)), min(len(power), int(b / hop))
        return float(lufs(np.mean(power[i:j]))) if j > i else None

    before = mean_db(at - 5, at - 0.4)
    after = mean_db(at + settle, at + settle + 5)
    during = power[int(at / hop) : int((at + settle - 0.4) / hop) + 1]
    if before is None or after is None or len(during) == 0:
        return None
    return max(0.0, float(lufs(np.max(during))) - max(before, after))


def own_swell(measured, settle=10.0):
    """The mood-change swell measure applied to a mood playing steadily, at every 5 s."""
    times = np.arange(10.0, measured.seconds - settle - 5 + 1e-9, 5.0)
    swells = [change_swell(measured, t, settle) for t in times]
    return max([d for d in swells if d is not None], default=None)


def swell_limit(own, a, b):
    """A change may swell 2 dB, or as much as either mood swells on its own
    (a thunder roll in a storm is the mood, not the change)."""
    return max([TARGET_CHANGE_SWELL] + [own[t] for t in (a, b) if own.get(t) is not None])


def onset_under(measured):
    """How far the first 100 ms of a render sit under its integrated loudness, dB."""
    first = measured.window_power(0.1, 0.1)
    if len(first) == 0:
        return None
    return measured.integrated() - float(lufs(first[0].sum()))


def file_loudness(folder, uuid, work):
    """Integrated loudness of a sample file as decoded, LUFS (None when unreadable)."""
    src = os.path.join(folder, "a", uuid + ".ogg")
    dst = os.path.join(work, "takes", uuid + ".wav")
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    if subprocess.run(["sox", "-V1", src, "-e", "floating-point", dst]).returncode != 0:
        return None
    return Measured(dst).integrated()


def change_limit(own, a, b):
    """A change may dip 3 dB, or as much as either mood dips on its own."""
    return max([TARGET_CHANGE_DIP] + [own[t] for t in (a, b) if own.get(t) is not None])


def own_dip(measured, settle=10.0):
    """The mood-change dip measure applied to a mood playing steadily, at every
    5 s: how much the mood's own swells and pauses alone score on it."""
    times = np.arange(10.0, measured.seconds - settle - 5 + 1e-9, 5.0)
    dips = [change_dip(measured, t, settle) for t in times]
    return max([d for d in dips if d is not None], default=None)


# ------------------------------------------------------------ soundset model


class Element:
    def __init__(self, node, kind):
        self.kind = kind
        self.slug = node.findtext("Slug")
        self.title = node.findtext("Title")
        self.gain = float(node.findtext("InitialGain") or 0.7)
        wait = float(node.findtext("MinTriggerWait") or 0)
        self.looping = kind != "oneshot" and wait < 0 and wait == float(
            node.findtext("MaxTriggerWait") or 0
        )
        self.samples = [e.findtext("SampleFile") for e in node.iter("PlaylistEntry")]
        self.crossfade = -wait if self.looping else 0.0


class Soundset:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        root = ET.parse(os.path.join(folder, "chapter.xml")).getroot()
        self.title = root.findtext("Title") or os.path.basename(folder)
        self.slug = os.path.basename(folder)
        self.elements = [Element(n, "music") for n in root.iter("MusicElement")]
        self.elements += [Element(n, "sfx") for n in root.iter("SFXElement")]
        self.elements += [Element(n, "oneshot") for n in root.iter("OneshotElement")]
        self.moods = []
        for m in root.iter("Mood"):
            params = {}
            for p in m.iter("ElementParameter"):
                if p.findtext("Plays") == "true":
                    params[p.findtext("ElementSlug")] = float(p.findtext("Volume") or 0.7)
            self.moods.append((m.findtext("Title"), params))
        self.samples = {
            s.findtext("Uuid"): s.findtext("Title") for s in root.iter("SoundSample")
        }

    def element(self, slug):
        return next(e for e in self.elements if e.slug == slug)


# ---------------------------------------------------------------- rendering


class Renderer:
    def __init__(self, quorvane, work, secs, seed=None):
        self.quorvane, self.work, self.secs, self.seed = quorvane, work, secs, seed
        help_text = subprocess.run(
            [quorvane, "play", "--help"], capture_output=True, text=True
        )
        self.timed = "--at" in help_text.stdout + help_text.stderr
        self.failed = 0  # renders that did not come out: each is a target missed
        os.makedirs(work, exist_ok=True)

    def render(self, soundset, name, args, secs):
        out = os.path.join(self.work, soundset.slug, name + ".wav")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        cmd = [self.quorvane, "play", soundset.folder] + args
        cmd += ["--run-for", str(secs), "--render-to", out]
        if self.seed is not None:
            cmd += ["--seed", str(self.seed)]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0 or not os.path.exists(out):
            sys.stderr.write("sound_report: %s failed:\n%s\n" % (" ".join(cmd), r.stderr[-2000:]))
            self.failed += 1
            return None
        return Measured(out)


def sample_secs(folder, uuid):
    out = subprocess.run(
        ["soxi", "-D", os.path.join(folder, "a", uuid + ".ogg")], capture_output=True, text=True
    ).stdout.strip()
    return float(out) if out else None


def handover_dips(s, r, bed):
    """The worst dip at a hand-over of `bed`, measured where the hand-over is.

    For every ordered pair of its entries (A then B, A == B included) a copy of
    the soundset plays a playlist of just A then B, so the hand-over starts at
    a known time: A's length minus the cross-fade after the first sound. The
    dip is how far the 0.5 s level falls during the cross-fade under the
    quieter of A's last two seconds before it and B's first two after it, so
    a take's own swells, or a quieter next take, are not counted as dips.
    Returns (worst dip dB, "A>B" of the worst pair)."""
    import shutil
    import tempfile

    worst, pair = None, ""
    uuids = list(dict.fromkeys(bed.samples))
    fade = bed.crossfade
    for a in uuids:
        for b in uuids:
            secs_a, secs_b = sample_secs(s.folder, a), sample_secs(s.folder, b)
            if not secs_a or not secs_b or secs_a <= fade + 2.5 or secs_b <= fade + 2.5:
                continue
            tmp = tempfile.mkdtemp(prefix="copy-", dir=r.work)
            try:
                folder = os.path.join(tmp, s.slug)
                os.makedirs(folder)
                for entry in os.listdir(s.folder):
                    if entry != "chapter.xml":
                        os.symlink(os.path.join(s.folder, entry), os.path.join(folder, entry))
                tree = ET.parse(os.path.join(s.folder, "chapter.xml"))
                node = next(
                    n for n in tree.getroot().iter()
                    if n.tag in ("MusicElement", "SFXElement") and n.findtext("Slug") == bed.slug
                )
                playlist = node.find("Playlist")
                entries = list(playlist)
                template = next(e for e in entries if e.findtext("SampleFile") == a)
                for e in entries:
                    playlist.remove(e)
                for n, uuid in enumerate((a, b)):
                    e = ET.fromstring(ET.tostring(template))
                    e.find("SampleFile").text = uuid
                    e.find("Uuid").text = "%s-%d" % (e.findtext("Uuid")[:-2], n)
                    playlist.append(e)
                node.find("RandomisePlaylist").text = "inorder"
                node.find("RepeatPlaylist").text = "false"
                tree.write(os.path.join(folder, "chapter.xml"), xml_declaration=True, encoding="utf-8")
                copy = Soundset(folder)
                m = r.render(copy, "handover-%s-%s-%s" % (bed.slug, a[:8], b[:8]),
                             ["--element", bed.slug], secs_a + secs_b - fade + 1)
            finally:
                shutil.rmtree(tmp, ignore_errors=True)
            if not m or m.first_sample() is None:
                continue
            level, hop, win = m.level_track()
            power = 10 ** (level / 10)

            def mean_db(t0, t1):
                i, j = max(0, int(t0 / hop)), min(len(power), int(t1 / hop))
                return 10 * np.log10(np.mean(power[i:j])) if j > i else None

            start = m.first_sample() + secs_a - fade
            before = mean_db(start - 2.25, start - 0.25)
            after = mean_db(start + fade, start + fade + 2.0)
            lo, hi = int((start - 0.25) / hop), int((start + fade + 0.25 - win) / hop) + 1
            if before is None or after is None or hi <= lo:
                continue
            dip = max(0.0, min(before, after) - float(np.min(level[lo:hi])))
            if worst is None or dip > worst:
                worst, pair = dip, "%s>%s" % (s.samples.get(a, a), s.samples.get(b, b))
    return worst, pair


def safe(name):
    return "".join(c if c.isalnum() else "-" for c in name).strip("-").lower()


def fmt(v, spec="%6.1f"):
    return "   n/a" if v is None or (isinstance(v, float) and np.isnan(v)) else spec % v


def verdict(ok):
    return "pass" if ok else "FAIL"


def report_soundset(s, r, out):
    secs = r.secs
    solo = {}  # slug -> Measured render of the element alone at its initial gain
    for e in s.elements:
        if e.kind == "oneshot":
            continue
        solo[e.slug] = r.render(s, "element-" + e.slug, ["--element", e.slug], secs)

    out.write("\n## %s (%s)\n\n" % (s.title, s.slug))
    cols = "%-24s %7s %5s %6s %6s %8s %8s %6s %9s %6s  %s\n"
    out.write(
        cols
        % ("mood", "LUFS", "LRA", "dBTP", "R-L", "hand-dip", "chg-dip", "swell", "bed-fx",
           "onset", "targets")
    )
    failures = 0
    moments = []
    handovers = {e.slug: handover_dips(s, r, e) for e in s.elements if e.looping}
    dips = {slug: d for slug, (d, _) in handovers.items()}
    changes = {}  # (from, to) -> (dip dB, swell dB)
    renders = {t: r.render(s, "mood-" + safe(t), ["--mood", t], secs) for t, _ in s.moods}
    own = {t: own_dip(m) if m else None for t, m in renders.items()}
    own_sw = {t: own_swell(m) if m else None for t, m in renders.items()}
    effect_loudest = {}  # slug -> loudest 400 ms in the loudest mood that plays it
    for title, params in s.moods:
        m = renders[title]
        if not m:
            continue  # counted by the renderer
        mom = m.momentary()
        moments.extend(mom[mom > -70].tolist())
        integrated, lra, tp, bal = m.integrated(), m.loudness_range(), m.true_peak(), m.balance()
        onset = onset_under(m)
        beds = [slug for slug in params if s.element(slug).looping]
        effects = [slug for slug in params if not s.element(slug).looping]
        hand = max([dips[b] for b in beds if dips.get(b) is not None], default=None)
        # The element alone played at its initial gain; the mood sets another
        # volume, and a voice's output level is the square of its volume.
        def scaled(slug):
            return 40 * np.log10(params[slug] / s.element(slug).gain)

        bed_power = sum(
            10 ** ((solo[b].integrated() + scaled(b)) / 10) for b in beds if solo.get(b)
        )
        bed_level = 10 * np.log10(bed_power) if bed_power > 0 else None
        under = None
        for fx in effects:
            if not solo.get(fx):
                continue
            mm = solo[fx].momentary()
            loudest = (float(np.max(mm)) if len(mm) else -200.0) + scaled(fx)
            effect_loudest[fx] = max(effect_loudest.get(fx, -200.0), loudest)
            if bed_level is not None:
                under = max(under or -200.0, bed_level - loudest)
        change, change_to, swell, swell_to = None, None, None, None
        if r.timed:
            at = 20.0
            for other, _ in s.moods:
                if other == title:
                    continue
                c = r.render(
                    s,
                    "change-%s--%s" % (safe(title), safe(other)),
                    ["--mood", title, "--at", str(at), "mood:" + other],
                    at + 16,
                )
                d = change_dip(c, at) if c else None
                w = change_swell(c, at) if c else None
                changes[(title, other)] = (d, w)
                if d is not None and (change is None or d > change):
                    change, change_to = d, other
                if w is not None and (
                    swell is None or w - swell_limit(own_sw, title, other) >
                    swell - swell_limit(own_sw, title, swell_to)
                ):
                    swell, swell_to = w, other
        checks = [
            abs(integrated - TARGET_LUFS) <= TARGET_LUFS_TOL,
            tp <= TARGET_TRUE_PEAK,
            abs(bal) <= TARGET_BALANCE,
            hand is None or hand <= TARGET_HANDOVER_DIP,
            change is None or change <= change_limit(own, title, change_to),
            swell is None or swell <= swell_limit(own_sw, title, swell_to),
            under is None or under <= TARGET_EFFECT_UNDER_BED,
            onset is not None and onset >= TARGET_ONSET_UNDER,
        ]
        names = ["LUFS", "TP", "R-L", "hand", "chg", "swell", "bed-fx", "onset"]
        failed = [n for n, ok in zip(names, checks) if not ok]
        failures += len(failed)
        out.write(
            cols
            % (
                title[:24],
                fmt(integrated),
                fmt(lra, "%5.1f"),
                fmt(tp),
                fmt(bal, "%+6.1f"),
                fmt(hand, "%8.1f"),
                fmt(change, "%8.1f"),
                fmt(swell, "%6.1f"),
                fmt(under, "%9.1f"),
                fmt(onset, "%6.1f"),
                "pass" if not failed else "FAIL " + ",".join(failed),
            )
        )
    median = float(np.median(moments)) if moments else -200.0
    out.write(
        "\ntargets: LUFS %.1f +- %.1f, true peak <= %.1f dBTP, |R-L| <= %.1f dB, hand-over dip <= %.1f dB,\n"
        "         mood-change dip <= %.1f dB and swell <= %.1f dB%s,\n"
        "         loudest effect >= bed - %.0f dB, first 100 ms >= %.0f dB under the mood (onset)\n"
        % (
            TARGET_LUFS,
            TARGET_LUFS_TOL,
            TARGET_TRUE_PEAK,
            TARGET_BALANCE,
            TARGET_HANDOVER_DIP,
            TARGET_CHANGE_DIP,
            TARGET_CHANGE_SWELL,
            " (every ordered pair, `--at 20 mood:TITLE`)" if r.timed else " (n/a: this play tool has no --at)",
            TARGET_EFFECT_UNDER_BED,
            TARGET_ONSET_UNDER,
        )
    )
    if changes:
        titles = [t for t, _ in s.moods]
        for what, idx, limit, owns, sign in (
            ("dip", 0, change_limit, own, "over 3 dB"),
            ("swell", 1, swell_limit, own_sw, "over 2 dB"),
        ):
            out.write("\nmood-change %s, dB (row: from, column: to)\n%-24s" % (what, ""))
            out.write("".join(" %8s" % ("to %d" % (n + 1)) for n in range(len(titles))))
            out.write("  own %s (steady, no change)\n" % what)

            def cell(t, o):
                d = changes.get((t, o), (None, None))[idx]
                if t == o:
                    return "       -"
                over = d is not None and d > limit(owns, t, o)
                return fmt(d, "%7.1f") + ("!" if over else " ")

            for n, t in enumerate(titles):
                out.write("%-24s" % ("%d %s" % (n + 1, t))[:24])
                out.write("".join(" " + cell(t, o) for o in titles))
                out.write("  %s\n" % fmt(owns.get(t), "%.1f"))
            out.write("(! %s and over both moods' own %s)\n" % (sign, what))
    out.write(
        "\n%-24s %9s %6s %9s %7s %7s  %s\n"
        % ("layer alone", "LUFS", "R-L", "hand-dip", "first", "takes", "")
    )
    bed_levels = {}
    for e in s.elements:
        m = solo.get(e.slug)
        if not m:
            continue
        mm = m.momentary()
        spread = None
        if e.looping:
            bed_levels[e.slug] = m.integrated()
            takes = [file_loudness(s.folder, u, r.work) for u in dict.fromkeys(e.samples)]
            takes = [t for t in takes if t is not None]
            if len(takes) > 1:
                spread = max(takes) - min(takes)
                if spread > TARGET_TAKE_SPREAD:
                    failures += 1
        out.write(
            "%-24s %9s %6s %9s %7s %7s  %s\n"
            % (
                e.slug[:24],
                fmt(m.integrated(), "%9.1f"),
                fmt(m.balance(), "%+6.1f"),
                fmt(dips.get(e.slug), "%9.1f") if e.looping else "        -",
                fmt(m.first_sound(), "%6.1fs"),
                (fmt(spread, "%5.1f") + ("!" if spread is not None and spread > TARGET_TAKE_SPREAD else " "))
                if e.looping else "      -",
                ("bed, worst hand-over " + handovers[e.slug][1]) if e.looping else "effect, loudest %.1f LUFS" % (np.max(mm) if len(mm) else -200),
            )
        )
    bed_spread = max(bed_levels.values()) - min(bed_levels.values()) if len(bed_levels) > 1 else 0.0
    bed_ok = bed_spread <= TARGET_BED_SPREAD
    failures += 0 if bed_ok else 1
    out.write(
        "\nbeds alone span %.1f LU (target <= %.1f): %s; takes of one bed within %.1f LU (! over)\n"
        % (bed_spread, TARGET_BED_SPREAD, verdict(bed_ok), TARGET_TAKE_SPREAD)
    )
    out.write(
        "\n%-24s %9s %7s %9s  %s\n"
        % ("one-shot", "max-mom", "+median", "dBTP", "target: >= mood median %.1f" % median)
    )

    def tier(slug):
        if slug in BIG_EVENTS:
            return "big: >= +%.0f" % TARGET_BIG_OVER_MEDIAN, lambda over: over >= TARGET_BIG_OVER_MEDIAN
        if slug in SMALL_EVENTS:
            return "small: +0..+%.0f" % TARGET_SMALL_OVER_MEDIAN, lambda over: 0 <= over <= TARGET_SMALL_OVER_MEDIAN
        return ">= +0", lambda over: over >= 0

    for e in s.elements:
        if e.kind != "oneshot":
            continue
        m = r.render(s, "oneshot-" + e.slug, ["--element", e.slug], 15)
        if not m:
            continue  # counted by the renderer
        mm = m.momentary()
        loudest = float(np.max(mm)) if len(mm) else -200.0
        tp = m.true_peak()
        name, check = tier(e.slug)
        ok = check(loudest - median) and tp <= TARGET_TRUE_PEAK
        failures += 0 if ok else 1
        out.write("%-24s %9.1f %+7.1f %9.1f  %s (%s)\n"
                  % (e.slug[:24], loudest, loudest - median, tp, verdict(ok), name))
    for slug, loudest in effect_loudest.items():
        if slug not in SMALL_EVENTS:
            continue
        over = loudest - median
        ok = over <= TARGET_SMALL_OVER_MEDIAN
        failures += 0 if ok else 1
        out.write("%-24s %9.1f %+7.1f %9s  %s (small, an effect in its loudest mood: <= +%.0f)\n"
                  % (slug[:24], loudest, over, "", verdict(ok), TARGET_SMALL_OVER_MEDIAN))
    return failures


def spectrograms(soundsets, folder):
    for s in soundsets:
        dest = os.path.join(folder, s.slug)
        os.makedirs(dest, exist_ok=True)
        for uuid, title in s.samples.items():
            src = os.path.join(s.folder, "a", uuid + ".ogg")
            if os.path.exists(src):
                subprocess.run(
                    ["sox", "-V1", src, "-n", "remix", "-", "spectrogram", "-x", "1000", "-y", "513",
                     "-t", title, "-o", os.path.join(dest, safe(title) + ".png")],
                    check=False,
                )


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quorvane", default=os.path.join(ROOT, "build/release/app/quorvane"))
    ap.add_argument("--content", default=os.path.join(ROOT, "build/release/assets/Chapters"))
    ap.add_argument("--work", help="where the renders go (default: sound-report/seed-N/ in the "
                    "build folder of --quorvane)")
    ap.add_argument("--secs", type=float, default=60)
    ap.add_argument("--soundset", action="append", help="only these slugs")
    ap.add_argument("--seed", type=int, default=1,
                    help="seed of every render, so that two reports compare (default 1)")
    ap.add_argument("--spectrograms", help="also draw a spectrogram PNG of every sample here")
    a = ap.parse_args()
    folders = sorted(
        os.path.join(a.content, d)
        for d in os.listdir(a.content)
        if os.path.exists(os.path.join(a.content, d, "chapter.xml"))
    )
    soundsets = [Soundset(f) for f in folders]
    if a.soundset:
        soundsets = [s for s in soundsets if s.slug in a.soundset]
    build = os.path.dirname(os.path.dirname(os.path.abspath(a.quorvane)))
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        build = os.path.join(ROOT, "build")  # an installed program: the checkout's build folder
    work = a.work or os.path.join(build, "sound-report", "seed-%d" % a.seed)
    print("renders in %s (seed %d)" % (work, a.seed))
    r = Renderer(a.quorvane, work, a.secs, a.seed)
    failures = sum(report_soundset(s, r, sys.stdout) for s in soundsets)
    if r.failed:
        print("\n%d render(s) failed (named on the error output)" % r.failed)
    failures += r.failed
    if a.spectrograms:
        spectrograms(soundsets, a.spectrograms)
    print("\n%d target(s) missed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
