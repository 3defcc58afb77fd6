// A voice's WAV and envelope sketch in Node, against bytes and points worked out by hand from
// the RIFF WAVE format and the sketch's box.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const { wavBytes, envelopePoints } = require("./wav.js");

test("a WAV is the RIFF header, then each frame's two samples times 32767, rounded", () => {
  const render = { sampleRate: 3579545 / 64, left: Float32Array.of(0.5, -1), right: Float32Array.of(1, -0.25) };
  const expected = Buffer.concat([
    Buffer.from("RIFF"), Buffer.from([44, 0, 0, 0]),  // 52 bytes less the first 8
    Buffer.from("WAVEfmt "), Buffer.from([16, 0, 0, 0, 1, 0, 2, 0]),  // 16 bytes of PCM, stereo
    Buffer.from([0x7a, 0xda, 0, 0]),  // 55,930 Hz (55,930.39 rounded)
    Buffer.from([0xe8, 0x69, 3, 0]),  // 223,720 bytes a second
    Buffer.from([4, 0, 16, 0]),  // 4 bytes a frame, 16 bits a sample
    Buffer.from("data"), Buffer.from([8, 0, 0, 0]),
    // 0.5 × 32767 = 16383.5, rounded up to 16384 (0x4000); 1 to 32767 (0x7FFF); -1 to -32767
    // (0x8001); -0.25 × 32767 = -8191.75, rounded to -8192 (0xE000).
    Buffer.from([0x00, 0x40, 0xff, 0x7f, 0x01, 0x80, 0x00, 0xe0]),
  ]);
  assert.deepStrictEqual(Buffer.from(wavBytes(render)), expected);
});

test("an envelope's sketch rises with its attack, falls to its sustain level and releases", () => {
  // No attack: flat on the floor.
  assert.strictEqual(envelopePoints({ ar: 0, dr: 31, sr: 0, rr: 15, sl: 0, tl: 0 }), "0,28 100,28");
  // The fastest attack and decay at full level (x 2, then 2 more), a sustain level of 15 of 15
  // (the floor), no sustain rate, the fastest release (2 past 76).
  assert.strictEqual(envelopePoints({ ar: 31, dr: 31, sr: 0, rr: 15, sl: 15, tl: 0 }),
    "0,28 2.0,2.0 4.0,28.0 76,28.0 78.0,28");
  // Total level 127 lowers the peak to the floor; bits above the fields are not read.
  assert.strictEqual(envelopePoints({ ar: 31, dr: 0x20, sr: 0x40, rr: 0, sl: 0, tl: 0xff }),
    "0,28 2.0,28.0 26.0,28.0 76,28.0 98.0,28");
});
