// The page's choices in Node: what each action changes, and what it tells those listening.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const { create } = require("./choices.js");

const japanese = { encoding: "shift_jis" };
const accented = { encoding: "windows-1252" };

// Choices, and the list of what they told, in order.
function watched() {
  const choices = create();
  const told = [];
  choices.listen((what) => told.push(what));
  return { choices, told };
}

test("Compare keeps the chosen voice as A and takes the next other voice chosen as B", () => {
  const { choices, told } = watched();
  choices.comparePress();  // nothing chosen: nothing to compare
  assert.deepStrictEqual(told, []);
  choices.choose(japanese, 3);
  choices.comparePress();
  assert.deepStrictEqual(choices.compare, { a: { bank: japanese, index: 3 }, b: null, waiting: true });
  choices.choose(japanese, 3);  // A again is not B
  assert.strictEqual(choices.compare.waiting, true);
  choices.choose(accented, 0);
  assert.deepStrictEqual(choices.compare,
    { a: { bank: japanese, index: 3 }, b: { bank: accented, index: 0 }, waiting: false });
  choices.choose(accented, 1);  // B is kept until Compare is pressed again
  assert.deepStrictEqual(choices.compare.b, { bank: accented, index: 0 });
  assert.deepStrictEqual(told, ["chosen", "compare", "chosen", "chosen", "compare", "chosen"]);
  choices.comparePress();
  assert.deepStrictEqual(choices.compare, { a: { bank: accented, index: 1 }, b: null, waiting: true });
});

test("a bank's removal lets go of every choice that named it, and tells only what changed", () => {
  const { choices, told } = watched();
  choices.choose(japanese, 5);
  choices.comparePress();
  choices.choose(accented, 7);
  choices.setFilters({ bank: accented, text: "flute" });
  told.length = 0;

  choices.keep(new Set([japanese, accented]));
  assert.deepStrictEqual(told, []);
  choices.keep(new Set([japanese]));  // the chosen voice's bank, B's, and the filter's
  assert.strictEqual(choices.chosen, null);
  assert.deepStrictEqual(choices.compare, { a: null, b: null, waiting: false });
  assert.deepStrictEqual(choices.filters.bank, null);
  assert.deepStrictEqual(choices.filters.text, "flute");
  assert.deepStrictEqual(told, ["chosen", "compare", "filters"]);

  choices.choose(japanese, 1);
  told.length = 0;
  choices.keep(new Set());  // A waiting alone is let go too
  choices.chooseNone();
  assert.deepStrictEqual(told, ["chosen"]);
});

test("filters and the encoding tell only a real change, and refuse what they do not know", () => {
  const { choices, told } = watched();
  choices.setFilters({ text: "", hideSilent: false });
  choices.setEncoding("auto");
  assert.deepStrictEqual(told, []);
  choices.setFilters({ algorithm: 4, hideDuplicates: true });
  assert.deepStrictEqual(choices.filters, { text: "", algorithm: 4, bank: null, hideDuplicates: true,
                                             hideSilent: false });
  assert.throws(() => choices.setFilters({ colour: "red" }), RangeError);
  assert.throws(() => choices.setEncoding("utf-8"), RangeError);

  // Each bank as the page judged it, until one encoding is chosen for every bank.
  assert.deepStrictEqual([japanese, accented].map(choices.encodingOf), ["shift_jis", "windows-1252"]);
  choices.setEncoding("shift_jis");
  assert.deepStrictEqual([japanese, accented].map(choices.encodingOf), ["shift_jis", "shift_jis"]);
  assert.deepStrictEqual(told, ["filters", "encoding"]);
});

test("playing through moves on only while its run is the one playing", () => {
  const { choices, told } = watched();
  const first = choices.startThrough(3);
  assert.strictEqual(choices.throughAt(first, 4), true);
  assert.deepStrictEqual(choices.through, { run: first, at: 4 });
  const second = choices.startThrough(0);
  assert.notStrictEqual(second, first);
  assert.strictEqual(choices.throughAt(first, 5), false);  // the first run has ended
  assert.deepStrictEqual(choices.through, { run: second, at: 0 });
  choices.stopThrough();
  choices.stopThrough();
  assert.strictEqual(choices.through, null);
  assert.strictEqual(choices.throughAt(second, 1), false);
  assert.deepStrictEqual(told, ["through", "through", "through", "through"]);
});

test("a ranking holds until it is left, a filter changes or its voice's bank goes", () => {
  const { choices, told } = watched();
  choices.rank(japanese, 5);
  choices.rank(japanese, 5);  // already ranked against it
  assert.deepStrictEqual(choices.ranked, { bank: japanese, index: 5 });
  choices.unrank();
  choices.unrank();
  choices.rank(japanese, 5);
  choices.setFilters({ text: "piano" });  // a search of its own: the filters' list again
  assert.strictEqual(choices.ranked, null);
  choices.rank(accented, 0);
  choices.keep(new Set([accented]));  // another bank went: the ranking stays
  choices.keep(new Set([japanese]));
  assert.strictEqual(choices.ranked, null);
  assert.deepStrictEqual(told, ["ranked", "ranked", "ranked", "ranked", "filters", "ranked", "ranked"]);
});

test("a bank's own encoding changes only its names; the page-wide one sets every bank", () => {
  const choices = create();
  const told = [];
  choices.listen((what, bank) => told.push([what, bank]));
  const other = { encoding: "shift_jis" };
  choices.setBankEncoding(japanese, "windows-1252");
  choices.setBankEncoding(japanese, "windows-1252");  // no change
  assert.deepStrictEqual([japanese, accented, other].map(choices.encodingOf),
    ["windows-1252", "windows-1252", "shift_jis"]);
  assert.deepStrictEqual(told, [["encoding", japanese]]);
  choices.setEncoding("shift_jis");  // every bank, the one chosen before included
  assert.deepStrictEqual([japanese, accented].map(choices.encodingOf), ["shift_jis", "shift_jis"]);
  choices.setBankEncoding(accented, "auto");  // back to the page's judgement, for this bank
  assert.deepStrictEqual([japanese, accented].map(choices.bankEncoding), ["shift_jis", "auto"]);
  assert.deepStrictEqual(choices.encodingOf(accented), "windows-1252");
  choices.setEncoding("shift_jis");  // the page-wide choice again: the bank's own is let go
  assert.deepStrictEqual(choices.bankEncoding(accented), "shift_jis");
  assert.throws(() => choices.setBankEncoding(accented, "utf-8"), RangeError);
  assert.deepStrictEqual(told.map(([what, bank]) => [what, bank === null ? null : bank.encoding]),
    [["encoding", "shift_jis"], ["encoding", null], ["encoding", "windows-1252"], ["encoding", null]]);
});

test("the page's language is English or Japanese, told only when it changes", () => {
  const { choices, told } = watched();
  assert.strictEqual(choices.language, "en");
  choices.setLanguage("en");
  choices.setLanguage("ja");
  assert.throws(() => choices.setLanguage("fr"), RangeError);
  assert.deepStrictEqual([choices.language, told], ["ja", ["language"]]);
});
