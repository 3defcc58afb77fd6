"""What the page's tests convert, and what the Linux program makes of it: the expected values,
since the program itself is tested against bytes worked out by hand."""
import random
import subprocess


def sources(demo):
    """(file name, bytes): a batch the page must convert as the program does."""
    rng = random.Random(20261212)
    return [
        ("demo.fmb", demo),
        ("random.fmb", bytes(rng.randrange(256) for _ in range(6152))),
        ("short.fmb", demo[:100]),
        ("empty.fmb", b""),
        ("long.fmb", demo + bytes(rng.randrange(256) for _ in range(4000))),
        ("abcdefgä.fmb", demo[::-1][:6152]),  # ä (C3 A4) straddles byte 8: left out
        ("音色バンク.fmb", demo[1000:]),  # three bytes a character: 音色
        ("longbankname.fmb", bytes(range(256)) * 24),
    ]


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
