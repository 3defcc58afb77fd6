// The page's words in Node: both languages hold the same keys, the Japanese ones hold no
// English word beyond what is kept as it is in both, and the page's language follows the
// browser's first.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const { tables, kKept, languageOf } = require("./words.js");

test("English and Japanese hold the same words, each of the same kind", () => {
  assert.deepStrictEqual(Object.keys(tables.ja).sort(), Object.keys(tables.en).sort());
  for (const key of Object.keys(tables.en)) {
    const kind = (word) => (typeof word === "function" ? `function of ${word.length}` : Array.isArray(word) ? "list" : "string");
    assert.strictEqual(kind(tables.ja[key]), kind(tables.en[key]), key);
  }
});

// The text a word's source writes: its strings and its templates' text, what a template's
// ${...} computes left out (its own strings and templates are read too).
function writtenText(word) {
  if (typeof word === "string") return [word];
  if (Array.isArray(word)) return word.filter((part) => typeof part === "string");
  const source = word.toString();
  const texts = [];
  let at = 0;
  // Reads code from `at` until an unmatched "}" (or the end), taking the strings it holds.
  function code() {
    let depth = 0;
    while (at < source.length) {
      const c = source[at++];
      if (c === "\"" || c === "'") texts.push(quoted(c));
      else if (c === "`") template();
      else if (c === "{") ++depth;
      else if (c === "}" && depth-- === 0) return;
    }
  }
  // The character at `at`, an escape (\u2212, \n) read as what it stands for.
  function character() {
    if (source[at] !== "\\") return source[at++];
    if (source[at + 1] === "u") {
      at += 6;
      return String.fromCharCode(parseInt(source.slice(at - 4, at), 16));
    }
    at += 2;
    return source[at - 1];
  }
  function quoted(end) {
    let text = "";
    while (at < source.length && source[at] !== end) text += character();
    ++at;
    return text;
  }
  function template() {
    let text = "";
    while (at < source.length && source[at] !== "`") {
      if (source.startsWith("${", at)) {
        at += 2;
        code();
        text += " ";
      } else {
        text += character();
      }
    }
    ++at;
    texts.push(text);
  }
  code();
  return texts;
}

test("no Japanese word holds English beyond what both languages keep", () => {
  const kept = new Set(kKept.map((word) => word.toLowerCase()));
  const english = [];
  for (const [key, word] of Object.entries(tables.ja)) {
    for (const text of writtenText(word)) {
      // A file's extension (.fmb, .txt) is kept, as its name would be.
      for (const [found] of text.replace(/\.[a-z0-9]+\b/g, " ").matchAll(/[A-Za-z][A-Za-z0-9_]*/g)) {
        if (!kept.has(found.toLowerCase())) english.push(`${key}: ${found}`);
      }
    }
  }
  assert.deepStrictEqual(english, []);
  // And the check finds English where there is some.
  assert.deepStrictEqual(writtenText((n) => `${n} voices shown`), ["  voices shown"]);
});

test("the page opens in Japanese where the browser's first language is Japanese", () => {
  const cases = [[["ja"], "ja"], [["ja-JP", "en-US"], "ja"], [["en-US", "ja"], "en"], [["fr"], "en"], [[], "en"],
    [undefined, "en"], [["jam"], "en"]];
  for (const [languages, expected] of cases) assert.strictEqual(languageOf(languages), expected, String(languages));
});
