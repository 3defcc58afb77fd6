// The page's own script: choosing or dropping sources, converting each through the module in
// slices, and offering its bank, its listing, a zip of every bank and a look at its voices.
// Inlined into the page, after fflate, the loader and the name rules.
"use strict";
(async function () {
  const moduleBytes = Uint8Array.from(atob("@MODULE_BASE64@"), (c) => c.charCodeAt(0));
  const converter = await fmb2fxb.load(moduleBytes);
  const names = fmb2fxbNames;
  const $ = (id) => document.getElementById(id);
  const status = $("status");
  const cancel = $("cancel");
  const count = (n) => n.toLocaleString("en-US");
  const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;

  let run = 0;  // the choice being converted: a later choice, or Cancel, ends it
  // The runs not yet ended, one that was cancelled included until it stops: while there are
  // any, the page says it is busy (aria-busy), which tests can wait on too.
  let running = 0;
  const busy = (change) => {
    running += change;
    document.querySelector("main").setAttribute("aria-busy", String(running > 0));
  };
  let urls = [];  // the blob: URLs made for what is shown
  let shown = [];  // the banks shown: { file, path, head, bankName, refused, bank, saveAs, ... }
  let lastChoice = null;  // for "Convert anyway"
  const forced = new Set();  // files to convert though not named .fmb

  // An element with children; strings become text, never markup.
  function element(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    node.append(...children);
    return node;
  }

  // A bank's voices, decoded when first asked for; a voice's name as shown; its row, where its
  // table is drawn.
  const voicesOf = (bank) => bank.voices || (bank.voices = converter.convert(bank.head, bank.file.name).voices);
  const nameOf = (bank, v) => (names.voiceName(decoderFor(bank), voicesOf(bank)[v].name) || "(empty)").trim();
  const rowOf = (bank, v) => (bank.rows ? bank.rows[v] : null);
  const player = fmb2fxbPlayer(converter, moduleBytes, "@WORKLET_BASE64@", element,
    { voicesOf, nameOf, rowOf });
  document.body.append(player.panel);

  // A name shown isolated from the text around it, its bidi controls made visible.
  const isolated = (name) => element("bdi", {}, names.visibleName(name));
  const code = (name) => element("code", {}, isolated(name));

  // Gives the event loop a turn: a big folder never freezes the page.
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });

  // A download link whose blob: URL is made when it is first used, not for every link shown.
  function lazyLink(makeBytes, saveAs, text, kind) {
    const a = element("a", { href: "#", class: kind }, text);
    a.download = saveAs;
    const make = () => {
      if (a.href.startsWith("blob:")) return;
      const url = URL.createObjectURL(new Blob([makeBytes()], { type: "application/octet-stream" }));
      urls.push(url);
      a.href = url;
    };
    for (const type of ["click", "auxclick", "contextmenu", "dragstart"]) a.addEventListener(type, make);
    return a;
  }

  const decoders = {
    "shift_jis": new TextDecoder("shift_jis"),
    "windows-1252": new TextDecoder("windows-1252"),
  };

  // Voice names are bytes of no known encoding: each bank is judged on its own.
  function voiceNames(head) {
    const bytes = new Uint8Array(converter.sourceSize);
    bytes.set(head);
    return Array.from({ length: 128 }, (_, v) => bytes.subarray(8 + 48 * v, 16 + 48 * v));
  }
  const decoderFor = (bank) => {
    const choice = $("encoding").value;
    return decoders[choice === "auto" ? bank.encoding : choice];
  };

  function fillName(cell, decoder, bytes) {
    const name = names.voiceName(decoder, bytes);
    cell.replaceChildren(name === null ? element("span", { class: "empty" }, "(empty)") : name);
  }

  // A sketch of an operator's envelope from its rates and levels, in a 100 by 30 box: attack,
  // decay to the sustain level, sustain rate, release, the peak lowered by total level; a flat
  // line where there is no attack.
  function envelope(op) {
    if (op.ar === 0) return "0,28 100,28";  // attack rate 0 never rises
    const peak = Math.max(0, 1 - (op.tl & 127) / 127);
    const attack = 2 + 22 * (1 - Math.min(op.ar, 31) / 31);
    const decay = 2 + 22 * (1 - (op.dr & 31) / 31);
    const sustain = peak * (1 - op.sl / 15);
    const sustained = sustain * (1 - (op.sr & 31) / 31);
    const release = 2 + 20 * (1 - op.rr / 15);
    const y = (level) => (28 - 26 * level).toFixed(1);
    const x1 = attack, x2 = x1 + decay, x3 = 76, x4 = Math.min(100, x3 + release);
    return `0,28 ${x1.toFixed(1)},${y(peak)} ${x2.toFixed(1)},${y(sustain)} ` +
           `${x3},${y(sustained)} ${x4.toFixed(1)},28`;
  }

  const kColours = ["#0b57d0", "#b3261e", "#146c2e", "#7c4a00"];
  const svgNamespace = "http://www.w3.org/2000/svg";

  function sketch(voice) {
    const svg = document.createElementNS(svgNamespace, "svg");
    svg.setAttribute("viewBox", "0 0 100 30");
    svg.setAttribute("width", "150");
    svg.setAttribute("height", "45");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", "sketch of the envelopes of operators 1 to 4");
    voice.op.forEach((op, n) => {
      const line = document.createElementNS(svgNamespace, "polyline");
      line.setAttribute("points", envelope(op));
      line.setAttribute("fill", "none");
      line.setAttribute("stroke", kColours[n]);
      svg.append(line);
    });
    return svg;
  }

  const legend = () => element("p", { class: "legend" }, "Envelopes: ",
    ...kColours.map((colour, n) => element("span", { style: `border-color: ${colour}` },
      `operator ${n + 1}`)));

  // A WAV of a voice: C4 for a second and two more of release, 16-bit stereo at the engine's
  // rate (55930 Hz in the header), each sample of the module's render times 32767, rounded.
  function wavOf(bank, index) {
    const { sampleRate, left, right } = converter.render(bank.head, index, 60, 1, 3);
    const bytes = new Uint8Array(44 + 4 * left.length);
    const out = new DataView(bytes.buffer);
    const tag = (at, text) => [...text].forEach((c, i) => out.setUint8(at + i, c.charCodeAt(0)));
    tag(0, "RIFF");
    out.setUint32(4, bytes.length - 8, true);
    tag(8, "WAVE");
    tag(12, "fmt ");
    out.setUint32(16, 16, true);  // the format's size
    out.setUint16(20, 1, true);  // PCM
    out.setUint16(22, 2, true);  // channels
    out.setUint32(24, Math.round(sampleRate), true);
    out.setUint32(28, Math.round(sampleRate) * 4, true);  // bytes a second
    out.setUint16(32, 4, true);  // bytes a frame
    out.setUint16(34, 16, true);  // bits a sample
    tag(36, "data");
    out.setUint32(40, 4 * left.length, true);
    for (let i = 0; i < left.length; ++i) {
      out.setInt16(44 + 4 * i, Math.round(left[i] * 32767), true);
      out.setInt16(46 + 4 * i, Math.round(right[i] * 32767), true);
    }
    return bytes;
  }

  function voiceTable(bank) {
    const decoder = decoderFor(bank);
    bank.nameCells = [];
    const table = element("table", {});
    const stem = bank.file.name.replace(/\.fmb$/i, "");
    const rows = voicesOf(bank).map((voice, v) => {
      const cell = element("td", { class: "name" });
      fillName(cell, decoder, voice.name);
      bank.nameCells.push([cell, voice.name]);
      const shown = () => (names.voiceName(decoderFor(bank), voice.name) || "(empty)").trim();
      const number = String(v).padStart(3, "0");
      const play = element("button", { type: "button", "aria-label": `Play voice ${v}, ${shown()}` },
        "Play");
      const wav = lazyLink(() => wavOf(bank, v), names.safeName(`${stem} ${number} ${shown()}.wav`),
        "WAV", "wav");
      wav.setAttribute("aria-label", `WAV of voice ${v}, ${shown()}`);
      const silent = player.silentBecause(voice);
      const row = element("tr", {}, element("td", {}, String(v)), cell,
        element("td", { class: "actions" }, play, " ", wav, element("span", { class: "badge" }),
          ...(silent ? [element("span", { class: "silent" }, " silent",
            element("small", {}, `: ${silent}`))] : [])),
        element("td", {}, sketch(voice)));
      play.addEventListener("click", () => {
        player.choose(bank, v);
        player.playOnce();
      });
      return row;
    });
    bank.rows = rows;
    table.append(
      element("caption", {}, "Voices of ", isolated(bank.path)),
      element("thead", {}, element("tr", {},
        element("th", { scope: "col" }, "No."), element("th", { scope: "col" }, "Name"),
        element("th", { scope: "col" }, "Hear it"),
        element("th", { scope: "col" }, "Envelopes (a sketch: operators 1 to 4)"))),
      element("tbody", {}, ...rows));
    return element("div", { class: "scroll" }, table);
  }

  // Switching the encoding rewrites the names of the tables drawn, and nothing else.
  function redrawNames() {
    for (const bank of shown) {
      if (!bank.nameCells) continue;
      const decoder = decoderFor(bank);
      for (const [cell, bytes] of bank.nameCells) fillName(cell, decoder, bytes);
    }
  }

  function bankItem(bank) {
    const listing = lazyLink(() => converter.convert(bank.head, bank.file.name).listing,
      bank.listingAs, "Voice listing (.txt)", "listing");
    const lines = element("div", { class: "links" });
    if (bank.refused) {
      lines.append(element("p", {}, listing, ": every value, as text, saved as ", code(bank.listingAs)),
        element("p", { class: "refusal" }, "error: This is .fxb file. Set .fmb file."));
    } else {
      const saved = bank.saveAs === bank.bankName
        ? [", saved as ", code(bank.saveAs)]
        : [". The program writes ", code(bank.bankName), "; saved here as ", code(bank.saveAs)];
      lines.append(
        element("p", {}, lazyLink(() => bank.bank, bank.saveAs, "Bank (.fxb)", "bank"),
          ": load it in the plug-in", ...saved),
        element("p", {}, listing, ": every value, as text, saved as ", code(bank.listingAs)));
    }
    const voices = element("details", {}, element("summary", {}, "The 128 voices"));
    // Drawn when opened: a batch of banks need not draw thousands of sketches.
    voices.addEventListener("toggle", () => {
      if (voices.open && voices.childElementCount === 1) {
        voices.append(legend(), voiceTable(bank));
        player.redrawRow();
      }
    });
    return element("li", {}, element("h2", {}, isolated(bank.path)), lines, voices);
  }

  function skippedItem(entry) {
    const again = element("button", { type: "button" }, "Convert anyway");
    again.addEventListener("click", () => {
      forced.add(entry.file);
      convertAll(lastChoice);
    });
    return element("li", { class: "skipped" }, element("h2", {}, isolated(entry.path)),
      element("p", {}, "Not named .fmb, so not converted as a bank. ", again));
  }

  const alert = (...children) => element("p", { role: "alert" }, ...children);

  // One alert a name that several banks would have shared: which they are, and what each is
  // saved as instead.
  function clashAlerts(banks) {
    const byName = new Map();
    for (const bank of banks) {
      if (bank.renamed !== "clash") continue;
      const key = names.diskKey(names.safeName(bank.bankName));
      if (!byName.has(key)) byName.set(key, []);
      byName.get(key).push(bank);
    }
    return [...byName.values()].map((group) => alert(
      `${group.length === 2 ? "Both" : `All ${group.length}`} of these would be saved as `,
      code(group[0].bankName), " (the program's name for each), so each is saved as its source's name instead: ",
      ...group.flatMap((bank, i) => [i === 0 ? "" : ", ", code(bank.path), " as ", code(bank.saveAs)]),
      "."));
  }

  // A zip entry deflated in one step: fflate's streaming ZipDeflate sets up a stream for each
  // entry, which costs three times as much for a bank. The entry takes the bank's bytes, as
  // fflate asks of a custom compression, and passes on their deflated form.
  class DeflatedEntry extends fflate.ZipPassThrough {
    constructor(name) {
      super(name);
      this.compression = 8;
    }
    process(chunk, final) {
      this.ondata(null, fflate.deflateSync(chunk, { level: 6 }), final);
    }
  }

  // The zip of every bank, under the names shown, an entry at a time. Each entry is made on Unix
  // with mode 0644, so that unzip reads its UTF-8 name and extracts it readable.
  function zipMaker() {
    const chunks = [];
    let failure = null;
    const zip = new fflate.Zip((error, chunk) => {
      if (error) failure = error;
      else chunks.push(chunk);
    });
    return {
      add(name, bytes) {
        const entry = new DeflatedEntry(name);
        entry.os = 3;
        entry.attrs = 0o100644 << 16;
        zip.add(entry);
        entry.push(bytes, true);
      },
      blob() {
        zip.end();
        if (failure) throw failure;
        return new Blob(chunks, { type: "application/zip" });
      },
    };
  }

  // Yields to the event loop once `budget` milliseconds have passed since the last time: long
  // loops call it often, and a big folder never freezes the page. False once a later choice
  // or Cancel has ended run `mine`.
  function slicer(mine, budget = 30) {
    let start = performance.now();
    return async (progress) => {
      if (performance.now() - start < budget) return run === mine;
      if (progress) status.textContent = progress();
      await nextTask();
      start = performance.now();
      return run === mine;
    };
  }

  // Each source's bank, named before any is read: the program's name hangs on the file's name
  // alone, so clashes are settled first, and the zip grows as the banks come.
  async function plan(sources, mine) {
    const empty = new Uint8Array(0);
    const slice = slicer(mine);
    const banks = [];
    for (const { file, path } of sources) {
      const { bankName, refused } = converter.convertBank(empty, file.name);
      banks.push({ file, path, bankName, refused, listingAs: names.safeName(path + ".txt") });
      if (!(await slice())) return null;
    }
    const kept = banks.filter((bank) => !bank.refused);
    names.bankNames(kept.map((bank) => ({ programName: bank.bankName, sourceName: bank.file.name })))
      .forEach(({ name, renamed }, i) => Object.assign(kept[i], { saveAs: name, renamed }));
    return banks;
  }

  // The first bytes of each file of `batch` (only they count: a huge file is never read whole),
  // read as one blob, which costs the browser one read instead of one a file. Where that fails,
  // each file is read alone, and one that cannot be read is reported and left out.
  async function readHeads(batch, errors) {
    const sizes = batch.map(({ file }) => Math.min(file.size, converter.sourceSize));
    try {
      const all = new Uint8Array(
        await new Blob(batch.map(({ file }, i) => file.slice(0, sizes[i]))).arrayBuffer());
      let at = 0;
      return sizes.map((size) => all.subarray(at, (at += size)));
    } catch {
      return Promise.all(batch.map(({ file, path }, i) => file.slice(0, sizes[i]).arrayBuffer()
        .then((bytes) => new Uint8Array(bytes), (error) => {
          errors.push({ path, reason: error.name || String(error) });
          return null;
        })));
    }
  }

  // Reads, converts and zips each planned bank, a batch read while the one before it is
  // converted, yielding between slices. The banks read, or null once a later choice or Cancel
  // has ended the run.
  async function convertSources(planned, zip, errors, mine) {
    const kBatch = 128;
    const banks = [];
    const slice = slicer(mine);
    const progress = () => `Converting ${count(banks.length)} of ${count(planned.length)}…`;
    let next = readHeads(planned.slice(0, kBatch), errors);
    for (let at = 0; at < planned.length; at += kBatch) {
      const heads = await next;
      if (run !== mine) return null;
      if (at + kBatch < planned.length) next = readHeads(planned.slice(at + kBatch, at + 2 * kBatch), errors);
      for (const [i, bank] of planned.slice(at, at + kBatch).entries()) {
        bank.head = heads[i];
        if (bank.head === null) continue;
        bank.encoding = names.readsAsShiftJis(voiceNames(bank.head)) ? "shift_jis" : "windows-1252";
        if (!bank.refused) {
          bank.bank = converter.convertBank(bank.head, bank.file.name).bank;
          if (zip) zip.add(bank.saveAs, bank.bank);
        }
        banks.push(bank);
        if (!(await slice(progress))) return null;
      }
    }
    return banks;
  }

  // Builds the list off the page, a slice at a time, and puts it in place at once.
  async function showAll(banks, skipped, mine) {
    const list = element("ol", { id: "results" });
    const slice = slicer(mine);
    for (const bank of banks) {
      list.append(bankItem(bank));
      if (!(await slice())) return false;
    }
    for (const entry of skipped) list.append(skippedItem(entry));
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    $("results").replaceWith(list);
    return true;
  }

  // What a choice or a drop holds: { entries: [{ file, path }], errors: [...], fromFolder }.
  async function convertAll(choice) {
    const mine = ++run;
    const isSource = ({ file }) => /\.fmb$/i.test(file.name) || forced.has(file);
    const sources = choice.entries.filter(isSource);
    const skipped = choice.entries.filter((entry) => !isSource(entry));
    const readErrors = (errors = choice.errors) => errors.map((error) => alert(
      "Could not read ", code(error.path), `: ${error.reason}. What could be read is converted.`));
    if (sources.length === 0 && skipped.length === 0) {
      $("alerts").replaceChildren(...readErrors(),
        alert("No .fmb files in what was chosen: the earlier results stay."));
      status.textContent = "No banks found.";
      return;
    }
    lastChoice = choice;
    performance.mark("fmb2fxb-choice");
    cancel.hidden = false;
    status.textContent = `Converting 0 of ${count(sources.length)}…`;
    busy(1);
    try {
      const errors = [...choice.errors];
      const planned = await plan(sources, mine);
      if (planned === null) return;
      const zip = planned.filter((bank) => !bank.refused).length >= 2 ? zipMaker() : null;
      const banks = await convertSources(planned, zip, errors, mine);
      if (banks === null) return;
      performance.mark("fmb2fxb-converted");
      const kept = banks.filter((bank) => !bank.refused);
      const zipped = zip && zip.blob();
      if (!(await showAll(banks, skipped, mine))) return;
      performance.mark("fmb2fxb-shown");
      shown = banks;
      player.keep(shown);
      $("alerts").replaceChildren(...readErrors(errors), ...clashAlerts(kept));
      $("zip").replaceChildren(...(!zipped ? [] : [
        lazyLink(() => zipped, "fmb2fxb-banks.zip", `All ${count(kept.length)} banks in one zip`, "zip"),
        " (fmb2fxb-banks.zip)"]));
      status.textContent = `${plural(banks.length, "file", "files")} converted` +
        (skipped.length ? `, ${plural(skipped.length, "file", "files")} skipped.` : ".");
      // For a benchmark, or anyone's developer tools: the time from the choice to the links.
      performance.measure("fmb2fxb-conversion", "fmb2fxb-choice");
    } finally {
      if (run === mine) cancel.hidden = true;
      busy(-1);
    }
  }

  // A drop: loose files as they are, and the .fmb files of any folder, each with its path in
  // what was dropped. A folder that cannot be read is reported, and the rest converted. Every
  // file and entry is taken before the first wait: a browser empties a drop's data once its
  // handler returns.
  async function droppedChoice(items) {
    const choice = { entries: [], errors: [] };
    const failed = (entry) => (error) =>
      choice.errors.push({ path: entry.fullPath.replace(/^\//, ""), reason: error.name || String(error) });
    const readEntry = (entry) => new Promise((resolve) => {
      if (entry.isFile) {
        entry.file((file) => {
          if (/\.fmb$/i.test(file.name)) choice.entries.push({ file, path: entry.fullPath.replace(/^\//, "") });
          resolve();
        }, (error) => { failed(entry)(error); resolve(); });
        return;
      }
      const reader = entry.createReader();
      const readBatch = () => reader.readEntries(async (entries) => {
        if (entries.length === 0) return resolve();
        for (const child of entries) await readEntry(child);
        readBatch();
      }, (error) => { failed(entry)(error); resolve(); });
      readBatch();
    });
    const taken = [...items].map((item) => {
      const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
      return entry && entry.isDirectory ? { entry } : { file: item.getAsFile() };
    });
    for (const { entry, file } of taken) {
      if (entry) {
        await readEntry(entry);
      } else if (file) {
        choice.entries.push({ file, path: file.name });
      }
    }
    return choice;
  }

  const sources = $("sources");
  const folder = $("folder");
  const drop = $("drop");
  const pathOf = (file) => file.webkitRelativePath || file.name;
  const chosen = (files, onlyBanks) => ({
    entries: files.filter((file) => !onlyBanks || /\.fmb$/i.test(file.name))
      .map((file) => ({ file, path: pathOf(file) })),
    errors: [],
  });
  sources.addEventListener("change", () => convertAll(chosen([...sources.files], false)));
  if ("webkitdirectory" in folder) {
    folder.webkitdirectory = true;
    $("folder-choice").hidden = false;
    folder.addEventListener("change", () => convertAll(chosen([...folder.files], true)));
  }
  cancel.addEventListener("click", () => {
    ++run;
    cancel.hidden = true;
    status.textContent = "Cancelled: the earlier results stay.";
  });
  $("encoding").addEventListener("change", redrawNames);
  drop.addEventListener("click", () => sources.click());
  drop.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      sources.click();
    }
  });
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", async (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    convertAll(await droppedChoice(event.dataTransfer.items));
  });
  sources.disabled = false;
  folder.disabled = false;
  status.textContent = "Ready.";
  performance.mark("fmb2fxb-ready");
})();
