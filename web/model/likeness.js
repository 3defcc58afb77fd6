// How alike two voices sound, as the chips play them at a middle note (C4), from their decoded
// fields: what a musician asks of "more like this".
//
// What can be heard: the chips read tl & 127, dr & 31, sr & 31 (and sr >> 6 as the coarse
// detune), dt & 7 and fb & 7, and play no LFO, so pms, ams and the operators' ams are never
// heard. An operator is silent where its attack rate is 0 or its total level 104 or more (78 dB
// down: its 13-bit output is then always 0); a modulator is unheard where every operator it
// feeds is, and every operator of a voice with pan 0. A voice's heard form keeps only what can
// be heard, and two voices with one heard form play the same samples: "same sound".
//
// Between other voices, a distance in units of about a dB of a carrier's level: each
// operator's difference weighed by how much of it reaches the output (a carrier by its level,
// a modulator by what it feeds). Levels compare in dB (a modulator by the brightness its
// modulation index gives), frequencies in cents, envelope rates as times at C4's key code
// (key scaling included), and the wiring of the algorithm by which operators are heard and
// which colour which. No DOM: a classic script, the same in the page and in Node.
(function (root) {
  "use strict";

  const record = typeof module === "object" && module.exports ? require("./record.js")
    : root.fmb2fxbRecord;
  const { kOperatorCount, kOperatorFields, kVoiceFields, kDecodedAlg, kDecodedOperators } = record;
  const kVoiceField = { fb: kVoiceFields.indexOf("fb"), pan: kVoiceFields.indexOf("pan") };
  const [kAr, kDr, kSr, kRr, kSl, kTl, kKs, kMl, kDt] =
    ["ar", "dr", "sr", "rr", "sl", "tl", "ks", "ml", "dt"].map((name) => kOperatorFields.indexOf(name));
  const kFieldsPerOperator = kOperatorFields.length;

  // The chips' steps: total level 0.75 dB, sustain level 3 dB (15 is 93 dB).
  const kLevelDb = 0.75;
  const kSilentLevel = 104;
  const kSustainDb = (sl) => (sl === 15 ? 31 : sl) * 3;
  // Middle C's key code: 4 an octave from C#0.
  const kMiddleKeyCode = 15;
  // The fine detune at key code 15, in phase units of 4,905 a sample at C4, by dt & 3 (dt & 4
  // lowers instead).
  const kFineDetuneAtMiddle = [0, 2, 5, 7];
  // The coarse detune (sr >> 6) in cents: 0, 384, 500 and 608 sixty-fourths of a semitone.
  const kCoarseCents = [0, 600, 781.25, 950];
  // The engine's rate: the envelope steps once every 3 samples of 3,579,545 / 64 Hz.
  const kTickSeconds = (3 * 64) / 3579545;
  // A full modulator moves the phase it feeds by 4 cycles.
  const kFullModulation = 8 * Math.PI;

  // The heard form: the wiring (the heard carriers; each heard operator's heard inputs), fb,
  // pan, then each operator's heard fields, all zero where it is not heard.
  const kHeardFields = 10;
  const kHeardSize = 3 + kOperatorCount + kOperatorCount * kHeardFields;

  // Weights, per unit of each difference: a dB of a carrier's level is 1.
  const kWeight = {
    level: 1,          // a dB
    brightness: 12,    // log2(1 + the modulation index)
    pitch: 0.04,       // a cent, up to an octave
    fine: 0.6,         // a phase unit of fine detune (at most 14 apart)
    time: 3,           // a doubling of an envelope stage's time
    sustain: 0.3,      // a dB of sustain level
    wiring: 30,        // an operator heard another way (another algorithm)
    pan: 8,            // another side
    feedback: 8,       // log2(1 + feedback's modulation index)
  };
  const kMostCents = 1200;
  // A likeness of 50% at this distance, halved again at each multiple of it.
  const kHalfLikeness = 40;

  // The seconds an envelope stage at `rate` (0 to 31, or 2 * rr + 1) and key scaling `ks`
  // takes over the 96 dB of its range at middle C, as log2, within 2 ms and 30 s.
  function stageTime(rate, ks) {
    if (rate === 0) return Math.log2(30);
    const effective = Math.min(63, 2 * rate + (kMiddleKeyCode >> (3 - ks)));
    // The mean step a tick: rows of 8 steps, by rate & 3, slower by powers of 2 below 48.
    const slowRow = [4, 5, 6, 7];
    let step;
    if (effective < 2) step = 0;
    else if (effective < 8) step = (effective < 6 ? 4 : 6) / 8 / 2 ** (11 - (effective >> 2));
    else if (effective < 48) step = slowRow[effective & 3] / 8 / 2 ** (11 - (effective >> 2));
    else if (effective < 60) step = ((8 + 2 * (effective & 3)) / 8) * 2 ** ((effective >> 2) - 12);
    else step = 8;
    const seconds = step === 0 ? 30 : (1024 / step) * kTickSeconds;
    return Math.log2(Math.min(30, Math.max(0.002, seconds)));
  }
  // By ks * 32 + rate, and ks * 16 + rr.
  const kTimes = Float64Array.from({ length: 4 * 32 }, (_, i) => stageTime(i & 31, i >> 5));
  const kReleaseTimes = Float64Array.from({ length: 4 * 16 }, (_, i) => stageTime(2 * (i & 15) + 1, i >> 4));
  const kSustainDbs = Float64Array.from({ length: 16 }, (_, sl) => kSustainDb(sl));
  // A total level's amplitude, 1 at 0.
  const kAmplitude = Float64Array.from({ length: 128 }, (_, tl) => 2 ** (-(tl * kLevelDb) / 6.0206));
  // A multiple's cents: ml 0 is a half.
  const kRatioCents = Float64Array.from({ length: 16 }, (_, ml) => 1200 * Math.log2(ml === 0 ? 0.5 : ml));
  const kBrightness = Float64Array.from(kAmplitude, (a) => Math.log2(1 + kFullModulation * a));

  // `algorithms`: the engine's, as the loader gives them ({ inputs: [[...], ...], carriers }).
  function create(algorithms) {
    const inputMasks = algorithms.map(({ inputs }) =>
      inputs.map((from) => from.reduce((mask, k) => mask | (1 << k), 0)));
    const carrierMasks = algorithms.map(({ carriers }) => carriers.reduce((mask, k) => mask | (1 << k), 0));
    // Each operator's targets, by algorithm: the operators it feeds.
    const targetMasks = inputMasks.map((inputs) => Array.from({ length: kOperatorCount }, (_, k) =>
      inputs.reduce((mask, from, to) => mask | (((from >> k) & 1) << to), 0)));

    const silentOp = (records, at, k) => {
      const f = at + kDecodedOperators + k * kFieldsPerOperator;
      return records[f + kAr] === 0 || (records[f + kTl] & 127) >= kSilentLevel;
    };

    // The operators heard (bit k for operator k + 1).
    function heardMask(records, at) {
      if ((records[at + kDecodedAlg + kVoiceField.pan] & 3) === 0) return 0;
      const alg = records[at + kDecodedAlg] & 7;
      let heard = 0;
      for (let k = kOperatorCount - 1; k >= 0; --k) {
        if (silentOp(records, at, k)) continue;
        if (((carrierMasks[alg] >> k) & 1) !== 0 || (targetMasks[alg][k] & heard) !== 0) heard |= 1 << k;
      }
      return heard;
    }

    // Writes the heard form of the voice at `at` of `records` (decoded voices) into `out`.
    function heardForm(records, at, out) {
      out.fill(0);
      const heard = heardMask(records, at);
      if (heard === 0) return out;
      const alg = records[at + kDecodedAlg] & 7;
      out[0] = carrierMasks[alg] & heard;
      out[1] = (heard & 1) !== 0 ? records[at + kDecodedAlg + kVoiceField.fb] & 7 : 0;
      out[2] = records[at + kDecodedAlg + kVoiceField.pan] & 3;
      for (let k = 0; k < kOperatorCount; ++k) {
        if (((heard >> k) & 1) === 0) continue;
        out[3 + k] = inputMasks[alg][k] & heard;
        const o = 3 + kOperatorCount + k * kHeardFields;
        const f = at + kDecodedOperators + k * kFieldsPerOperator;
        const dt = records[f + kDt];
        out[o] = records[f + kAr];
        out[o + 1] = records[f + kDr] & 31;
        out[o + 2] = records[f + kSr] & 31;
        out[o + 3] = records[f + kSr] >> 6;
        out[o + 4] = records[f + kRr];
        out[o + 5] = records[f + kSl];
        out[o + 6] = records[f + kTl] & 127;
        out[o + 7] = records[f + kKs];
        out[o + 8] = records[f + kMl];
        out[o + 9] = (dt & 3) === 0 ? 0 : dt & 7;
      }
      return out;
    }

    // What the distance compares of one voice, per operator (kSlots each): whether heard, whether
    // a carrier, its heard inputs, how much of it reaches the output, its level (a carrier's dB
    // down, a modulator's brightness), its pitch in cents, its fine detune, its stages' times
    // and its sustain level; then the voice's feedback and pan.
    const kSlots = 12;
    const [kHeard, kCarrier, kInputs, kReach, kLevel, kCents, kFine, kAttack, kDecay, kSustain,
           kRelease, kSustainLevel] = Array.from({ length: kSlots }, (_, i) => i);
    const kFeedback = kOperatorCount * kSlots;
    const kPan = kFeedback + 1;
    const kMeasureSize = kPan + 1;

    // Only what the distance reads is written: an operator not heard keeps the rest as it was.
    function measure(records, at, out) {
      const heard = heardMask(records, at);
      const alg = records[at + kDecodedAlg] & 7;
      const carriers = carrierMasks[alg];
      const targets = targetMasks[alg];
      out[kFeedback] = 0;
      out[kPan] = 0;
      for (let k = kOperatorCount - 1; k >= 0; --k) {
        const o = k * kSlots;
        if (((heard >> k) & 1) === 0) {
          out[o + kHeard] = 0;
          out[o + kReach] = 0;
          continue;
        }
        const f = at + kDecodedOperators + k * kFieldsPerOperator;
        const tl = records[f + kTl] & 127;
        const ks = records[f + kKs];
        const carrier = ((carriers >> k) & 1) !== 0;
        out[o + kHeard] = 1;
        out[o + kCarrier] = carrier ? 1 : 0;
        out[o + kInputs] = inputMasks[alg][k] & heard;
        out[o + kLevel] = carrier ? tl * kLevelDb : kBrightness[tl];
        // A carrier reaches the output by its level; a modulator as far as the most heard of
        // the operators it feeds, and those it colours only as far as their own modulation.
        let reach = carrier ? 1 - tl / kSilentLevel : 0;
        for (let t = k + 1; t < kOperatorCount; ++t) {
          if (((targets[k] & heard) >> t & 1) === 0) continue;
          const p = t * kSlots;
          const through = out[p + kCarrier] ? out[p + kReach] : out[p + kReach] * Math.min(1, out[p + kLevel]);
          if (through > reach) reach = through;
        }
        out[o + kReach] = reach;
        const sr = records[f + kSr];
        const dt = records[f + kDt];
        out[o + kCents] = kRatioCents[records[f + kMl]] + kCoarseCents[sr >> 6];
        out[o + kFine] = (dt & 4 ? -1 : 1) * kFineDetuneAtMiddle[dt & 3];
        out[o + kAttack] = kTimes[ks * 32 + records[f + kAr]];
        out[o + kDecay] = kTimes[ks * 32 + (records[f + kDr] & 31)];
        out[o + kSustain] = kTimes[ks * 32 + (sr & 31)];
        out[o + kRelease] = kReleaseTimes[ks * 16 + records[f + kRr]];
        out[o + kSustainLevel] = kSustainDbs[records[f + kSl]];
      }
      if (heard === 0) return out;
      const fb = records[at + kDecodedAlg + kVoiceField.fb] & 7;
      if ((heard & 1) !== 0 && fb !== 0) {
        const tl = records[at + kDecodedOperators + kTl] & 127;
        out[kFeedback] = Math.log2(1 + kFullModulation * 2 ** (fb - 7) * kAmplitude[tl] / 2);
      }
      out[kPan] = records[at + kDecodedAlg + kVoiceField.pan] & 3;
      return out;
    }

    // The distance between two measures: 0 only where they are the same.
    function distance(a, b) {
      let sum = 0;
      let anyHeard = false;
      for (let k = 0; k < kOperatorCount; ++k) {
        const o = k * kSlots;
        const [ha, hb] = [a[o + kHeard], b[o + kHeard]];
        if (!ha && !hb) continue;
        anyHeard = true;
        const reach = Math.max(a[o + kReach], b[o + kReach]);
        if (!ha || !hb) {
          // One side alone: its whole sound against silence.
          const s = ha ? a : b;
          sum += reach * (s[o + kCarrier] ? kWeight.level * (kSilentLevel * kLevelDb - s[o + kLevel])
            : kWeight.brightness * s[o + kLevel]);
          continue;
        }
        let d = 0;
        const sameRole = a[o + kCarrier] === b[o + kCarrier];
        if (!sameRole || a[o + kInputs] !== b[o + kInputs]) d += kWeight.wiring;
        if (sameRole) {
          d += Math.abs(a[o + kLevel] - b[o + kLevel]) * (a[o + kCarrier] ? kWeight.level : kWeight.brightness);
        }
        d += kWeight.pitch * Math.min(kMostCents, Math.abs(a[o + kCents] - b[o + kCents]));
        d += kWeight.fine * Math.abs(a[o + kFine] - b[o + kFine]);
        // A decay matters as far as there is a sustain level to fall to.
        const decays = Math.min(1, Math.max(a[o + kSustainLevel], b[o + kSustainLevel]) / 12);
        d += kWeight.time * (Math.abs(a[o + kAttack] - b[o + kAttack]) +
          decays * Math.abs(a[o + kDecay] - b[o + kDecay]) +
          Math.abs(a[o + kSustain] - b[o + kSustain]) + Math.abs(a[o + kRelease] - b[o + kRelease]));
        d += kWeight.sustain * Math.abs(a[o + kSustainLevel] - b[o + kSustainLevel]);
        sum += reach * d;
      }
      if (!anyHeard) return 0;
      const firstReach = Math.max(a[kReach], b[kReach]);
      sum += firstReach * kWeight.feedback * Math.abs(a[kFeedback] - b[kFeedback]);
      if (a[kPan] !== b[kPan] && a[kPan] !== 0 && b[kPan] !== 0) sum += kWeight.pan;
      return sum;
    }

    return { heardForm, measure, distance, kMeasureSize };
  }

  // A distance as a likeness in percent: 100 only for the same sound (distance 0, or -1 where
  // the caller knows it); otherwise rounded down, at most 99, never rising with the distance.
  function percent(distance) {
    if (distance <= 0) return 100;
    return Math.min(99, Math.floor(100 * 2 ** (-distance / kHalfLikeness)));
  }

  const api = { create, percent, kHeardSize };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbLikeness = api;
  }
})(this);
