// Playing the voices in the page: the player region (the chosen voice's picture and values,
// a piano's keys, volume, velocity and stop), the sound path (an audio worklet running the
// module), the computer keyboard and MIDI. Who holds which note is fmb2fxbNotes's. A classic
// script, inlined after the loader, the name rules and the notes; the page's script makes the
// player with fmb2fxbPlayer(converter, moduleBytes, workletSource, element, page).
"use strict";
(function (root) {
  const kNoteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  const noteName = (note) => kNoteNames[note % 12] + (Math.floor(note / 12) - 1);
  // The layout of music software, by key position (event.code), whatever the keyboard's
  // language: A to K are C to the next C, W E T Y U the sharps.
  const kComputerKeys = ["KeyA", "KeyW", "KeyS", "KeyE", "KeyD", "KeyF", "KeyT", "KeyG", "KeyY",
                         "KeyH", "KeyU", "KeyJ", "KeyK"];
  // The A key's C: from C0 (whose C#0 is the engine's lowest note) to C7 (C8 its highest).
  const kLowestOctave = 0;
  const kHighestOctave = 7;
  const { kLowestNote, kHighestNote, playable } = fmb2fxbNotes;
  const kStartVolume = -12.5;  // dB: four notes at full level stay under full scale
  const kStartVelocity = 100;
  const kPlaySeconds = 1;
  const kShortSeconds = 0.5;  // a voice selected in the list
  // A voice played through: a rising C major arpeggio from C4, then the chord; in ms, each
  // note's start and length, and the whole phrase's.
  const kPhrase = [[60, 0, 230], [64, 250, 230], [67, 500, 230], [72, 750, 230],
    [60, 1000, 800], [64, 1000, 800], [67, 1000, 800], [72, 1000, 800]];
  const kPhraseMs = 2000;
  const kClipLightSeconds = 1;

  // Why a voice can never be heard, as the page says it.
  const kSilentBecause = {
    "no-output": "pan 0 sends it to neither output",
    "no-attack": "no carrier has an attack (attack rate 0)",
    "too-quiet": "every carrier is at total level 100 or more",
    "no-attack-or-quiet": "every carrier has attack rate 0 or total level 100 or more",
  };
  const silentBecause = (voice) => (voice.silent ? kSilentBecause[voice.silent] : null);
  const decibels = (dB) => `${dB < 0 ? "\u2212" : ""}${Math.abs(dB).toFixed(1)} dB`;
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
      inRow.forEach((k, i) => { place[k] = { x: 10 + (i + 0.5) * (180 / inRow.length) - 15, y: 30 + row * 40 }; });
    }
    const out = 30 + rows * 40;
    const picture = svg("svg", { viewBox: `0 0 200 ${out + 16}`, width: 200, height: out + 16,
                                 class: "algorithm" });
    picture.append(svg("text", { x: 4, y: 12, class: "heading" },
      `Algorithm ${alg}, feedback ${fb & 7}`));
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
    picture.setAttribute("aria-label", `Algorithm ${alg}, feedback ${fb & 7}: ${words.join("; ")}`);
    return picture;
  }

  // `page` gives what the player needs of the page's banks: voicesOf(bank) (its decoded
  // voices), nameOf(bank, index) (a voice's name as shown), pathOf(bank) (its path as shown),
  // rowOf(bank, index) (its row, or null where its table is not drawn) and wavLink(bank, index)
  // (a link to its WAV); and hears of the player's doings: chose(bank, index) when a voice is
  // chosen, stopped() when every sound is stopped.
  function create(converter, moduleBytes, workletSource, element, page) {
    let chosen = null;  // { bank, index, voice, name }
    let octave = 4;  // the A key plays C of this octave
    let context = null;
    let port = null;
    let clippedAt = -Infinity;
    // A computer key ("key:KeyA") or a key button held with Enter or Space ("button:60"), by
    // the source name its note was keyed under: { note, token }.
    const held = new Map();
    const fingers = new Map();  // a pointer held on the keys: { key, note, token }

    const title = element("h2", { id: "player-title" });
    const sounding = element("p", { id: "sounding" }, "Sounding: none.");
    const audioLine = element("p", { id: "audio", hidden: "" });
    const volume = element("input", { type: "range", id: "volume", min: -40, max: 0, step: 0.5,
                                      value: kStartVolume });
    const volumeText = element("output", { for: "volume" });
    const clipLight = element("span", { id: "clip", class: "clip", "data-clipped": "false" }, "Clip");
    const velocity = element("input", { type: "range", id: "velocity", min: 1, max: 127,
                                        value: kStartVelocity });
    const velocityText = element("output", { for: "velocity" }, String(kStartVelocity));
    const keyboard = element("div", { class: "keyboard", role: "group" });
    const octaveText = element("span", {});
    const octaveDown = button("Octave down", () => moveOctave(-1));
    const octaveUp = button("Octave up", () => moveOctave(1));
    const computerLine = element("p", { class: "computer-keys" },
      "Computer keyboard: A W S E D F T G Y H U J K play ", octaveText,
      "; Z and X move an octave down and up. Escape stops all sound.");
    const midiLine = element("p", { id: "midi" });
    const wavLine = element("p", { class: "links" });
    const compareLine = element("span", { id: "compare-line" });
    const comparison = element("div", { id: "comparison" });
    // Its own scrolling box on a narrow window, reached with Tab so that keys can scroll it.
    const view = element("div", { class: "voice-view", tabindex: 0, role: "group",
                                  "aria-label": "The voice's algorithm and values" });
    const body = element("div", { class: "player-body", hidden: "" },
      element("div", { class: "player-controls" },
        button("Stop all sound", () => stopAll(), { id: "stop-all" }),
        element("span", {}, element("label", { for: "volume" }, "Volume"), " ", volume, " ",
          volumeText, " ", clipLight),
        element("span", {}, element("label", { for: "velocity" }, "Velocity"), " ", velocity, " ",
          velocityText)),
      keyboard,
      element("p", { class: "octaves" }, octaveDown, " ", octaveUp),
      computerLine, midiLine, view,
      element("p", {}, button("Compare", compare, { id: "compare" }), " ", compareLine), comparison);
    const panel = element("section", { id: "player", "aria-label": "Player" },
      element("div", { class: "player-head" }, title, wavLine, sounding), audioLine, body);

    function button(text, onClick, attributes) {
      const b = element("button", { type: "button", ...attributes }, text);
      b.addEventListener("click", onClick);
      return b;
    }

    // The notes, and the keys drawn pressed while theirs are keyed.
    const notes = fmb2fxbNotes.create({
      // A bank's bytes are a view of the batch they were read in: only its own are sent.
      send: (message) => port.postMessage(message.bank ? { bank: message.bank.slice() } : message),
      voice: () => (chosen ? { head: chosen.bank.head, index: chosen.index } : null),
      changed: (keyed) => {
        for (const key of keyboard.querySelectorAll(".key")) {
          const pressed = keyed.has(Number(key.dataset.note));
          key.classList.toggle("pressed", pressed);
          key.setAttribute("aria-pressed", String(pressed));
        }
        showSounding();
      },
      program: (n) => { if (chosen && n < 128) choose(chosen.bank, n); },
    });
    let lastSounding = [];
    function showSounding() {
      const keyed = [...notes.keyed()];
      const reason = chosen && silentBecause(chosen.voice);
      if (reason && keyed.length) {
        sounding.textContent = `Silent: ${keyed.map(noteName).join(", ")}. This voice cannot ` +
          `sound: ${reason}.`;
      } else {
        sounding.textContent = "Sounding: " +
          (lastSounding.length ? lastSounding.map(noteName).join(", ") : "none") + ".";
      }
    }

    const gainOf = (dB) => 10 ** (dB / 20);
    function showVolume() {
      const dB = Number(volume.value);
      volumeText.textContent = decibels(dB);
      volume.setAttribute("aria-valuetext", decibels(dB));
      notes.setGain(gainOf(dB));
    }
    volume.addEventListener("input", showVolume);
    velocity.addEventListener("input", () => { velocityText.textContent = velocity.value; });
    showVolume();

    function clipped(now) {
      if (now) clippedAt = performance.now();
      const lit = performance.now() - clippedAt < kClipLightSeconds * 1000;
      clipLight.dataset.clipped = String(lit);
      clipLight.setAttribute("aria-label", lit ? "Clipped in the last second" : "No clipping in the last second");
      if (lit) setTimeout(() => clipped(false), kClipLightSeconds * 1000 + 50);
    }
    clipped(false);

    // What waits for the sound path to be ready, or to have failed: a Play's second counts
    // from when its note can sound.
    let started = false;
    const whenStarted = [];
    const onceStarted = (then) => (started ? then() : whenStarted.push(then));
    function soundStarted() {
      started = true;
      whenStarted.splice(0).forEach((then) => then());
    }

    const audioSays = (text) => {
      audioLine.textContent = text;
      audioLine.hidden = false;
      if (!text.includes("resampled")) soundStarted();
    };
    const kNoSound = "; nothing plays here, but each voice's WAV can still be saved.";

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
        audioSays(`Sound: this browser gives the page no audio (${error.name || error})${kNoSound}`);
        return;
      }
      if (context.state !== "running") context.resume();
      setTimeout(() => {
        if (context.state !== "running") {
          audioSays("Sound: the browser keeps the page's audio suspended (is there an audio " +
            `device?)${kNoSound}`);
        }
      }, 3000);
      context.addEventListener("statechange", () => {
        if (context.state === "running" && audioLine.textContent.includes("suspended")) {
          audioLine.hidden = true;
        }
      });
      context.audioWorklet.addModule("data:text/javascript;base64," + workletSource).then(() => {
        const node = new AudioWorkletNode(context, "fmb2fxb-player",
          { numberOfInputs: 0, outputChannelCount: [2] });
        node.connect(context.destination);
        port = node.port;
        port.onmessage = ({ data }) => {
          if (data.ready) {
            if (data.resampled) {
              const hertz = (rate) => Math.round(rate).toLocaleString("en-US");
              audioSays(`Sound: the browser plays at ${hertz(context.sampleRate)} Hz; the ` +
                `engine's ${hertz(converter.sampleRate)} Hz is resampled to it.`);
            }
            notes.start();
            soundStarted();
          }
          if (data.clipped) clipped(true);
          if (data.sounding) {
            lastSounding = data.sounding;
            showSounding();
          }
        };
        port.postMessage({ module: moduleBytes });
      }, (error) => audioSays(
        `Sound: the page's audio worklet did not start (${error.name || error})${kNoSound}`));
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

    const noteOn = (source, note) => notes.noteOn(source, note, Number(velocity.value));
    function letGo(source) {
      const key = held.get(source);
      if (!key) return;
      held.delete(source);
      notes.noteOff(source, key.note, key.token);
    }

    function moveOctave(by) {
      octave = Math.min(kHighestOctave, Math.max(kLowestOctave, octave + by));
      drawKeys();
    }

    // The keys, in a piano's shape: two octaves and the C above where the window is wide enough,
    // else one, from the A key's C. A key whose note the engine cannot play is drawn, and
    // disabled; it says why.
    const wide = window.matchMedia("(min-width: 40rem)");
    wide.addEventListener("change", () => drawKeys());
    function drawKeys() {
      const low = 12 * (octave + 1);
      const count = wide.matches ? 25 : 13;
      const range = (from, to) =>
        `${noteName(Math.max(from, kLowestNote))} to ${noteName(Math.min(to, kHighestNote))}`;
      octaveText.textContent = range(low, low + 12);
      keyboard.setAttribute("aria-label", `Keys, ${range(low, low + count - 1)}`);
      octaveDown.disabled = octave === kLowestOctave;
      octaveUp.disabled = octave === kHighestOctave;
      const whites = Array.from({ length: count }, (_, i) => low + i)
        .filter((n) => !noteName(n).includes("#"));
      // A key held by Enter or Space lets go of its note as it is redrawn: its keyup would
      // reach a button no longer in the page.
      [...held.keys()].filter((source) => source.startsWith("button:")).forEach(letGo);
      const keyed = notes.keyed();
      keyboard.replaceChildren(...Array.from({ length: count }, (_, i) => {
        const note = low + i;
        const name = noteName(note);
        const black = name.includes("#");
        const key = element("button", { type: "button", class: black ? "key black" : "key white",
          "data-note": note, "aria-label": name, "aria-pressed": String(keyed.has(note)) },
          name.startsWith("C") && !black ? name : "");
        if (keyed.has(note)) key.classList.add("pressed");
        if (!playable(note)) {
          key.setAttribute("aria-disabled", "true");
          key.title = `${name}: the engine plays ${noteName(kLowestNote)} to ${noteName(kHighestNote)}`;
        }
        // Black keys sit across the line between two white keys.
        const place = whites.filter((n) => n < note).length;
        key.style.left = `${((black ? place : place + 0.5) / whites.length) * 100}%`;
        return key;
      }));
      keyboard.style.setProperty("--whites", whites.length);
    }

    // Fingers and the mouse: a key plays while held; moving onto another key plays it and
    // releases the one left, as on a keyboard; several fingers play a chord.
    const keyAt = (x, y) => {
      const found = document.elementFromPoint(x, y);
      const key = found && found.closest(".keyboard .key");
      return key && key.getAttribute("aria-disabled") !== "true" ? key : null;
    };
    function fingerOn(id, key) {
      const note = Number(key.dataset.note);
      fingers.set(id, { key, note, token: noteOn(`pointer:${id}`, note) });
    }
    function fingerOff(id) {
      const finger = fingers.get(id);
      if (!finger) return;
      fingers.delete(id);
      notes.noteOff(`pointer:${id}`, finger.note, finger.token);
    }
    // A finger's moves and its lifting are followed on the whole window: it may leave the keys,
    // and a browser may take its capture away.
    keyboard.addEventListener("pointerdown", (event) => {
      const key = keyAt(event.clientX, event.clientY);
      if (!key || event.button > 0) return;
      event.preventDefault();
      if (keyboard.setPointerCapture) keyboard.setPointerCapture(event.pointerId);
      fingerOff(event.pointerId);
      fingerOn(event.pointerId, key);
    });
    window.addEventListener("pointermove", (event) => {
      const finger = fingers.get(event.pointerId);
      if (!finger) return;
      const key = keyAt(event.clientX, event.clientY);
      if (key === finger.key) return;
      fingerOff(event.pointerId);
      if (key) fingerOn(event.pointerId, key);
      else fingers.set(event.pointerId, { key: null, note: null, token: null });
    });
    for (const type of ["pointerup", "pointercancel"]) {
      window.addEventListener(type, (event) => fingerOff(event.pointerId));
    }
    // Enter or Space on a key button holds its note while pressed.
    keyboard.addEventListener("keydown", (event) => {
      const key = event.target.closest(".key");
      if (!key || (event.key !== "Enter" && event.key !== " ")) return;
      event.preventDefault();
      event.stopPropagation();
      const note = Number(key.dataset.note);
      const source = `button:${note}`;
      if (event.repeat || held.has(source) || key.getAttribute("aria-disabled") === "true") return;
      held.set(source, { note, token: noteOn(source, note) });
    });
    keyboard.addEventListener("keyup", (event) => {
      const key = event.target.closest(".key");
      if (key) letGo(`button:${key.dataset.note}`);
    });
    // Tab, a click elsewhere or the window's focus lost: the key held is let go with its focus.
    keyboard.addEventListener("focusout", (event) => {
      const key = event.target.closest(".key");
      if (key) letGo(`button:${key.dataset.note}`);
    });
    keyboard.addEventListener("contextmenu", (event) => event.preventDefault());

    // Keys play unless one types into a field or holds a modifier; a button keeps them playing.
    function typing(target) {
      if (!target || !target.tagName) return false;
      if (target.tagName === "INPUT" && target.type === "range") return false;
      return target.isContentEditable || ["INPUT", "SELECT", "TEXTAREA"].includes(target.tagName);
    }

    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape") {
        stopAll();
        return;
      }
      if (!chosen || typing(event.target) || event.ctrlKey || event.altKey || event.metaKey ||
          event.shiftKey) return;
      if (event.code === "KeyZ" || event.code === "KeyX") {
        if (!event.repeat) moveOctave(event.code === "KeyZ" ? -1 : 1);
        return;
      }
      const step = kComputerKeys.indexOf(event.code);
      if (step < 0) return;
      event.preventDefault();
      const source = `key:${event.code}`;
      if (event.repeat || held.has(source)) return;
      const note = 12 * (octave + 1) + step;
      held.set(source, { note, token: noteOn(source, note) });
    });
    document.addEventListener("keyup", (event) => letGo(`key:${event.code}`));
    // A key let go while the page had no focus would sound on.
    window.addEventListener("blur", () => [...held.keys()].forEach(letGo));

    // MIDI: asked for only when the user switches it on; every input, now and later, plays
    // the chosen voice, on any channel; an input that goes away releases its notes.
    if (typeof navigator.requestMIDIAccess !== "function") {
      midiLine.textContent =
        "MIDI: this browser offers no Web MIDI, so the computer keyboard and the keys above play.";
    } else {
      const status = element("span", {});
      const switchOn = button("Play from MIDI inputs", async () => {
        switchOn.disabled = true;
        try {
          const access = await navigator.requestMIDIAccess();
          const listening = new Map();  // an input: its source name
          const listen = () => {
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
            const count = listening.size === 1 ? "1 MIDI input plays" : `${listening.size} MIDI inputs play`;
            status.textContent = ` ${count} the chosen voice.`;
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

    // The values as the engine reads them: fb's low 3 bits, sr's coarse detune in a column
    // of its own, and pms and ams doing nothing without an LFO.
    function values(voice) {
      const header = (corner, names) => element("tr", {}, element("th", { scope: "col" }, corner),
        ...names.map(([name, about]) => element("th", { scope: "col", title: about || "" }, name)));
      const cells = (list) => list.map((value) => element("td", {}, String(value)));
      const noLfo = "does nothing: a record holds no LFO";
      const fbNote = voice.fb > 7 ? ` (${voice.fb}: its top bit is not feedback)` : "";
      return [
        element("table", { class: "values" }, element("caption", {}, "Voice values"),
          element("thead", {}, header("of", [["alg"], ["fb", "feedback, fb & 7"], ["pms", noLfo],
            ["ams", noLfo], ["pan", "bit 1 left, bit 0 right"]])),
          element("tbody", {}, element("tr", {}, element("th", { scope: "row" }, "voice"),
            ...cells([voice.alg, `${voice.fb & 7}${fbNote}`, `${voice.pms} (no LFO)`,
              `${voice.ams} (no LFO)`, voice.pan])))),
        element("table", { class: "values" }, element("caption", {}, "Operator values"),
          element("thead", {}, header("of", [["ar"], ["dr"], ["sr", "sr & 31"],
            ["dt2", "coarse detune, sr >> 6"], ["rr"], ["sl"], ["tl", "tl & 127, 0.75 dB a unit"],
            ["ks"], ["ml"], ["dt"], ["ams", noLfo]])),
          element("tbody", {}, ...voice.op.map((op, k) => element("tr", {},
            element("th", { scope: "row" }, `operator ${k + 1}`),
            ...cells([op.ar, op.dr, op.sr & 31, op.sr >> 6, op.rr, op.sl, op.tl, op.ks, op.ml,
              op.dt, op.ams === 0 ? "0" : `${op.ams} (no LFO)`]))))),
      ];
    }

    function markRow(on) {
      const row = chosen && page.rowOf(chosen.bank, chosen.index);
      if (!row) return;
      row.classList.toggle("chosen", on);
      if (on) row.setAttribute("aria-current", "true");
      else row.removeAttribute("aria-current");
      row.querySelector(".badge").textContent = on ? "chosen" : "";
    }

    // Makes voice `index` of `bank` the one the keys play, and shows it in the player.
    function choose(bank, index) {
      markRow(false);
      const voice = page.voicesOf(bank)[index];
      chosen = { bank, index, voice, name: page.nameOf(bank, index) };
      markRow(true);
      title.replaceChildren(`Voice ${index}, `, element("bdi", {}, chosen.name), ", of ",
        element("bdi", {}, page.pathOf(bank)));
      wavLine.replaceChildren(page.wavLink(bank, index));
      const reason = silentBecause(voice);
      view.replaceChildren(algorithmPicture(converter.algorithms, voice.alg & 7, voice.fb),
        ...values(voice), ...(reason ? [element("p", { class: "silent" }, `Silent: ${reason}.`)] : []));
      body.hidden = false;
      panel.hidden = false;
      document.body.classList.add("playing");
      if (keyboard.childElementCount === 0) drawKeys();
      showSounding();
      if (waitingForB && !(bank === compared[0].bank && index === compared[0].index)) {
        compared[1] = { bank, index };
        waitingForB = false;
        drawComparison();
      }
      page.chose(bank, index);
    }

    // The chosen voice's row, drawn again (its table was opened).
    const redrawRow = () => markRow(true);

    // No voice chosen (its bank removed, or its new bank slot emptied): its notes released,
    // and nothing of it left shown, its WAV included.
    function chooseNone() {
      if (!chosen) return;
      markRow(false);
      notes.releaseAll(true);
      chosen = null;
      body.hidden = true;
      wavLine.replaceChildren();
      title.textContent = "No voice chosen: a voice's Play button chooses one.";
      showSounding();
    }

    // The banks on the page are now `banks`: where the chosen voice's bank is gone, its notes
    // are released and no voice is chosen.
    function keep(banks) {
      const kept = new Set(banks);
      if (compared.some((voice) => voice && !kept.has(voice.bank))) {
        compared = [];
        waitingForB = false;
        compareLine.textContent = "";
        comparison.replaceChildren();
      }
      if (chosen && !kept.has(chosen.bank)) chooseNone();
    }

    // The names as shown changed (another encoding): the heading, the WAV and Compare anew.
    function renamed() {
      if (chosen) {
        chosen.name = page.nameOf(chosen.bank, chosen.index);
        title.replaceChildren(`Voice ${chosen.index}, `, element("bdi", {}, chosen.name), ", of ",
          element("bdi", {}, page.pathOf(chosen.bank)));
        wavLine.replaceChildren(page.wavLink(chosen.bank, chosen.index));
      }
      if (compared.length === 2) drawComparison();
    }

    // A Play button's note: a second of C4.
    const playOnce = () => playFor("play", kPlaySeconds);

    // Plays the chosen voice's C4 under `source` for `seconds` from when it can sound, then
    // lets it go, unless another has taken C4 over meanwhile; gives the note's token.
    function playFor(source, seconds) {
      const token = noteOn(source, 60);
      if (token !== null) onceStarted(() => setTimeout(() => notes.noteOff(source, 60, token), seconds * 1000));
      return token;
    }

    // A short note as a voice is selected in the list: C4 for half a second, the one before
    // it released first (a release that does nothing where it has ended), so that stepping
    // never stacks notes.
    let shortToken = null;
    function playShort() {
      if (shortToken !== null) notes.noteOff("select", 60, shortToken);
      shortToken = playFor("select", kShortSeconds);
    }

    // The chosen voice's phrase, for playing a list through: resolves to true when it was
    // heard to its end, to false when it was stopped.
    let phrase = null;  // { timers, tokens: a note's token, resolve }
    function playPhrase() {
      stopPhrase();
      return new Promise((resolve) => {
        const mine = { timers: [], tokens: new Map(), resolve };
        phrase = mine;
        onceStarted(() => {
          if (phrase !== mine) return;
          for (const [note, at, length] of kPhrase) {
            mine.timers.push(setTimeout(() => mine.tokens.set(note, noteOn("through", note)), at),
              setTimeout(() => notes.noteOff("through", note, mine.tokens.get(note)), at + length));
          }
          mine.timers.push(setTimeout(() => {
            if (phrase !== mine) return;
            phrase = null;
            resolve(true);
          }, kPhraseMs));
        });
      });
    }
    function stopPhrase() {
      if (!phrase) return;
      const stopped = phrase;
      phrase = null;
      stopped.timers.forEach(clearTimeout);
      for (const [note, token] of stopped.tokens) notes.noteOff("through", note, token);
      stopped.resolve(false);
    }

    // Every note ended at once, a phrase and the list's playing through included.
    function stopAll() {
      stopPhrase();
      // Keys still down are forgotten with their notes: pressed again, they play again.
      held.clear();
      notes.stopAll();
      page.stopped();
    }

    // Two voices side by side: "Compare" keeps the chosen voice as A, and the next voice
    // chosen (or chosen when it is pressed again) is B. Every decoded field but the name is
    // compared, as the duplicates are: a row that differs says so.
    let compared = [];  // A and B: { bank, index }
    let waitingForB = false;
    // A voice in words, its name and its bank's path each isolated from the words around them.
    const describe = ({ bank, index }) => [`voice ${index}, `, element("bdi", {}, page.nameOf(bank, index)),
      ", of ", element("bdi", {}, page.pathOf(bank))];
    function compare() {
      if (!chosen) return;
      const voice = { bank: chosen.bank, index: chosen.index };
      if (waitingForB && !(voice.bank === compared[0].bank && voice.index === compared[0].index)) {
        compared[1] = voice;
        waitingForB = false;
        drawComparison();
        return;
      }
      compared = [voice];
      waitingForB = true;
      compareLine.replaceChildren("A is ", ...describe(voice), ". Choose B, the voice to compare it with.");
      comparison.replaceChildren();
    }
    function drawComparison() {
      const [a, b] = compared.map(({ bank, index }) => page.voicesOf(bank)[index]);
      const rows = [["alg"], ["fb"], ["pms"], ["ams"], ["pan"]].map(([field]) => [field, a[field], b[field]]);
      for (let k = 0; k < 4; ++k) {
        for (const field of fmb2fxbRecord.kOperatorFields) {
          rows.push([`operator ${k + 1} ${field}`, a.op[k][field], b.op[k][field]]);
        }
      }
      const differing = rows.filter(([, x, y]) => x !== y).length;
      const play = (voice, text) => button(text, () => {
        choose(voice.bank, voice.index);
        playOnce();
      });
      compareLine.textContent = differing === 0 ? "A and B are the same sound."
        : `A and B differ in ${differing} ${differing === 1 ? "value" : "values"}.`;
      comparison.replaceChildren(
        element("p", {}, play(compared[0], "Play A"), " ", play(compared[1], "Play B")),
        element("table", { class: "values compare", "aria-label": "Compare" },
          element("thead", {}, element("tr", {}, element("th", { scope: "col" }, "value"),
            element("th", { scope: "col" }, "A: ", ...describe(compared[0])),
            element("th", { scope: "col" }, "B: ", ...describe(compared[1])),
            element("th", { scope: "col" }, "same?"))),
          element("tbody", {}, ...rows.map(([field, x, y]) => element("tr",
            x === y ? {} : { class: "differs" }, element("th", { scope: "row" }, field),
            element("td", {}, String(x)), element("td", {}, String(y)),
            element("td", {}, x === y ? "same" : "differs"))))));
    }

    title.textContent = "No voice chosen: a voice's Play button chooses one.";
    // Shown from the first voice chosen on.
    panel.hidden = true;
    // Below the page on a narrow window: the page ends above it, so that nothing is hidden.
    new ResizeObserver(() => {
      const below = getComputedStyle(panel).position === "fixed" && panel.getBoundingClientRect().top > 0;
      document.body.style.paddingBottom = below && !panel.hidden ? `${panel.offsetHeight}px` : "";
    }).observe(panel);
    return { panel, choose, chooseNone, keep, renamed, playOnce, playShort, playPhrase, stopPhrase, redrawRow,
             chosen: () => (chosen ? { bank: chosen.bank, index: chosen.index } : null),
             silentBecause };
  }

  root.fmb2fxbPlayer = create;
})(this);
