// fmb2fxb's loader: instantiates the conversion module from its bytes and copies a source's
// bytes in and the listing, the bank and the bank's name out. A classic script, the same in a
// page (where it defines `fmb2fxb`) and in Node (where it is the module's exports).
(function (root) {
  "use strict";

  // A decoded voice in the module's memory: the 8 name bytes, alg fb pms ams pan, then four
  // operators of ten values each.
  const kVoiceSize = 53;
  const kVoiceCount = 128;
  const kOperatorFields = ["ar", "dr", "sr", "rr", "sl", "tl", "ks", "ml", "dt", "ams"];

  function readVoice(bytes) {
    const op = [];
    for (let n = 0; n < 4; ++n) {
      const values = bytes.subarray(13 + 10 * n, 23 + 10 * n);
      op.push(Object.fromEntries(kOperatorFields.map((field, i) => [field, values[i]])));
    }
    const [alg, fb, pms, ams, pan] = bytes.subarray(8, 13);
    return { name: bytes.slice(0, 8), alg, fb, pms, ams, pan, op };
  }

  // Instantiates the module; resolves to an object whose convert(source, fileName) takes a
  // source's bytes (a Uint8Array, of which only the first sourceSize count) and its file name,
  // and returns { voices, listing, bank, bankName, refused }: the 128 decoded voices; the
  // listing's bytes; the bank's bytes and its file name as the program names it, or null for
  // both where the name holds ".fxb" and the program refuses it (refused is then true). Each
  // result is a copy of its own.
  async function load(moduleBytes) {
    const { instance } = await WebAssembly.instantiate(moduleBytes, {});
    const exports = instance.exports;
    exports._initialize();
    const sourceSize = exports.fmb2fxb_source_capacity();
    const nameCapacity = exports.fmb2fxb_name_capacity();
    const encoder = new TextEncoder();
    const decoder = new TextDecoder("utf-8", { fatal: true });

    const view = (pointer, size) => new Uint8Array(exports.memory.buffer, pointer, size);

    function convert(source, fileName) {
      const name = encoder.encode(fileName);
      if (name.length >= nameCapacity) throw new RangeError("the file name is too long");
      const head = source.subarray(0, sourceSize);
      view(exports.fmb2fxb_source(), head.length).set(head);
      const nameBuffer = view(exports.fmb2fxb_name(), name.length + 1);
      nameBuffer.set(name);
      nameBuffer[name.length] = 0;
      const refused = exports.fmb2fxb_convert(head.length) !== 0;
      const listing = view(exports.fmb2fxb_listing(), exports.fmb2fxb_listing_size()).slice();
      const voiceBytes = view(exports.fmb2fxb_voices(), kVoiceCount * kVoiceSize);
      const voices = [];
      for (let v = 0; v < kVoiceCount; ++v) {
        voices.push(readVoice(voiceBytes.subarray(v * kVoiceSize, (v + 1) * kVoiceSize)));
      }
      if (refused) return { voices, listing, bank: null, bankName: null, refused };
      const bank = view(exports.fmb2fxb_bank(), exports.fmb2fxb_bank_size()).slice();
      // A name given as UTF-8 is cut on whole characters, so it decodes exactly.
      const bankName = decoder.decode(
        view(exports.fmb2fxb_bank_name(), exports.fmb2fxb_bank_name_size()));
      return { voices, listing, bank, bankName, refused };
    }

    return { sourceSize, convert };
  }

  const api = { load };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxb = api;
  }
})(this);
