// Voice dumps for the tests, made from parameter values, never taken from a collection: the
// messages of the four-operator synthesizers (a 32-voice bulk dump, a single voice, its extra
// data) with their checksums. In Node: require it, or run it to write the page test's files:
//   node dump_writer.js FOLDER
// writes bulk.syx (32 voices), single.syx (one voice with extra data), checksum.syx (a
// damaged checksum), short.syx (cut short) and other.syx (another synthesizer's dump).
"use strict";

// A voice in the synthesizer's terms: operators in the dump's order (OP4, OP2, OP3, OP1).
function voice(change = {}) {
  const op = [0, 1, 2, 3].map(() => ({
    ar: 31, d1r: 0, d2r: 0, rr: 7, d1l: 15, kls: 0, krs: 0, ebs: 0, ame: 0, kvs: 0, out: 90, freq: 4,
    det: 3, fix: 0, fixrg: 0, fine: 0, osw: 0, egsft: 0,
  }));
  return {
    op, alg: 0, fb: 0, lfoSpeed: 0, lfoDelay: 0, pmd: 0, amd: 0, sync: 0, lfoWave: 0, pms: 0, ams: 0,
    transpose: 24, mono: 0, bendRange: 2, portaMode: 0, portaTime: 0, fcVolume: 0, sustain: 0,
    porta: 0, chorus: 0, controllers: [0, 0, 0, 0, 50, 0], name: "INIT VOICE", pitchEg: [99, 99, 99, 50, 50, 50],
    reverb: 0, fcPitch: 0, fcAmplitude: 0, ...change,
  };
}

const ascii = (text) => [...Buffer.from(text.padEnd(10).slice(0, 10), "latin1")];

// A message: F0 43 0n, the format, the count of the data in two 7-bit bytes, the data, the
// checksum that makes their sum 0 modulo 128, F7.
function message(format, data, channel = 0) {
  const sum = data.reduce((total, v) => total + v, 0);
  return [0xf0, 0x43, channel, format, data.length >> 7, data.length & 127, ...data, (-sum) & 127, 0xf7];
}

// A single voice (VCED): 93 bytes, a byte a parameter.
function vced(v) {
  const ops = v.op.flatMap((o) => [o.ar, o.d1r, o.d2r, o.rr, o.d1l, o.kls, o.krs, o.ebs, o.ame, o.kvs,
    o.out, o.freq, o.det]);
  return message(0x03, [...ops, v.alg, v.fb, v.lfoSpeed, v.lfoDelay, v.pmd, v.amd, v.sync, v.lfoWave,
    v.pms, v.ams, v.transpose, v.mono, v.bendRange, v.portaMode, v.portaTime, v.fcVolume, v.sustain,
    v.porta, v.chorus, ...v.controllers, ...ascii(v.name), ...v.pitchEg]);
}

// The extra data of a single voice (ACED), sent before it: a tag, then 23 bytes.
function aced(v) {
  const ops = v.op.flatMap((o) => [o.fix, o.fixrg, o.fine, o.osw, o.egsft]);
  return message(0x7e, [...ascii("LM  8976AE"), ...ops, v.reverb, v.fcPitch, v.fcAmplitude]);
}

// One voice of a bulk dump: 128 bytes, packed.
function vmemVoice(v) {
  const bytes = new Array(128).fill(0);
  v.op.forEach((o, k) => {
    bytes.splice(10 * k, 10, o.ar, o.d1r, o.d2r, o.rr, o.d1l, o.kls, (o.ame << 6) | (o.ebs << 3) | o.kvs,
      o.out, o.freq, (o.krs << 3) | o.det);
    bytes[73 + 2 * k] = (o.egsft << 4) | (o.fix << 3) | o.fixrg;
    bytes[74 + 2 * k] = (o.osw << 4) | o.fine;
  });
  bytes.splice(40, 17, (v.sync << 6) | (v.fb << 3) | v.alg, v.lfoSpeed, v.lfoDelay, v.pmd, v.amd,
    (v.pms << 4) | (v.ams << 2) | v.lfoWave, v.transpose, v.bendRange,
    (v.chorus << 4) | (v.mono << 3) | (v.sustain << 2) | (v.porta << 1) | v.portaMode, v.portaTime,
    v.fcVolume, ...v.controllers);
  bytes.splice(57, 16, ...ascii(v.name), ...v.pitchEg);
  bytes.splice(81, 3, v.reverb, v.fcPitch, v.fcAmplitude);
  return bytes;
}

// A 32-voice bulk dump (VMEM) of `voices`, the rest of its 32 `voice()`.
function vmem(voices, channel = 0) {
  const all = Array.from({ length: 32 }, (_, n) => voices[n] || voice());
  return message(0x04, all.flatMap(vmemVoice), channel);
}

// The page test's files, each voice's values said beside it.
function pageFiles() {
  const bulk = Array.from({ length: 32 }, (_, n) => voice({
    name: `BULK ${String(n).padStart(2, "0")}  X`, alg: n % 8, fb: n % 8,
    op: voice().op.map((o, k) => ({ ...o, out: 99 - n - k, freq: (n + k) % 64, det: (n + k) % 7 })),
  }));
  // OP2 (block 1) plays W3; OP1 (block 3) is fixed at 440 Hz: FREQ 12, FINE 7, FIXRG 3.
  const single = voice({ name: "SINGLE ONE", alg: 4 });
  single.op[1] = { ...single.op[1], osw: 2 };
  single.op[3] = { ...single.op[3], fix: 1, freq: 12, fine: 7, fixrg: 3 };
  const damaged = vced(voice());
  damaged[damaged.length - 2] ^= 1;
  return {
    "bulk.syx": vmem(bulk),
    "single.syx": [...aced(single), ...vced(single)],
    "checksum.syx": [...vced(voice()), ...damaged],
    "short.syx": vmem([]).slice(0, 2000),
    "other.syx": [0xf0, 0x41, 0x10, 0x16, 0x12, 0x00, 0x00, 0x00, 0x01, 0x7f, 0xf7],
  };
}

module.exports = { voice, message, vced, aced, vmem, vmemVoice, pageFiles };

if (require.main === module) {
  const fs = require("node:fs");
  const path = require("node:path");
  for (const [name, bytes] of Object.entries(pageFiles())) {
    fs.writeFileSync(path.join(process.argv[2], name), Uint8Array.from(bytes));
  }
}
