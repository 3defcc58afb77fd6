// The keys that play the chosen voice: a piano's keys on the page, played by a pointer, fingers
// or Enter and Space on a focused key, and the computer keyboard, by key position. This view
// owns the keys, the octave buttons and the computer keyboard's line; the player puts them in
// its region. A classic script, inlined after the notes; fmb2fxbKeys(element, notes, player)
// makes it, where `player` gives noteOn(source, note) (a token, or null), playing() (whether a
// voice is chosen) and stopAll().
(function (root) {
  "use strict";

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

  function create(element, notes, player) {
    const { noteOn } = player;
    let octave = 4;  // the A key plays C of this octave
    // A computer key ("key:KeyA") or a key button held with Enter or Space ("button:60"), by
    // the source name its note was keyed under: { note, token }.
    const held = new Map();
    const fingers = new Map();  // a pointer held on the keys: { key, note, token }

    function button(text, onClick) {
      const made = element("button", { type: "button" }, text);
      made.addEventListener("click", onClick);
      return made;
    }
    const keyboard = element("div", { class: "keyboard", role: "group" });
    const octaveText = element("span", {});
    const { words, say } = fmb2fxbElements;
    const octaveDown = button(words("keys.octaveDown"), () => moveOctave(-1));
    const octaveUp = button(words("keys.octaveUp"), () => moveOctave(1));
    const octaves = element("p", { class: "octaves" }, octaveDown, " ", octaveUp);
    const [computerBefore, computerAfter] = ["keys.computerBefore", "keys.computerAfter"].map((key) => words(key));
    const computerLine = element("p", { class: "computer-keys" }, computerBefore, octaveText, computerAfter);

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
      const range = (from, to) => say("keys.range", noteName(Math.max(from, kLowestNote)), noteName(Math.min(to, kHighestNote)));
      octaveText.textContent = range(low, low + 12);
      keyboard.setAttribute("aria-label", say("keys.keys", range(low, low + count - 1)));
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
          key.title = say("keys.beyond", name, noteName(kLowestNote), noteName(kHighestNote));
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

    fmb2fxbKeyRouter.on("escape", "keydown", (event) => {
      if (event.key === "Escape") player.stopAll();
    });
    fmb2fxbKeyRouter.on("notes", "keydown", (event) => {
      if (event.key === "Escape" || !player.playing() || typing(event.target) || event.ctrlKey || event.altKey || event.metaKey ||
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
    fmb2fxbKeyRouter.on("notes", "keyup", (event) => letGo(`key:${event.code}`));
    // A key let go while the page had no focus would sound on.
    window.addEventListener("blur", () => [...held.keys()].forEach(letGo));

    // The notes keyed changed: their keys drawn pressed.
    function pressed(keyed) {
      for (const key of keyboard.querySelectorAll(".key")) {
        const down = keyed.has(Number(key.dataset.note));
        key.classList.toggle("pressed", down);
        key.setAttribute("aria-pressed", String(down));
      }
    }

    return {
      keyboard, octaves, computerLine, pressed, draw: drawKeys,
      drawn: () => keyboard.childElementCount > 0,
      // Every sound stopped: keys still down are forgotten with their notes, so that pressed
      // again they play again.
      forget: () => held.clear(),
    };
  }

  root.fmb2fxbKeys = create;
  root.fmb2fxbNoteName = noteName;
})(this);
