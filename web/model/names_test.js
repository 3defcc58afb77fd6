// The page's name rules in Node: safe names, clashes as a disk judges them, and which banks
// read as Shift_JIS. Expected values are worked out from the rules by hand.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const names = require("./names.js");

test("a saved name holds nothing any engine or unzip would change", () => {
  const cases = [
    ["bank.fxb", "bank.fxb"],
    ["a\\b.fxb", "a_b.fxb"],  // a folder to unzip
    ["C:evil.fxb", "C_evil.fxb"],  // a drive prefix
    ["/etc.fxb", "_etc.fxb"],
    ["\u202ebxf.fxb", "_bxf.fxb"],  // a bidi override
    ["a\tb\u0085c.fxb", "a_b_c.fxb"],  // C0 and C1 controls
    ['<x>|"?*.fxb', "_x_____.fxb"],
    ["~a\u00a0b.fxb", "_a_b.fxb"],  // engines disagree on these
    ["  a.fxb", "__a.fxb"],
    // Chromium saves each of these as "_": invisible format characters (soft hyphen, zero-width
    // space and joiner, word joiner, byte order mark, a tag), noncharacters of any plane...
    ["a\u00adb\u200bc\u200dd\u2060e\ufeff.fxb", "a_b_c_d_e_.fxb"],
    ["\u{e0041}\ufdd0\ufdef\ufffe\uffff\u{1fffe}\u{10ffff}.fxb", "_______.fxb"],
    // ... and white space that starts a name, which elsewhere it keeps.
    ["\u3000\u2000 a\u3000b\u2028.fxb", "___a\u3000b\u2028.fxb"],
    // What it keeps: private use, variation selectors, replacement characters, emoji.
    ["\u{f0000}a\u{e0100}\ufffd\u{1f600}.fxb", "\u{f0000}a\u{e0100}\ufffd\u{1f600}.fxb"],
    [".fxb", "_.fxb"],  // never hidden
    ["CON.fxb", "_CON.fxb"],  // never a device, with any extension
    ["aux.txt.fxb", "_aux.txt.fxb"],
    ["com1.fxb", "_com1.fxb"],
    ["LPT9 .fxb", "_LPT9 .fxb"],
    ["console.fxb", "console.fxb"],
    ["com10.fxb", "com10.fxb"],
  ];
  for (const [name, expected] of cases) assert.strictEqual(names.safeName(name), expected, name);
  // At most 200 bytes, cut on a whole character, the extension kept: 65 characters of 3 bytes.
  const long = names.safeName("\u3042".repeat(100) + ".fxb");
  assert.strictEqual(long, "\u3042".repeat(65) + ".fxb");
  assert.strictEqual(names.safeName("x".repeat(300) + ".txt", " (2)"), "x".repeat(192) + " (2).txt");
});

test("banks whose names clash on a disk take their sources' names, then numbers", () => {
  const cases = [
    // Japanese names shrink to two characters under the 8-byte rule.
    [[["\u30b9\u30c8.fxb", "\u30b9\u30c8\u30ea\u30f3\u30b0\u30b91.fmb"],
      ["\u30b9\u30c8.fxb", "\u30b9\u30c8\u30ea\u30f3\u30b0\u30b92.FMB"]],
     [["\u30b9\u30c8\u30ea\u30f3\u30b0\u30b91.fxb", "clash"],
      ["\u30b9\u30c8\u30ea\u30f3\u30b0\u30b92.fxb", "clash"]]],
    // Letter case: the sources' names agree too, so the second is numbered.
    [[["Bank.fxb", "Bank.fmb"], ["bank.fxb", "bank.fmb"], ["other.fxb", "other.fmb"]],
     [["Bank.fxb", "clash"], ["bank (2).fxb", "clash"], ["other.fxb", null]]],
    // NFC against NFD.
    [[["Caf\u00e9.fxb", "Caf\u00e9.fmb"], ["Cafe\u0301.fxb", "Cafe\u0301.fmb"]],
     [["Caf\u00e9.fxb", "clash"], ["Cafe\u0301 (2).fxb", "clash"]]],
    // What Unicode case folding merges (macOS, case-folding ext4 and F2FS), and what Windows'
    // uppercasing merges: long s, micro sign, final sigma, curly beta, sharp s, dotless i.
    ...[["s", "\u017f"], ["\u00b5", "\u03bc"], ["\u03c2", "\u03c3"], ["\u03d0", "\u03b2"],
      ["stra\u00dfe", "strasse"], ["\u0131", "i"]].map(([a, b]) =>
      [[[`${a}.fxb`, `${a}.fmb`], [`${b}.fxb`, `${b}.fmb`]],
       [[`${a}.fxb`, "clash"], [`${b} (2).fxb`, "clash"]]]),
    // Letters that no disk folds together stay apart.
    [[["\u00e9.fxb", "\u00e9.fmb"], ["e.fxb", "e.fmb"]], [["\u00e9.fxb", null], ["e.fxb", null]]],
    // The same file name in two folders.
    [[["x.fxb", "x.fmb"], ["x.fxb", "x.fmb"], ["x.fxb", "x.fmb"]],
     [["x.fxb", "clash"], ["x (2).fxb", "clash"], ["x (3).fxb", "clash"]]],
    // Unique, but not safe to save as it stands.
    [[[".fxb", ".hidden.fmb"]], [["_.fxb", "unsafe"]]],
    // Banks added to those on the page, whose names stay theirs: a later bank that would take
    // one (in any letter case) is renamed apart.
    [[["bank.fxb", "bank.fmb"], ["x.fxb", "x.fmb"], ["y.fxb", "y.fmb"]],
     [["bank (2).fxb", "clash"], ["x (3).fxb", "clash"], ["y.fxb", null]],
     ["Bank.fxb", "x.fxb", "x (2).fxb"]],
  ];
  for (const [banks, expected, taken] of cases) {
    const got = names.bankNames(banks.map(([programName, sourceName]) => ({ programName, sourceName })), taken);
    assert.deepStrictEqual(got.map(({ name, renamed }) => [name, renamed]), expected);
  }
});

test("a bank reads as Shift_JIS only with kana, no Western look-alikes", () => {
  const name = (...bytes) => Uint8Array.from([...bytes, ...Array(8 - bytes.length).fill(0x20)]);
  const piano = name(0x83, 0x73, 0x83, 0x41, 0x83, 0x6d);  // ピアノ
  const cases = [
    [[piano, new Uint8Array(8)], true],
    [[name(0x43, 0x61, 0x66, 0xe9)], false],  // Café: E9 20 is no character
    [[name(0x4b, 0x6c, 0xe4, 0x6e, 0x67, 0x65)], false],  // Klänge: E4 6E is a kanji
    [[piano, name(0xdc, 0x62, 0x65, 0x72)], false],  // Über: half-width ﾜ beside b
    [[piano, name(0xf0, 0x40)], false],  // a private-use character
    [[name(0x88, 0x9f)], false],  // a kanji alone (亜)
  ];
  for (const [bank, expected] of cases) assert.strictEqual(names.readsAsShiftJis(bank), expected);
});

test("a bank is judged by what the decoder reads, for every pair of bytes and every last byte", () => {
  // The judgement looks at a name's bytes before decoding; it must refuse exactly what a strict
  // decoder refuses or reads as private use. Two kana names outvote a third of any kind.
  const strict = new TextDecoder("shift_jis", { fatal: true });
  const reads = (bytes) => {
    try {
      return !/[\ue000-\uf8ff]/.test(strict.decode(bytes));
    } catch {
      return false;
    }
  };
  const piano = Uint8Array.from([0x83, 0x73, 0x83, 0x41, 0x83, 0x6d, 0x20, 0x20]);  // ピアノ
  const tried = [];
  for (let pair = 0; pair < 0x10000; ++pair) tried.push(Uint8Array.of(pair >> 8, pair & 0xff, 65, 66, 67, 68, 32, 32));
  for (let byte = 0; byte < 0x100; ++byte) tried.push(Uint8Array.of(65, 66, 67, 68, 69, 70, 71, byte));
  const wrong = tried.filter((name) => names.readsAsShiftJis([piano, piano, name]) !== reads(name));
  assert.deepStrictEqual(wrong.map((name) => Buffer.from(name).toString("hex")), []);
});

test("a bank's names decoded together read as each decoded alone", () => {
  // Lead bytes last and before a line feed, line feeds and other controls, empty slots, and
  // random names, in both encodings.
  const tried = [[0x83, 0x73, 0x83, 0x41, 0x83, 0x6d, 0x20, 0x83], [0x41, 0x83, 0x0a, 0x42, 0x0a, 0x0a, 0x43, 0x44],
    [0x0a, 0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0, 0], [0xdc, 0x62, 0x9f, 0x0d, 0xe0, 0x7f, 0xf0, 0x40]];
  let seed = 7;
  for (let n = 0; n < 2000; ++n) {
    tried.push(Array.from({ length: 8 }, () => (seed = (seed * 1103515245 + 12345) % 2147483648) >> 23));
  }
  const list = tried.map((bytes) => Uint8Array.from(bytes));
  for (const encoding of ["shift_jis", "windows-1252"]) {
    const decoder = new TextDecoder(encoding);
    const alone = list.map((bytes) =>
      (bytes.every((byte) => byte === 0) ? null : decoder.decode(bytes).replace(/[\u0000-\u001f\u007f-\u009f]/g, "?")));
    assert.deepStrictEqual(names.voiceNames(decoder, list), alone, encoding);
  }
});

test("voice names: controls as ?, an empty slot as null, bidi controls visible", () => {
  const western = new TextDecoder("windows-1252");
  // (Node reads windows-1252 as Latin-1, so 0x80 to 0x9F all come out as C1 controls here.)
  assert.strictEqual(
    names.voiceName(western, Uint8Array.from([0x81, 0x41, 0x1b, 0x9d, 0x20, 0x42, 0x43, 0x7f])),
    "?A?? BC?");
  assert.strictEqual(names.voiceName(western, new Uint8Array(8)), null);
  assert.strictEqual(names.visibleName("\u202ebxf.fmb"), "\u27e8U+202E\u27e9bxf.fmb");
});

test("voice names encoded as the WHATWG encoders do, at most 8 bytes, never split", () => {
  const hex = (result) => (result.refused !== undefined ? `refused ${result.refused}`
    : `${Buffer.from(result.bytes).toString("hex")} ${result.kept}${result.cut ? " cut" : ""}`);
  const cases = [
    // Shift_JIS: ASCII as itself, full-width kana as two bytes (ピ 83 73, ア 83 41, ノ 83 6D).
    ["shift_jis", "Aピアノ", "4183738341836d Aピアノ"],
    // Half-width kana as one byte from A1 (ｶ B6, ﾀ C0, ﾅ C5); ¥ as 5C, ‾ as 7E, − as FF0D's
    // 81 7C; α in row 6 (83 BF).
    ["shift_jis", "ｶﾀｶﾅ", "b6c0b6c5 ｶﾀｶﾅ"],
    ["shift_jis", "¥‾−α", "5c7e817c83bf ¥‾−α"],
    // ① in NEC's row 13 (87 40); ⅰ only among IBM's extensions (FA 40), its copy at EE EF left out.
    ["shift_jis", "①ⅰ", "8740fa40 ①ⅰ"],
    // A fifth kana would be a ninth and tenth byte: cut before it, never within it.
    ["shift_jis", "ピアノベース", "83738341836d8378 ピアノベ cut"],
    ["shift_jis", "ABCDEFGピ", "41424344454647 ABCDEFG cut"],
    ["shift_jis", "Ä", "refused Ä"],
    // Windows-1252: Latin-1's letters as themselves, € and the others of 80 to 9F by the table.
    ["windows-1252", "Café €", "436166e92080 Café €"],
    ["windows-1252", "Œœ‰", "8c9c89 Œœ‰"],
    ["windows-1252", "ABCDEFGHI", "4142434445464748 ABCDEFGH cut"],
    ["windows-1252", "Ωmega", "refused Ω"],
    ["windows-1252", "ピ", "refused ピ"],
    // What comes after the cut is never looked at.
    ["windows-1252", "ABCDEFGHIΩ", "4142434445464748 ABCDEFGH cut"],
  ];
  for (const [encoding, text, expected] of cases) {
    assert.strictEqual(hex(names.encodeName(encoding, text)), expected, `${encoding} ${text}`);
  }
});

test("an edit past 8 bytes keeps the name's own characters and what was added as far as it fits", () => {
  const cases = [
    // [encoding, before, after the edit, the name kept, the caret, the first character left out]
    // A keystroke into a full name is refused where it was typed, at the start, middle or end.
    ["windows-1252", "ABCDEFGH", "AXBCDEFGH", "ABCDEFGH", 1, "X"],
    ["windows-1252", "ABCDEFGH", "ABCDEFGHX", "ABCDEFGH", 8, "X"],
    // ド (83 68) before ピアノ音 (four characters of two bytes each).
    ["shift_jis", "ピアノ音", "ドピアノ音", "ピアノ音", 0, "ド"],
    // A paste is cut on a whole character: two of its bytes fit, ピ (two bytes) does; ア not.
    ["shift_jis", "ABCDEF", "ABピアCDEF", "ABピCDEF", 3, "ア"],
    // A selection replaced by more than fits: the rest of the name stays.
    ["windows-1252", "ABCDEFGH", "AxyzDEFGH", "AxyDEFGH", 3, "z"],
    // A repeated letter typed beside its twin is still the letter typed.
    ["windows-1252", "AAAAAAAA", "AAAAAAAAA", "AAAAAAAA", 8, "A"],
  ];
  for (const [encoding, before, after, value, caret, dropped] of cases) {
    assert.deepStrictEqual(names.fitEdit(encoding, before, after), { value, caret, dropped }, after);
  }
});

test("a WAV's name keeps its voice's number and name, its bank's stem cut to fit", () => {
  const bytes = (text) => Buffer.byteLength(text);
  // 66 Japanese characters: a stem of 198 bytes, which left no room for the rest.
  const stem = "音".repeat(66);
  const made = Array.from({ length: 128 }, (_, v) => names.wavName(stem, v, v === 5 ? "A/B" : "ピアノ"));
  assert.strictEqual(new Set(made).size, 128);
  // " 005 A_B.wav" is 12 bytes: 188 of the 200 are left, 62 whole characters of 3 bytes.
  assert.strictEqual(made[5], `${"音".repeat(62)} 005 A_B.wav`);
  assert.ok(made.every((name) => bytes(name) <= 200));
  // A short stem is kept whole, and the name's start is made safe as any name's is.
  assert.strictEqual(names.wavName("bank01", 127, "BASS"), "bank01 127 BASS.wav");
  assert.strictEqual(names.wavName(" x", 0, "?"), "_x 000 _.wav");
});

test("a bank's names weigh as Japanese by their kana, as Western by accented letters in words", () => {
  const sjis = (text) => {
    const { bytes } = names.encodeName("shift_jis", text);
    return Uint8Array.from([...bytes, ...Array(8 - bytes.length).fill(0x20)]);
  };
  const west = (text) => {
    const { bytes } = names.encodeName("windows-1252", text);
    return Uint8Array.from([...bytes, ...Array(8 - bytes.length).fill(0x20)]);
  };
  const plain = west("BASS 1");
  const cases = [
    // Half-width katakana alone or beside ASCII, with their voiced marks: Japanese.
    [[sjis("ｴﾚﾋﾟｱﾉ"), plain], true],
    [[sjis("ﾌﾞﾗｽ 3")], true],
    [[sjis("ｽﾄﾘﾝｸﾞｽ"), sjis("ﾍﾞｰｽA"), sjis("ブラス 3")], true],
    [[sjis("ﾏｲﾋﾟｱﾉ"), west("Flûte")], false],  // one name each way: not enough to tell
    [[sjis("ﾏｲﾋﾟｱﾉ"), sjis("ｵﾙｶﾞﾝ"), west("Flûte")], true],
    // Accented letters in words: Western, however they decode as Shift_JIS.
    [[west("Flûte"), plain], false],
    [[west("Clavé")], false],  // E9 at the end: no character
    [[west("Chœur")], false],  // 9C 75 is a kanji
    [[west("Señor")], false],  // F1 6F is private use
    [[west("Ä-Bass")], false],  // ﾄ alone: no run of kana
    // A voiced mark after a kana that takes none makes no word: ÞÞ, ﾞﾞ.
    [[west("ÞÞ")], false],
    [[west("BASS 1"), west("PIANO")], false],
  ];
  for (const [bank, expected] of cases) {
    assert.strictEqual(names.readsAsShiftJis(bank), expected, bank.map((b) => Buffer.from(b).toString("hex")).join(" "));
  }
});
