// The four-operator synthesizers' voice dumps (.syx) read as a source bank: a file of MIDI
// system exclusive messages, of which a 32-voice bulk dump (VMEM) or single voices (VCED, each
// after its extra data, ACED, where the synthesizer has it) give voices. Each voice becomes a
// record of the source bank, field by field, and says what the record cannot hold. No DOM: a
// classic script in the page (`fmb2fxbVoiceDump`), a module in Node.
(function (root) {
  "use strict";

  const { kVoiceCount, kHeaderSize, kRecordSize, kNameSize, kSourceSize } =
    typeof module === "object" && module.exports ? require("./record.js") : root.fmb2fxbRecord;

  // Framing: F0, Yamaha's 43, 0n (n the MIDI channel), the format, a 14-bit count of the data
  // bytes that follow, the data, a checksum that makes their sum 0 modulo 128, F7.
  const kStart = 0xf0;
  const kEnd = 0xf7;
  const kYamaha = 0x43;
  const kFramingSize = 8;  // F0 43 0n format count(2) ... checksum F7
  const kBulkVoices = { format: 0x04, count: 4096 };  // VMEM: 32 voices of 128 bytes
  const kVoiceEdit = { format: 0x03, count: 93 };  // VCED: one voice
  const kVmemSize = 128;
  const kBulkVoiceCount = 32;
  // Extra voice data, sent before the single voice it belongs to: a 10-character tag, then data.
  const kExtra = 0x7e;
  const kTagSize = 10;
  const kExtraTags = {
    "LM  8976AE": "aced", "LM  8023AE": "aced2", "LM  8036EF": "efeds", "LM  8073AE": "aced3",
  };

  // The dump holds its operators as OP4, OP2, OP3, OP1: block k is the synthesizer's
  // kDumpOperator[k], and lands at place k of each 4-byte group of the record, whose places
  // hold the record's operators 1, 3, 2, 4 (the synthesizer's OP4, OP2, OP3, OP1).
  const kDumpOperator = [4, 2, 3, 1];

  // FREQ (0-63, the ratios in ascending order) as the multiple (0 = 0.5) and the coarse detune
  // (DT2): the firmware's table.
  const kFrequency = [
    [0, 0], [0, 1], [0, 2], [0, 3], [1, 0], [1, 1], [1, 2], [1, 3],
    [2, 0], [2, 1], [3, 0], [2, 2], [2, 3], [4, 0], [3, 1], [3, 2],
    [5, 0], [3, 3], [4, 1], [6, 0], [4, 2], [4, 3], [7, 0], [5, 1],
    [5, 2], [8, 0], [6, 1], [5, 3], [9, 0], [6, 2], [7, 1], [10, 0],
    [6, 3], [7, 2], [11, 0], [8, 1], [12, 0], [7, 3], [8, 2], [9, 1],
    [13, 0], [8, 3], [14, 0], [10, 1], [9, 2], [15, 0], [11, 1], [9, 3],
    [10, 2], [12, 1], [11, 2], [10, 3], [13, 1], [12, 2], [11, 3], [14, 1],
    [13, 2], [12, 3], [15, 1], [14, 2], [13, 3], [15, 2], [14, 3], [15, 3]];
  // The coarse detunes' ratios, in hundredths, and the half multiple's ratios as the
  // synthesizers print them.
  const kCoarseRatio = [100, 141, 157, 173];
  const kHalfRatio = [50, 71, 78, 87];
  // DET (0-6, 3 = none) as the chip's detune: bit 2 the sign, bits 1-0 the size.
  const kDetune = [7, 6, 5, 0, 1, 2, 3];
  // OUT (0-99) as total level: the firmware's table below 20, 99 - OUT from there.
  const kLowOutput = [127, 122, 118, 114, 110, 107, 104, 102, 100, 98, 96, 94, 92, 90, 88, 86, 85, 84, 82, 81];
  // How much the firmware lowers the carriers of the algorithms with several (ALG 4-7), and
  // which (the synthesizer's OPn).
  const kCarrierCut = { 4: [8, [1, 3]], 5: [13, [1, 2, 3]], 6: [13, [1, 2, 3]], 7: [16, [1, 2, 3, 4]] };
  const kEgShift = [null, 48, 24, 12];  // dB of range; 0 keeps the whole 96 dB

  const totalLevel = (out) => (out < kLowOutput.length ? kLowOutput[out] : 99 - out);

  // A ratio in hundredths, as the synthesizers print it.
  function ratioHundredths(freq) {
    const [multiple, coarse] = kFrequency[freq];
    return multiple === 0 ? kHalfRatio[coarse] : multiple * kCoarseRatio[coarse];
  }
  const ratioText = (freq) => (ratioHundredths(freq) / 100).toFixed(2);

  // A voice's parameters, as both kinds of message hold them: `op[k]` the operator of block k.
  function fromVmem(b) {
    const op = [0, 1, 2, 3].map((k) => {
      const at = 10 * k;
      const extra = 73 + 2 * k;
      return {
        ar: b[at] & 31, d1r: b[at + 1] & 31, d2r: b[at + 2] & 31, rr: b[at + 3] & 15, d1l: b[at + 4] & 15,
        kls: b[at + 5] & 127, ame: (b[at + 6] >> 6) & 1, ebs: (b[at + 6] >> 3) & 7, kvs: b[at + 6] & 7,
        out: Math.min(b[at + 7], 99), freq: b[at + 8] & 63, krs: (b[at + 9] >> 3) & 3,
        det: Math.min(b[at + 9] & 7, 6),
        egsft: (b[extra] >> 4) & 3, fix: (b[extra] >> 3) & 1, fixrg: b[extra] & 7,
        osw: (b[extra + 1] >> 4) & 7, fine: b[extra + 1] & 15,
      };
    });
    return {
      op, alg: b[40] & 7, fb: (b[40] >> 3) & 7, pmd: b[43], amd: b[44], pms: (b[45] >> 4) & 7,
      ams: (b[45] >> 2) & 3, transpose: b[46], mono: (b[48] >> 3) & 1, portaTime: b[49],
      name: b.subarray(57, 67), pitchLevels: b.subarray(70, 73), reverb: b[81] & 7,
      later: b.subarray(84, kVmemSize).some((v) => v !== 0),
    };
  }

  // A single voice (VCED), with its extra data (ACED) where it came with one.
  function fromVced(b, extras) {
    const aced = extras.aced;
    const op = [0, 1, 2, 3].map((k) => {
      const at = 13 * k;
      const extra = 5 * k;
      return {
        ar: b[at] & 31, d1r: b[at + 1] & 31, d2r: b[at + 2] & 31, rr: b[at + 3] & 15, d1l: b[at + 4] & 15,
        kls: b[at + 5] & 127, krs: b[at + 6] & 3, ebs: b[at + 7] & 7, ame: b[at + 8] & 1, kvs: b[at + 9] & 7,
        out: Math.min(b[at + 10], 99), freq: b[at + 11] & 63, det: Math.min(b[at + 12] & 7, 6),
        fix: aced ? aced[extra] & 1 : 0, fixrg: aced ? aced[extra + 1] & 7 : 0,
        fine: aced ? aced[extra + 2] & 15 : 0, osw: aced ? aced[extra + 3] & 7 : 0,
        egsft: aced ? aced[extra + 4] & 3 : 0,
      };
    });
    const laterData = ["aced2", "efeds", "aced3"].some((tag) => extras[tag] && extras[tag].some((v) => v !== 0));
    return {
      op, alg: b[52] & 7, fb: b[53] & 7, pmd: b[56], amd: b[57], pms: b[60] & 7, ams: b[61] & 3,
      transpose: b[62], mono: b[63] & 1, portaTime: b[66], name: b.subarray(77, 87),
      pitchLevels: b.subarray(90, 93), reverb: aced ? aced[20] & 7 : 0, later: laterData,
    };
  }

  // The voice's 48-byte record.
  function record(voice) {
    const bytes = new Uint8Array(kRecordSize);
    bytes.set(voice.name.subarray(0, kNameSize));
    const [cut, cutOperators] = kCarrierCut[voice.alg] || [0, []];
    voice.op.forEach((op, k) => {
      const [multiple, coarse] = kFrequency[op.freq];
      const carrierCut = cutOperators.includes(kDumpOperator[k]) ? cut : 0;
      bytes[8 + k] = (kDetune[op.det] << 4) | multiple;
      bytes[12 + k] = Math.min(127, totalLevel(op.out) + carrierCut);
      bytes[16 + k] = (op.krs << 6) | op.ar;
      bytes[20 + k] = (op.ame << 7) | op.d1r;
      bytes[24 + k] = (coarse << 6) | op.d2r;
      bytes[28 + k] = ((15 - op.d1l) << 4) | op.rr;
    });
    bytes[32] = (voice.fb << 3) | voice.alg;
    bytes[33] = (3 << 6) | (voice.ams << 4) | voice.pms;  // pan 3: the voices are mono, on both outputs
    return bytes;
  }

  // What the record cannot hold and changes the sound, each as the key of its words
  // (model/words.js) and what they say, operators numbered as the synthesizer numbers them; none
  // for a voice that came across whole.
  function losses(voice) {
    const said = [];
    const byOperator = (test, key, ...values) => {
      for (const n of [1, 2, 3, 4]) {
        const op = voice.op[kDumpOperator.indexOf(n)];
        if (test(op)) said.push([key, n, ...values.map((value) => value(op))]);
      }
    };
    byOperator((op) => op.osw > 0, "loss.waveform", (op) => op.osw + 1);
    byOperator((op) => op.fix === 1, "loss.fixed",
      (op) => (op.freq < 4 ? 8 + Math.min(op.fine, 7) : 16 * (op.freq >> 2) + op.fine) * 2 ** op.fixrg,
      (op) => ratioText(op.freq));
    byOperator((op) => op.fix === 0 && op.fine > 0, "loss.fine", (op) => op.fine, (op) => ratioText(op.freq));
    byOperator((op) => op.egsft > 0, "loss.egShift", (op) => kEgShift[op.egsft]);
    byOperator((op) => op.kls > 0, "loss.keyLevelScaling", (op) => op.kls);
    byOperator((op) => op.kvs > 0, "loss.velocity", (op) => op.kvs);
    byOperator((op) => op.ebs > 0, "loss.egBias", (op) => op.ebs);
    if (voice.pmd > 0 || voice.amd > 0) said.push(["loss.lfo"]);
    if (voice.pitchLevels.some((level) => level !== 50)) said.push(["loss.pitchEnvelope"]);
    if (voice.reverb > 0) said.push(["loss.reverb", voice.reverb]);
    if (voice.transpose !== 24) said.push(["loss.transpose", voice.transpose - 24]);
    if (voice.mono) said.push(["loss.mono"]);
    if (voice.portaTime > 0) said.push(["loss.portamento"]);
    if (voice.later) said.push(["loss.later"]);
    return said;
  }

  // The messages of a file: { format, data } where the framing holds, or the reason it does
  // not. Bytes outside F0 ... F7 are not messages.
  function* messages(bytes) {
    let at = bytes.indexOf(kStart);
    while (at >= 0) {
      const end = bytes.indexOf(kEnd, at + 1);
      if (end < 0) {
        yield { cutShort: true };
        return;
      }
      const message = bytes.subarray(at, end + 1);
      at = bytes.indexOf(kStart, end + 1);
      if (message.length < 6 || message[1] !== kYamaha || (message[2] & 0xf0) !== 0) {
        yield { other: true };
        continue;
      }
      const count = (message[4] << 7) | message[5];
      const data = message.subarray(6, message.length - 2);
      yield { format: message[3], count, data, checksum: message[message.length - 2], size: message.length };
    }
  }

  const sumsToZero = (data, checksum) => (data.reduce((sum, v) => sum + v, 0) + checksum) % 128 === 0;

  // Reads a dump file's bytes: { source (a source bank's 6,152 bytes), voices (how many),
  // losses (what each voice could not bring, by slot), others (messages left out) }, or
  // { refused: "checksum" | "cut short" | "not a voice dump" }.
  function read(bytes) {
    const voices = [];
    let others = 0;
    let extras = {};
    for (const message of messages(bytes)) {
      if (message.cutShort) return { refused: "cut short" };
      if (message.other) {
        ++others;
        continue;
      }
      const { format, count, data, checksum, size } = message;
      const tag = format === kExtra && data.length >= kTagSize
        ? kExtraTags[String.fromCharCode(...data.subarray(0, kTagSize))] : undefined;
      const known = (format === kBulkVoices.format && count === kBulkVoices.count) ||
        (format === kVoiceEdit.format && count === kVoiceEdit.count) || tag !== undefined;
      if (!known) {
        ++others;
        continue;
      }
      if (size < count + kFramingSize) return { refused: "cut short" };
      if (size > count + kFramingSize || !sumsToZero(data, checksum)) return { refused: "checksum" };
      if (tag) {
        extras[tag] = data.subarray(kTagSize);
      } else if (format === kVoiceEdit.format) {
        voices.push(fromVced(data, extras));
        extras = {};
      } else {
        for (let v = 0; v < kBulkVoiceCount; ++v) {
          voices.push(fromVmem(data.subarray(v * kVmemSize, (v + 1) * kVmemSize)));
        }
        extras = {};
      }
    }
    if (voices.length === 0) return { refused: "not a voice dump" };
    const kept = voices.slice(0, kVoiceCount);
    const source = new Uint8Array(kSourceSize);
    kept.forEach((voice, v) => source.set(record(voice), kHeaderSize + kRecordSize * v));
    return { source, voices: kept.length, losses: kept.map(losses), others };
  }

  const api = { read, ratioHundredths, totalLevel, kFrequency };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbVoiceDump = api;
  }
})(this);
