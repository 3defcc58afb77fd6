// The list of every voice in Node: its order, search across case and width, the filters, and
// which voices are the same sound as an earlier one. Expected values are worked out by hand.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const voiceIndex = require("./voice_index.js");
const { kRecordSize } = voiceIndex;

// The engine's algorithms as the loader gives them, written from the documented wiring:
// 0: 1->2->3->4; 1: (1 + 2)->3->4; 2: (1 + (2->3))->4; 3: ((1->2) + 3)->4; 4: (1->2) + (3->4);
// 5: 1->2, 1->3, 1->4; 6: (1->2) + 3 + 4; 7: 1 + 2 + 3 + 4 (operators 0 to 3 here).
const algorithms = [
  { inputs: [[], [0], [1], [2]], carriers: [3] },
  { inputs: [[], [], [0, 1], [2]], carriers: [3] },
  { inputs: [[], [], [1], [0, 2]], carriers: [3] },
  { inputs: [[], [0], [], [1, 2]], carriers: [3] },
  { inputs: [[], [0], [], [2]], carriers: [1, 3] },
  { inputs: [[], [0], [0], [0]], carriers: [1, 2, 3] },
  { inputs: [[], [0], [], []], carriers: [1, 2, 3] },
  { inputs: [[], [], [], []], carriers: [0, 1, 2, 3] },
];
const create = () => voiceIndex.create(algorithms);

// A bank's decoded voices as the module lays them out (name, alg fb pms ams pan, four operators
// of ar dr sr rr sl tl ks ml dt ams): voice v has algorithm alg(v) and a sound of its own,
// sound(v) (0 to 127, as operator 4's total level (sound % 64) and operator 3's (sound >> 6):
// each heard), every operator attacking at once and pan 3, all else zero; silent(v) is its
// silence, 0 where it can be heard.
function bank(names = [], { alg = () => 7, sound = (v) => v, silent = () => 0 } = {}) {
  const records = new Uint8Array(128 * kRecordSize);
  for (let v = 0; v < 128; ++v) {
    const at = v * kRecordSize;
    records[at + 8] = alg(v);
    records[at + 8 + 4] = 3;
    for (let k = 0; k < 4; ++k) records[at + 13 + 10 * k] = 31;
    records[at + 13 + 3 * 10 + 5] = sound(v) % 64;
    records[at + 13 + 2 * 10 + 5] = sound(v) >> 6;
  }
  return {
    records,
    silences: Uint8Array.from({ length: 128 }, (_, v) => silent(v)),
    names: Array.from({ length: 128 }, (_, v) => names[v] ?? `V${v}`),
  };
}

function added(index, page, name, made) {
  index.add(page, name, made.records, made.silences, made.names);
}

const shown = (index, found) => [...found].map((n) => `${index.voice(n).bank.id}:${index.voice(n).index}`);

test("every bank's voices in the order added; search ignores case and width", () => {
  const index = create();
  const a = { id: "a" };
  const b = { id: "b" };
  added(index, a, "first.fmb", bank(["ＢＡＳＳ 1", "bass 2", "ｶﾀｶﾅ", "Organ"]));
  added(index, b, "Second.fmb", bank(["Bass", "カタカナ"]));
  const list = (filter) => shown(index, index.find(filter));
  assert.strictEqual(index.total, 256);
  assert.deepStrictEqual(list().slice(126, 130), ["a:126", "a:127", "b:0", "b:1"]);
  assert.deepStrictEqual(list({ text: "BASS" }), ["a:0", "a:1", "b:0"]);
  assert.deepStrictEqual(list({ text: "ｂａｓｓ " }), ["a:0", "a:1"]);  // the space counts
  assert.deepStrictEqual(list({ text: "カタカナ" }), ["a:2", "b:1"]);
  // The bank's name finds its every voice; one bank narrows the list.
  assert.strictEqual(index.find({ text: "second" }).length, 128);
  assert.deepStrictEqual(list({ text: "organ", bank: a }), ["a:3"]);
  assert.deepStrictEqual(list({ text: "organ", bank: b }), []);
  // Another encoding's names are searched from then on.
  index.rename(a, bank(["Piano"]).names);
  assert.deepStrictEqual(list({ text: "bass" }), ["b:0"]);
  assert.strictEqual(index.voice(index.numberOf(a, 0)).name, "Piano");
  assert.strictEqual(index.voice(index.numberOf(b, 1)).bankName, "Second.fmb");
});

test("search folds case fully, final sigma included, and makes the two codings of JIS one", () => {
  const index = create();
  const a = { id: "a" };
  // As the page decodes Shift_JIS: 0x8160 is U+FF5E, 0x817C U+FF0D, 0x8161 U+2225, 0x8191 U+FFE0.
  added(index, a, "a.fmb", bank(["ΒΑΣ", "ΑΣΑ", "STRASSE", "\uff5eWAVE", "\uff0d5", "\u2225", "\uffe0"]));
  const list = (text) => shown(index, index.find({ text })).filter((v) => v < "a:7");
  const cases = [
    ["Σ", ["a:0", "a:1"]], ["ς", ["a:0", "a:1"]], ["ΑΣ", ["a:0", "a:1"]], ["βασ", ["a:0"]],
    ["straße", ["a:2"]],
    ["\u301cwave", ["a:3"]],  // a Mac's wave dash
    ["\u22125", ["a:4"]],  // a Mac's minus sign
    ["\u2016", ["a:5"]],  // a Mac's double vertical line
    ["\u00a2", ["a:6"]],  // the cent sign
  ];
  for (const [text, expected] of cases) assert.deepStrictEqual(list(text), expected, text);
});

test("filters: the algorithm and silent voices", () => {
  const index = create();
  const a = { id: "a" };
  added(index, a, "a.fmb", bank([], { alg: (v) => (v % 8) | 8 * (v % 2), silent: (v) => (v % 3 === 0 ? 1 : 0) }));
  const list = (filter) => shown(index, index.find(filter));
  // Algorithm 5 read as alg & 7, whatever the bits above.
  assert.deepStrictEqual(list({ algorithm: 5 }).slice(0, 3), ["a:5", "a:13", "a:21"]);
  assert.strictEqual(index.find({ algorithm: 5 }).length, 16);
  assert.deepStrictEqual(list({ hideSilent: true }).slice(0, 4), ["a:1", "a:2", "a:4", "a:5"]);
  assert.strictEqual(index.find({ hideSilent: true }).length, 85);  // 128 less the 43 multiples of 3
  assert.deepStrictEqual(list({ algorithm: 3, hideSilent: true }).slice(0, 3), ["a:11", "a:19", "a:35"]);
});

test("a voice with an earlier same sound on the page names it, whatever its name; hiding keeps the first", () => {
  const index = create();
  const a = { id: "a" };
  const b = { id: "b" };
  const c = { id: "c" };
  // Bank a: each voice its own sound but voice 9, the same as voice 4. Bank b: the same sounds
  // renamed, but voice 0, which differs in its algorithm, a field the name does not hold.
  const first = bank([], { sound: (v) => (v === 9 ? 4 : v) });
  added(index, a, "a.fmb", first);
  added(index, b, "b.fmb", bank(["RENAMED"], { alg: (v) => (v === 0 ? 6 : 7), sound: (v) => (v === 9 ? 4 : v) }));
  const sameAs = (page, v) => {
    const same = index.voice(index.numberOf(page, v)).sameAs;
    return same < 0 ? null : `${index.voice(same).bank.id}:${index.voice(same).index}`;
  };
  assert.deepStrictEqual([sameAs(a, 4), sameAs(a, 9), sameAs(b, 0), sameAs(b, 1), sameAs(b, 9)],
    [null, "a:4", null, "a:1", "a:4"]);
  const kept = shown(index, index.find({ hideDuplicates: true }));
  assert.strictEqual(kept.length, 128);  // bank a less its voice 9, and bank b's voice 0
  assert.deepStrictEqual(kept.slice(-2), ["a:127", "b:0"]);
  // Bank a gone: bank b's voices are the first of their sounds, and a later bank names them.
  added(index, c, "c.fmb", first);
  index.remove(a);
  assert.deepStrictEqual(index.banks, [b, c]);
  assert.deepStrictEqual(index.bankNames, ["b.fmb", "c.fmb"]);
  assert.strictEqual(index.numberOf(a, 0), -1);
  assert.deepStrictEqual([index.has(index.numberOf(b, 5)), index.has(5)], [true, false]);
  assert.deepStrictEqual([sameAs(b, 1), sameAs(b, 9), sameAs(c, 1), sameAs(c, 0)],
    [null, "b:4", "b:1", null]);  // b's voice 0 is another sound than c's
});

test("banks removed one at a time or many at once leave the marks a list built afresh has", () => {
  // Banks of voices drawn from six sounds, each bank its own mix;
  // after each removal the marks must be those of the banks left, added anew in their order.
  let seed = 20261213;
  const random = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 16) % n;
  };
  const made = Array.from({ length: 12 }, () => bank([], { sound: () => random(6) }));
  const pages = made.map((_, i) => ({ id: i }));
  const index = create();
  made.forEach((m, i) => added(index, pages[i], `${i}.fmb`, m));
  const marks = (list) => list.banks.flatMap((page) => Array.from({ length: 128 }, (_, v) => {
    const same = list.voice(list.numberOf(page, v)).sameAs;
    return same < 0 ? null : `${list.voice(same).bank.id}:${list.voice(same).index}`;
  }));
  const afresh = (left) => {
    const list = create();
    for (const page of left) added(list, page, `${page.id}.fmb`, made[page.id]);
    return marks(list);
  };
  let left = [...pages];
  for (const gone of [[pages[0]], [pages[5], pages[2]], [pages[11]], [pages[1], pages[3], pages[4]]]) {
    index.remove(gone);
    left = left.filter((page) => !gone.includes(page));
    assert.deepStrictEqual(index.banks, left);
    assert.deepStrictEqual(marks(index), afresh(left));
  }
  index.remove(left);
  assert.deepStrictEqual([index.total, index.find().length], [0, 0]);
  added(index, pages[0], "0.fmb", made[0]);
  assert.deepStrictEqual(marks(index), afresh([pages[0]]));
});

test("search folds hiragana onto katakana, and accents and ligatures away, and nothing more", () => {
  const index = create();
  const a = { id: "a" };
  added(index, a, "a.fmb", bank(["ﾋﾟｱﾉ", "ピアノ", "ぴあの", "ピアーノ", "ﾌﾞﾗｽ", "Flûte 1", "Chœur", "Ærø Bass",
                                "Café au", "Straße"]));
  const list = (text) => shown(index, index.find({ text }));
  const cases = [
    ["ぴあの", ["a:0", "a:1", "a:2"]],
    ["ﾋﾟｱﾉ", ["a:0", "a:1", "a:2"]],
    ["ピアノ", ["a:0", "a:1", "a:2"]],
    ["ピアーノ", ["a:3"]],  // a long mark is a letter of its own
    ["ふらす", []],  // and so is a voiced mark: ふらす is not ぶらす
    ["ぶらす", ["a:4"]],
    ["flute", ["a:5"]],
    ["FLÛTE", ["a:5"]],
    ["choeur", ["a:6"]],
    ["aero", ["a:7"]],
    ["cafe au", ["a:8"]],
    ["strasse", ["a:9"]],
  ];
  for (const [text, expected] of cases) assert.deepStrictEqual(list(text), expected, text);
});
