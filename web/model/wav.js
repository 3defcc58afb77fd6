// What the page draws and saves of a voice, as plain data. A WAV: 16-bit stereo PCM at the
// render's rate (rounded), each sample times 32767 and rounded, after the 44-byte header of
// the RIFF WAVE format (a "fmt " chunk of 16 bytes, then the "data" chunk). A sketch of an
// operator's envelope: the points of a line in a 100 by 30 box. No DOM: a classic script, the
// same in the page (where it defines `fmb2fxbWav`) and in Node.
(function (root) {
  "use strict";

  const kHeaderSize = 44;
  const kFrameBytes = 4;  // two channels of two bytes
  const kFull = 32767;

  // The WAV of a render { sampleRate, left, right } (Float32Arrays of equal length).
  function wavBytes({ sampleRate, left, right }) {
    const bytes = new Uint8Array(kHeaderSize + kFrameBytes * left.length);
    const out = new DataView(bytes.buffer);
    const tag = (at, text) => [...text].forEach((c, i) => out.setUint8(at + i, c.charCodeAt(0)));
    const rate = Math.round(sampleRate);
    tag(0, "RIFF");
    out.setUint32(4, bytes.length - 8, true);  // what follows this field
    tag(8, "WAVE");
    tag(12, "fmt ");
    out.setUint32(16, 16, true);  // the format chunk's size
    out.setUint16(20, 1, true);  // PCM
    out.setUint16(22, 2, true);  // channels
    out.setUint32(24, rate, true);
    out.setUint32(28, rate * kFrameBytes, true);  // bytes a second
    out.setUint16(32, kFrameBytes, true);  // bytes a frame
    out.setUint16(34, 16, true);  // bits a sample
    tag(36, "data");
    out.setUint32(40, kFrameBytes * left.length, true);
    for (let i = 0; i < left.length; ++i) {
      out.setInt16(kHeaderSize + kFrameBytes * i, Math.round(left[i] * kFull), true);
      out.setInt16(kHeaderSize + kFrameBytes * i + 2, Math.round(right[i] * kFull), true);
    }
    return bytes;
  }

  // A sketch of an operator's envelope from its rates and levels, as the points of a line in a
  // 100 by 30 box (y grows downwards, 28 the floor): attack, decay to the sustain level,
  // sustain rate, release, the peak lowered by total level; a flat line where there is no
  // attack.
  function envelopePoints(op) {
    if (op.ar === 0) return "0,28 100,28";  // attack rate 0 never rises
    const peak = Math.max(0, 1 - (op.tl & 127) / 127);
    const attack = 2 + 22 * (1 - Math.min(op.ar, 31) / 31);
    const decay = 2 + 22 * (1 - (op.dr & 31) / 31);
    const sustain = peak * (1 - op.sl / 15);
    const sustained = sustain * (1 - (op.sr & 31) / 31);
    const release = 2 + 20 * (1 - op.rr / 15);
    const y = (level) => (28 - 26 * level).toFixed(1);
    const x1 = attack, x2 = x1 + decay, x3 = 76, x4 = Math.min(100, x3 + release);
    return `0,28 ${x1.toFixed(1)},${y(peak)} ${x2.toFixed(1)},${y(sustain)} ` +
           `${x3},${y(sustained)} ${x4.toFixed(1)},28`;
  }

  const api = { wavBytes, envelopePoints };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbWav = api;
  }
})(this);
