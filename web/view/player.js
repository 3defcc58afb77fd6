// The player region: the chosen voice's heading, WAV, picture and values, the keys (keys.js),
// volume, velocity, stop, the MIDI switch and Compare (compare.js); what it plays goes through
// the notes (fmb2fxbNotes) to the sound path (audio/sound.js). The voice it holds is the page's
// choices' (model/choices.js): it draws the chosen one, and lets go of one no longer chosen. A
// classic script, inlined after them; the page's script makes the player with
// fmb2fxbPlayer(converter, moduleBytes, workletSource, element, choices, page).
"use strict";
(function (root) {
  const noteName = fmb2fxbNoteName;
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
  const silentBecause = (voice) => (voice.silent ? fmb2fxbElements.say(`silent.${voice.silent}`) : null);
  const decibels = (dB) => `${dB < 0 ? "\u2212" : ""}${Math.abs(dB).toFixed(1)} dB`;
  // `page` gives what the player needs of the page's banks: voicesOf(bank) (its decoded
  // voices), nameOf(bank, index) (a voice's name as shown), pathOf(bank) (its path as shown),
  // wavLink(bank, index) (a link to its WAV) and lossesOf(bank, index) (what a voice from a
  // voice dump could not bring, in words).
  function create(converter, moduleBytes, workletSource, element, choices, page) {
    const { say, words, labelled } = fmb2fxbElements;
    let chosen = null;  // the voice drawn: { bank, index, voice }
    let clippedAt = -Infinity;

    const title = element("h2", { id: "player-title" });
    const sounding = element("p", { id: "sounding" });
    const audioLine = element("p", { id: "audio", hidden: "" });
    const volume = element("input", { type: "range", id: "volume", min: -40, max: 0, step: 0.5,
                                      value: kStartVolume });
    const volumeText = element("output", { for: "volume" });
    const clipLight = element("span", { id: "clip", class: "clip", "data-clipped": "false" }, words("player.clip"));
    const velocity = element("input", { type: "range", id: "velocity", min: 1, max: 127,
                                        value: kStartVelocity });
    const velocityText = element("output", { for: "velocity" }, String(kStartVelocity));
    const midiLine = element("p", { id: "midi" });
    const wavLine = element("p", { class: "links" });
    const compared = fmb2fxbCompare(element, choices, {
      voicesOf: page.voicesOf, nameOf: page.nameOf, langOf: page.langOf, pathOf: page.pathOf,
      play(bank, index) {
        choices.choose(bank, index);
        playOnce();
      },
    });
    // The notes, and the keys drawn pressed while theirs are keyed.
    const notes = fmb2fxbNotes.create({
      send: (message) => sound.post(message),
      voice: () => (chosen ? { head: chosen.bank.head, index: chosen.index } : null),
      changed: (keyed) => {
        keys.pressed(keyed);
        showSounding();
      },
      program: (n) => { if (chosen && n < 128) choices.choose(chosen.bank, n); },
    });
    const keys = fmb2fxbKeys(element, notes, {
      noteOn: (source, note) => noteOn(source, note),
      playing: () => chosen !== null,
      stopAll: () => stopAll(),
    });
    // Its own scrolling box on a narrow window, reached with Tab so that keys can scroll it.
    const view = labelled(element("div", { class: "voice-view", tabindex: 0, role: "group" }),
      "aria-label", "player.values");
    const body = element("div", { class: "player-body", hidden: "" },
      element("div", { class: "player-controls" },
        button(words("player.stopAll"), () => stopAll(), { id: "stop-all" }),
        element("span", {}, element("label", { for: "volume" }, words("player.volume")), " ", volume, " ",
          volumeText, " ", clipLight),
        element("span", {}, element("label", { for: "velocity" }, words("player.velocity")), " ", velocity, " ",
          velocityText)),
      keys.keyboard, keys.octaves, keys.computerLine, midiLine, view,
      element("p", {}, button(words("player.compare"), () => choices.comparePress(), { id: "compare" }), " ",
        compared.line),
      compared.comparison);
    const panel = labelled(element("section", { id: "player" }), "aria-label", "player.player");
    panel.append(
      element("div", { class: "player-head" }, title, wavLine, sounding), audioLine, body);

    function button(text, onClick, attributes) {
      const b = element("button", { type: "button", ...attributes }, text);
      b.addEventListener("click", onClick);
      return b;
    }

    let lastSounding = [];
    function showSounding() {
      const keyed = [...notes.keyed()];
      const reason = chosen && silentBecause(chosen.voice);
      sounding.textContent = reason && keyed.length ? say("player.silentKeys", keyed.map(noteName), reason)
        : say("player.sounding", lastSounding.map(noteName));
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
      clipLight.setAttribute("aria-label", say(lit ? "player.clipped" : "player.notClipped"));
      if (lit) setTimeout(() => clipped(false), kClipLightSeconds * 1000 + 50);
    }
    clipped(false);

    let audioSaid = null;
    const sound = fmb2fxbSound(converter, moduleBytes, workletSource, {
      says(key, ...args) {
        audioSaid = key;
        audioLine.replaceChildren(words(key, ...args));
        audioLine.hidden = false;
      },
      running() {
        if (audioSaid === "sound.suspended") audioLine.hidden = true;
      },
      ready: () => notes.start(),
      clipped: () => clipped(true),
      sounding(notes) {
        lastSounding = notes;
        showSounding();
      },
    });
    const { onceStarted } = sound;

    const noteOn = (source, note) => notes.noteOn(source, note, Number(velocity.value));

    // MIDI: asked for only when the user switches it on.
    if (!fmb2fxbMidi.available()) {
      midiLine.replaceChildren(words("midi.none"));
    } else {
      const status = element("span", {});
      const switchOn = button(words("midi.switchOn"), async () => {
        switchOn.disabled = true;
        try {
          await fmb2fxbMidi.listen(notes, (count) => {
            status.replaceChildren(" ", words("midi.inputs", count));
          });
        } catch (error) {
          status.replaceChildren(" ", words("midi.refused", error.name || String(error)));
          switchOn.disabled = false;
        }
      });
      midiLine.append(switchOn, status);
    }

    // The heading and the WAV link of the voice drawn, in the names' encoding.
    function head() {
      const { bank, index } = chosen;
      title.replaceChildren(...fmb2fxbElements.partsOf(say("player.title", index,
        { name: page.nameOf(bank, index), ...page.langOf(bank, index) }, page.pathOf(bank))));
      wavLine.replaceChildren(page.wavLink(bank, index));
    }

    // Draws the chosen voice, the one the keys play: its heading, WAV, picture and values.
    function draw() {
      const { bank, index } = choices.chosen;
      const voice = page.voicesOf(bank)[index];
      chosen = { bank, index, voice };
      head();
      const reason = silentBecause(voice);
      const lost = page.lossesOf(bank, index);
      view.replaceChildren(fmb2fxbVoicePicture.algorithm(converter.algorithms, voice.alg & 7, voice.fb),
        ...fmb2fxbVoicePicture.values(voice, element),
        ...(reason ? [element("p", { class: "silent" }, say("player.silent", reason))] : []),
        ...(lost.length ? [element("p", { class: "lost" }, say("player.lost"),
          element("small", {}, say("player.losses", lost.map((loss) => say(...loss)))))] : []));
      body.hidden = false;
      panel.hidden = false;
      document.body.classList.add("playing");
      if (!keys.drawn()) keys.draw();
      showSounding();
    }

    // No voice chosen (its bank removed, or its new bank slot emptied): its notes released,
    // and nothing of it left shown, its WAV included.
    function drawNone() {
      if (!chosen) return;
      notes.releaseAll(true);
      chosen = null;
      body.hidden = true;
      wavLine.replaceChildren();
      title.replaceChildren(words("player.none"));
      showSounding();
    }

    choices.listen((what) => {
      if (what === "chosen") {
        if (choices.chosen) draw();
        else drawNone();
      } else if (what === "encoding" && chosen) {
        head();
      } else if (what === "language") {
        if (chosen) draw();
        if (keys.drawn()) keys.draw();
        showSounding();
        clipped(false);
      }
    });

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
      keys.forget();
      notes.stopAll();
      choices.stopThrough();
    }

    title.replaceChildren(words("player.none"));
    showSounding();
    // Shown from the first voice chosen on.
    panel.hidden = true;
    // Below the page on a narrow window: the page ends above it, so that nothing is hidden.
    new ResizeObserver(() => {
      const below = getComputedStyle(panel).position === "fixed" && panel.getBoundingClientRect().top > 0;
      document.body.style.paddingBottom = below && !panel.hidden ? `${panel.offsetHeight}px` : "";
    }).observe(panel);
    return { panel, playOnce, playShort, playPhrase, stopPhrase };
  }

  root.fmb2fxbPlayer = create;
})(this);
