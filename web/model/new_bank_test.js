// The new bank in Node: adding, moving, emptying, renaming and loading, each undone and redone,
// and the source bank it saves. Expected bytes are worked out from the source format: an
// 8-byte header, then 128 records of 48 bytes, each starting with its 8 name bytes.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const { create, voiceOf, kSourceSize } = require("./new_bank.js");

// A source bank (its bytes as a head) whose header is `header` and whose voice v has the name
// `names[v]` and, in every other byte of its record, the number `fill + v`.
function bank(header, names, fill) {
  const bytes = new Uint8Array(kSourceSize);
  bytes.set(header);
  names.forEach((name, v) => {
    bytes.fill(fill + v, 8 + 48 * v, 56 + 48 * v);
    bytes.set(name, 8 + 48 * v);
  });
  return bytes;
}
const ascii = (text) => Uint8Array.from(Buffer.from(text, "latin1"));
const record = (source, v) => source.subarray(8 + 48 * v, 56 + 48 * v);
const named = (newBank) => Array.from({ length: 6 }, (_, at) =>
  (newBank.slot(at) ? Buffer.from(newBank.slot(at).record.subarray(0, 8)).toString("latin1") : null));

const first = bank([1, 2, 3, 4, 5, 6, 7, 8], [ascii("PIANO   "), ascii("BASS\0\0\0\0"), ascii("ORGANIST")], 0x10);
const second = bank([9, 9, 9, 9, 9, 9, 9, 9], [ascii("BELL    ")], 0x40);

test("voices are added at or after the selected slot, going round, until the bank is full", () => {
  const newBank = create();
  assert.ok(newBank.isEmpty);
  assert.strictEqual(voiceOf(first, 5, "windows-1252"), null);  // 48 zero bytes: no voice
  assert.strictEqual(newBank.add(voiceOf(first, 0, "windows-1252")), 0);
  assert.strictEqual(newBank.add(voiceOf(second, 0, "shift_jis"), 2), 2);
  assert.strictEqual(newBank.add(voiceOf(first, 1, "windows-1252"), 2), 3);
  for (let n = 4; n < 128; ++n) assert.strictEqual(newBank.add(voiceOf(first, 0, "windows-1252"), 4), n);
  assert.strictEqual(newBank.add(voiceOf(first, 2, "windows-1252"), 5), 1);
  assert.deepStrictEqual(named(newBank).slice(0, 5), ["PIANO   ", "ORGANIST", "BELL    ", "BASS\0\0\0\0", "PIANO   "]);
  const full = newBank.source();
  assert.strictEqual(newBank.add(voiceOf(second, 0, "shift_jis")), -1);
  assert.deepStrictEqual(newBank.source(), full);
});

test("moving, emptying and renaming, each undone and redone; the saved bytes", () => {
  const newBank = create();
  const steps = [
    () => newBank.add(voiceOf(first, 0, "windows-1252")),  // PIANO
    () => newBank.add(voiceOf(first, 1, "windows-1252")),  // BASS, padded with zeros
    () => newBank.add(voiceOf(second, 0, "shift_jis")),  // BELL
    () => newBank.move(2, 0),  // BELL first; the others one place on
    () => newBank.move(0, 1),  // BELL back one: PIANO first again
    () => newBank.empty(0),
    () => newBank.rename(2, ascii("LOW")),  // BASS was padded with zeros
    () => newBank.rename(1, Uint8Array.from([0x83, 0x78, 0x83, 0x8b])),  // ベル, padded with spaces
  ];
  const after = [
    ["PIANO   ", null, null],
    ["PIANO   ", "BASS\0\0\0\0", null],
    ["PIANO   ", "BASS\0\0\0\0", "BELL    "],
    ["BELL    ", "PIANO   ", "BASS\0\0\0\0"],
    ["PIANO   ", "BELL    ", "BASS\0\0\0\0"],
    [null, "BELL    ", "BASS\0\0\0\0"],
    [null, "BELL    ", "LOW\0\0\0\0\0"],
    [null, "\x83\x78\x83\x8b    ", "LOW\0\0\0\0\0"],
  ];
  steps.forEach((step, n) => {
    step();
    assert.deepStrictEqual(named(newBank).slice(0, 3), after[n], `step ${n}`);
  });
  for (let n = after.length - 2; n >= 0; --n) {
    assert.ok(newBank.undo());
    assert.deepStrictEqual(named(newBank).slice(0, 3), after[n], `undone to step ${n}`);
  }
  assert.ok(newBank.undo());
  assert.ok(newBank.isEmpty);
  assert.strictEqual(newBank.undo(), false);
  for (let n = 0; n < after.length; ++n) {
    assert.ok(newBank.redo());
    assert.deepStrictEqual(named(newBank).slice(0, 3), after[n], `redone to step ${n}`);
  }
  assert.strictEqual(newBank.redo(), false);
  // Renaming to the same bytes is no step.
  assert.strictEqual(newBank.rename(2, ascii("LOW")), false);

  // Slot 0 empty, so slot 1's voice gives the header: the second bank's. Each record is its
  // bank's, byte for byte, but for the name.
  const expected = new Uint8Array(kSourceSize);
  expected.set([9, 9, 9, 9, 9, 9, 9, 9]);
  expected.set(record(second, 0), 8 + 48);
  expected.set([0x83, 0x78, 0x83, 0x8b, 0x20, 0x20, 0x20, 0x20], 8 + 48);
  expected.set(record(first, 1), 8 + 96);
  expected.set(ascii("LOW\0\0\0\0\0"), 8 + 96);
  assert.deepStrictEqual(newBank.source(), expected);
  assert.deepStrictEqual(create().source(), new Uint8Array(kSourceSize));
});

test("a bank loaded whole, its own copy, and what was last saved", () => {
  const newBank = create();
  const voices = Array.from({ length: 128 }, (_, v) => voiceOf(first, v, "windows-1252"));
  assert.strictEqual(newBank.changed, false);
  newBank.load(voices);
  assert.ok(newBank.changed);
  assert.deepStrictEqual(newBank.source(), first);
  newBank.markSaved();
  assert.strictEqual(newBank.changed, false);
  // Nothing done to the bank it came from reaches it.
  first.fill(0xff, 8, 56);
  assert.deepStrictEqual(named(newBank)[0], "PIANO   ");
  first.set(bank([1, 2, 3, 4, 5, 6, 7, 8], [ascii("PIANO   ")], 0x10).subarray(8, 56), 8);
  newBank.empty(3);
  assert.ok(newBank.changed);
  newBank.undo();
  assert.strictEqual(newBank.changed, false);
  // At least 100 steps back.
  for (let n = 0; n < 150; ++n) newBank.move(n % 2, (n + 1) % 2);
  let undone = 0;
  while (newBank.undo()) ++undone;
  assert.ok(undone >= 150, `${undone} steps`);
});

test("names shown in two encodings mix; written anew in the bank's, in one step, they do not", () => {
  const newBank = create();
  // ﾋﾟｱﾉ (CB DF B1 C9) and ﾍﾞﾙ (CD DE D9) shown as Shift_JIS, "Pad \u00b15" (B1) as Windows-1252;
  // PIANO (ASCII) reads alike either way and mixes nothing.
  const japanese = bank([0, 0, 0, 0, 0, 0, 0, 0], [Uint8Array.from([0xcb, 0xdf, 0xb1, 0xc9, 0x20, 0x20, 0x20, 0x20]),
    Uint8Array.from([0xcd, 0xde, 0xd9, 0, 0, 0, 0, 0])], 0x50);
  const western = bank([0, 0, 0, 0, 0, 0, 0, 0], [ascii("Pad \u00b15  ")], 0x60);
  newBank.add(voiceOf(first, 0, "windows-1252"));
  newBank.add(voiceOf(japanese, 0, "shift_jis"));
  assert.strictEqual(newBank.mixing(), null);
  newBank.add(voiceOf(western, 0, "windows-1252"));
  // One each: the first one's encoding holds.
  assert.deepStrictEqual(newBank.mixing(), { encoding: "shift_jis", others: [2] });
  newBank.add(voiceOf(japanese, 1, "shift_jis"));
  assert.deepStrictEqual(newBank.mixing(), { encoding: "shift_jis", others: [2] });
  // "Pad ±5" in Shift_JIS: ± is 81 7D; padded with spaces, as it was.
  assert.ok(newBank.writeNames([{ at: 2, nameBytes: Uint8Array.from([0x50, 0x61, 0x64, 0x20, 0x81, 0x7d, 0x35]),
                                  encoding: "shift_jis" }]));
  assert.strictEqual(newBank.mixing(), null);
  const written = newBank.slot(2);
  assert.strictEqual(written.encoding, "shift_jis");
  assert.deepStrictEqual(Array.from(written.record.subarray(0, 8)), [0x50, 0x61, 0x64, 0x20, 0x81, 0x7d, 0x35, 0x20]);
  assert.deepStrictEqual(written.record.subarray(8), record(western, 0).subarray(8));
  assert.ok(newBank.undo());
  assert.deepStrictEqual(newBank.mixing(), { encoding: "shift_jis", others: [2] });
  assert.deepStrictEqual(newBank.slot(2).record, record(western, 0));
});
