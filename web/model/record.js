// The layouts the page reads, written once. A source bank: an 8-byte header, then 128 records
// of 48 bytes, the first 8 of each its name (6,152 bytes in all). A voice as the module decodes
// it: its 8 name bytes, then alg fb pms ams pan, then four operators of ten fields (53 bytes).
// And why a voice can never be heard, as the module counts the reasons (0: it can be). No DOM:
// a classic script, the same in the page and its audio worklet (where it defines
// `fmb2fxbRecord`) and in Node.
(function (root) {
  "use strict";

  const kVoiceCount = 128;
  const kHeaderSize = 8;
  const kRecordSize = 48;
  const kNameSize = 8;
  const kSourceSize = kHeaderSize + kVoiceCount * kRecordSize;

  const kVoiceFields = ["alg", "fb", "pms", "ams", "pan"];
  const kOperatorFields = ["ar", "dr", "sr", "rr", "sl", "tl", "ks", "ml", "dt", "ams"];
  const kOperatorCount = 4;
  const kDecodedAlg = kNameSize;  // where alg stands in a decoded voice
  const kDecodedOperators = kNameSize + kVoiceFields.length;
  const kDecodedSize = kDecodedOperators + kOperatorCount * kOperatorFields.length;

  // "no-output": pan 0; "no-attack": no carrier has an attack; "too-quiet": every carrier at
  // total level 100 or more; "no-attack-or-quiet": each carrier one or the other.
  const kSilences = [null, "no-output", "no-attack", "too-quiet", "no-attack-or-quiet"];

  const api = {
    kVoiceCount, kHeaderSize, kRecordSize, kNameSize, kSourceSize, kVoiceFields, kOperatorFields,
    kOperatorCount, kDecodedAlg, kDecodedOperators, kDecodedSize, kSilences,
  };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbRecord = api;
  }
  // In an audio worklet's module `this` is undefined at the top level.
})(typeof globalThis === "object" ? globalThis : this);
