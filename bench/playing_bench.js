// What playing costs, measured inside the page the same way in every engine, through the tests'
// tap (web/tests/test_tap.js). The driver opens a copy of the page with the tap, drops a bank (voice 0
// a sine that falls silent within milliseconds of its release), calls armInPage(), clicks voice
// 0's Play button itself (a real gesture, as browsers require for sound), then awaits
// playingInPage(). Each function runs on its own in the page (a driver sends only its text).
// Never part of the tests.
"use strict";

// Runs in the page: opens the voices' table, and notes when the first gesture comes and when
// the first sound after it is heard in the output.
function armInPage() {
  document.querySelector("#results summary").click();
  window.fmb2fxbBench = { gesture: null, sound: null };
  document.addEventListener("pointerdown", () => {
    if (fmb2fxbBench.gesture === null) fmb2fxbBench.gesture = performance.now();
  }, { capture: true });
  const heard = () => {
    const samples = fmb2fxbTap.samples();
    for (let i = samples.length - 256; i < samples.length; ++i) if (Math.abs(samples[i]) > 1e-3) return true;
    return false;
  };
  const poll = () => {
    if (fmb2fxbBench.gesture !== null && heard()) fmb2fxbBench.sound = performance.now();
    else setTimeout(poll, 0);
  };
  poll();
  return document.querySelectorAll("#results td.actions button").length;
}

// Runs in the page, after the driver's click: { firstSound, keyToSound (median of `runs`),
// after10, after10000 }, each "after" the DOM's node count and the page's performance entries
// (and Chromium's JavaScript heap) after that many MIDI notes.
async function playingInPage(runs) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const tap = window.fmb2fxbTap;
  const loudest = (count) => {
    const samples = tap.samples();
    let peak = 0;
    for (let i = samples.length - count; i < samples.length; ++i) peak = Math.max(peak, Math.abs(samples[i]));
    return peak;
  };
  while (fmb2fxbBench.sound === null) await sleep(10);
  const firstSound = fmb2fxbBench.sound - fmb2fxbBench.gesture;
  await sleep(1500);  // the Play note's second, and its release
  const key = (type) => document.body.dispatchEvent(new KeyboardEvent(type, { code: "KeyA", bubbles: true }));
  const times = [];
  for (let r = 0; r < runs; ++r) {
    while (loudest(tap.samples().length) > 0) await sleep(10);
    const start = performance.now();
    key("keydown");
    while (loudest(256) <= 1e-3) await new Promise((resolve) => setTimeout(resolve, 0));
    times.push(performance.now() - start);
    key("keyup");
    await sleep(50);
  }
  times.sort((a, b) => a - b);
  document.querySelector("#midi button").click();
  while (!/MIDI inputs? plays?/.test(document.getElementById("midi").textContent)) await sleep(10);
  const state = async () => {
    // Twice, a while apart: what the first collection leaves to finalise, the second takes.
    for (let n = 0; n < 2 && window.gc; ++n) {
      gc();
      await sleep(200);
    }
    return {
      nodes: document.getElementsByTagName("*").length,
      entries: performance.getEntries()
        .filter((e) => ["mark", "measure", "resource"].includes(e.entryType)).length,
      heap: performance.memory ? performance.memory.usedJSHeapSize : null,
    };
  };
  const notes = async (count) => {
    for (let i = 0; i < count; ++i) {
      tap.send(0, 0x90, 40 + (i % 40), 100);
      tap.send(0, 0x80, 40 + (i % 40), 0);
      if (i % 100 === 99) await sleep(0);
    }
    await sleep(500);
    tap.notes.length = 0;  // the tap's own record of them, not the page's
  };
  await notes(10);
  const after10 = await state();
  await notes(10000);
  const after10000 = await state();
  return { firstSound, keyToSound: times[Math.floor(times.length / 2)], after10, after10000 };
}

if (typeof module === "object" && module.exports) {
  module.exports = { armInPage, playingInPage };
}
