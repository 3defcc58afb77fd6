// The page's rules for names: what a download or a zip entry may be called so that every
// browser and every unzip saves it as shown; which banks' names clash as a user's disk would
// judge them, and what they are called instead; and how a bank's voice names are read. A
// classic script, the same in a page (where it defines `fmb2fxbNames`) and in Node.
(function (root) {
  "use strict";

  // Bidi controls: shown, never obeyed, so that no name reorders the text around it.
  const kBidi = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
  // What no saved name holds: controls (C0 and C1), invisible format characters (bidi controls,
  // the soft hyphen, zero-width spaces and joiners, the byte order mark, tags), noncharacters,
  // what Windows forbids, both separators, and what browsers disagree on (a tilde, a no-break
  // space). Chromium saves each format character and noncharacter as "_", anywhere in a name.
  const kUnsafe = /[\p{Cc}\p{Cf}\p{Noncharacter_Code_Point}<>:"|?*\\/~\u00a0]/gu;
  // Chromium saves a name that starts with white space (a space, an ideographic space, any of
  // the Unicode spaces) with "_" in its place; so does the page, for each leading one.
  const kLeadingSpaces = /^\s+/u;
  // Names Windows keeps for devices, with any extension (and spaces before it).
  const kReserved = /^(con|prn|aux|nul|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3]) *(\.|$)/i;
  // Chromium saves nothing for a name of 248 bytes or more, WebKit nothing past 255.
  const kMaxBytes = 200;

  const encoder = new TextEncoder();
  const bytesOf = (text) => encoder.encode(text).length;

  // `name` split before its extension (the last dot that is not the first character).
  function splitExtension(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  }

  // `stem` + `suffix` + `extension` cut to the byte limit on whole characters of the stem:
  // encoding into a buffer of the room left stops before a character that would not fit.
  const room = new Uint8Array(kMaxBytes);
  function fit(stem, suffix, extension) {
    const left = Math.max(0, kMaxBytes - bytesOf(suffix + extension));
    const { read } = encoder.encodeInto(stem, room.subarray(0, left));
    return stem.slice(0, read) + suffix + extension;
  }

  // A name every engine saves, and every unzip extracts, as it stands: each unsafe character
  // and each leading white space becomes "_"; a leading dot or a device name gets "_" before it;
  // at most 200 bytes, the extension kept. `suffix` (" (2)") goes before the extension.
  function safeName(name, suffix = "") {
    let safe = name.replace(kUnsafe, "_")
      .replace(kLeadingSpaces, (spaces) => "_".repeat([...spaces].length));
    if (safe.startsWith(".") || kReserved.test(safe)) safe = "_" + safe;
    const [stem, extension] = splitExtension(safe);
    return fit(stem, suffix, extension);
  }

  // A voice's WAV: its bank's stem, its number and its name. The stem is what is cut to fit, so
  // that a bank with a long name still gives each of its voices a name of its own.
  function wavName(stem, number, voiceName) {
    const own = ` ${String(number).padStart(3, "0")} ${voiceName}`.replace(kUnsafe, "_");
    return safeName(`${stem}.wav`, own);
  }

  // Names that differ only in letter case or in Unicode normalisation (NFC against NFD, as
  // macOS writes names) are one name on a user's disk. A case-insensitive disk folds case the
  // Unicode way (macOS; ext4 and F2FS folders with case folding), merging "ß" with "ss", "ſ"
  // with "s", "µ" with "μ", "ς" with "σ"; Windows uppercases letter by letter, which also makes
  // "ı" one with "i". JavaScript has no case folding, but lower, upper and lower case again
  // merge every pair that full folding merges, and beyond it only "ı" with "i".
  const diskKey = (name) =>
    name.normalize("NFC").toLowerCase().toUpperCase().toLowerCase().normalize("NFC");

  // The source's own name with .fmb (in any letter case) made .fxb.
  function sourceBankName(sourceName) {
    return /\.fmb$/i.test(sourceName) ? sourceName.slice(0, -4) + ".fxb" : sourceName + ".fxb";
  }

  // The names the banks are saved under: the program's, made safe, where that is unique and
  // not among `taken` (the names of banks already on the page, which keep theirs); for every
  // bank whose name clashes, its source's name with .fxb, made safe; " (2)", " (3)" for those
  // that still agree. `banks` holds { programName, sourceName }; returns, in the same order,
  // { name, renamed } where renamed says why a bank does not carry the program's name:
  // "clash", "unsafe", or null.
  function bankNames(banks, taken = []) {
    const count = (names) => {
      const counts = new Map();
      for (const name of names) counts.set(diskKey(name), (counts.get(diskKey(name)) || 0) + 1);
      return counts;
    };
    const safe = banks.map((bank) => safeName(bank.programName));
    const counts = count(safe);
    const used = new Set(taken.map(diskKey));
    const clashes = safe.map((name) => counts.get(diskKey(name)) > 1 || used.has(diskKey(name)));
    const chosen = banks.map((bank, i) =>
      clashes[i] ? safeName(sourceBankName(bank.sourceName)) : safe[i]);
    return banks.map((bank, i) => {
      let name = chosen[i];
      for (let n = 2; used.has(diskKey(name)); ++n) {
        const [stem, extension] = splitExtension(chosen[i]);
        name = fit(stem, ` (${n})`, extension);
      }
      used.add(diskKey(name));
      const renamed = clashes[i] ? "clash"
        : name !== bank.programName ? "unsafe" : null;
      return { name, renamed };
    });
  }

  // A name for showing: each bidi control as a visible mark, so that it reorders nothing.
  function visibleName(name) {
    return name.replace(kBidi, (c) => `\u27e8U+${c.charCodeAt(0).toString(16).toUpperCase()}\u27e9`);
  }

  // Whether a bank's voice names, as bytes, are Shift_JIS, weighing the evidence of every name.
  // They must decode strictly as Shift_JIS, with no private-use character: Western text often
  // decodes too ("Kl\u00e4nge" is E4 6E, a kanji), so kanji alone prove nothing. Then each name
  // votes by what its bytes look like read either way:
  // - as Japanese, by its kana: each full-width kana, and each half-width kana in a run of two
  //   or more whose voiced marks (ﾞ ﾟ) follow kana that take them (ｴﾚﾋﾟｱﾉ, ﾌﾞﾗｽ 3);
  // - as Western, by its accented letters in Windows-1252 beside an ASCII letter (Flûte, Chœur):
  //   half-width kana read as Windows-1252 give symbols and capitals side by side (´ÚËß±É),
  //   which make no words with ASCII letters.
  // A name votes for the side with more; the bank is Shift_JIS where more names vote Japanese.
  const strict = new TextDecoder("shift_jis", { fatal: true });
  const kFullWidthKana = /[\u3041-\u3096\u30a1-\u30fa\u30fc]/g;
  const kHalfWidthRun = /[\uff61-\uff9f]{2,}/g;
  // The half-width kana that take a voiced mark (ｳ, ｶ to ﾄ, ﾊ to ﾎ), and a semi-voiced one.
  const kVoicedBefore = /[\uff73\uff76-\uff84\uff8a-\uff8e]/;
  const kSemiVoicedBefore = /[\uff8a-\uff8e]/;
  // Windows-1252's accented letters (Š Œ Ž š œ ž Ÿ, À to ÿ but × and ÷) beside an ASCII letter.
  const kAccentedBeside =
    /(?<=[A-Za-z])[\u0160\u0152\u017d\u0161\u0153\u017e\u0178\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u00ff]|[\u0160\u0152\u017d\u0161\u0153\u017e\u0178\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u00ff](?=[A-Za-z])/g;

  function japaneseWeight(text) {
    let weight = (text.match(kFullWidthKana) || []).length;
    for (const [run] of text.matchAll(kHalfWidthRun)) {
      const plausible = [...run].every((c, i) =>
        (c !== "\uff9e" || (i > 0 && kVoicedBefore.test(run[i - 1]))) &&
        (c !== "\uff9f" || (i > 0 && kSemiVoicedBefore.test(run[i - 1]))));
      if (plausible) weight += run.length;
    }
    return weight;
  }

  // What a name's bytes can be, read as Shift_JIS before any decoding (a decoder's refusal is
  // an exception, dear in every engine, and most names are ASCII): "ascii", which reads alike
  // either way and votes for neither; "none", where a byte can begin no character (A0, FD to
  // FF), a double byte lacks its trail, or a lead byte is one of F0 to F9, whose characters are
  // all private-use; else "maybe", for the decoder to settle.
  function shiftJisShape(bytes) {
    let ascii = true;
    for (let i = 0; i < bytes.length; ++i) {
      const byte = bytes[i];
      if (byte <= 0x80 || (byte >= 0xa1 && byte <= 0xdf)) {
        ascii = ascii && byte < 0x80;
        continue;
      }
      ascii = false;
      const trail = bytes[++i];
      const lead = (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xef) || (byte >= 0xfa && byte <= 0xfc);
      if (!lead || !((trail >= 0x40 && trail <= 0x7e) || (trail >= 0x80 && trail <= 0xfc))) return "none";
    }
    return ascii ? "ascii" : "maybe";
  }

  function readsAsShiftJis(names) {
    let votes = 0;
    for (const bytes of names) {
      const shape = shiftJisShape(bytes);
      if (shape === "ascii") continue;
      if (shape === "none") return false;
      let text;
      try {
        text = strict.decode(bytes);
      } catch {
        return false;
      }
      if (/[\ue000-\uf8ff]/.test(text)) return false;
      const japanese = japaneseWeight(text);
      const westernWeight = (westernText(bytes).match(kAccentedBeside) || []).length;
      votes += Math.sign(japanese - westernWeight);
    }
    return votes > 0;
  }

  // Voice names as shown: null for an empty slot (eight zero bytes); otherwise decoded, with
  // every control (C0 and C1) as "?", as on a terminal.
  // A bank's names are decoded in one call, each ended by a line feed: each string a decoder
  // hands back is cached by the browser behind a handle of its own, which a garbage collection
  // pays for one by one (640,000 names, 50 to 100 ms). The line feed neither ends a character
  // nor trails one in either encoding: a lead byte before it decodes as at the end of a name,
  // and a line feed of a name's own is written as "?" first, as it is shown anyway.
  const kControls = /[\u0000-\u001f\u007f-\u009f]/g;
  function voiceNames(decoder, list) {
    const joined = new Uint8Array(list.reduce((sum, bytes) => sum + bytes.length + 1, 0));
    let at = 0;
    for (const bytes of list) {
      for (const byte of bytes) joined[at++] = byte === 0x0a ? 0x3f : byte;
      joined[at++] = 0x0a;
    }
    const texts = decoder.decode(joined).split("\n");
    return list.map((bytes, i) => (bytes.every((byte) => byte === 0) ? null : texts[i].replace(kControls, "?")));
  }
  const voiceName = (decoder, bytes) => voiceNames(decoder, [bytes])[0];

  // Windows-1252's characters for the bytes 80 to 9F, as the WHATWG index gives them (the
  // five bytes that Windows leaves undefined stand for the C1 controls of the same number);
  // every other byte is the character of its own number.
  const kWindows1252 = [0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030,
    0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013,
    0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178];

  // Bytes read as Windows-1252, by the table above (as every engine reads them; Node reads
  // 80 to 9F as C1 controls).
  const westernText = (bytes) =>
    String.fromCharCode(...Array.from(bytes, (b) => (b < 0x80 || b > 0x9f ? b : kWindows1252[b - 0x80])));

  // The encoders of voice names, each a map from a character to its bytes, made when first
  // needed, as the WHATWG encoders define them. Windows-1252: the table above. Shift_JIS: ASCII and U+0080 as themselves, U+00A5 as 5C, U+203E as 7E, half-width
  // katakana as A1 to DF, U+2212 as U+FF0D; every other character at its lowest pointer in the
  // JIS X 0208 index (read back through the decoder), leaving out the pointers 8272 to 8835
  // (duplicates of IBM's extensions) and those of user-defined characters.
  const encoders = {};
  function encoderFor(encoding) {
    if (encoders[encoding]) return encoders[encoding];
    const map = new Map();
    if (encoding === "shift_jis") {
      for (let byte = 0; byte <= 0x80; ++byte) map.set(String.fromCharCode(byte), [byte]);
      map.set("\u00a5", [0x5c]);
      map.set("\u203e", [0x7e]);
      for (let byte = 0xa1; byte <= 0xdf; ++byte) map.set(String.fromCharCode(0xff61 + byte - 0xa1), [byte]);
      const decoder = new TextDecoder("shift_jis", { fatal: true });
      for (let pointer = 0; pointer < 11280; ++pointer) {
        if (pointer >= 8272 && pointer <= 10715) continue;
        const lead = Math.floor(pointer / 188);
        const trail = pointer % 188;
        const bytes = [lead + (lead < 0x1f ? 0x81 : 0xc1), trail + (trail < 0x3f ? 0x40 : 0x41)];
        let character;
        try {
          character = decoder.decode(Uint8Array.from(bytes));
        } catch {
          continue;  // no character at this pointer
        }
        if ([...character].length === 1 && !map.has(character)) map.set(character, bytes);
      }
      map.set("\u2212", map.get("\uff0d"));
    } else {
      for (let byte = 0; byte < 256; ++byte) {
        map.set(String.fromCharCode(byte < 0x80 || byte > 0x9f ? byte : kWindows1252[byte - 0x80]), [byte]);
      }
    }
    return (encoders[encoding] = map);
  }

  // `text` as a voice name's bytes in `encoding`, at most 8: { bytes, kept } where kept is the
  // text those bytes hold, cut (cut: true) before the character that would pass 8 bytes, never
  // within one; or { refused } naming the first character before the cut that the encoding
  // cannot hold.
  function encodeName(encoding, text) {
    const map = encoderFor(encoding);
    const bytes = [];
    let kept = "";
    let cut = false;
    for (const character of text) {
      const encoded = map.get(character);
      if (!encoded) return { refused: character };
      if (bytes.length + encoded.length > kNameBytes) {
        cut = true;
        break;
      }
      bytes.push(...encoded);
      kept += character;
    }
    return { bytes: Uint8Array.from(bytes), kept, cut };
  }
  const kNameBytes = 8;

  // An edit of a name that no longer fits in 8 bytes: `previous` was the name before it and
  // `edited` after it. What was typed or pasted (the characters between the parts the two
  // share at their start and end) is kept only as far as it fits, on whole characters, so
  // that the name's own end is never pushed out: a keystroke into a full name is refused.
  // Returns { value, caret, dropped }: the name, where the caret goes, and the first character
  // left out. Only for a name that fits, its refusals aside, before the edit.
  function fitEdit(encoding, previous, edited) {
    const before = [...previous];
    const after = [...edited];
    let start = 0;
    while (start < before.length && start < after.length && before[start] === after[start]) ++start;
    let end = 0;
    while (end < before.length - start && end < after.length - start &&
           before[before.length - 1 - end] === after[after.length - 1 - end]) {
      ++end;
    }
    const head = after.slice(0, start).join("");
    const tail = after.slice(after.length - end).join("");
    const inserted = after.slice(start, after.length - end);
    let kept = 0;
    while (kept < inserted.length) {
      const tried = encodeName(encoding, head + inserted.slice(0, kept + 1).join("") + tail);
      if (!tried.bytes || tried.cut) break;
      ++kept;
    }
    const middle = inserted.slice(0, kept).join("");
    return { value: head + middle + tail, caret: head.length + middle.length,
             dropped: kept < inserted.length ? inserted[kept] : null };
  }

  const api = { safeName, wavName, bankNames, diskKey, visibleName, readsAsShiftJis, voiceName, voiceNames,
                encodeName, fitEdit };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbNames = api;
  }
})(this);
