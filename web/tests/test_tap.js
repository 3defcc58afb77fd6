// The tests' tap, run before the page's scripts in every engine: whatever reaches the speakers
// also feeds an analyser, whose samples give the level and the pitch; the messages the page
// sends its worklet are kept; and Web MIDI is a stub whose inputs the tests play and unplug.
// The location's fragment asks for more: "no-midi" removes Web MIDI, "slow-worklet" delays the
// worklet's load by 1.5 s as a slow machine would, "rate=N" makes every audio context run at
// N Hz as some engines have done whatever rate was asked for, "suspended" keeps every audio
// context suspended as a browser without an audio device does, and "no-audio" makes none;
// "no-worker" refuses every worker as a browser's policy may, and "failing-worker" makes each
// one fail as it starts.
"use strict";
window.fmb2fxbTap = { analysers: [], notes: [], times: [], inputs: [], banks: [], loudest: 0 };
// What a test waits for, looked at again whenever something it could depend on happens: the
// document changes, the page sends its worklet a message, a request is stopped, or the tap
// samples the sound (every 20 ms, once there is sound: a level or the audio clock has no event
// of its own). until(condition, what, ms) resolves once `condition()` holds, and rejects after
// `ms`, saying what it waited for.
const fmb2fxbWaits = new Set();
const fmb2fxbLookAgain = () => fmb2fxbWaits.forEach((look) => look());
new MutationObserver(fmb2fxbLookAgain).observe(document, { subtree: true, childList: true, characterData: true,
                                                           attributes: true });
document.addEventListener("securitypolicyviolation", () => queueMicrotask(fmb2fxbLookAgain));
fmb2fxbTap.until = (condition, what, ms = 30000) => new Promise((resolve, reject) => {
  const end = (settle) => {
    fmb2fxbWaits.delete(look);
    clearTimeout(deadline);
    settle();
  };
  const look = () => {
    if (condition()) end(resolve);
  };
  const deadline = setTimeout(() => end(() => reject(new Error(`waited ${ms} ms for ${what}`))), ms);
  fmb2fxbWaits.add(look);
  look();
});
const fmb2fxbConnect = AudioNode.prototype.connect;
AudioNode.prototype.connect = function (target, ...rest) {
  const result = fmb2fxbConnect.call(this, target, ...rest);
  if (target instanceof AudioDestinationNode) {
    const analyser = this.context.createAnalyser();
    analyser.fftSize = 16384;
    fmb2fxbConnect.call(this, analyser);
    fmb2fxbTap.analysers.push(analyser);
    // The loudest level seen since: a test that starts looking late, on a busy machine, still
    // knows that a short note sounded.
    if (fmb2fxbTap.analysers.length === 1) {
      setInterval(() => {
        fmb2fxbTap.loudest = Math.max(fmb2fxbTap.loudest, fmb2fxbTap.level());
        fmb2fxbLookAgain();
      }, 20);
    }
  }
  return result;
};
fmb2fxbTap.samples = () => {
  const analyser = fmb2fxbTap.analysers[fmb2fxbTap.analysers.length - 1];
  if (!analyser) return new Float32Array(0);
  const samples = new Float32Array(analyser.fftSize);
  analyser.getFloatTimeDomainData(samples);
  return samples;
};
fmb2fxbTap.level = () => {
  const samples = fmb2fxbTap.samples();
  return samples.length ? Math.sqrt(samples.reduce((sum, v) => sum + v * v, 0) / samples.length) : 0;
};
// The largest sample in the window: at 1 or more the mix clips.
fmb2fxbTap.peak = () => fmb2fxbTap.samples().reduce((peak, v) => Math.max(peak, Math.abs(v)), 0);
// The audio clock, in seconds: how much sound the page has made. A test waits on it, not on the
// time that passed, to know that the window holds only sound made after a change.
fmb2fxbTap.clock = () => {
  const analyser = fmb2fxbTap.analysers[fmb2fxbTap.analysers.length - 1];
  return analyser ? analyser.context.currentTime : 0;
};
// The pitch from the first to the last rising zero crossing, each placed between its samples.
fmb2fxbTap.pitch = () => {
  const x = fmb2fxbTap.samples();
  const crossings = [];
  for (let i = 1; i < x.length; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) crossings.push(i - 1 + x[i - 1] / (x[i - 1] - x[i]));
  }
  const rate = fmb2fxbTap.analysers[fmb2fxbTap.analysers.length - 1].context.sampleRate;
  return (crossings.length - 1) * rate / (crossings[crossings.length - 1] - crossings[0]);
};
const fmb2fxbPost = MessagePort.prototype.postMessage;
MessagePort.prototype.postMessage = function (message, ...rest) {
  if (message && message.on) fmb2fxbTap.notes.push("on " + message.on.join(" "));
  if (message && message.off !== undefined) fmb2fxbTap.notes.push("off " + message.off);
  if (message && message.silence) fmb2fxbTap.notes.push("silence");
  if (message && message.bend !== undefined) fmb2fxbTap.notes.push("bend " + message.bend);
  // The bytes a bank's message carries: its typed array's whole buffer is what is copied.
  if (message && message.bank) fmb2fxbTap.banks.push(message.bank.buffer.byteLength);
  // When each was sent, so that a test measures a note's length in the page, not by polling.
  while (fmb2fxbTap.times.length < fmb2fxbTap.notes.length) fmb2fxbTap.times.push(performance.now());
  queueMicrotask(fmb2fxbLookAgain);
  return fmb2fxbPost.call(this, message, ...rest);
};
if (location.hash.includes("slow-worklet")) {
  const add = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = function (...args) {
    return new Promise((resolve) => setTimeout(resolve, 1500)).then(() => add.apply(this, args));
  };
}
const fmb2fxbRate = /rate=([0-9]+)/.exec(location.hash);
if (fmb2fxbRate) {
  const Context = AudioContext;
  window.AudioContext = class extends Context {
    constructor(options) { super({ ...options, sampleRate: Number(fmb2fxbRate[1]) }); }
  };
}
if (location.hash.includes("suspended")) {
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(options) {
      super(options);
      this.suspend();
    }
    resume() { return Promise.resolve(); }
  };
}
if (location.hash.includes("no-worker")) {
  window.Worker = class {
    constructor() { throw new DOMException("workers refused", "SecurityError"); }
  };
} else if (location.hash.includes("failing-worker")) {
  const Made = Worker;
  window.Worker = class extends Made {
    constructor() { super("data:text/javascript,throw new Error('the worker fails')"); }
  };
}
if (location.hash.includes("no-audio")) {
  window.AudioContext = class {
    constructor() { throw new DOMException("no audio device", "NotSupportedError"); }
  };
}
if (location.hash.includes("no-midi")) {
  delete Navigator.prototype.requestMIDIAccess;
} else {
  const access = { inputs: new Map(), onstatechange: null };
  fmb2fxbTap.plug = () => {
    const input = { id: "in" + fmb2fxbTap.inputs.length, state: "connected", onmidimessage: null };
    access.inputs.set(input.id, input);
    fmb2fxbTap.inputs.push(input);
    if (access.onstatechange) access.onstatechange({ port: input });
  };
  fmb2fxbTap.unplug = (n) => {
    const input = fmb2fxbTap.inputs[n];
    access.inputs.delete(input.id);
    input.state = "disconnected";
    if (access.onstatechange) access.onstatechange({ port: input });
  };
  fmb2fxbTap.plug();
  fmb2fxbTap.send = (input, ...bytes) =>
    fmb2fxbTap.inputs[input].onmidimessage({ data: Uint8Array.from(bytes) });
  navigator.requestMIDIAccess = async () => access;
}
