// What the page's tests do inside the page, the same in every browser engine and under every
// driver: the steps that drop sources on it and read back what it offers, from the blobs that
// the recorder (test_recorder.html, put before the page's scripts in a copy of it) kept.
// Drivers differ in choosing files and saving downloads; a synthetic drop and the page's own
// blobs do not.
"use strict";

// Each function runs in the page on its own (a driver sends only its text); each waits through
// the tap's until() (web/tests/test_tap.js), in every page under test, for what it needs.

// Runs in the page: drops `cases` ([name, base64]) on the drop zone, waits for the choice to
// be converted, and returns what each source offers, the zip's entries, the alerts and the
// requests seen. Bytes come back as base64.
async function inPage(cases) {
  const toBase64 = async (blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  // What a link offers: its URL is made when it is first used, as a middle click would.
  const offered = async (link) => {
    if (!link) return null;
    link.dispatchEvent(new MouseEvent("auxclick", { bubbles: true }));
    return { download: link.download, base64: await toBase64(window.fmb2fxbBlobs.get(link.href)) };
  };
  const transfer = new DataTransfer();
  for (const [name, base64] of cases) transfer.items.add(new File([fromBase64(base64)], name));
  const drop = new Event("drop", { bubbles: true, cancelable: true });
  Object.defineProperty(drop, "dataTransfer", { value: transfer });
  const status = document.getElementById("status");
  const done = `${cases.length} ${cases.length === 1 ? "file" : "files"} converted`;
  document.getElementById("drop").dispatchEvent(drop);
  const { until } = window.fmb2fxbTap;
  await until(() => status.textContent.startsWith(done), `"${done}"`).catch(() => {
    throw new Error(`still "${status.textContent}"`);
  });
  // The voices' tables, drawn when opened: waited for until each holds its 128 names.
  const opened = [...document.querySelectorAll("#results > li")]
    .filter((item) => item.querySelector("summary"));
  for (const item of opened) item.querySelector("summary").click();
  await until(() => opened.every((item) => item.querySelectorAll("td.name").length === 128), "the voices' tables");
  const items = [];
  for (const item of document.querySelectorAll("#results > li")) {
    items.push({
      heading: item.querySelector("h2").textContent,
      text: item.textContent,
      bank: await offered(item.querySelector("a.bank")),
      listing: await offered(item.querySelector("a.listing")),
      names: [...item.querySelectorAll("td.name")].map((cell) => cell.textContent),
    });
  }
  // The zip is made after the links: waited for while its line says it is being made.
  await until(() => !document.querySelector("#zip .making"), "the zip");
  const zipLink = document.querySelector("#zip a");
  let zip = null;
  if (zipLink) {
    const archive = fromBase64((await offered(zipLink)).base64);
    zip = {};
    for (const [name, bytes] of Object.entries(fflate.unzipSync(archive))) {
      zip[name] = await toBase64(new Blob([bytes]));
    }
  }
  return {
    status: status.textContent,
    items,
    zip,
    alerts: [...document.querySelectorAll("#alerts [role=alert]")].map((a) => a.textContent),
    markup: document.querySelectorAll("#results img, #results i, #alerts img").length,
  };
}

// Runs in the page: the requests the page made or tried, other than for itself. `control` is a
// request the test makes itself, which must be seen, so that an empty list means something.
async function requestsInPage(control) {
  new Image().src = control;
  await window.fmb2fxbTap.until(() => window.fmb2fxbStopped.some((url) => url.startsWith(control.slice(0, 20))),
    "the control request to be stopped", 5000).catch(() => {});
  const loaded = performance.getEntriesByType("resource").map((entry) => entry.name);
  return [...loaded, ...window.fmb2fxbStopped];
}

// Runs in the page, after inPage dropped a bank whose voice 0 holds a sine while keyed (HELD)
// and whose voice 1 never ends (release 0), and after the driver's own click on voice 0's Play
// button, the page's first gesture, which starts the sound as browsers require. Plays through
// the tap (web/tests/test_tap.js) and returns what it heard and saw, for the driver to judge.
async function playingInPage() {
  const tap = window.fmb2fxbTap;
  const waitFor = (condition, what, ms = 5000) => tap.until(condition, what, ms).catch(() => {
    const audio = document.getElementById("audio");
    const context = tap.analysers.length ? tap.analysers[0].context.state : "none made";
    throw new Error(`waited for ${what}; notes ${tap.notes.join(", ")}; audio context ` +
      `${context}; the page said "${audio && !audio.hidden ? audio.textContent : ""}"`);
  });
  // Waits until the audio clock has run `seconds` on: the tap's window then holds sound made
  // after what came before.
  const afterAudio = (seconds) => {
    const until = tap.clock() + seconds;
    return waitFor(() => tap.clock() >= until, `${seconds} s of sound`, seconds * 1000 + 10000);
  };
  const key = (type, code) =>
    document.body.dispatchEvent(new KeyboardEvent(type, { code, bubbles: true }));
  const pressed = () => [...document.querySelectorAll("#player .key[aria-pressed=true]")]
    .map((k) => k.getAttribute("aria-label"));
  const setRange = (id, value) => {
    const input = document.getElementById(id);
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const heard = {};
  await waitFor(() => tap.loudest > 1e-3, "the Play button's sound");
  heard.rate = tap.analysers[tap.analysers.length - 1].context.sampleRate;
  heard.title = document.getElementById("player-title").textContent;
  heard.audio = document.getElementById("audio").hidden ? "" : document.getElementById("audio").textContent;
  heard.player = document.querySelector("section[aria-label=Player]") !== null;
  await waitFor(() => tap.notes.includes("off 60"), "the Play button's note off");
  // A computer key held: its key drawn pressed; 20 dB less volume is a tenth of the level.
  key("keydown", "KeyD");
  heard.pressed = pressed();
  await afterAudio(0.5);
  const loud = tap.level();
  setRange("volume", -32.5);
  await afterAudio(0.5);
  heard.volumeRatio = tap.level() / loud;
  setRange("volume", -12.5);
  key("keyup", "KeyD");
  heard.released = pressed();
  // MIDI: A4 at velocity 127, at its pitch; all sound off silences it.
  document.querySelector("#midi button").click();
  await waitFor(() => /1 MIDI input plays/.test(document.getElementById("midi").textContent), "MIDI");
  tap.send(0, 0x90, 69, 127);
  await afterAudio(0.6);
  heard.pitch = tap.pitch();
  tap.send(0, 0xb0, 120, 0);
  await waitFor(() => tap.level() === 0, "silence after all sound off");
  // Voice 1, chosen by program change, never ends; "Stop all sound" ends it.
  tap.send(0, 0xc0, 1);
  tap.send(0, 0x90, 60, 100);
  tap.send(0, 0x80, 60, 0);
  await afterAudio(0.3);
  heard.releasedButSounding = tap.level() > 1e-3;
  document.getElementById("stop-all").click();
  await waitFor(() => tap.level() === 0, "silence after Stop all sound");
  heard.notes = tap.notes.slice();
  return heard;
}

// Runs in the page as it opens: once it is ready, its language, status and title (in Japanese
// where the browser's first language is Japanese: web/tests/page_cases.py's JAPANESE).
async function languageInPage() {
  const status = document.getElementById("status");
  const loading = /^(Loading…|読み込み中…)?$/;
  await window.fmb2fxbTap.until(() => !loading.test(status.textContent), "the page to get ready");
  return { lang: document.documentElement.lang, status: status.textContent, title: document.title };
}

// Runs in the page, after inPage dropped the browsing banks (web/tests/page_cases.py's BROWSING) and
// after the driver's own click on the first Play button: searches the list of every voice
// across width and case, and steps down it with the arrow key, each voice heard as selected.
async function browsingInPage() {
  const tap = window.fmb2fxbTap;
  const box = document.getElementById("voices");
  const counted = () => document.getElementById("voice-count").textContent;
  const selected = () => {
    const option = box.querySelector("[aria-selected=true]");
    return option && box.getAttribute("aria-activedescendant") === option.id ? option.textContent : null;
  };
  await tap.until(() => tap.notes.includes("off 60"), "the Play button's note", 5000).catch(() => {
    throw new Error(`waited for the Play button's note; notes ${tap.notes.join(", ")}`);
  });
  const seen = { counts: [counted()], selected: [selected()] };
  const search = document.getElementById("search");
  search.value = "\uff22\uff21\uff33\uff33";  // ＢＡＳＳ
  search.dispatchEvent(new Event("input", { bubbles: true }));
  seen.counts.push(counted());
  seen.first = [...box.querySelectorAll("[role=option]")].slice(0, 2).map((option) => option.textContent);
  box.focus();
  const from = tap.notes.length;
  for (const step of [0, 1]) {
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    box.dispatchEvent(new KeyboardEvent("keyup", { key: "ArrowDown", bubbles: true }));
    seen.selected.push(selected());
    // The first short note heard a while before the second takes over.
    const heardUntil = tap.clock() + 0.2;
    if (step === 0) await tap.until(() => tap.clock() >= heardUntil, "0.2 s of the first note", 10000);
  }
  // The second short note's end, waited for rather than slept for: a busy machine's timers run
  // late. The notes seen are the driver's to judge.
  await tap.until(() => tap.notes.length - from >= 4, "the second note's end", 3000).catch(() => {});
  seen.notes = tap.notes.slice(from);
  seen.focused = document.activeElement === box;
  return seen;
}

// Runs in the page, after inPage dropped the browsing banks: builds a new bank of the first
// bank's voices 0 and 2 (chosen in the list of every voice), renames the second ベル, and
// returns what its three links save, as base64, under which names.
async function newBankInPage() {
  const toBase64 = async (blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return btoa(String.fromCharCode(...bytes));
  };
  const options = () => document.querySelectorAll("#voices [role=option]");
  for (const at of [0, 2]) {
    options()[at].click();
    document.getElementById("add-to-new-bank").click();
  }
  document.getElementById("slot-1").click();
  const field = document.getElementById("voice-name");
  field.value = "\u30d9\u30eb";  // ベル
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.dispatchEvent(new Event("change", { bubbles: true }));
  const saved = {};
  for (const link of document.querySelectorAll("#new-bank-links a")) {
    link.dispatchEvent(new MouseEvent("auxclick", { bubbles: true }));
    saved[link.className] = [link.download, await toBase64(window.fmb2fxbBlobs.get(link.href))];
  }
  return saved;
}

if (typeof module === "object" && module.exports) {
  module.exports = { inPage, requestsInPage, playingInPage, browsingInPage, newBankInPage, languageInPage };
}
