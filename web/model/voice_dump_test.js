// Voice dumps in Node: records worked out by hand from the synthesizers' fields, the firmware's
// tables against the values they print, what is said lost and only when it changes the sound,
// and the files that give no bank. The dumps are made by the tests' own writer.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const { read, ratioHundredths, totalLevel, kFrequency } = require("./voice_dump.js");
const writer = require("../tests/dump_writer.js");
const { tables } = require("./words.js");

// A loss in the page's English words.
const english = ([key, ...args]) => (typeof tables.en[key] === "function" ? tables.en[key](...args) : tables.en[key]);

const bytes = (...messages) => Uint8Array.from(messages.flat());
const recordOf = (result, v) => [...result.source.subarray(8 + 48 * v, 56 + 48 * v)];

// Every field at an edge of its range, or somewhere a table turns; blocks are OP4, OP2, OP3, OP1.
const edges = writer.voice({ name: "ABCDEFGHIJ", alg: 7, fb: 7, pms: 7, ams: 3 });
edges.op = [
  { ...edges.op[0], ar: 31, d1r: 31, d2r: 31, rr: 15, d1l: 15, krs: 3, ame: 1, out: 99, freq: 63, det: 6 },
  { ...edges.op[1], ar: 0, d1r: 0, d2r: 0, rr: 0, d1l: 0, krs: 0, ame: 0, out: 0, freq: 0, det: 0 },
  { ...edges.op[2], ar: 1, d1r: 2, d2r: 3, rr: 4, d1l: 5, krs: 1, ame: 0, out: 19, freq: 43, det: 3 },
  { ...edges.op[3], ar: 20, d1r: 10, d2r: 5, rr: 7, d1l: 8, krs: 2, ame: 1, out: 20, freq: 4, det: 2 },
];
// Worked out from the tables: each 4-byte group holds blocks 0-3 in its places 0-3.
const edgesRecord = [
  ..."ABCDEFGH".split("").map((c) => c.charCodeAt(0)),
  // DT1 << 4 | MUL: DET 6 -> 3, FREQ 63 -> 15; 0 -> 7, 0 -> 0.5 (0); 3 -> 0, 43 -> 10; 2 -> 5, 4 -> 1
  0x3f, 0x70, 0x0a, 0x51,
  // TL: OUT 99, 0, 19, 20 -> 0, 127, 81, 79, each carrier of algorithm 8 16 lower, at most 127
  16, 127, 97, 95,
  0xdf, 0x00, 0x41, 0x94,  // KRS << 6 | AR
  0x9f, 0x00, 0x02, 0x8a,  // AME << 7 | D1R
  0xdf, 0x00, 0x43, 0x05,  // DT2 << 6 | D2R: FREQ 63 -> DT2 3, 43 -> 1
  0x0f, 0xf0, 0xa4, 0x77,  // (15 - D1L) << 4 | RR
  0x3f, 0xf7,  // FB << 3 | ALG; pan 3 << 6 | AMS << 4 | PMS
  ...new Array(14).fill(0),
];

test("a voice's every field lands where the record holds it, from a single voice and a bulk dump alike", () => {
  const single = read(bytes(writer.vced(edges)));
  assert.strictEqual(single.voices, 1);
  assert.deepStrictEqual(recordOf(single, 0), edgesRecord);
  assert.deepStrictEqual(recordOf(single, 1), new Array(48).fill(0));  // every other slot is empty

  const bulk = read(bytes(writer.vmem([writer.voice(), edges], 9)));
  assert.strictEqual(bulk.voices, 32);
  assert.deepStrictEqual(recordOf(bulk, 1), edgesRecord);
  assert.deepStrictEqual(recordOf(bulk, 32), new Array(48).fill(0));
  assert.deepStrictEqual([...bulk.source.subarray(0, 8)], new Array(8).fill(0));
});

test("the firmware cuts the carriers of the algorithms with several, and only theirs", () => {
  // OUT 99 everywhere: TL 0 but for the cut. Blocks are OP4, OP2, OP3, OP1.
  const cases = [[0, [0, 0, 0, 0]], [3, [0, 0, 0, 0]], [4, [0, 0, 8, 8]], [5, [0, 13, 13, 13]],
    [6, [0, 13, 13, 13]], [7, [16, 16, 16, 16]]];
  for (const [alg, levels] of cases) {
    const v = writer.voice({ alg });
    v.op = v.op.map((o) => ({ ...o, out: 99 }));
    assert.deepStrictEqual(recordOf(read(bytes(writer.vced(v))), 0).slice(12, 16), levels, `ALG ${alg}`);
  }
});

test("the ratio and level tables give what the synthesizers print", () => {
  assert.deepStrictEqual([0, 1, 2, 3, 4].map(ratioHundredths), [50, 71, 78, 87, 100]);
  assert.deepStrictEqual([43, 44, 63].map(ratioHundredths), [1410, 1413, 2595]);
  for (let freq = 1; freq < 64; ++freq) assert.ok(ratioHundredths(freq) > ratioHundredths(freq - 1), `FREQ ${freq}`);
  assert.strictEqual(new Set(kFrequency.map(([multiple, coarse]) => multiple * 4 + coarse)).size, 64);
  assert.deepStrictEqual([0, 1, 18, 19, 20, 21, 98, 99].map(totalLevel), [127, 122, 82, 81, 79, 78, 1, 0]);
});

test("what the record cannot hold is said when it changes the sound, and only then", () => {
  const said = (change, extra = []) => {
    const v = writer.voice();
    change(v);
    return read(bytes(...extra.map((make) => make(v)), writer.aced(v), writer.vced(v))).losses[0].map(english);
  };
  const op = (k, fields) => (v) => { v.op[k] = { ...v.op[k], ...fields }; };
  const cases = [
    ["nothing lost", () => {}, []],
    ["a name, the LFO's speed, rates of the pitch envelope, switches",
      (v) => Object.assign(v, { name: "ANY NAME!!", lfoSpeed: 35, pitchEg: [10, 20, 30, 50, 50, 50],
        chorus: 1, sustain: 1 }), []],
    ["a waveform", op(1, { osw: 2 }), ["OP2: waveform W3 played as a sine"]],
    ["a fixed frequency", op(3, { fix: 1, freq: 12, fine: 7, fixrg: 3 }),
      ["OP1: fixed frequency 440 Hz played as ratio 3.46"]],
    ["a fixed low frequency", op(0, { fix: 1, freq: 2, fine: 12 }),
      ["OP4: fixed frequency 15 Hz played as ratio 0.78"]],
    ["a fine frequency", op(2, { fine: 5 }), ["OP3: fine frequency 5 (ratio 1.00 played without it)"]],
    ["an EG shift", op(0, { egsft: 2 }), ["OP4: EG shift 24 dB"]],
    ["key level scaling", op(3, { kls: 40 }), ["OP1: key level scaling 40"]],
    ["velocity", op(1, { kvs: 3 }), ["OP2: velocity sensitivity 3"]],
    ["EG bias", op(2, { ebs: 1 }), ["OP3: EG bias sensitivity 1"]],
    ["pitch modulation depth", (v) => { v.pmd = 10; }, ["the LFO's speed and depth"]],
    ["amplitude modulation depth", (v) => { v.amd = 5; }, ["the LFO's speed and depth"]],
    ["a pitch envelope level", (v) => { v.pitchEg = [99, 99, 99, 50, 51, 50]; }, ["the pitch envelope"]],
    ["reverb", (v) => { v.reverb = 3; }, ["reverb rate 3"]],
    ["transpose down", (v) => { v.transpose = 12; }, ["transpose \u221212 semitones"]],
    ["transpose up", (v) => { v.transpose = 36; }, ["transpose +12 semitones"]],
    ["mono", (v) => { v.mono = 1; }, ["mono"]],
    ["portamento", (v) => { v.portaTime = 5; }, ["portamento"]],
  ];
  for (const [what, change, expected] of cases) assert.deepStrictEqual(said(change), expected, what);
  // A later model's extra data, said where it holds anything.
  const aced2 = (filled) => () => writer.message(0x7e, [..."LM  8023AE"].map((c) => c.charCodeAt(0))
    .concat(new Array(10).fill(filled)));
  assert.deepStrictEqual(said(() => {}, [aced2(0)]), []);
  assert.deepStrictEqual(said(() => {}, [aced2(1)]), ["a later model's extra data (aftertouch, effects)"]);
});

test("a file gives no bank where a voice message is damaged, cut short, or there is none", () => {
  const good = writer.vced(writer.voice());
  const damaged = good.slice();
  damaged[damaged.length - 2] ^= 1;
  const shortened = good.slice(0, -3).concat([0xf7]);  // two data bytes fewer than its count
  const text = [..."not a dump\n"].map((c) => c.charCodeAt(0));
  const roland = [0xf0, 0x41, 0x10, 0x16, 0x12, 0x01, 0x7f, 0xf7];
  const performance = writer.message(0x7e, [..."LM  8976PM"].map((c) => c.charCodeAt(0)).concat([1, 2, 3]));
  const cases = [
    ["a damaged checksum", [good, damaged], "checksum"],
    ["a message longer than its count", [good.slice(0, -2).concat([0, good[good.length - 2], 0xf7])], "checksum"],
    ["a file ending inside a message", [writer.vmem([]).slice(0, 2000)], "cut short"],
    ["a message shorter than its count", [shortened], "cut short"],
    ["an empty file", [], "not a voice dump"],
    ["text", [text], "not a voice dump"],
    ["another synthesizer's dump", [roland], "not a voice dump"],
    ["a performance dump", [performance], "not a voice dump"],
  ];
  for (const [what, messages, refused] of cases) assert.deepStrictEqual(read(bytes(...messages)), { refused }, what);

  // Beside voices, other messages are left out and counted; a damaged one of another maker's
  // is not a voice message.
  const mixed = read(bytes(text, roland.slice(0, -2).concat([0x00, 0xf7]), performance, good));
  assert.deepStrictEqual([mixed.voices, mixed.others], [1, 2]);
});

test("single voices fill the slots in file order, and only the first 128 are kept", () => {
  const named = (name) => writer.vced(writer.voice({ name }));
  const result = read(bytes(named("FIRST"), writer.vmem([writer.voice({ name: "BULK" })]), named("LAST")));
  assert.strictEqual(result.voices, 34);
  const name = (v) => Buffer.from(result.source.subarray(8 + 48 * v, 16 + 48 * v)).toString("latin1");
  assert.deepStrictEqual([0, 1, 2, 33].map(name), ["FIRST   ", "BULK    ", "INIT VOI", "LAST    "]);
  const five = read(bytes(...Array.from({ length: 5 }, () => writer.vmem([]))));
  assert.strictEqual(five.voices, 128);
  assert.strictEqual(five.losses.length, 128);
});
