// The page's own script: the state of the page (the banks on it, the files chosen being
// converted, and the page's choices: model/choices.js) and the wiring of its views: a choice's
// sources converted a slice at a time (module/conversion.js) and shown (view/banks.js), their
// voices listed (view/voice_list.js), played (view/player.js) and gathered into a new bank
// (view/new_bank_view.js). Each view draws from the choices, and changes them only through
// their actions. Inlined into the page last.
"use strict";
(async function () {
  const moduleBytes = Uint8Array.from(atob("@MODULE_BASE64@"), (c) => c.charCodeAt(0));
  const converter = await fmb2fxb.load(moduleBytes);
  const names = fmb2fxbNames;
  const $ = (id) => document.getElementById(id);
  const status = $("status");
  // The status line, in words that follow the language.
  const tell = (key, ...args) => status.replaceChildren(words(key, ...args));
  const cancel = $("cancel");
  const removeAll = $("remove-all");

  // Choices are converted one after another: a later one waits for the one converting, and
  // Cancel ends only that one.
  let run = 0;  // the choice being converted
  const cancelled = new Set();  // the runs that Cancel ended
  let queue = Promise.resolve();
  let waiting = 0;  // the choices waiting for their turn
  // The choices not yet ended, waiting ones included: while there are any, the page says it
  // is busy (aria-busy), which tests can wait on too.
  let running = 0;
  const busy = (change) => {
    running += change;
    document.querySelector("main").setAttribute("aria-busy", String(running > 0));
  };
  let shown = [];  // the banks on the page: { file, path, head, bankName, refused, bank, saveAs, ... }
  const forced = new Set();  // files to convert though not named .fmb

  const { element, lazyLink, say, words, bind, partsOf } = fmb2fxbElements;

  // A bank's voices, decoded when asked for; a voice's name as shown; its row, where its table
  // is drawn. Only the last two banks' voices are kept decoded (the chosen voice's, and Compare's
  // other): stepping through thousands of banks keeps no more.
  const decoded = new Map();
  const kDecodedBanks = 2;
  function voicesOf(bank) {
    let voices = decoded.get(bank);
    if (voices) {
      decoded.delete(bank);
    } else {
      voices = converter.convert(bank.head, bank.sourceName).voices;
      if (decoded.size >= kDecodedBanks) decoded.delete(decoded.keys().next().value);
    }
    decoded.set(bank, voices);
    return voices;
  }
  // A voice's name as shown, "(empty)" in the page's language for an empty slot; as a file's
  // name, "(empty)" in either.
  const shownName = (bank, v) => (bank === newBankSource ? newBankName(newBank.slot(v))
    : names.voiceName(decoderFor(bank), voicesOf(bank)[v].name)?.trim() ?? null);
  const nameOf = (bank, v) => shownName(bank, v) ?? say("voice.empty");
  // A name's language, as an element's attributes: Japanese where it is read as Shift_JIS, so
  // that a browser draws it with Japanese glyphs.
  const langOf = (bank, v) => ((bank === newBankSource ? newBank.slot(v)?.encoding : encodingOf(bank)) === "shift_jis"
    ? { lang: "ja" } : {});
  const stemOf = (bank) => bank.sourceName.replace(/\.fmb$/i, "");
  const wavName = (bank, v) => names.wavName(stemOf(bank), v, shownName(bank, v) ?? "(empty)");
  // A WAV link's name and accessible name, given again when the names change encoding.
  const nameWav = (link, bank, v) => {
    link.download = wavName(bank, v);
    link.setAttribute("aria-label", say("wav.label", v, nameOf(bank, v)));
    return link;
  };
  const wavLink = (bank, v) => nameWav(lazyLink(() => wavOf(bank, v), "", "WAV", "wav", bank.urls), bank, v);
  const index = fmb2fxbVoiceIndex.create(converter.algorithms);
  const choices = fmb2fxbChoices.create();
  // The page's language: the one chosen in the address's fragment (#lang=ja), else Japanese
  // where the browser's first language is; every word follows it at once, and the views draw
  // anew what they drew in words. The page stores nothing else of it.
  choices.listen((what) => {
    if (what !== "language") return;
    fmb2fxbElements.setLanguage(choices.language);
    if (newBankView) newBankView.draw();
  });
  const fragmentLanguage = () => (/(?:^#|&)lang=(en|ja)(?:&|$)/.exec(location.hash) || [])[1];
  for (const node of document.querySelectorAll("[data-word]")) {
    bind(node, (n) => n.replaceChildren(...partsOf(say(n.dataset.word))));
  }
  const language = $("language");
  language.addEventListener("change", () => {
    history.replaceState(null, "", `#lang=${language.value}`);
    choices.setLanguage(language.value);
  });
  window.addEventListener("hashchange", () => {
    const chosen = fragmentLanguage();
    if (!chosen) return;
    language.value = chosen;
    choices.setLanguage(chosen);
  });
  // The voice index's names follow the encoding first: the views then draw from it.
  choices.listen((what, only) => {
    if (what !== "encoding") return;
    for (const bank of only ? [only] : shown) if (bank !== newBankSource) index.rename(bank, shownNames(bank));
  });
  $("encoding").addEventListener("change", () => choices.setEncoding($("encoding").value));
  const player = fmb2fxbPlayer(converter, moduleBytes, "@WORKLET_BASE64@", element, choices, {
    voicesOf, nameOf, langOf, wavLink,
    pathOf: (bank) => (bank === newBankSource ? say("newBank.path") : names.visibleName(bank.path)),
    lossesOf: (bank, v) => (bank.dump ? bank.dump.losses[v] || [] : []),
  });
  const list = fmb2fxbVoiceList(index, element, choices, {
    playShort: () => player.playShort(),
    playPhrase: () => player.playPhrase(),
    stopPhrase: () => player.stopPhrase(),
    nextTask: () => nextTask(),
  });

  // The new bank, and the bank the player plays its voices from: the new bank's own bytes,
  // under the name being given to it.
  const newBank = fmb2fxbNewBank.create();
  const newBankSource = { path: "the new bank", sourceName: "newbank.fmb", urls: [],
                          head: newBank.source() };
  const voiceOfBank = (bank, v) => fmb2fxbNewBank.voiceOf(bank.head, v, encodingOf(bank));
  const newBankName = (voice) =>
    (voice ? names.voiceName(decoders[voice.encoding], voice.record.subarray(0, 8))?.trim() ?? null : null);
  let newBankView = null;
  newBankView = fmb2fxbNewBankView(newBank, element, {
    // The voice selected in the list of every voice, or null where none is shown there.
    chosen() {
      const number = list.chosenNumber();
      return number < 0 ? null : this.voiceOfNumber(number);
    },
    voiceOfNumber(number) {
      const voice = index.voice(number);
      return voiceOfBank(voice.bank, voice.index);
    },
    nameOf: (voice) => newBankName(voice) ?? say("voice.empty"),
    nameText(voice) {
      let end = 8;
      while (end > 0 && (voice.record[end - 1] === 0 || voice.record[end - 1] === 0x20)) --end;
      return decoders[voice.encoding].decode(voice.record.subarray(0, end));
    },
    choose: (at) => choices.choose(newBankSource, at),
    // The new bank changed: where the player holds one of its voices, it holds the selected
    // slot's voice now, or none where that slot is empty.
    changed(selectedSlot) {
      newBankSource.head = newBank.source();
      decoded.delete(newBankSource);
      if (newBankView) newBankSource.sourceName = `${newBankView.bankName()}.fmb`;
      const voice = choices.chosen;
      if (voice && voice.bank === newBankSource) {
        if (selectedSlot >= 0 && newBank.slot(selectedSlot)) choices.choose(newBankSource, selectedSlot);
        else choices.chooseNone();
      }
      showNewBank();
    },
    link(makeBytes, saveAs, text, kind, onUse) {
      const link = lazyLink(makeBytes, saveAs, text, kind, newBankSource.urls);
      if (onUse) link.addEventListener("click", onUse);
      return link;
    },
    converter,
    names,
  });
  // Shown while there are banks to take voices from, or voices in it.
  function showNewBank() {
    if (newBankView) newBankView.panel.hidden = shown.length === 0 && newBank.isEmpty;
  }
  document.body.append(player.panel);
  $("results").before(list.panel, newBankView.panel);
  showNewBank();

  // Gives the event loop a turn: a big folder never freezes the page.
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });

  const decoders = {
    "shift_jis": new TextDecoder("shift_jis"),
    "windows-1252": new TextDecoder("windows-1252"),
  };

  // The encoding a bank's names are shown in: as the page judged it, or as the user chose.
  const encodingOf = choices.encodingOf;
  const decoderFor = (bank) => decoders[encodingOf(bank)];

  // A WAV of a voice: C4 for a second and two more of release, at the engine's rate.
  const wavOf = (bank, index) => fmb2fxbWav.wavBytes(converter.render(bank.head, index, 60, 1, 3));

  const conversion = fmb2fxbConversion(converter, names);
  const banksView = fmb2fxbBanksView(element, choices, {
    converter, names, playOnce: player.playOnce, voicesOf,
    nameOf, nameWav, wavLink, wavName, wavOf, stemOf, decoderFor, voiceOfBank, removeBanks, convertAll,
    forced, slicer,
    newBankView: () => newBankView,
  });
  const { bankItems, skippedItem, alert, clashAlerts } = banksView;
  const zipLine = fmb2fxbZipLine(element, slicer);
  const offerZip = () => zipLine.offer(shown);

  // Yields to the event loop once 30 ms have passed since the last time, showing `progress()`
  // in `shows` if given: long loops call it often, and a big folder never freezes the page.
  // False once Cancel has ended run `mine`.
  function slicer(mine, shows = status) {
    let start = performance.now();
    return async (progress) => {
      if (performance.now() - start < 30) return !cancelled.has(mine);
      // Only a change of words is written: a page left alone draws no frame while it works.
      if (progress) {
        const words = progress();
        if (shows.textContent !== words) shows.textContent = words;
      }
      await nextTask();
      start = performance.now();
      return !cancelled.has(mine);
    };
  }

  // The names of a bank's voices as shown, for the list of every voice.
  const shownNames = (bank) =>
    names.voiceNames(decoderFor(bank), [...conversion.voiceNames(bank.head)]).map((name) => name?.trim() ?? null);

  // Adds the banks to the page, after those already there: the first few banks' items, the
  // rest waiting to be made until they come into view, and the files skipped.
  function showAll(banks, skipped) {
    $("results").append(...bankItems(banks, shown.length), ...skipped.map(skippedItem));
    shown = [...shown, ...banks];
    showNewBank();
  }

  // Adds the banks' voices to the list of every voice, a slice at a time, once their links are
  // offered: a bank removed meanwhile is left out.
  async function listVoices(banks) {
    const slice = slicer(null);
    const progress = () => say("status.listing", banks.length);
    for (const bank of banks) {
      const { records, silences } = bank.voiceRecords;
      delete bank.voiceRecords;  // the index keeps them
      // The bank's path with its bidi controls shown as marks, as every path the page shows.
      if (!bank.removed) index.add(bank, names.visibleName(bank.path), records, silences, shownNames(bank));
      await slice(progress);
    }
    list.banksChanged();
  }

  // Takes `gone` off the page: their items, their voices, their links, and the chosen voice
  // where it was theirs.
  function removeBanks(gone) {
    for (const bank of gone) {
      bank.removed = true;
      bank.urls.forEach((url) => URL.revokeObjectURL(url));
      decoded.delete(bank);
    }
    banksView.remove(gone);
    // The list's marks are settled once for all of them.
    index.remove(gone);
    const going = new Set(gone);
    shown = shown.filter((bank) => !going.has(bank));
    choices.keep(new Set([...shown, newBankSource]));
    showNewBank();
    list.banksChanged();
    offerZip();
    removeAll.hidden = shown.length === 0;
    tell(...(gone.length === 1 ? ["status.removedOne", gone[0].path] : ["status.removed", gone.length]));
  }

  // A choice or a drop: { entries: [{ file, path }], errors: [...] }, converted once the
  // choices before it are.
  function convertAll(choice) {
    ++waiting;
    busy(1);
    queue = queue.then(() => {
      --waiting;
      return convertChoice(choice);
    }).catch((error) => {
      tell("status.failed", error.name || String(error));
    }).finally(() => busy(-1));
  }

  async function convertChoice(choice) {
    const mine = ++run;
    // A voice dump (.syx) is read into a bank of its own; a source bank is converted as it is.
    const isDump = ({ file }) => /\.syx$/i.test(file.name);
    const isSource = ({ file }) => /\.fmb$/i.test(file.name) || forced.has(file);
    const dumps = choice.entries.filter(isDump);
    const others = choice.entries.filter((entry) => !isDump(entry));
    const sources = others.filter(isSource);
    const skipped = others.filter((entry) => !isSource(entry));
    const readErrors = (errors = choice.errors) => errors.map((error) => alert(
      words("alert.unreadable", error.path, error.reason)));
    if (sources.length === 0 && skipped.length === 0 && dumps.length === 0) {
      $("alerts").replaceChildren(...readErrors(), alert(words("alert.noBanks")));
      tell("status.noBanks");
      return;
    }
    performance.mark("fmb2fxb-choice");
    cancel.hidden = false;
    tell("status.converting", 0, sources.length + dumps.length, 0);
    try {
      const errors = [...choice.errors];
      const read = await conversion.readDumps(dumps, errors, slicer(mine));
      if (read === null) return;
      const planned = conversion.plan([...sources, ...read.sources]);
      const converted = await conversion.convertSources(planned, errors, slicer(mine), () => cancelled.has(mine),
        (done) => say("status.converting", done, planned.length, waiting));
      if (converted === null) return;
      // A source without one whole voice gives no bank: it is skipped, and says why.
      const { banks, short } = converted;
      skipped.unshift(...short);
      skipped.push(...read.skipped);
      conversion.settleNames(banks, shown.filter((bank) => !bank.refused).map((bank) => bank.saveAs));
      performance.mark("fmb2fxb-converted");
      // Each step after the conversion in a task of its own: none of them freezes the page.
      await nextTask();
      if (cancelled.has(mine)) return;
      const earlier = shown;
      showAll(banks, skipped);
      // For a benchmark, or anyone's developer tools: the time from the choice to the links,
      // then (marks of their own) to the zip and to the list of every voice.
      performance.measure("fmb2fxb-conversion", "fmb2fxb-choice");
      offerZip();
      removeAll.hidden = shown.length === 0;
      cancel.hidden = true;
      await nextTask();
      $("alerts").replaceChildren(...readErrors(errors),
        ...clashAlerts(banks.filter((bank) => !bank.refused), earlier));
      await nextTask();
      await listVoices(banks);
      performance.mark("fmb2fxb-listed");
      tell("status.converted", banks.length, skipped.length, earlier.length ? shown.length : 0);
    } finally {
      cancel.hidden = true;
    }
  }

  const sourcesView = fmb2fxbSources(convertAll);
  cancel.addEventListener("click", () => {
    cancelled.add(run);
    cancel.hidden = true;
    tell("status.cancelled");
  });
  removeAll.addEventListener("click", () => removeBanks(shown));
  // The views made, the page in its language.
  choices.setLanguage(fragmentLanguage() || fmb2fxbWords.languageOf(navigator.languages));
  language.value = choices.language;
  sourcesView.ready();
  tell("status.ready");
  performance.mark("fmb2fxb-ready");
})();
