"""What the page's tests convert, and what the Linux program makes of it: the expected values,
since the program itself is tested against bytes worked out by hand; and the voices they play,
written by the source format; and a sound device for engines that need one."""
import base64
import json
import os
import random
import subprocess
import sys
import time
from pathlib import Path


def sources(demo):
    """(file name, bytes): a batch the page must convert as the program does."""
    rng = random.Random(20261212)
    return [
        ("demo.fmb", demo),
        ("random.fmb", bytes(rng.randrange(256) for _ in range(6152))),
        ("short.fmb", demo[:100]),
        ("header.fmb", demo[:56]),  # the shortest that gives a bank: the header and a voice
        ("long.fmb", demo + bytes(rng.randrange(256) for _ in range(4000))),
        ("abcdefgä.fmb", demo[::-1][:6152]),  # ä (C3 A4) straddles byte 8: left out
        ("音色バンク.fmb", demo[1000:]),  # three bytes a character: 音色
        ("longbankname.fmb", bytes(range(256)) * 24),
    ]


# A bank of zeros: what an empty source was converted as. A source needs one whole voice to give
# a bank, so tests that only need a bank under some name use this.
ZEROS = bytes(8 + 128 * 48)


def bank_with_names(names):
    """A source bank whose first voices carry `names` (8 bytes each), all else zero."""
    data = bytearray(8 + 128 * 48)
    for v, name in enumerate(names):
        data[8 + 48 * v:16 + 48 * v] = name
    return bytes(data)


# Two Japanese names that the 8-byte rule cuts to the same two characters, and a refusal.
CLASHING = [("old.fxb.fmb", bank_with_names([b"OLD     "])),
            ("ストリングス1.fmb", bank_with_names([b"FIRST   "])),
            ("ストリングス2.fmb", bank_with_names([b"SECOND  "]))]

HOSTILE = "<img src=x onerror=document.title='owned'>.fmb"
HOSTILE_BANK = bank_with_names([b"<i>x</i>", b"\x1b[2J\x00\x01ab"])


def null_sink_command(folder):
    """The command, its environment and the socket of a PulseAudio server of the caller's own,
    with a null sink, on a socket in `folder`/pulse. Without a device, WebKit and Firefox start
    an audio context only now and then, whichever sink GStreamer tries first."""
    home = Path(folder) / "pulse"
    home.mkdir(exist_ok=True)
    socket = home / "native"
    command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--load=module-null-sink sink_name=fmb2fxb",
               f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"]
    return command, {**os.environ, "HOME": str(home), "PULSE_RUNTIME_PATH": str(home / "run")}, socket


def start_pulseaudio(folder):
    """The null sink's server started, once its socket is there: the process, and the
    environment that sends a browser's sound to it."""
    command, environment, socket = null_sink_command(folder)
    process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(200):
        if socket.exists() or process.poll() is not None:
            break
        time.sleep(0.05)
    if not socket.exists():
        process.kill()
        raise RuntimeError("PulseAudio did not start")
    return process, {"PULSE_SERVER": f"unix:{socket}"}


def program_output(folder, name, data, program):
    """What the Linux program writes for `data` named `name`: listing, bank name, bank."""
    work = folder / name.encode().hex()
    work.mkdir()
    (work / name).write_bytes(data)
    run = subprocess.run([str(program), name], cwd=work, stdout=subprocess.PIPE, check=True)
    banks = [p for p in work.iterdir() if p.name != name]
    assert len(banks) <= 1, f"the program wrote {banks} for {name}"
    if not banks:
        return run.stdout, None, None
    return run.stdout, banks[0].name, banks[0].read_bytes()


def record(name, ops, alg=7, fb=0, pan=3):
    """A voice's 48 bytes, by the source format: `ops` holds four (ar, tl, rr, ml) for operators
    1 to 4, each with decay 0, sustain level 0 and the rest 0."""
    data = bytearray(48)
    data[0:8] = name.encode("latin1").ljust(8)
    for k, (ar, tl, rr, ml) in enumerate(ops):
        data[8 + k] = ml  # dt << 4 | ml
        data[12 + k] = tl
        data[16 + k] = ar  # ks << 6 | ar
        data[28 + k] = rr  # sl << 4 | rr
    data[32] = fb << 3 | alg
    data[33] = pan << 6
    return bytes(data)


QUIET_OP = (0, 127, 15, 1)  # never rises: attack rate 0
# Operator 4 alone at full level, attack 31: a sine at the note, peaking at a quarter of full
# scale, held while keyed; HELD releases at rate 7, FOREVER not at all (release 0).
HELD = record("HELD", [QUIET_OP] * 3 + [(31, 0, 7, 1)])
FOREVER = record("FOREVER", [QUIET_OP] * 3 + [(31, 0, 0, 1)])
# Four carriers at full level in phase: one note peaks at full scale.
FULL = record("FULL", [(31, 0, 7, 1)] * 4)


def named(data, name):
    """Voice record `data` under the 8 name bytes `name`."""
    return name.ljust(8) + data[8:]


# For the list of every voice: a Shift_JIS bank (カタカナ makes it one) whose voice 1 is voice
# 0's sound renamed, and whose voice 2 alone has algorithm 4; and a bank whose name holds "Bass"
# and whose voice 0 is that sound once more. Voices after those are all zero: silent, and one
# sound.
KATAKANA = bytes([0x83, 0x4a, 0x83, 0x5e, 0x83, 0x4a, 0x83, 0x69])
ALG4 = record("ALG4", [(31, 0, 7, 1)] * 4, alg=4)


def bank_of(*records):
    """A source bank of `records`, then zero voices."""
    data = bytearray(8 + 128 * 48)
    for v, r in enumerate(records):
        data[8 + 48 * v:56 + 48 * v] = r
    return bytes(data)


BROWSING = [("jp.fmb", bank_of(named(HELD, KATAKANA), named(HELD, b"BASS 1"), ALG4)),
            ("Bass.fmb", bank_of(named(HELD, b"PIANO")))]

# What the browsing steps of web/tests/engine_checks.js see of BROWSING in every engine, after voice
# 0's Play button: the counts before and after searching for ＢＡＳＳ, the first voices found, the
# voice selected before and after each step down, and the notes of those steps: each voice's C4,
# the one before it released first.
BROWSED = {
    "counts": ["256 of 256 voices shown.", "129 of 256 voices shown."],
    "first": ["jp.fmb 001 BASS 1 same as jp.fmb 000", "Bass.fmb 000 PIANO same as jp.fmb 000"],
    "selected": ["jp.fmb 000 カタカナ", "jp.fmb 001 BASS 1 same as jp.fmb 000",
                 "Bass.fmb 000 PIANO same as jp.fmb 000"],
    "notes": ["on 1 60 100", "off 60", "on 0 60 100", "off 60"],
    "focused": True,
}

# For the new bank: a Windows-1252 bank with a header of its own, whose first voice carries bits
# that no decoder reads (pan's low six bits), and a Shift_JIS one (BROWSING's first bank).
WEST_HEADER = b"WEST\x01\x02\x03\x04"
WEST = WEST_HEADER + bank_of(named(HELD[:33] + bytes([HELD[33] | 0x15]) + HELD[34:], b"Caf\xe9"),
                             named(FULL, b"ORGAN\0\0\0"), ALG4)[8:]


def new_bank_saved():
    """The source bank that web/tests/engine_checks.js's new bank saves: BROWSING's first bank's
    header (zeros), its voice 0, then its voice 2 named ベル (83 78 83 8B in Shift_JIS) and
    padded with spaces as カタカナ was (its last byte neither space nor zero)."""
    jp = BROWSING[0][1]
    saved = bytearray(8 + 128 * 48)
    saved[8:56] = jp[8:56]
    saved[56:104] = bytes([0x83, 0x78, 0x83, 0x8B]) + b"    " + jp[8 + 96 + 8:8 + 144]
    return bytes(saved)


# What every engine hears when it plays HELD and FOREVER (engine_checks.js's playingInPage): the
# Play button's C4, an E4 key, A4 at full velocity, all sound off, program change 1's C4, then
# "Stop all sound".
PLAYED_NOTES = ["on 0 60 100", "off 60", "on 0 64 100", "off 64", "on 0 69 127", "silence",
                "on 1 60 100", "off 60", "silence"]


# What every engine sees of the page opened where the browser's first language is Japanese.
JAPANESE = {"lang": "ja", "status": "準備ができました。", "title": "fmb2fxb: ソースバンクをプラグイン用のバンクに"}


def as_json(demo):
    """Every case above as JSON, for the drivers written in JavaScript: bytes in base64."""
    encode = lambda data: base64.b64encode(data).decode()
    pairs = lambda cases: [[name, encode(data)] for name, data in cases]
    return json.dumps({
        "sources": pairs(sources(demo)), "clashing": pairs(CLASHING),
        "hostile": [HOSTILE, encode(HOSTILE_BANK)], "held": encode(bank_of(HELD, FOREVER)),
        "played": PLAYED_NOTES, "browsing": pairs(BROWSING), "browsed": BROWSED,
        "saved": encode(new_bank_saved()), "japanese": JAPANESE,
    })


# page_cases.py cases DEMO: every case as JSON. page_cases.py null-sink FOLDER: becomes the
# null sink's server, with its socket at FOLDER/pulse/native.
if __name__ == "__main__":
    if sys.argv[1] == "cases":
        print(as_json(Path(sys.argv[2]).read_bytes()))
    elif sys.argv[1] == "null-sink":
        command, environment, _ = null_sink_command(sys.argv[2])
        os.execvpe(command[0], command, environment)
