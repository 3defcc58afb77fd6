// Every word the page shows or says, in one table per language (model/words_en.js and
// model/words_ja.js), by the same keys. A word is a string, or a function of what it says
// (counts, names), giving a string, or a list of strings, { code } for a file name shown as code
// and { name, lang } for a name. Kept as they are in
// both: file names and extensions, the register abbreviations (AR DR SR RR SL TL KS ML DT, ALG,
// FB, AMS, PMS), MIDI, WAV, dB, Hz, ms, key names, Shift_JIS and Windows-1252, browsers' names.
// Japanese as Japanese FM software and manuals write it: アルゴリズム, オペレーター, 音色 and so on,
// the final long vowel kept, digits, Latin letters and units half-width. No DOM: a classic
// script, the same in the page (where it defines `fmb2fxbWords`) and in Node.
(function (root) {
  "use strict";

  // A count as the page writes it, in either language: 5,000.
  const count = (n) => n.toLocaleString("en-US");
  const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;
  const nnn = (n) => String(n).padStart(3, "0");
  const hertz = (rate) => Math.round(rate).toLocaleString("en-US");
  const quoted = (texts) => texts.map((text) => `\u201c${text}\u201d`).join(", ");

  // The English a Japanese word may hold: what is kept as it is in both languages.
  const kKept = [
    "fmb", "fxb", "syx", "txt", "zip", "wav", "fmb2fxb", "AR", "DR", "SR", "RR", "SL", "TL", "KS", "ML",
    "DT", "DT2", "ALG", "FB", "AMS", "PMS", "MIDI", "WAV", "WAVs", "dB", "Hz", "ms", "Escape", "Enter", "Shift",
    "Space", "Delete", "Alt", "Ctrl", "Cmd", "Home", "End", "Page", "Up", "Down", "Shift_JIS", "Windows",
    "JIS", "LFO", "UTF", "Chromium", "Firefox", "WebKit", "Safari", "Chrome", "Edge", "Mac", "KiB", "MiB", "MB", "KB",
    "FM", "OP", "EG", "A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "S", "T", "U", "W", "X", "Y", "Z", "Tab",
  ];

  // The page's language where none was chosen: Japanese where the browser's first language is.
  const languageOf = (languages) => (/^ja\b/i.test((languages && languages[0]) || "") ? "ja" : "en");

  // The tables, each added by its own script (in Node, read once this one's exports are set).
  const api = { tables: {}, kKept, languageOf, count, plural, nnn, hertz, quoted };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
    api.tables.en = require("./words_en.js");
    api.tables.ja = require("./words_ja.js");
  } else {
    root.fmb2fxbWords = api;
  }
})(this);
