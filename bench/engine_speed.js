// How fast the voice engine plays in the WebAssembly module under Node: seconds of sound
// rendered a second, for one note and for eight, and one 128-frame block of eight notes
// against the 2.7 ms such a block lasts at 48 kHz.
//   node bench/engine_speed.js MODULE [SECONDS]
"use strict";
const fs = require("node:fs");
const fmb2fxb = require("../web/module/fmb2fxb.js");

// The same voices as the native benchmark's: every algorithm, operators at full.
function busySource() {
  const source = new Uint8Array(6152);
  for (let v = 0; v < 8; ++v) {
    const record = source.subarray(8 + 48 * v, 56 + 48 * v);
    [0, 2, 1, 3].forEach((p, k) => {
      record[8 + p] = (3 << 4) | (k + 1);
      record[12 + p] = 10 * k;
      record[16 + p] = (1 << 6) | 31;
      record[20 + p] = 4;
      record[24 + p] = 2;
      record[28 + p] = (4 << 4) | 6;
    });
    record[32] = (5 << 3) | v;
    record[33] = 3 << 6;
  }
  return source;
}

async function main() {
  const engine = await fmb2fxb.load(fs.readFileSync(process.argv[2]));
  const seconds = Number(process.argv[3] || 20);
  const frames = Math.round(seconds * engine.sampleRate);
  const left = new Float32Array(128);
  const right = new Float32Array(128);
  const time = (notes) => {
    engine.playBank(busySource());
    for (let n = 0; n < notes; ++n) engine.noteOn(n, 48 + 3 * n);
    const start = process.hrtime.bigint();
    for (let at = 0; at < frames; at += 128) engine.renderBlock(left, right);
    return Number(process.hrtime.bigint() - start) / 1e9;
  };
  console.log(`== the voice engine in the module, Node ${process.version}: ${seconds} s of sound`);
  for (const notes of [1, 8]) {
    const took = time(notes);
    console.log(`${notes} note${notes === 1 ? " " : "s"}  ${(seconds / took).toFixed(0).padStart(8)} times real time`);
  }
  const perBlock = time(8) / (frames / 128);
  console.log(`a block of 128 frames, 8 notes: ${(perBlock * 1e3).toFixed(4)} ms, ` +
    `against ${(128e3 / 48000).toFixed(2)} ms at 48 kHz`);
}

main();
