// The loader in Node, over the built module: what a page gets for a few sources, against
// bytes worked out from the formats.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const test = require("node:test");
const fmb2fxb = require("./fmb2fxb.js");

const converter = fmb2fxb.load(fs.readFileSync(process.env.FMB2FXB_MODULE));

// The bank header: tags, versions, 128 programs, 128 reserved zero bytes, chunk size 9088.
const header = Buffer.concat([
  Buffer.from("CcnK\0\0\0\0FBCh\0\0\0\x01ZELK\0\0\0\x01\0\0\0\x80", "latin1"),
  Buffer.alloc(128),
  Buffer.from([0x00, 0x00, 0x23, 0x80]),
]);

test("an empty source gives 128 zero voices under the program's name", async () => {
  const result = (await converter).convert(new Uint8Array(0), "longbankname.fmb");
  assert.strictEqual(result.refused, false);
  assert.strictEqual(result.bankName, "longbank.fxb");
  assert.strictEqual(result.bank.length, 9248);
  assert.deepStrictEqual(Buffer.from(result.bank.subarray(0, 160)), header);
  const zeroChunk = Buffer.alloc(71);
  zeroChunk[10] = 0xff;
  assert.deepStrictEqual(Buffer.from(result.bank.subarray(160 + 71 * 127)), zeroChunk);
  const listing = Buffer.from(result.listing);
  assert.strictEqual(listing.length, 41089);
  assert.ok(listing.subarray(0, 14).equals(Buffer.from('{\t"\0\0\0\0\0\0\0\0",\n', "latin1")));
  assert.strictEqual(listing.subarray(-3).toString("latin1"), "},\n");
});

test("only the first 6152 bytes count, and each call is a conversion of its own", async () => {
  const c = await converter;
  const source = new Uint8Array(10000).fill(0xff);
  source.set(Buffer.from("ABCDEFGH"), 8 + 48 * 127);
  const full = c.convert(source, "full.fmb");
  // Voice 127: alg 7, fb 15, ams 3, pms 7, then its name at chunk byte 55.
  const chunk = full.bank.subarray(160 + 71 * 127, 160 + 71 * 128);
  assert.deepStrictEqual([...chunk.subarray(0, 4)], [7, 15, 3, 7]);
  assert.strictEqual(Buffer.from(chunk.subarray(55, 63)).toString("latin1"), "ABCDEFGH");
  assert.deepStrictEqual(c.convert(source.subarray(0, 6152), "full.fmb").bank, full.bank);
  // The same voice decoded: byte 32 0xFF is alg 7, fb 15; byte 33 0xFF pan 3, ams 3, pms 7;
  // each operator's groups of 0xFF bytes give every field its mask.
  const voice = full.voices[127];
  assert.strictEqual(Buffer.from(voice.name).toString("latin1"), "ABCDEFGH");
  assert.deepStrictEqual([voice.alg, voice.fb, voice.pms, voice.ams, voice.pan], [7, 15, 7, 3, 3]);
  assert.deepStrictEqual(voice.op[3],
    { ar: 31, dr: 127, sr: 255, rr: 15, sl: 15, tl: 255, ks: 3, ml: 15, dt: 15, ams: 1 });
  // A shorter source after a longer one: the rest is zero, not the earlier bytes.
  const short = c.convert(source.subarray(0, 8 + 48), "short.fmb");
  assert.deepStrictEqual(Buffer.from(short.bank.subarray(160 + 71)), Buffer.from(
    new Uint8Array(9248 - 160 - 71).map((_, i) => (i % 71 === 10 ? 0xff : 0))));
});

test("names are cut as UTF-8, whole characters only, and .fxb is refused", async () => {
  const c = await converter;
  const cases = [
    ["bank01.fmb", "bank01.fxb"],
    ["abcdefgä.fmb", "abcdefg.fxb"],  // ä (C3 A4) would straddle byte 8
    ["音色バンク.fmb", "音色.fxb"],  // three bytes a character
    ["./bank.fmb", "bank.fxb"],
    [".hidden.fmb", ".fxb"],
  ];
  // Naming alone gives the conversion's name, with nothing converted.
  for (const [name, expected] of cases) {
    assert.strictEqual(c.convert(new Uint8Array(0), name).bankName, expected, name);
    assert.deepStrictEqual(c.bankName(name), { bankName: expected, refused: false }, name);
  }
  const refused = c.convert(new Uint8Array(0), "old.fxb.fmb");
  assert.strictEqual(refused.refused, true);
  assert.strictEqual(refused.bank, null);
  assert.strictEqual(refused.listing.length, 41089);
  assert.deepStrictEqual(c.bankName("old.fxb.fmb"), { bankName: null, refused: true });
  // A name of 4,095 bytes fits with its end; 4,096 does not, in one character or in many.
  assert.strictEqual(c.bankName("x".repeat(4091) + ".fmb").bankName, "xxxxxxxx.fxb");
  for (const long of ["x".repeat(4096), "x".repeat(4092) + ".fmb", "\u00e4".repeat(2048)]) {
    assert.throws(() => c.convert(new Uint8Array(0), long), RangeError);
    assert.throws(() => c.bankName(long), RangeError);
  }
});

// Voice 0 of a source, written byte by byte: algorithm 7, both outputs, and operator 4 (stored
// last in each group of four) a carrier at full level, attack 31, release 15, ml as given;
// operators 1 to 3 never sound (attack 0).
function carrierSource(ml, pan = 3) {
  const source = new Uint8Array(6152);
  const record = source.subarray(8, 56);
  record[8 + 3] = ml;  // dt | ml
  record[16 + 3] = 0x1f;  // ks | ar
  record[28 + 3] = 0x0f;  // sl | rr
  record[32] = 0x07;  // fb | alg
  record[33] = pan << 6;  // pan | ams | pms
  return source;
}

// Rising zero crossings a second, over whole samples.
function crossingsPerSecond(x, rate) {
  let count = 0;
  for (let i = 1; i < x.length; ++i) if (x[i - 1] < 0 && x[i] >= 0) ++count;
  return (count * rate) / x.length;
}

test("a voice renders at the chips' rate, for its length, at its note's pitch", async () => {
  const c = await converter;
  assert.strictEqual(c.sampleRate, 3579545 / 64);
  const { sampleRate, left, right } = c.render(carrierSource(2), 0, 60, 1.0, 1.0);
  assert.strictEqual(sampleRate, 55930.390625);
  assert.strictEqual(left.length, 55930);  // round(55,930.39)
  assert.deepStrictEqual(left, right);
  // C4 is 261.63 Hz; ml 2 doubles it.
  assert.ok(Math.abs(crossingsPerSecond(left, sampleRate) - 523.25) <= 1.5);
  // A lone carrier at full level peaks at a quarter of full scale.
  const peak = left.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  assert.ok(peak > 0.249 && peak <= 0.25, `peak ${peak}`);
  // Pan 2: the left output alone.
  const leftOnly = c.render(carrierSource(1, 2), 0, 60, 0.1, 0.1);
  assert.ok(leftOnly.right.every((v) => v === 0) && leftOnly.left.some((v) => v !== 0));
});

test("keyed off at the gate, a voice releases to silence; renders repeat exactly", async () => {
  const c = await converter;
  const first = c.render(carrierSource(1), 0, 60, 0.2, 1.0);
  const gate = Math.round(0.2 * c.sampleRate);
  assert.ok(first.left.subarray(0, gate).some((v) => v !== 0));
  // Release 15 is rate 63 and more: 8 steps a tick, silent within 1023 / 8 ticks of 3 samples.
  assert.ok(first.left.subarray(gate + 400).every((v) => v === 0));
  assert.deepStrictEqual(c.render(carrierSource(1), 0, 60, 0.2, 1.0).left, first.left);
  // Notes of no voice's range are silent.
  assert.ok(c.render(carrierSource(1), 0, 109, 0.1, 0.1).left.every((v) => v === 0));
});

test("a render refuses lengths it cannot hold, and a gate at or before 0 releases at once", async () => {
  const c = await converter;
  for (const length of [-1, NaN, Infinity, 600.01, 2 ** 32]) {
    assert.throws(() => c.render(carrierSource(1), 0, 60, 0.1, length),
      { name: "RangeError", message: `render() takes a length from 0 to 600 seconds, not ${length}` });
  }
  assert.throws(() => c.render(carrierSource(1), 0, 60, NaN, 1), RangeError);
  // Release 15 silences within 400 samples: a gate of 0, or before it, is a note that ends.
  const atOnce = c.render(carrierSource(1), 0, 60, 0, 0.1);
  assert.ok(atOnce.left.subarray(0, 400).some((v) => v !== 0));
  assert.ok(atOnce.left.subarray(400).every((v) => v === 0));
  assert.deepStrictEqual(c.render(carrierSource(1), 0, 60, -5, 0.1).left, atOnce.left);
  // A gate at or past the length holds the note to the end.
  const held = c.render(carrierSource(1), 0, 60, Infinity, 0.1);
  assert.deepStrictEqual(c.render(carrierSource(1), 0, 60, 0.1, 0.1).left, held.left);
  assert.ok(held.left.subarray(held.left.length - 100).some((v) => v !== 0));
  assert.strictEqual(c.render(carrierSource(1), 0, 60, 0, 0).left.length, 0);
});

test("held notes play a block at a time, as one render does, within [-1, 1]", async () => {
  const c = await converter;
  const whole = c.render(carrierSource(3), 0, 64, 1.0, 0.5);
  c.playBank(carrierSource(3));
  c.reset();
  c.noteOn(0, 64);
  const left = new Float32Array(whole.left.length);
  const right = new Float32Array(whole.left.length);
  for (let at = 0; at < left.length; at += 128) {
    c.renderBlock(left.subarray(at, at + 128), right.subarray(at, at + 128));
  }
  assert.deepStrictEqual(left, whole.left);
  // Eight random voices at once stay within full scale.
  const random = new Uint8Array(6152).map((_, i) => (i * 2654435761) >>> 24);
  c.playBank(random);
  for (let k = 0; k < 8; ++k) c.noteOn(k, 48 + 5 * k);
  const block = new Float32Array(c.blockCapacity);
  c.renderBlock(block, new Float32Array(c.blockCapacity));
  assert.ok(block.every((v) => v >= -1 && v <= 1) && block.some((v) => v !== 0));
  c.noteOff(48);
});

test("the bank alone is the conversion's bank; the algorithms are the list's", async () => {
  const c = await converter;
  const source = carrierSource(5);
  const whole = c.convert(source, "some name.fmb");
  const bank = c.convertBank(source, "some name.fmb");
  assert.deepStrictEqual(bank.bank, whole.bank);
  assert.strictEqual(bank.bankName, "some nam.fxb");
  assert.strictEqual(c.convertBank(source, "x.fxb.fmb").refused, true);
  // With its voices, as voiceRecords gives them, a refused name's too.
  const voices = c.voiceRecords(source);
  for (const name of ["some name.fmb", "x.fxb.fmb"]) {
    const withVoices = c.convertBank(source, name, true);
    assert.deepStrictEqual([withVoices.records, withVoices.silences], [voices.records, voices.silences]);
  }
  // Operators 0 to 3 that modulate each operator, and those heard, from the list by hand.
  const list = [
    [[[], [0], [1], [2]], [3]],
    [[[], [], [0, 1], [2]], [3]],
    [[[], [], [1], [0, 2]], [3]],
    [[[], [0], [], [1, 2]], [3]],
    [[[], [0], [], [2]], [1, 3]],
    [[[], [0], [0], [0]], [1, 2, 3]],
    [[[], [0], [], []], [1, 2, 3]],
    [[[], [], [], []], [0, 1, 2, 3]],
  ];
  assert.deepStrictEqual(c.algorithms, list.map(([inputs, carriers]) => ({ inputs, carriers })));
  // The notes sounding, slot by slot.
  c.playBank(carrierSource(1));
  c.reset();
  c.noteOn(0, 60);
  c.noteOn(0, 64);
  assert.deepStrictEqual(c.sounding(), [60, 64, -1, -1, -1, -1, -1, -1]);
});

// The peak of the left output over `frames`, played block by block.
function peakOf(c, frames) {
  const left = new Float32Array(frames);
  c.renderBlock(left, new Float32Array(frames));
  return { left, peak: left.reduce((m, v) => Math.max(m, Math.abs(v)), 0) };
}

test("the player's calls reach the engine: velocity, silence, bend, gain and clipping", async () => {
  const c = await converter;
  c.playBank(carrierSource(1));
  // Velocity 64 scales the carrier by 64 * 64 / 16129 (-12 dB); a lone carrier peaks at 1/4.
  c.reset();
  c.noteOn(0, 69, 64);
  const soft = peakOf(c, 4096).peak;
  assert.ok(Math.abs(soft - 0.25 * 4096 / 16129) < 0.002, `peak ${soft}`);
  // Silence: the next block is zero, and nothing sounds.
  c.silence();
  assert.ok(peakOf(c, 256).left.every((v) => v === 0));
  assert.deepStrictEqual(c.sounding(), Array(8).fill(-1));
  // A bend of 768 64ths is an octave: A4 (440 Hz) plays at 880 Hz; a gain of 1/2 halves it.
  c.setBend(768);
  c.setGain(0.5);
  c.noteOn(0, 69);
  const { left, peak } = peakOf(c, 4096);
  assert.ok(Math.abs(crossingsPerSecond(left.subarray(200), c.sampleRate) - 880) < 30);
  assert.ok(peak > 0.124 && peak <= 0.125, `peak ${peak}`);
  // Eight carriers at full level clip at a gain of 8; the count is taken once.
  c.reset();
  c.setGain(8);
  c.takeClipped();
  c.noteOn(0, 60);
  peakOf(c, 1024);
  assert.ok(c.takeClipped() > 100);
  assert.strictEqual(c.takeClipped(), 0);
  c.reset();
});

test("a fresh module plays at a gain of 1 before any reset", async () => {
  const fresh = await fmb2fxb.load(fs.readFileSync(process.env.FMB2FXB_MODULE));
  fresh.playBank(carrierSource(1));
  fresh.noteOn(0, 69);
  // A lone carrier at full velocity peaks at a quarter of full scale.
  const { peak } = peakOf(fresh, 4096);
  assert.ok(Math.abs(peak - 0.25) < 0.002, `peak ${peak}`);
});

test("each voice says whether it can ever be heard, and why not", async () => {
  const c = await converter;
  const source = carrierSource(1);
  source.set(source.subarray(8, 56), 56);
  source.set(source.subarray(8, 56), 104);
  source.set(source.subarray(8, 56), 152);
  source[56 + 33] = 0;  // voice 1: pan 0
  source[104 + 16 + 3] = 0;  // voice 2: its carrier's attack 0
  source[152 + 12 + 3] = 100;  // voice 3: operator 4 at total level 100, the carrier of
  source[152 + 32] = 0;  // algorithm 0 (in algorithm 7, operators 1 to 3 without attack count too)
  source[200 + 12 + 3] = 100;  // voice 4: so, in algorithm 7
  source[200 + 32] = 7;
  source[200 + 33] = 3 << 6;
  source[200 + 16 + 3] = 31;
  const silent = c.convert(source, "s.fmb").voices.slice(0, 6).map((voice) => voice.silent);
  // Voice 5 is all zero: pan 0.
  assert.deepStrictEqual(silent,
    [null, "no-output", "no-attack", "too-quiet", "no-attack-or-quiet", "no-output"]);
  // The same as bytes, for a list of thousands of banks: 53 a voice, the silences counted.
  const { records, silences } = c.voiceRecords(source);
  assert.deepStrictEqual([...silences.subarray(0, 6)], [0, 1, 2, 3, 4, 1]);
  assert.strictEqual(records.length, 128 * 53);
  // Voice 4 (at 4 * 53): alg 7 at byte 8, pan 3 at 12, operator 4's ar and tl at 13 + 30.
  assert.deepStrictEqual([records[4 * 53 + 8], records[4 * 53 + 12], records[4 * 53 + 43],
    records[4 * 53 + 48]], [7, 3, 31, 100]);
});

test("resampled to another rate, a voice keeps its pitch and level, whatever the block size", async () => {
  const c = await converter;
  const { fmb2fxbResampler } = require("../audio/worklet.js");
  const play = (rate, block) => {
    c.playBank(carrierSource(1));
    c.reset();
    c.noteOn(0, 69);  // A4, 440 Hz
    const resampler = fmb2fxbResampler(c, rate);
    const left = new Float32Array(rate);  // one second
    const right = new Float32Array(rate);
    for (let at = 0; at < rate; at += block) {
      resampler.process(left.subarray(at, at + block), right.subarray(at, at + block));
    }
    return left;
  };
  for (const rate of [44100, 48000, 96000]) {
    const left = play(rate, 128);
    assert.ok(Math.abs(crossingsPerSecond(left, rate) - 440) <= 1.5, `${rate} Hz`);
    const peak = left.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    assert.ok(peak > 0.245 && peak < 0.2505, `${rate} Hz: peak ${peak}`);
    assert.deepStrictEqual(play(rate, 441), left);
  }
  c.reset();
});

test("a source shorter than a bank says how many voices it holds whole", () => {
  // The header is 8 bytes and each voice 48: voice v is whole from 8 + 48 (v + 1) bytes on.
  const cases = [[0, 0], [55, 0], [56, 1], [2000, 41], [6151, 127]];
  for (const [size, voices] of cases) assert.deepStrictEqual(fmb2fxb.shortSource(size), { voices }, `${size}`);
  assert.strictEqual(fmb2fxb.shortSource(6152), null);
  assert.strictEqual(fmb2fxb.shortSource(64 << 20), null);
});
