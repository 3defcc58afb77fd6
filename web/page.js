// The page's own script: choosing or dropping sources, converting each through the module,
// and offering its bank, its listing, a zip of every bank and a look at its voices. Inlined
// into the page, after fflate and the loader.
"use strict";
(async function () {
  const moduleBytes = Uint8Array.from(atob("@MODULE_BASE64@"), (c) => c.charCodeAt(0));
  const converter = await fmb2fxb.load(moduleBytes);
  const $ = (id) => document.getElementById(id);
  const status = $("status");
  let urls = [];
  let shown = [];  // what the last choice gave: { file, result }

  // An element with text children; strings become text, never markup.
  function element(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    node.append(...children);
    return node;
  }

  function link(bytes, name, label) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    urls.push(url);
    const a = element("a", { href: url, class: label.kind }, label.text);
    a.download = name;
    return a;
  }

  // Browsers save some names otherwise: a leading dot goes, and these become "_".
  function savedOtherwise(name) {
    return name.startsWith(".") || /[\u0000-\u001f\u007f:~<>?"*|\\/]/.test(name);
  }

  function nameNote(name) {
    const note = [" as ", element("code", {}, name)];
    if (savedOtherwise(name)) {
      note.push(element("span", { class: "note" },
        " (your browser may save it under another name: it drops a leading dot and turns" +
        " : ~ < > ? and tabs into _)"));
    }
    return note;
  }

  // Voice names are bytes of no known encoding: Japanese banks use Shift_JIS.
  function namesDecoder(sources) {
    const choice = $("encoding").value;
    if (choice !== "auto") return new TextDecoder(choice);
    const strict = new TextDecoder("shift_jis", { fatal: true });
    let beyondAscii = false;
    for (const { result } of sources) {
      for (const voice of result.voices) {
        if (voice.name.some((byte) => byte >= 0x80)) beyondAscii = true;
        try { strict.decode(voice.name); } catch { return new TextDecoder("windows-1252"); }
      }
    }
    return new TextDecoder(beyondAscii ? "shift_jis" : "windows-1252");
  }

  function voiceName(decoder, bytes) {
    // Controls show as "?", as on a terminal.
    return decoder.decode(bytes).replace(/[\u0000-\u001f\u007f]/g, "?");
  }

  // A sketch of an operator's envelope from its rates and levels, in a 100 by 30 box: attack,
  // decay to the sustain level, sustain rate, release, the peak lowered by total level.
  function envelope(op) {
    const peak = Math.max(0, 1 - op.tl / 127);
    const attack = 2 + 22 * (1 - Math.min(op.ar, 31) / 31);
    const decay = 2 + 22 * (1 - Math.min(op.dr, 31) / 31);
    const sustain = peak * (1 - op.sl / 15);
    const sustained = sustain * (1 - Math.min(op.sr, 31) / 31);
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

  function voiceTable(file, result, decoder) {
    const rows = result.voices.map((voice, v) => element("tr", {},
      element("td", {}, String(v)),
      element("td", { class: "name" }, voiceName(decoder, voice.name)),
      element("td", {}, sketch(voice))));
    return element("table", {},
      element("caption", {}, "Voices of " + file.name),
      element("thead", {}, element("tr", {},
        element("th", { scope: "col" }, "No."), element("th", { scope: "col" }, "Name"),
        element("th", { scope: "col" }, "Envelopes (a sketch: operators 1 to 4)"))),
      element("tbody", {}, ...rows));
  }

  function sourceItem({ file, result }, decoder) {
    const links = element("div", { class: "links" });
    if (result.refused) {
      links.append(element("span", {},
        link(result.listing, file.name + ".txt", { kind: "listing", text: "Listing" }),
        ...nameNote(file.name + ".txt")));
      links.append(element("span", { class: "refusal" }, "error: This is .fxb file. Set .fmb file."));
    } else {
      links.append(element("span", {},
        link(result.bank, result.bankName, { kind: "bank", text: "Bank" }),
        ...nameNote(result.bankName)));
      links.append(element("span", {},
        link(result.listing, file.name + ".txt", { kind: "listing", text: "Listing" }),
        ...nameNote(file.name + ".txt")));
    }
    const voices = element("details", {}, element("summary", {}, "The 128 voices"));
    // Drawn when opened: a batch of banks need not draw thousands of sketches.
    voices.addEventListener("toggle", () => {
      if (voices.open && voices.childElementCount === 1) {
        voices.append(voiceTable(file, result, decoder));
      }
    });
    return element("li", {}, element("h2", {}, file.name), links, voices);
  }

  // Banks that would be saved under one name: all stay downloadable; the zip keeps the first.
  function clashes(banks) {
    const byName = new Map();
    for (const { file, result } of banks) {
      if (!byName.has(result.bankName)) byName.set(result.bankName, []);
      byName.get(result.bankName).push(file.name);
    }
    return [...byName].filter(([, sources]) => sources.length > 1);
  }

  function show() {
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    const decoder = namesDecoder(shown);
    $("results").replaceChildren(...shown.map((source) => sourceItem(source, decoder)));
    const banks = shown.filter(({ result }) => !result.refused);
    $("alerts").replaceChildren(...clashes(banks).map(([name, sources]) =>
      element("p", { role: "alert" },
        `${sources.join(", ")} would ${sources.length === 2 ? "both" : "all"} be saved as ` +
        `${name}: each bank is offered below, ` +
        `but the zip holds only that of ${sources[0]} under this name.`)));
    const zip = $("zip");
    zip.replaceChildren();
    if (banks.length >= 2) {
      const entries = {};
      for (const { result } of banks) {
        if (!(result.bankName in entries)) entries[result.bankName] = result.bank;
      }
      zip.append(link(fflate.zipSync(entries, { level: 6 }), "fmb2fxb-banks.zip",
                      { kind: "zip", text: `All ${Object.keys(entries).length} banks in one zip` }),
                 " (fmb2fxb-banks.zip)");
    }
  }

  async function convertAll(files) {
    performance.mark("fmb2fxb-choice");
    status.textContent = "Converting…";
    // Only the first bytes of a source count: a huge file is never read whole.
    const heads = await Promise.all(files.map((file) =>
      file.slice(0, converter.sourceSize).arrayBuffer()));
    shown = files.map((file, i) =>
      ({ file, result: converter.convert(new Uint8Array(heads[i]), file.name) }));
    show();
    status.textContent = files.length === 1 ? "1 file converted." : files.length + " files converted.";
    // For a benchmark, or anyone's developer tools: the time from the choice to the links.
    performance.measure("fmb2fxb-conversion", "fmb2fxb-choice");
  }

  const isSource = (file) => file.name.toLowerCase().endsWith(".fmb");

  // What a drop holds: files as they are, and the .fmb files of any folder in it.
  async function droppedFiles(items) {
    const files = [];
    const readEntry = (entry) => new Promise((resolve, reject) => {
      if (entry.isFile) {
        entry.file((file) => { if (isSource(file)) files.push(file); resolve(); }, reject);
        return;
      }
      const reader = entry.createReader();
      const readBatch = () => reader.readEntries(async (entries) => {
        if (entries.length === 0) return resolve();
        for (const child of entries) await readEntry(child);
        readBatch();
      }, reject);
      readBatch();
    });
    const entries = [...items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    for (const [i, entry] of entries.entries()) {
      if (entry && entry.isDirectory) {
        await readEntry(entry);
      } else {
        const file = items[i].getAsFile();
        if (file) files.push(file);
      }
    }
    return files;
  }

  const sources = $("sources");
  const folder = $("folder");
  const drop = $("drop");
  sources.addEventListener("change", () => convertAll([...sources.files]));
  if ("webkitdirectory" in folder) {
    folder.webkitdirectory = true;
    $("folder-choice").hidden = false;
    folder.addEventListener("change", () => convertAll([...folder.files].filter(isSource)));
  }
  $("encoding").addEventListener("change", () => { if (shown.length) show(); });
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
    convertAll(await droppedFiles(event.dataTransfer.items));
  });
  sources.disabled = false;
  folder.disabled = false;
  status.textContent = "Ready.";
  performance.mark("fmb2fxb-ready");
})();
