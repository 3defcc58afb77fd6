// How alike voices sound, in Node, against the engine's own renders at C4: a difference that
// cannot be heard renders the very same samples and is "same sound"; for probe voices of
// several algorithms, the ranking puts the variants that cannot be heard first, then those a
// few steps away, then those with another multiple, algorithm or a far brighter modulator,
// then unrelated voices, and the rendered sound (its envelope and its spectrum, measured as
// the engine's reference tests measure them) orders them the same way.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const test = require("node:test");
const fmb2fxb = require("../module/fmb2fxb.js");
const likeness = require("./likeness.js");
const voiceIndex = require("./voice_index.js");
const { sourceOf, features, cents } = require("../tests/sound_features.js");

const engine = fmb2fxb.load(fs.readFileSync(process.env.FMB2FXB_MODULE));

const op = (fields) => ({ ar: 31, dr: 0, sr: 0, rr: 7, sl: 0, tl: 0, ks: 0, ml: 1, dt: 0, ams: 0, ...fields });
const voice = (name, alg, fb, ops) => ({ name, alg, fb, pms: 0, ams: 0, pan: 3, op: ops.map(op) });
// A copy of `v` as `change` leaves it.
const variant = (v, change) => {
  const copy = structuredClone(v);
  change(copy);
  return copy;
};

// Four probes, each with parts that cannot be heard where its algorithm allows.
const probes = {
  // 1->2 and 3->4; operator 4 at total level 127, so 3 feeds only silence.
  piano: voice("EPIANO", 4, 4, [
    { tl: 35, dr: 8, sl: 4, rr: 7 }, { tl: 0, dr: 10, sl: 2, rr: 6 },
    { tl: 40, ml: 14, dr: 12, sl: 15 }, { tl: 127, ml: 1, dr: 3 }]),
  // A chain whose first operator never attacks.
  brass: voice("BRASS", 0, 6, [
    { ar: 0, tl: 20, ml: 3 }, { tl: 38, ar: 14, dr: 4, sl: 3 },
    { tl: 30, ar: 16, dr: 3, sl: 2 }, { tl: 2, ar: 18, dr: 2, sl: 1, rr: 8 }]),
  // Four carriers, every one heard.
  organ: voice("ORGAN", 7, 0, [
    { tl: 8, rr: 9 }, { tl: 16, ml: 2, rr: 9 }, { tl: 22, ml: 4, rr: 9 }, { tl: 30, ml: 8, rr: 9 }]),
  // 1 -> 2, 3, 4; operator 4 at total level 110, past the last level heard.
  bell: voice("BELL", 5, 0, [
    { tl: 30, ml: 7, dr: 6, sl: 6 }, { tl: 6, ml: 2, dr: 4, sl: 8, sr: 3, rr: 5 },
    { tl: 14, ml: 5, dr: 5, sl: 6, rr: 5 }, { tl: 110, ml: 3 }]),
};

// Changes no one can hear: what the chips do not read, and what silence hides.
const unheard = [
  ["a name", (v) => { v.name = "OTHER"; }],
  ["LFO sensitivities and AM enables", (v) => { v.pms = 5; v.ams = 2; v.op.forEach((o) => { o.ams = 1; }); }],
  ["the bits above a total level, decay and sustain rate", (v) => {
    v.op[1].tl |= 128; v.op[1].dr |= 64; v.op[1].sr |= 32; }],
  ["fb's and dt's fourth bits", (v) => { v.fb |= 8; v.op[1].dt |= 8; }],
  ["the sign of no fine detune", (v) => { v.op[1].dt = 4; }],
];
const unheardOf = {
  piano: [["the silent carrier and the modulator that feeds only it", (v) => {
    Object.assign(v.op[3], { ml: 9, dr: 20, ar: 20 }); Object.assign(v.op[2], { ml: 2, tl: 3 }); }]],
  brass: [["an operator that never attacks, and its feedback", (v) => {
    Object.assign(v.op[0], { ml: 9, tl: 0, dr: 9 }); v.fb = 2; }]],
  organ: [],
  bell: [["an operator past the last level heard", (v) => { Object.assign(v.op[3], { tl: 120, ml: 1, dr: 30 }); }]],
};
// A few steps, each on the operator that matters most for it.
const small = {
  piano: [(v) => { v.op[1].tl += 3; }, (v) => { v.op[0].tl += 2; }, (v) => { v.op[1].rr += 2; },
    (v) => { v.op[1].sl += 1; }],
  brass: [(v) => { v.op[3].tl += 3; }, (v) => { v.op[2].tl += 2; }, (v) => { v.op[3].ar -= 2; },
    (v) => { v.op[3].rr += 2; }, (v) => { v.op[1].dr += 2; }],
  organ: [(v) => { v.op[0].tl += 3; }, (v) => { v.op[2].tl += 3; }, (v) => { v.op[0].rr += 2; }],
  bell: [(v) => { v.op[1].tl += 3; }, (v) => { v.op[0].tl += 2; }, (v) => { v.op[1].dr += 2; },
    (v) => { v.op[2].rr += 2; }],
};
// Another multiple, another algorithm, a modulator many dB brighter.
const large = {
  piano: [(v) => { v.op[1].ml = 3; }, (v) => { v.alg = 7; }, (v) => { v.op[0].tl -= 20; }],
  brass: [(v) => { v.op[3].ml = 0; }, (v) => { v.alg = 6; }, (v) => { v.op[2].tl -= 18; }],
  organ: [(v) => { v.op[0].ml = 3; }, (v) => { v.alg = 6; }],
  bell: [(v) => { v.op[1].ml = 5; }, (v) => { v.alg = 4; }, (v) => { v.op[0].tl -= 14; }],
};
// Voices like none of the probes: a slow, quiet pad; a noise of feedback; a short high blip;
// a low swell.
const strangers = [
  voice("PAD", 2, 3, [{ ar: 6, tl: 30, ml: 3 }, { ar: 5, tl: 40, ml: 5 }, { ar: 6, tl: 28, ml: 1 },
    { ar: 5, tl: 4, ml: 2, rr: 3 }]),
  voice("NOISE", 7, 7, [{ tl: 0, ml: 15, dr: 10, sl: 5 }, { tl: 127 }, { tl: 127 }, { tl: 127 }]),
  voice("BLIP", 7, 0, [{ tl: 127 }, { tl: 127 }, { tl: 127 }, { ml: 12, dr: 22, sl: 15, rr: 15 }]),
  voice("SWELL", 0, 0, [{ ar: 4, tl: 12, ml: 1 }, { ar: 4, tl: 20, ml: 1 }, { ar: 5, tl: 24, ml: 1 },
    { ar: 4, tl: 0, ml: 0, rr: 4 }]),
];

const render = (e, source, v) => e.render(source, v, 60, 1, 1.5);

// How far apart two renders sound, in dB and hundreds of cents: the mean difference of their
// envelopes (10 ms frames, each floored 40 dB below the loudest of both: a release's quiet
// tail counts little), of their spectra (the sustain's 1/6-octave bands, floored at -60 dB),
// and the distance between their centroids.
function renderedDistance(e, a, b) {
  const [fa, fb] = [a, b].map((r) => features(r.left, e.sampleRate, 1));
  const frames = Math.min(fa.env_db.length, fb.env_db.length);
  const floor = Math.max(...fa.env_db, ...fb.env_db) - 40;
  let env = 0;
  for (let k = 0; k < frames; ++k) env += Math.abs(Math.max(fa.env_db[k], floor) - Math.max(fb.env_db[k], floor));
  let spectrum = 0;
  fa.bands_db.forEach((band, i) => { spectrum += Math.abs(Math.max(band, -60) - Math.max(fb.bands_db[i], -60)); });
  return env / frames + spectrum / fa.bands_db.length + Math.abs(cents(fa.centroid_hz, fb.centroid_hz)) / 100;
}

const sameSamples = (a, b) => a.left.every((x, i) => x === b.left[i]) && a.right.every((x, i) => x === b.right[i]);

test("what cannot be heard renders the same samples and is one heard form; a step that can be heard is not", async () => {
  const e = await engine;
  const like = likeness.create(e.algorithms);
  const formOf = (v) => {
    const { records } = e.voiceRecords(sourceOf([v]));
    return Array.from(like.heardForm(records, 0, new Uint8Array(likeness.kHeardSize)));
  };
  const heard = (v) => [36, 60, 96].map((note) => e.render(sourceOf([v]), 0, note, 0.3, 0.5));
  for (const [name, probe] of Object.entries(probes)) {
    const probeSound = heard(probe);
    for (const [what, change] of [...unheard, ...unheardOf[name]]) {
      const changed = variant(probe, change);
      assert.deepStrictEqual(formOf(changed), formOf(probe), `${name}: ${what}`);
      heard(changed).forEach((sound, n) => assert.ok(sameSamples(sound, probeSound[n]), `${name}: ${what}`));
    }
    for (const change of [...small[name], ...large[name]]) {
      const changed = variant(probe, change);
      assert.notDeepStrictEqual(formOf(changed), formOf(probe), `${name}: ${change}`);
      assert.ok(!sameSamples(render(e, sourceOf([changed]), 0), render(e, sourceOf([probe]), 0)), `${name}: ${change}`);
    }
  }
  // Silence is one sound: no output, no attack, or every carrier past the last level heard.
  const silences = [variant(probes.organ, (v) => { v.pan = 0; }),
    variant(probes.piano, (v) => { v.op[1].ar = 0; }),
    variant(probes.bell, (v) => { v.op.forEach((o) => { o.tl = 104; }); })];
  for (const v of silences) assert.deepStrictEqual(formOf(v), formOf(silences[0]));
});

test("the ranking orders variants as their rendered sound does", async () => {
  const e = await engine;
  const index = voiceIndex.create(e.algorithms);
  // A bank a probe: the probe, then its variants; and a bank of the strangers.
  const families = Object.entries(probes).map(([name, probe]) => {
    const kinds = [["probe", [probe]],
      ["unheard", [...unheard, ...unheardOf[name]].map(([, change]) => variant(probe, change))],
      ["small", small[name].map((change) => variant(probe, change))],
      ["large", large[name].map((change) => variant(probe, change))]];
    const voices = kinds.flatMap(([kind, list]) => list.map((v) => ({ kind, v })));
    return { name, voices, bank: { id: name } };
  });
  families.push({ name: "strangers", voices: strangers.map((v) => ({ kind: "stranger", v })), bank: { id: "s" } });
  for (const family of families) {
    family.source = sourceOf(family.voices.map(({ v }) => v));
    const { records, silences } = e.voiceRecords(family.source);
    index.add(family.bank, `${family.name}.fmb`, records, silences,
      Array.from({ length: 128 }, (_, v) => family.voices[v]?.v.name ?? ""));
  }

  let agreeing = 0;
  let pairs = 0;
  for (const family of families.slice(0, -1)) {
    const steps = index.rank(index.numberOf(family.bank, 0));
    let step = steps.next();
    while (!step.done) step = steps.next();
    const { numbers, likeness: percents } = step.value;
    assert.strictEqual(numbers[0], index.numberOf(family.bank, 0));
    for (let at = 1; at < percents.length; ++at) assert.ok(percents[at] <= percents[at - 1]);
    const placeOf = new Map(Array.from(numbers, (number, at) => [number, at]));
    const probeSound = render(e, family.source, 0);
    // The probe's variants and the strangers: each one's kind, place and rendered distance.
    const ranked = families.flatMap((other) => other.voices.map(({ kind }, v) => ({ other, kind, v })))
      .filter(({ other, kind }) => (other === family && kind !== "probe") || kind === "stranger")
      .map(({ other, kind, v }) => {
        const at = placeOf.get(index.numberOf(other.bank, v));
        return { kind, at, percent: percents[at],
                 rendered: renderedDistance(e, probeSound, render(e, other.source, v)) };
      });
    const order = ["unheard", "small", "large", "stranger"];
    for (let i = 0; i + 1 < order.length; ++i) {
      const [near, far] = [order[i], order[i + 1]].map((kind) => ranked.filter((r) => r.kind === kind));
      if (near.length === 0) continue;
      const say = `${family.name}: ${order[i]} before ${order[i + 1]}`;
      assert.ok(Math.max(...near.map((r) => r.at)) < Math.min(...far.map((r) => r.at)), `ranked ${say}`);
      assert.ok(Math.max(...near.map((r) => r.rendered)) < Math.min(...far.map((r) => r.rendered)), `rendered ${say}`);
    }
    for (const r of ranked) {
      assert.strictEqual(r.percent === 100, r.kind === "unheard", `${family.name}: ${JSON.stringify(r)}`);
      if (r.kind === "unheard") assert.strictEqual(r.rendered, 0);
    }
    // Every pair of voices, ranked in the order their renders are in: counted, for the record.
    for (let i = 0; i < ranked.length; ++i) {
      for (let j = i + 1; j < ranked.length; ++j) {
        const [a, b] = [ranked[i], ranked[j]];
        if (a.rendered === b.rendered) continue;
        ++pairs;
        if ((a.at < b.at) === (a.rendered < b.rendered)) ++agreeing;
      }
    }
  }
  console.log(`ranking and rendered sound agree on ${agreeing} of ${pairs} pairs ` +
    `(${(100 * agreeing / pairs).toFixed(1)}%)`);
});
