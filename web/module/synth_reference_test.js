// The voice engine, through the loader, against a reference chip emulator's renders of 19
// voices (tests/fm_reference.json) and of 10 cases at the edges where engines and chips part
// (tests/fm_reference_edges.json: coarse detune near the top, the slowest envelope rates): the
// features of each render are measured here as the reference measured its own, and each
// distance must stay within its limit.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const test = require("node:test");
const fmb2fxb = require("./fmb2fxb.js");
const { sourceWith, features, pitchCents, envelopeDistances, spectralDb, cents } =
  require("../tests/sound_features.js");

const references = ["fm_reference.json", "fm_reference_edges.json"].map((name) =>
  JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "tests", name), "utf8")));
const engine = fmb2fxb.load(fs.readFileSync(process.env.FMB2FXB_MODULE));

for (const [reference, c] of references.flatMap((r) => r.cases.map((c) => [r, c]))) {
  test(`reference voice ${c.name}`, async () => {
    const e = await engine;
    assert.strictEqual(e.sampleRate, reference.chip_rate);
    const { left } = e.render(sourceWith(c.voice), 0, c.note, c.gate, c.total);
    const ours = features(left, e.sampleRate, c.gate);
    const theirs = c.features;
    const silent = [ours.level_db < -80, theirs.level_db < -80];
    assert.strictEqual(silent[0], silent[1], `silence: ${ours.level_db} against ${theirs.level_db}`);
    if (silent[1]) return;
    const env = envelopeDistances(ours.env_db, theirs.env_db);
    const found = {
      pitch_cents: pitchCents(ours.peaks, theirs.peaks),
      env_largest_db: env.largest,
      env_p90_db: env.p90,
      env_correlation: env.correlation,
      level_db: Math.abs(ours.level_db - theirs.level_db),
    };
    const limits = { pitch_cents: 7.5, env_largest_db: 4.5, env_p90_db: 3, level_db: 1.5 };
    if (theirs.level_db >= -50) {
      found.spec_db = spectralDb(ours.bands_db, theirs.bands_db);
      found.centroid_cents = Math.abs(cents(ours.centroid_hz, theirs.centroid_hz));
      Object.assign(limits, { spec_db: 4.5, centroid_cents: 225 });
    }
    const report = JSON.stringify(found, (k, v) => (typeof v === "number" ? +v.toFixed(3) : v));
    console.log(`${c.name}: ${report}`);
    for (const [name, limit] of Object.entries(limits)) {
      assert.ok(found[name] <= limit, `${name} ${found[name]} over ${limit}: ${report}`);
    }
    assert.ok(env.correlation >= 0.985, `envelope correlation ${env.correlation}: ${report}`);
  });
}
