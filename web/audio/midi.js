// MIDI input, asked for only when the user switches it on: every input, now and later, plays
// through the notes (fmb2fxbNotes), on any channel, and an input that goes away releases its
// notes. A classic script, inlined before the player.
(function (root) {
  "use strict";

  const available = () => typeof navigator.requestMIDIAccess === "function";

  // Asks for MIDI and listens to every input from then on; `counted(n)` hears how many inputs
  // play, now and at each change. Rejects where MIDI is not allowed.
  async function listen(notes, counted) {
    const access = await navigator.requestMIDIAccess();
    const listening = new Map();  // an input: its source name
    const update = () => {
      const inputs = [...access.inputs.values()];
      for (const [input, source] of listening) {
        if (!inputs.includes(input) || input.state === "disconnected") {
          notes.forget(source);
          listening.delete(input);
        }
      }
      inputs.filter((input) => input.state !== "disconnected").forEach((input, i) => {
        if (!listening.has(input)) listening.set(input, `midi:${input.id || i}`);
        const source = listening.get(input);
        input.onmidimessage = ({ data }) => notes.midi(source, data);
      });
      counted(listening.size);
    };
    access.onstatechange = update;
    update();
  }

  root.fmb2fxbMidi = { available, listen };
})(this);
