// fmb2fxb's loader: instantiates the conversion module from its bytes and copies a source's
// bytes in and the listing, the bank and the bank's name out, and plays voices. A classic
// script, the same in a page and in its audio worklet (where it defines `fmb2fxb`, after the
// record layout) and in Node (where it is the module's exports).
(function (root) {
  "use strict";

  const record = typeof module === "object" && module.exports ? require("../model/record.js")
    : root.fmb2fxbRecord;
  const { kVoiceCount, kHeaderSize, kRecordSize, kNameSize, kSourceSize, kVoiceFields,
          kOperatorFields, kOperatorCount, kDecodedOperators, kDecodedSize, kSilences } = record;
  // The engine's rate: one sample every 64 clocks of the chips' 3,579,545 Hz.
  const sampleRate = 3579545 / 64;

  // A decoded voice as an object: its name bytes, its fields and its operators' (op[0] to op[3]).
  function readVoice(bytes) {
    const op = [];
    for (let n = 0; n < kOperatorCount; ++n) {
      const at = kDecodedOperators + kOperatorFields.length * n;
      const values = bytes.subarray(at, at + kOperatorFields.length);
      op.push(Object.fromEntries(kOperatorFields.map((field, i) => [field, values[i]])));
    }
    const fields = bytes.subarray(kNameSize, kDecodedOperators);
    return { name: bytes.slice(0, kNameSize), ...Object.fromEntries(kVoiceFields.map((f, i) => [f, fields[i]])), op };
  }

  // Instantiates the module; resolves to an object whose nameCapacity is the room for a file
  // name in UTF-8 with its end (a name of that many bytes or more is a RangeError), and whose
  // convert(source, fileName) takes a source's bytes (a Uint8Array, of which only the first
  // sourceSize count) and its file name, and returns { voices, listing, bank, bankName,
  // refused }: the 128 decoded voices, each with `silent` saying why it can never be heard
  // ("no-output": pan 0; "no-attack": no carrier has an attack; "too-quiet": every carrier at
  // total level 100 or more; "no-attack-or-quiet": each carrier one or the other) or null; the
  // listing's bytes; the bank's bytes and its file name as the program names it, or null for
  // both where the name holds ".fxb" and the program refuses it (refused is then true). Each
  // result is a copy of its own. bankName(fileName) gives that name alone, converting nothing.
  async function load(moduleBytes) {
    const { instance } = await WebAssembly.instantiate(moduleBytes, {});
    const exports = instance.exports;
    exports._initialize();
    const sourceSize = exports.fmb2fxb_source_capacity();
    const nameCapacity = exports.fmb2fxb_name_capacity();
    // An audio worklet has no text codecs, and converts nothing.
    const encoder = typeof TextEncoder === "function" ? new TextEncoder() : null;
    const decoder = typeof TextDecoder === "function" ? new TextDecoder("utf-8", { fatal: true }) : null;

    const view = (pointer, size) => new Uint8Array(exports.memory.buffer, pointer, size);

    // Copies a file name in, as UTF-8 with its end, in one pass.
    function nameIn(fileName) {
      const room = view(exports.fmb2fxb_name(), nameCapacity);
      const { read, written } = encoder.encodeInto(fileName, room);
      if (read < fileName.length || written >= nameCapacity) throw new RangeError("the file name is too long");
      room[written] = 0;
    }

    // Copies the source and its name in and converts them; true when the name is refused.
    function convertIn(source, fileName, withListing) {
      nameIn(fileName);
      const head = source.subarray(0, sourceSize);
      view(exports.fmb2fxb_source(), head.length).set(head);
      return exports.fmb2fxb_convert(head.length, withListing ? 1 : 0) !== 0;
    }

    // The bank's name as the program names it for a source named `fileName`, with nothing
    // converted: { bankName, refused }, bankName null where the program refuses the name.
    function bankName(fileName) {
      nameIn(fileName);
      const refused = exports.fmb2fxb_name_bank() !== 0;
      return { bankName: refused ? null : bankNameOut(), refused };
    }

    // The bank's name as the program names it: the name was given as UTF-8 and is cut on
    // whole characters, so it decodes exactly.
    const bankNameOut = () =>
      decoder.decode(view(exports.fmb2fxb_bank_name(), exports.fmb2fxb_bank_name_size()));

    // Why each voice converted last can never be heard: one byte a voice, as kSilences counts.
    const silencesOut = () => view(exports.fmb2fxb_silences(), kVoiceCount);

    // As convert, but the bank and its name alone: { bank, bankName, refused }; with
    // `withVoices`, the voices as voiceRecords gives them too (records, silences), from the
    // same conversion.
    function convertBank(source, fileName, withVoices = false) {
      const refused = convertIn(source, fileName, false);
      const voices = withVoices ? voicesOut() : {};
      if (refused) return { bank: null, bankName: null, refused, ...voices };
      const bank = view(exports.fmb2fxb_bank(), exports.fmb2fxb_bank_size()).slice();
      return { bank, bankName: bankNameOut(), refused, ...voices };
    }

    function convert(source, fileName) {
      const refused = convertIn(source, fileName, true);
      const listing = view(exports.fmb2fxb_listing(), exports.fmb2fxb_listing_size()).slice();
      const voiceBytes = view(exports.fmb2fxb_voices(), kVoiceCount * kDecodedSize);
      const voices = [];
      for (let v = 0; v < kVoiceCount; ++v) {
        voices.push(readVoice(voiceBytes.subarray(v * kDecodedSize, (v + 1) * kDecodedSize)));
      }
      const silences = silencesOut();
      voices.forEach((voice, v) => { voice.silent = kSilences[silences[v]]; });
      if (refused) return { voices, listing, bank: null, bankName: null, refused };
      const bank = view(exports.fmb2fxb_bank(), exports.fmb2fxb_bank_size()).slice();
      return { voices, listing, bank, bankName: bankNameOut(), refused };
    }

    // A source's 128 decoded voices as the module lays them out (kDecodedSize bytes each: the
    // name, then alg fb pms ams pan and four operators of ten values) and their silences (0
    // where a voice can be heard; else 1 to 4, as kSilences counts), copies of their own: what
    // a list of thousands of banks keeps, where convert's objects would cost too much.
    function voiceRecords(source) {
      convertIn(source, "voices.fmb", false);
      return voicesOut();
    }
    const voicesOut = () => ({
      records: view(exports.fmb2fxb_voices(), kVoiceCount * kDecodedSize).slice(),
      silences: silencesOut().slice(),
    });

    // The voice engine, at the chips' rate. playBank(source) makes a bank the one that notes
    // to come play from; noteOn(voiceIndex, note, velocity) and noteOff(note) key up to 8
    // notes; silence() ends them all at once; setBend(sixtyFourths) bends every note, in 64ths
    // of a semitone; setGain(gain) scales the mix before its clip; takeClipped() counts the
    // frames clipped since it was last called; reset() silences every note and undoes the bend
    // and the gain; renderBlock(left, right) fills two Float32Arrays of up to blockCapacity
    // frames. Nothing is allocated on the way: fit for a real-time audio callback.
    const blockCapacity = exports.fmb2fxb_block_capacity();
    const samples = (pointer, frames) =>
      new Float32Array(exports.memory.buffer, pointer, frames);

    function playBank(source) {
      const head = source.subarray(0, sourceSize);
      view(exports.fmb2fxb_source(), head.length).set(head);
      exports.fmb2fxb_play_bank(head.length);
    }

    // Views of the block for the last block size: a callback that always asks for the same
    // size makes no new object.
    let block = { frames: -1, left: null, right: null };
    function renderBlock(left, right) {
      const frames = Math.min(left.length, blockCapacity);
      if (block.frames !== frames) {
        block = { frames, left: samples(exports.fmb2fxb_left(), frames),
                  right: samples(exports.fmb2fxb_right(), frames) };
      }
      exports.fmb2fxb_render(frames);
      left.set(block.left);
      right.set(block.right);
    }

    // The engine's own block, for a caller that copies it out itself (the worklet's
    // resampler): renderFrames(frames) plays up to blockCapacity frames into blockLeft and
    // blockRight.
    const blockLeft = samples(exports.fmb2fxb_left(), blockCapacity);
    const blockRight = samples(exports.fmb2fxb_right(), blockCapacity);
    const renderFrames = (frames) => exports.fmb2fxb_render(frames);

    // The MIDI notes heard, one a slot of the engine, -1 for a slot not heard.
    const sounding = () => Array.from(new Int32Array(exports.memory.buffer,
      exports.fmb2fxb_sounding(), 8));

    // The algorithms as the engine plays them: for each, the operators (0 to 3) that modulate
    // each operator, and the operators that reach the output.
    const algorithmBytes = view(exports.fmb2fxb_algorithms(), 8 * 5);
    const operators = (mask) => [0, 1, 2, 3].filter((k) => (mask >> k) & 1);
    const algorithms = Array.from({ length: 8 }, (_, a) => ({
      inputs: [0, 1, 2, 3].map((k) => operators(algorithmBytes[5 * a + k])),
      carriers: operators(algorithmBytes[5 * a + 4]),
    }));

    // One voice of `source` keyed on at 0 with MIDI `note` and off at gateSeconds, for
    // lengthSeconds: { sampleRate, left, right }, at full velocity, with no bend and a gain of
    // 1, from a reset engine: it silences the notes that play. A length must be from 0 to
    // kLongestRender seconds (a RangeError says so otherwise); a gate at or before 0 releases
    // at once, one at or past the length never.
    const kLongestRender = 600;
    function render(source, voiceIndex, note, gateSeconds, lengthSeconds) {
      if (!(lengthSeconds >= 0 && lengthSeconds <= kLongestRender)) {
        throw new RangeError(
          `render() takes a length from 0 to ${kLongestRender} seconds, not ${lengthSeconds}`);
      }
      if (Number.isNaN(gateSeconds)) throw new RangeError("render() takes a gate in seconds, not NaN");
      const length = exports.fmb2fxb_frames_for_seconds(lengthSeconds);
      const gate = gateSeconds <= 0 ? 0
        : gateSeconds >= lengthSeconds ? length
          : Math.min(exports.fmb2fxb_frames_for_seconds(gateSeconds), length);
      const left = new Float32Array(length);
      const right = new Float32Array(length);
      playBank(source);
      exports.fmb2fxb_reset();
      exports.fmb2fxb_note_on(voiceIndex, note, 127);
      for (let at = 0; at < length;) {
        if (at === gate) exports.fmb2fxb_note_off(note);
        const end = Math.min(at + blockCapacity, at < gate ? gate : length);
        renderBlock(left.subarray(at, end), right.subarray(at, end));
        at = end;
      }
      if (gate === length) exports.fmb2fxb_note_off(note);
      return { sampleRate, left, right };
    }

    return {
      sourceSize, nameCapacity, convert, convertBank, bankName, voiceRecords, sampleRate, blockCapacity, render, playBank, renderBlock,
      sounding, algorithms, blockLeft, blockRight, renderFrames,
      noteOn: (voiceIndex, note, velocity = 127) => exports.fmb2fxb_note_on(voiceIndex, note, velocity),
      noteOff: (note) => exports.fmb2fxb_note_off(note),
      silence: () => exports.fmb2fxb_silence(),
      setBend: (sixtyFourths) => exports.fmb2fxb_set_bend(sixtyFourths),
      setGain: (gain) => exports.fmb2fxb_set_gain(gain),
      takeClipped: () => exports.fmb2fxb_take_clipped(),
      reset: () => exports.fmb2fxb_reset(),
    };
  }

  // A source shorter than a bank is converted zero-filled, as the program converts it, and the
  // page says so: null for a source of `size` bytes that holds a whole bank, or { voices }, how
  // many voices it holds whole (voices 0 to voices - 1; the rest are empty or cut short). With
  // none whole (an empty file, or one shorter than the header and one voice) there is no bank.
  function shortSource(size) {
    if (size >= kSourceSize) return null;
    return { voices: Math.max(0, Math.floor((size - kHeaderSize) / kRecordSize)) };
  }

  // The shortest source that gives a bank: the header and one whole voice.
  const kShortestSource = kHeaderSize + kRecordSize;

  const api = { load, sampleRate, shortSource, kShortestSource };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxb = api;
  }
  // In an audio worklet's module `this` is undefined at the top level.
})(typeof globalThis === "object" ? globalThis : this);
