// The new bank that a musician builds from voices of any bank: 128 slots, each empty or
// holding a voice's own copy of its 48-byte record (with the header of the bank it came from,
// the encoding its name was shown in, and how its name was padded there), and a history of
// steps to undo and redo. Saved as a source bank, every record goes out exactly as it came in,
// only its name bytes changed where it was renamed: nothing is decoded and encoded again. No
// DOM: a classic script, the same in the page (where it defines `fmb2fxbNewBank`) and in Node.
(function (root) {
  "use strict";

  const record = typeof module === "object" && module.exports ? require("./record.js")
    : root.fmb2fxbRecord;
  const { kHeaderSize, kRecordSize, kNameSize, kSourceSize } = record;
  const kSlots = record.kVoiceCount;
  const kSteps = 500;  // undo goes back this far
  const kSpace = 0x20;

  // Voice `index` of a source bank's bytes `head` (a short file reads as zeros past its end),
  // shown in `encoding`: a slot's voice, or null where its 48 bytes are all zero.
  function voiceOf(head, index, encoding) {
    const source = new Uint8Array(kSourceSize);
    source.set(head.subarray(0, kSourceSize));
    const at = kHeaderSize + index * kRecordSize;
    const record = source.slice(at, at + kRecordSize);
    if (record.every((byte) => byte === 0)) return null;
    // A shorter name is padded as this one was: zeros after zeros, else spaces.
    const pad = record[kNameSize - 1] === 0 ? 0 : kSpace;
    return { record, header: source.slice(0, kHeaderSize), encoding, pad };
  }

  function create() {
    let slots = new Array(kSlots).fill(null);
    let saved = slots;
    const past = [];
    const future = [];

    // Every change is one step: the slots before it go to the history.
    function change(next) {
      past.push(slots);
      if (past.length > kSteps) past.shift();
      future.length = 0;
      slots = next;
    }
    const copy = () => slots.slice();

    // The first empty slot at or after `from` (from the first where none is given), going
    // round to the first slots; -1 where none is empty.
    function firstEmpty(from = 0) {
      for (let n = 0; n < kSlots; ++n) {
        const at = (Math.max(0, from) + n) % kSlots;
        if (slots[at] === null) return at;
      }
      return -1;
    }

    // Puts `voice` into the first empty slot at or after `from`: that slot, or -1 where every
    // slot is full (and nothing changes).
    function add(voice, from) {
      const at = firstEmpty(from);
      if (at < 0 || voice === null) return at;
      const next = copy();
      next[at] = voice;
      change(next);
      return at;
    }

    // Fills slot `at` with `voice`, replacing what was there.
    function put(at, voice) {
      const next = copy();
      next[at] = voice;
      change(next);
    }

    // Moves slot `from`'s voice to slot `to`; the voices between move one place toward `from`.
    function move(from, to) {
      if (from === to || to < 0 || to >= kSlots) return false;
      const next = copy();
      const [voice] = next.splice(from, 1);
      next.splice(to, 0, voice);
      change(next);
      return true;
    }

    const empty = (at) => put(at, null);

    // Renames slot `at`'s voice to `nameBytes` (at most 8), padded as its name was.
    function rename(at, nameBytes) {
      const voice = slots[at];
      const record = voice.record.slice();
      record.fill(voice.pad, 0, kNameSize);
      record.set(nameBytes.subarray(0, kNameSize));
      if (record.every((byte, i) => byte === voice.record[i])) return false;
      const next = copy();
      next[at] = { ...voice, record };
      change(next);
      return true;
    }

    // Writes names anew in another encoding, in one step: `names` holds { at, nameBytes,
    // encoding }, each slot's name becoming `nameBytes` (at most 8, padded as its name was) in
    // `encoding`; the record's other bytes stay as they are.
    function writeNames(names) {
      if (names.length === 0) return false;
      const next = copy();
      for (const { at, nameBytes, encoding } of names) {
        const voice = next[at];
        const written = voice.record.slice();
        written.fill(voice.pad, 0, kNameSize);
        written.set(nameBytes.subarray(0, kNameSize));
        next[at] = { ...voice, record: written, encoding };
      }
      change(next);
      return true;
    }

    // Whether the names mix encodings, as a bank's names cannot once saved: of the names that
    // hold a byte past ASCII (the others read alike either way), some shown in one encoding and
    // some in another. { encoding, others }: the encoding most of them were shown in (the first
    // one's where as many are in each), and the slots of the others; null where none mix.
    function mixing() {
      const shown = [];
      slots.forEach((voice, at) => {
        if (voice && voice.record.subarray(0, kNameSize).some((byte) => byte >= 0x80)) shown.push({ at, voice });
      });
      const counts = new Map();
      for (const { voice } of shown) counts.set(voice.encoding, (counts.get(voice.encoding) || 0) + 1);
      if (counts.size < 2) return null;
      let encoding = shown[0].voice.encoding;
      for (const [other, n] of counts) if (n > counts.get(encoding)) encoding = other;
      return { encoding, others: shown.filter(({ voice }) => voice.encoding !== encoding).map(({ at }) => at) };
    }

    // Every slot anew, from 128 voices (null for an empty slot).
    function load(voices) {
      change(voices.slice(0, kSlots).concat(new Array(Math.max(0, kSlots - voices.length)).fill(null)));
    }

    function undo() {
      if (past.length === 0) return false;
      future.push(slots);
      slots = past.pop();
      return true;
    }
    function redo() {
      if (future.length === 0) return false;
      past.push(slots);
      slots = future.pop();
      return true;
    }

    // The bank as a source bank: the header of the voice in the lowest filled slot (zeros where
    // every slot is empty), then each slot's record as it came, or 48 zero bytes.
    function source() {
      const bytes = new Uint8Array(kSourceSize);
      const first = slots.find((voice) => voice !== null);
      if (first) bytes.set(first.header);
      slots.forEach((voice, at) => {
        if (voice) bytes.set(voice.record, kHeaderSize + at * kRecordSize);
      });
      return bytes;
    }

    return {
      add, put, move, empty, rename, writeNames, mixing, load, undo, redo, source,
      slot: (at) => slots[at],
      markSaved() { saved = slots; },
      get changed() { return slots !== saved; },
      get isEmpty() { return slots.every((voice) => voice === null); },
      get canUndo() { return past.length > 0; },
      get canRedo() { return future.length > 0; },
    };
  }

  const api = { create, voiceOf, kSlots, kNameSize, kSourceSize };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbNewBank = api;
  }
})(this);
