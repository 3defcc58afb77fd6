// A voice's sound measured as the reference chip emulator's renders are measured: its level,
// its envelope in 10 ms frames, and the spectrum of its sustain (peaks, 1/6-octave bands, the
// centroid); the distances between two such measures; and a source bank holding one voice
// given by its fields, or several. For the engine's tests in Node.
"use strict";

// A source bank whose voices 0, 1, ... hold `voices` (or whose voice 0 holds `voice`), each
// packed as the 48-byte record packs it: its name's bytes (ASCII), then operator groups stored
// in the order 1, 3, 2, 4.
function sourceOf(voices) {
  const source = new Uint8Array(6152);
  voices.forEach((voice, v) => {
    const record = source.subarray(8 + 48 * v, 56 + 48 * v);
    Array.from(voice.name || "", (c, i) => { record[i] = c.charCodeAt(0); });
    const position = [0, 2, 1, 3];
    voice.op.forEach((op, k) => {
      const p = position[k];
      record[8 + p] = (op.dt << 4) | op.ml;
      record[12 + p] = op.tl;
      record[16 + p] = (op.ks << 6) | op.ar;
      record[20 + p] = (op.ams << 7) | op.dr;
      record[24 + p] = op.sr;
      record[28 + p] = (op.sl << 4) | op.rr;
    });
    record[32] = (voice.fb << 3) | voice.alg;
    record[33] = (voice.pan << 6) | (voice.ams << 4) | voice.pms;
  });
  return source;
}
const sourceWith = (voice) => sourceOf([voice]);

const db = (power) => 10 * Math.log10(power + 1e-30);
// The largest value of a long array (spreading one into Math.max overflows the stack).
const largest = (values) => values.reduce((m, v) => (v > m ? v : m), -Infinity);

function meanSquare(x, from, to) {
  let sum = 0;
  for (let i = from; i < to; ++i) sum += x[i] * x[i];
  return sum / Math.max(1, to - from);
}

// Power spectrum of x[from, to) under a Hann window, zero-padded to a power of two of at least
// 4 times its length.
function spectrum(x, from, to, rate) {
  const length = to - from;
  let n = 1;
  while (n < 4 * length) n *= 2;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < length; ++i) {
    re[i] = x[from + i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (length - 1)));
  }
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const angle = (-2 * Math.PI) / len;
    for (let k = 0; k < len / 2; ++k) {
      const wr = Math.cos(angle * k);
      const wi = Math.sin(angle * k);
      for (let i = k; i < n; i += len) {
        const j = i + len / 2;
        const vr = re[j] * wr - im[j] * wi;
        const vi = re[j] * wi + im[j] * wr;
        re[j] = re[i] - vr;
        im[j] = im[i] - vi;
        re[i] += vr;
        im[i] += vi;
      }
    }
  }
  const power = new Float64Array(n / 2);
  for (let k = 0; k < n / 2; ++k) power[k] = re[k] * re[k] + im[k] * im[k];
  return { power, binHz: rate / n };
}

// The features the reference stores, measured on `x` as the reference defines them.
function features(x, rate, gate) {
  const gateEnd = Math.floor(gate * rate);
  const frameEnd = (k) => Math.floor((k + 1) * 0.01 * rate);
  const envDb = [];
  for (let k = 0; frameEnd(k) <= x.length; ++k) {
    envDb.push(db(meanSquare(x, Math.floor(k * 0.01 * rate), frameEnd(k))));
  }
  const level = db(meanSquare(x, 0, gateEnd));
  // The sustain window, from the frames before the gate.
  const before = envDb.filter((_, k) => frameEnd(k) <= gateEnd);
  const loudest = largest(before);
  let first = before.findIndex((v) => v >= loudest - 6);
  let last = before.length - 1;
  while (last > first && before[last] < loudest - 30) --last;
  let start = first * 0.01;
  let end = (last + 1) * 0.01;
  if (end - start < 0.05) end = Math.min(start + 0.05, gate);
  if (end - start < 0.05) start = Math.max(0, end - 0.05);
  const { power, binHz } = spectrum(x, Math.floor(start * rate), Math.floor(end * rate), rate);
  const dbs = Array.from(power, db);
  const strongest = largest(dbs);
  const peaks = [];
  for (let k = 1; k + 1 < dbs.length; ++k) {
    if (dbs[k] <= dbs[k - 1] || dbs[k] < dbs[k + 1]) continue;
    if (dbs[k] < strongest - 40 || k * binHz <= 20) continue;
    const [a, b, c] = [dbs[k - 1], dbs[k], dbs[k + 1]];
    const offset = (0.5 * (a - c)) / (a - 2 * b + c);
    peaks.push([(k + offset) * binHz, b - 0.25 * (a - c) * offset - strongest]);
  }
  peaks.sort((p, q) => q[1] - p[1]);
  const bands = new Float64Array(53);
  let weighted = 0;
  let total = 0;
  // The bands and the centroid take the bins from the first band's centre, 40 Hz, to the
  // last's, 16.25 kHz, as the reference's do: a bin between two centres shares its power
  // between them.
  for (let k = 1; k < power.length; ++k) {
    const hz = k * binHz;
    const p = 6 * Math.log2(hz / 40);
    if (p < 0 || p >= 52) continue;
    weighted += power[k] * hz;
    total += power[k];
    const band = Math.floor(p);
    const frac = p - band;
    bands[band] += power[k] * (1 - frac);
    bands[band + 1] += power[k] * frac;
  }
  const bandDbs = Array.from(bands, db);
  const strongestBand = largest(bandDbs);
  return {
    level_db: level,
    env_db: envDb,
    peaks: peaks.slice(0, 24),
    bands_db: bandDbs.map((v) => v - strongestBand),
    centroid_hz: weighted / total,
  };
}

const cents = (a, b) => 1200 * Math.log2(a / b);

function pitchCents(ours, theirs) {
  const near = (peaks) => peaks.filter((p) => p[1] >= peaks[0][1] - 2).map((p) => p[0]);
  let best = Infinity;
  for (const a of near(ours)) {
    for (const b of near(theirs)) best = Math.min(best, Math.abs(cents(a, b)));
  }
  return best;
}

function envelopeDistances(a, b) {
  const normal = (env) => {
    const top = largest(env);
    const floor = Math.max(top - 60, -84);
    return env.map((v) => Math.max(v, floor) - top);
  };
  const n = Math.min(a.length, b.length);
  const x = normal(a).slice(0, n);
  const y = normal(b).slice(0, n);
  const differences = x.map((v, k) =>
    Math.min(...[-1, 0, 1].filter((s) => k + s >= 0 && k + s < n).map((s) => Math.abs(v - y[k + s]))));
  const sorted = [...differences].sort((p, q) => p - q);
  const mean = (v) => v.reduce((s, e) => s + e, 0) / v.length;
  const [mx, my] = [mean(x), mean(y)];
  let sxy = 0;
  let sxx = 0;
  let syy = 0;
  for (let k = 0; k < n; ++k) {
    sxy += (x[k] - mx) * (y[k] - my);
    sxx += (x[k] - mx) ** 2;
    syy += (y[k] - my) ** 2;
  }
  return {
    largest: sorted[n - 1],
    p90: sorted[Math.min(n - 1, Math.ceil(0.9 * n) - 1)],
    correlation: sxx === 0 || syy === 0 ? (sxx === syy ? 1 : 0) : sxy / Math.sqrt(sxx * syy),
  };
}

function spectralDb(a, b) {
  let sum = 0;
  let count = 0;
  for (let i = 0; i < a.length; ++i) {
    const [x, y] = [Math.max(a[i], -40), Math.max(b[i], -40)];
    if (x <= -40 && y <= -40) continue;
    sum += (x - y) ** 2;
    ++count;
  }
  return count === 0 ? 0 : Math.sqrt(sum / count);
}

module.exports = { sourceOf, sourceWith, features, pitchCents, envelopeDistances, spectralDb, cents };
