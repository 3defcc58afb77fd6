// The page's sound: an audio worklet that runs the module's voice engine a block at a time. The
// page sends the module's bytes; the worklet says when it is ready, then takes a bank to play
// and notes, and says which notes sound, when a key's note is first out, and when the output
// clipped. Where the audio context does not run at the engine's rate, the engine's output is
// resampled to it, so that every voice keeps its pitch. Inlined, after the loader, into the
// module the page loads from a data: URL; in Node, it gives the resampler to its tests.
"use strict";

// A resampler from the engine's rate to `outputRate`: 4-point cubic (Catmull-Rom)
// interpolation between the engine's frames, which `engine.renderFrames(frames)` makes into
// engine.blockLeft and engine.blockRight. Its process(left, right) fills an output block. It
// keeps the engine's frames in buffers of its own and allocates nothing as it plays.
function fmb2fxbResampler(engine, outputRate) {
  const step = engine.sampleRate / outputRate;  // engine frames an output frame
  const wholeStep = Math.floor(step);
  const partStep = step - wholeStep;
  const kCapacity = 8192;
  const left = new Float32Array(kCapacity);
  const right = new Float32Array(kCapacity);
  let have = 1;  // frames in the buffers; the first is the silence before the start
  // The next output frame's place: frame `at` of the buffers and `part` of the way to the next.
  // Kept apart, so that moving the buffers never changes the sum, nor the samples.
  let at = 1;
  let part = 0;

  // Makes frames up to `last` exist, keeping the one before `at` and those after it.
  function fill(last) {
    if (last < have) return;
    const keep = at - 1;
    left.copyWithin(0, keep, have);
    right.copyWithin(0, keep, have);
    have -= keep;
    at -= keep;
    last -= keep;
    while (have <= last) {
      const frames = Math.min(last + 1 - have, engine.blockCapacity);
      engine.renderFrames(frames);
      for (let i = 0; i < frames; ++i) {
        left[have + i] = engine.blockLeft[i];
        right[have + i] = engine.blockRight[i];
      }
      have += frames;
    }
  }

  const cubic = (x, k, t) => {
    const a = x[k - 1], b = x[k], c = x[k + 1], d = x[k + 2];
    return b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
  };

  function process(outLeft, outRight) {
    fill(at + Math.ceil(part + (outLeft.length - 1) * step) + 2);
    for (let i = 0; i < outLeft.length; ++i) {
      outLeft[i] = cubic(left, at, part);
      outRight[i] = cubic(right, at, part);
      part += partStep;
      at += wholeStep;
      if (part >= 1) {
        part -= 1;
        ++at;
      }
    }
  }

  return { process, step };
}

if (typeof AudioWorkletProcessor === "function") {
  // Clipping is told at most this often, in blocks: the page keeps its light on for a second.
  const kClipReportBlocks = 64;

  class Fmb2fxbPlayer extends AudioWorkletProcessor {
    constructor() {
      super();
      this.engine = null;
      this.resampler = null;
      this.waiting = [];  // messages that came before the engine
      this.keyed = false;  // a note came since the last block
      this.sounded = false;  // notes sounded at the last report
      this.blocks = 0;
      this.lastClipReport = -kClipReportBlocks;
      this.port.onmessage = ({ data }) => this.receive(data);
    }

    receive(message) {
      if (message.module) {
        fmb2fxb.load(message.module).then((engine) => {
          this.engine = engine;
          // sampleRate: the context's, in an audio worklet's global scope. Firefox gives the
          // engine's rate there rounded; a difference under 1 in 10,000 (0.17 cents) is none.
          if (Math.abs(sampleRate / engine.sampleRate - 1) > 1e-4) {
            this.resampler = fmb2fxbResampler(engine, sampleRate);
          }
          this.waiting.forEach((waiting) => this.apply(waiting));
          this.waiting = [];
          this.port.postMessage({ ready: true, resampled: this.resampler !== null });
        });
      } else if (this.engine) {
        this.apply(message);
      } else {
        this.waiting.push(message);
      }
    }

    apply(message) {
      const engine = this.engine;
      if (message.bank) engine.playBank(message.bank);
      if (message.on) {
        engine.noteOn(...message.on);
        this.keyed = true;
      }
      if (message.off !== undefined) engine.noteOff(message.off);
      if (message.silence) engine.silence();
      if (message.bend !== undefined) engine.setBend(message.bend);
      if (message.gain !== undefined) engine.setGain(message.gain);
      if (message.measure) {
        // For the benchmark: blocks rendered here and now, timed by the page around the reply.
        const left = new Float32Array(128);
        const right = new Float32Array(128);
        for (let n = 0; n < message.measure; ++n) engine.renderBlock(left, right);
        this.port.postMessage({ measured: message.measure });
      }
    }

    process(inputs, outputs) {
      const [left, right] = outputs[0];
      if (!this.engine) return true;
      if (this.resampler) this.resampler.process(left, right);
      else this.engine.renderBlock(left, right);
      ++this.blocks;
      const clipped = this.engine.takeClipped() > 0 &&
        this.blocks - this.lastClipReport >= kClipReportBlocks;
      if (clipped) this.lastClipReport = this.blocks;
      // Which notes sound: at once after a key, then now and then while any sounds.
      if (this.keyed || clipped || (this.sounded && (this.blocks & 31) === 0)) {
        const sounding = this.engine.sounding().filter((note) => note >= 0);
        this.port.postMessage({ sounding, keyed: this.keyed, clipped });
        this.sounded = sounding.length > 0;
        this.keyed = false;
      }
      return true;
    }
  }

  registerProcessor("fmb2fxb-player", Fmb2fxbPlayer);
} else if (typeof module === "object" && module.exports) {
  module.exports = { fmb2fxbResampler };
}
