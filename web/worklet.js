// The page's sound: an audio worklet that runs the module's voice engine a block at a time, in
// a context at the engine's own rate. The page sends the module's bytes, then a bank to play
// and notes; the worklet says which notes sound, and when a key's note is first out. Inlined,
// after the loader, into the module the page loads from a data: URL.
"use strict";

class Fmb2fxbPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.engine = null;
    this.waiting = [];  // messages that came before the engine
    this.keyed = false;  // a note came since the last block
    this.sounded = false;  // notes sounded at the last report
    this.blocks = 0;
    this.port.onmessage = ({ data }) => this.receive(data);
  }

  receive(message) {
    if (message.module) {
      fmb2fxb.load(message.module).then((engine) => {
        this.engine = engine;
        this.waiting.forEach((waiting) => this.apply(waiting));
        this.waiting = [];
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
      engine.noteOn(message.on[0], message.on[1]);
      this.keyed = true;
    }
    if (message.off !== undefined) engine.noteOff(message.off);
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
    this.engine.renderBlock(left, right);
    // Which notes sound: at once after a key, then now and then while any sounds.
    if (this.keyed || (this.sounded && (++this.blocks & 31) === 0)) {
      const sounding = this.engine.sounding().filter((note) => note >= 0);
      this.port.postMessage({ sounding, keyed: this.keyed });
      this.sounded = sounding.length > 0;
      this.keyed = false;
    }
    return true;
  }
}

registerProcessor("fmb2fxb-player", Fmb2fxbPlayer);
