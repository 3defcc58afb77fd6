// The sound path: an audio context and the audio worklet that runs the module, started on the
// page's first click, key or touch, as browsers require. The only code that posts to the
// worklet. A classic script, inlined before the player; fmb2fxbSound(converter, moduleBytes,
// workletSource, hooks) starts listening for the user's first gesture, where `hooks` hears
// says(key, ...args) (a line about the sound for the page to show, as the key of its words and
// what they say: "sound.noAudio", "sound.suspended", "sound.noWorklet" with the browser's
// reason, "sound.resampled" with the two rates), running() (the context runs, after
// all), ready() (the worklet plays from now), clipped() and sounding(notes) (the notes heard).
(function (root) {
  "use strict";

  function create(converter, moduleBytes, workletSource, hooks) {
    let context = null;
    let port = null;

    // What waits for the sound path to be ready, or to have failed: a Play's second counts
    // from when its note can sound.
    let started = false;
    const whenStarted = [];
    const onceStarted = (then) => (started ? then() : whenStarted.push(then));
    function soundStarted() {
      started = true;
      whenStarted.splice(0).forEach((then) => then());
    }

    // A line about the sound for the player to show; any but the resampling's means the sound
    // path has gone as far as it will.
    const audioSays = (key, ...args) => {
      hooks.says(key, ...args);
      if (key !== "sound.resampled") soundStarted();
    };

    // The sound path, started on the page's first click, key or touch, as browsers require: a
    // context at the engine's rate where the browser gives it (else the worklet resamples to
    // the one it gives), and the worklet that runs the module. Notes keyed meanwhile wait in
    // `notes` until the worklet says it is ready.
    function startSound() {
      if (context) return;
      try {
        context = new AudioContext({ sampleRate: converter.sampleRate, latencyHint: "interactive" });
      } catch (error) {
        context = false;
        audioSays("sound.noAudio", error.name || String(error));
        return;
      }
      if (context.state !== "running") context.resume();
      setTimeout(() => {
        if (context.state !== "running") {
          audioSays("sound.suspended");
        }
      }, 3000);
      context.addEventListener("statechange", () => {
        if (context.state === "running") hooks.running();
      });
      context.audioWorklet.addModule("data:text/javascript;base64," + workletSource).then(() => {
        const node = new AudioWorkletNode(context, "fmb2fxb-player",
          { numberOfInputs: 0, outputChannelCount: [2] });
        node.connect(context.destination);
        port = node.port;
        port.onmessage = ({ data }) => {
          if (data.ready) {
            if (data.resampled) {
              audioSays("sound.resampled", context.sampleRate, converter.sampleRate);
            }
            hooks.ready();
            soundStarted();
          }
          if (data.clipped) hooks.clipped();
          if (data.sounding) hooks.sounding(data.sounding);
        };
        port.postMessage({ module: moduleBytes });
      }, (error) => audioSays("sound.noWorklet", error.name || String(error)));
    }
    // A browser counts a touch as the user's permission only when the finger lifts: the context
    // made at its start stays suspended. Each activation (a key, a click, a touch or pointer
    // ending) asks again, until it runs.
    function wake() {
      if (!context) startSound();
      else if (context.state === "suspended") context.resume();
    }
    for (const type of ["pointerdown", "pointerup", "touchstart", "touchend", "click", "keydown", "keyup"]) {
      document.addEventListener(type, wake, { capture: true, passive: true });
    }

    // A message to the worklet; a bank's bytes are a view of the batch they were read in, and
    // only its own are sent.
    const post = (message) => port.postMessage(message.bank ? { bank: message.bank.slice() } : message);

    return { post, onceStarted };
  }

  root.fmb2fxbSound = create;
})(this);
