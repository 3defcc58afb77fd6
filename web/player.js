// Playing the voices in the page: the sound path (an audio worklet running the module), the
// chosen voice's picture and values, the computer keyboard, the on-screen keys and MIDI. A
// classic script, inlined after the loader and the name rules; the page's script makes the
// player with fmb2fxbPlayer(converter, moduleBytes, workletSource, element).
"use strict";
(function (root) {
  const kNoteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  const noteName = (note) => kNoteNames[note % 12] + (Math.floor(note / 12) - 1);
  // The layout of music software, by key position (event.code), whatever the keyboard's
  // language: A to K are C to the next C, W E T Y U the sharps.
  const kComputerKeys = ["KeyA", "KeyW", "KeyS", "KeyE", "KeyD", "KeyF", "KeyT", "KeyG", "KeyY",
                         "KeyH", "KeyU", "KeyJ", "KeyK"];
  const kLowestOctave = 1;
  const kHighestOctave = 8;
  const kOperatorFields = ["ar", "dr", "sr", "rr", "sl", "tl", "ks", "ml", "dt", "ams"];
  const svgNamespace = "http://www.w3.org/2000/svg";

  function svg(tag, attributes, ...children) {
    const node = document.createElementNS(svgNamespace, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    node.append(...children);
    return node;
  }

  // A picture of an algorithm, drawn from the table the engine plays: the operators as boxes,
  // those that reach the output on the bottom row, each modulator a row above what it feeds,
  // an arrow for each modulation, operator 1's feedback as a loop.
  function algorithmPicture(algorithms, alg, fb) {
    const { inputs, carriers } = algorithms[alg];
    const feeds = (k) => [0, 1, 2, 3].filter((to) => inputs[to].includes(k));
    const level = [0, 0, 0, 0];
    for (let k = 3; k >= 0; --k) {
      level[k] = carriers.includes(k) ? 0 : 1 + Math.max(...feeds(k).map((to) => level[to]));
    }
    const rows = Math.max(...level) + 1;
    const place = [];
    for (let row = 0; row < rows; ++row) {
      const inRow = [0, 1, 2, 3].filter((k) => level[k] === rows - 1 - row);
      inRow.forEach((k, i) => { place[k] = { x: 10 + (i + 0.5) * (180 / inRow.length) - 15, y: 12 + row * 40 }; });
    }
    const out = 12 + rows * 40;
    const picture = svg("svg", { viewBox: `0 0 200 ${out + 16}`, width: 200, height: out + 16,
                                 class: "algorithm" });
    picture.append(svg("defs", {}, svg("marker", { id: "arrow", viewBox: "0 0 6 6", refX: 5, refY: 3,
      markerWidth: 6, markerHeight: 6, orient: "auto" }, svg("path", { d: "M0,0 L6,3 L0,6 z" }))));
    const arrow = (from, to, d) => svg("path", { d, class: to === "out" ? "arrow out" : "arrow",
      "data-from": from + 1, "data-to": to === "out" ? "out" : to + 1, "marker-end": "url(#arrow)" });
    const words = [];
    for (let to = 0; to < 4; ++to) {
      for (const from of inputs[to]) {
        const a = place[from];
        const b = place[to];
        picture.append(arrow(from, to, `M${a.x + 15},${a.y + 20} L${b.x + 15},${b.y - 1}`));
        words.push(`operator ${from + 1} modulates ${to + 1}`);
      }
    }
    for (const k of carriers) {
      picture.append(arrow(k, "out", `M${place[k].x + 15},${place[k].y + 20} L${place[k].x + 15},${out - 1}`));
    }
    picture.append(svg("line", { x1: 10, y1: out, x2: 190, y2: out, class: "output" }),
      svg("text", { x: 100, y: out + 13, "text-anchor": "middle" }, "output"));
    if (fb & 7) {
      const { x, y } = place[0];
      picture.append(svg("path", { d: `M${x + 30},${y + 10} h8 v-16 h-23 v5`, class: "arrow feedback",
        "data-from": 1, "data-to": 1, "marker-end": "url(#arrow)" }));
      words.push("operator 1 feeds back on itself");
    }
    place.forEach(({ x, y }, k) => picture.append(
      svg("rect", { x, y, width: 30, height: 20, rx: 3, class: carriers.includes(k) ? "carrier" : "modulator" }),
      svg("text", { x: x + 15, y: y + 14, "text-anchor": "middle" }, String(k + 1))));
    words.push(`${carriers.map((k) => k + 1).join(", ")} ${carriers.length === 1 ? "reaches" : "reach"} the output`);
    picture.setAttribute("role", "img");
    picture.setAttribute("aria-label", `Algorithm ${alg}: ${words.join("; ")}`);
    return picture;
  }

  function create(converter, moduleBytes, workletSource, element) {
    let context = null;
    let port = null;
    let bankHead = null;  // the bank the worklet plays from
    let chosen = null;  // { bank, index, voice, name, row }
    let octave = 4;  // the A key plays C of this octave
    const held = new Map();  // computer key or on-screen key: its note

    const panel = element("section", { id: "player", "aria-labelledby": "player-title" });
    const title = element("h3", { id: "player-title" });
    const view = element("div", { class: "voice-view" });
    const keys = element("div", { class: "keys", role: "group", "aria-label": "Keys, two octaves" });
    const octaveText = element("span", {});
    const sounding = element("p", { id: "sounding" }, "Sounding: none.");
    const midiLine = element("p", { id: "midi" });
    panel.append(title, view, keys,
      element("p", {}, "Computer keyboard: A W S E D F T G Y H U J K play ", octaveText,
        "; Z and X move an octave down and up. ",
        button("Octave down", () => moveOctave(-1)), " ", button("Octave up", () => moveOctave(1))),
      midiLine, sounding);

    function button(text, onClick, attributes) {
      const b = element("button", { type: "button", ...attributes }, text);
      b.addEventListener("click", onClick);
      return b;
    }

    // The sound path, made on the first gesture that asks for sound, as browsers require: a
    // context at the engine's own rate, which the browser resamples to its device's, and the
    // worklet that runs the module.
    async function sound() {
      if (context) return port;
      context = new AudioContext({ sampleRate: converter.sampleRate, latencyHint: "interactive" });
      await context.audioWorklet.addModule("data:text/javascript;base64," + workletSource);
      const node = new AudioWorkletNode(context, "fmb2fxb-player",
        { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(context.destination);
      port = node.port;
      port.onmessage = ({ data }) => {
        // For a benchmark, or anyone's developer tools: from a key to its note's first block.
        if (data.keyed) performance.measure("fmb2fxb-key-to-block", "fmb2fxb-note-on");
        if (data.sounding) {
          sounding.textContent = "Sounding: " +
            (data.sounding.length ? data.sounding.map(noteName).join(", ") : "none") + ".";
        }
      };
      port.postMessage({ module: moduleBytes });
      return port;
    }

    async function noteOn(note) {
      if (!chosen) return;
      performance.mark("fmb2fxb-note-on");
      const voice = chosen;
      const out = await sound();
      if (context.state !== "running") context.resume();
      if (bankHead !== voice.bank.head) {
        bankHead = voice.bank.head;
        out.postMessage({ bank: bankHead });
      }
      out.postMessage({ on: [voice.index, note] });
    }

    function noteOff(note) {
      if (port) port.postMessage({ off: note });
    }

    function moveOctave(by) {
      octave = Math.min(kHighestOctave, Math.max(kLowestOctave, octave + by));
      drawKeys();
    }

    // Two octaves of on-screen keys from the A key's C: held while the pointer presses one,
    // and buttons too, held while Enter or Space is.
    function drawKeys() {
      const low = 12 * (octave + 1);
      octaveText.textContent = `${noteName(low)} to ${noteName(low + 12)}`;
      keys.setAttribute("aria-label", `Keys, two octaves from ${noteName(low)}`);
      keys.replaceChildren(...Array.from({ length: 25 }, (_, i) => {
        const note = low + i;
        const key = element("button", { type: "button", class: noteName(note).includes("#") ? "key black" : "key",
                                        "data-note": note }, noteName(note));
        const press = (event) => {
          if (event.repeat || held.has(key)) return;
          held.set(key, note);
          noteOn(note);
        };
        const release = () => {
          if (!held.has(key)) return;
          held.delete(key);
          noteOff(note);
        };
        key.addEventListener("pointerdown", press);
        for (const type of ["pointerup", "pointerleave", "pointercancel", "blur"]) key.addEventListener(type, release);
        key.addEventListener("keydown", (event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            press(event);
          }
        });
        key.addEventListener("keyup", (event) => { if (event.key === "Enter" || event.key === " ") release(); });
        return key;
      }));
    }

    // Keys play unless one types into a field or holds a modifier; a button keeps them playing.
    function typing(target) {
      if (!target || !target.tagName) return false;
      return target.isContentEditable || ["INPUT", "SELECT", "TEXTAREA"].includes(target.tagName);
    }

    document.addEventListener("keydown", (event) => {
      if (!chosen || typing(event.target) || event.ctrlKey || event.altKey || event.metaKey ||
          event.shiftKey) return;
      if (event.code === "KeyZ" || event.code === "KeyX") {
        if (!event.repeat) moveOctave(event.code === "KeyZ" ? -1 : 1);
        return;
      }
      const step = kComputerKeys.indexOf(event.code);
      if (step < 0) return;
      event.preventDefault();
      if (event.repeat || held.has(event.code)) return;
      const note = 12 * (octave + 1) + step;
      held.set(event.code, note);
      noteOn(note);
    });
    document.addEventListener("keyup", (event) => {
      if (!held.has(event.code)) return;
      noteOff(held.get(event.code));
      held.delete(event.code);
    });
    // A key let go while the page had no focus would sound on.
    window.addEventListener("blur", () => {
      held.forEach((note) => noteOff(note));
      held.clear();
    });

    // MIDI: asked for only when the user switches it on; every input, now and later, plays
    // the chosen voice, on any channel; velocity 0 is a note off.
    function midiMessage({ data }) {
      const [status, note, velocity] = data;
      const kind = status & 0xf0;
      if (kind === 0x90 && velocity > 0) noteOn(note);
      else if (kind === 0x80 || kind === 0x90) noteOff(note);
    }
    if (typeof navigator.requestMIDIAccess !== "function") {
      midiLine.textContent = "MIDI: this browser offers no Web MIDI, so the computer keyboard and the keys above play.";
    } else {
      const status = element("span", {});
      const switchOn = button("Play from MIDI inputs", async () => {
        switchOn.disabled = true;
        sound();
        try {
          const access = await navigator.requestMIDIAccess();
          const listen = () => {
            const inputs = [...access.inputs.values()];
            inputs.forEach((input) => { input.onmidimessage = midiMessage; });
            status.textContent = ` ${inputs.length} MIDI ${inputs.length === 1 ? "input" : "inputs"} play the chosen voice.`;
          };
          access.onstatechange = listen;
          listen();
        } catch (error) {
          status.textContent = ` MIDI was not allowed: ${error.name || error}.`;
          switchOn.disabled = false;
        }
      });
      midiLine.append(switchOn, status);
    }

    // Makes a voice the one the keys play, and shows it under its bank's table.
    function choose(bank, index, voice, name, row, table) {
      if (chosen) {
        chosen.row.classList.remove("chosen");
        chosen.row.removeAttribute("aria-current");
        chosen.row.querySelector(".badge").textContent = "";
      }
      chosen = { bank, index, voice, name, row };
      row.classList.add("chosen");
      row.setAttribute("aria-current", "true");
      row.querySelector(".badge").textContent = "chosen";
      title.textContent = `Voice ${index}, ${name}, of ${bank.path}`;
      const values = (fields, of) => fields.map((field) => element("td", {}, String(of[field])));
      const header = (corner, fields) => element("tr", {}, element("th", { scope: "col" }, corner),
        ...fields.map((field) => element("th", { scope: "col" }, field)));
      view.replaceChildren(
        algorithmPicture(converter.algorithms, voice.alg & 7, voice.fb),
        element("table", { class: "values" }, element("caption", {}, "Voice values"),
          element("thead", {}, header("of", ["alg", "fb", "pms", "ams", "pan"])),
          element("tbody", {}, element("tr", {}, element("th", { scope: "row" }, "voice"),
            ...values(["alg", "fb", "pms", "ams", "pan"], voice)))),
        element("table", { class: "values" }, element("caption", {}, "Operator values"),
          element("thead", {}, header("of", kOperatorFields)),
          element("tbody", {}, ...voice.op.map((op, k) => element("tr", {},
            element("th", { scope: "row" }, `operator ${k + 1}`), ...values(kOperatorFields, op))))));
      if (keys.childElementCount === 0) drawKeys();
      table.after(panel);
    }

    // Plays the chosen voice at C4 for a second, then lets it release.
    function playOnce() {
      noteOn(60);
      // A key that holds C4 meanwhile keeps it sounding.
      setTimeout(() => { if (![...held.values()].includes(60)) noteOff(60); }, 1000);
    }

    return { choose, playOnce };
  }

  root.fmb2fxbPlayer = create;
})(this);
