// The notes the page plays, in Node: who holds each note, the pedal, MIDI's controllers, bend
// and program change, and the order of what reaches the sound path. Expected messages are
// worked out by hand from what each MIDI message means.
"use strict";
const assert = require("node:assert");
const test = require("node:test");
const notes = require("./notes.js");

const bankA = new Uint8Array(1);
const bankB = new Uint8Array(2);

// A player whose chosen voice is `chosen` ({ head, index }), recording what is sent and the
// last set of keyed notes heard.
function player(chosen = { head: bankA, index: 3 }) {
  const log = { sent: [], keyed: new Set(), programs: [], chosen };
  log.notes = notes.create({
    send: (message) => log.sent.push(message.bank ? { bank: message.bank === bankA ? "A" : "B" } : message),
    voice: () => log.chosen,
    changed: (keyed) => { log.keyed = keyed; },
    program: (n) => log.programs.push(n),
  });
  return log;
}

// A player whose sound path is already started, with its first messages taken.
function started(chosen) {
  const log = player(chosen);
  log.notes.start();
  log.sent.length = 0;
  return log;
}

test("a note is released only by whoever keyed it last", () => {
  const log = started();
  const { notes: n, sent } = log;
  const play = n.noteOn("play", 60, 100);
  n.noteOn("key:KeyA", 60, 90);  // the computer key takes C4 over
  n.noteOff("play", 60, play);  // the Play button's timer: no longer its note
  assert.deepStrictEqual(sent, [{ bank: "A" }, { on: [3, 60, 100] }, { on: [3, 60, 90] }]);
  assert.deepStrictEqual(log.keyed, new Set([60]));
  n.noteOff("key:KeyA", 60);
  assert.deepStrictEqual(sent.slice(3), [{ off: 60 }]);
  // A second Play on the same pitch: the first Play's timer leaves the second's note alone.
  const first = n.noteOn("play", 62, 100);
  const second = n.noteOn("play", 62, 100);
  n.noteOff("play", 62, first);
  assert.strictEqual(sent.length, 6);
  n.noteOff("play", 62, second);
  assert.deepStrictEqual(sent.slice(4), [{ on: [3, 62, 100] }, { on: [3, 62, 100] }, { off: 62 }]);
});

test("nothing plays without a voice or outside C#0 to C8; another bank's voice sends its bank", () => {
  const log = started(null);
  assert.strictEqual(log.notes.noteOn("play", 60, 100), null);
  log.chosen = { head: bankA, index: 0 };
  for (const note of [12, 109, 60.5]) assert.strictEqual(log.notes.noteOn("midi:1", note, 100), null);
  log.notes.noteOn("midi:1", 13, 100);
  log.notes.noteOn("midi:1", 108, 100);
  log.chosen = { head: bankB, index: 7 };
  log.notes.noteOn("midi:1", 50, 1);
  assert.deepStrictEqual(log.sent, [{ bank: "A" }, { on: [0, 13, 100] }, { on: [0, 108, 100] },
    { bank: "B" }, { on: [7, 50, 1] }]);
});

test("notes keyed while the sound starts are sent when it is ready, or dropped with their note offs", () => {
  const log = player();
  const n = log.notes;
  n.setGain(0.25);
  n.noteOn("key:KeyA", 60, 100);
  const play = n.noteOn("play", 64, 100);
  n.noteOn("midi:1", 67, 80);
  n.noteOff("play", 64, play);  // over before the path was ready: never sent
  n.midi("midi:1", [0xe0, 0, 0x60]);  // a bend up, to be sent with the start
  assert.deepStrictEqual(log.sent, []);
  assert.deepStrictEqual(log.keyed, new Set([60, 67]));
  n.start();
  // 0x60 << 7 is 12288: 4096 above the centre, half of a 2-semitone bend, 64 64ths.
  assert.deepStrictEqual(log.sent, [{ gain: 0.25 }, { bend: 64 }, { bank: "A" },
    { on: [3, 60, 100] }, { on: [3, 67, 80] }]);
  n.noteOff("key:KeyA", 60);
  assert.deepStrictEqual(log.sent.slice(5), [{ off: 60 }]);
});

test("the pedal holds released notes until it comes up; all notes off obeys it, all sound off not", () => {
  const log = started();
  const { notes: n, sent } = log;
  const cc = (controller, value) => n.midi("midi:1", [0xb0, controller, value]);
  n.midi("midi:1", [0x90, 60, 100]);
  cc(64, 64);  // down at 64
  n.midi("midi:1", [0x80, 60, 0]);
  n.midi("midi:1", [0x90, 64, 100]);
  cc(123, 0);  // all notes off: released as note offs, so held by the pedal
  assert.deepStrictEqual(sent.filter((m) => m.off !== undefined), []);
  assert.deepStrictEqual(log.keyed, new Set([60, 64]));
  cc(64, 63);  // up below 64
  assert.deepStrictEqual(sent.filter((m) => m.off !== undefined), [{ off: 60 }, { off: 64 }]);
  assert.deepStrictEqual(log.keyed, new Set());
  // A note keyed again while sustained is held by its key, not by the pedal.
  cc(64, 127);
  n.midi("midi:1", [0x90, 67, 100]);
  n.midi("midi:1", [0x90, 67, 0]);
  n.midi("midi:1", [0x90, 67, 90]);
  cc(64, 0);
  assert.deepStrictEqual(log.keyed, new Set([67]));
  sent.length = 0;
  cc(120, 0);  // all sound off: at once, pedal or not
  assert.deepStrictEqual(sent, [{ silence: true }]);
  assert.deepStrictEqual(log.keyed, new Set());
});

test("an input that goes away releases its own notes and lets its pedal up", () => {
  const log = started();
  const { notes: n, sent } = log;
  n.midi("midi:a", [0x90, 60, 100]);
  n.midi("midi:a", [0xb0, 64, 127]);
  n.midi("midi:b", [0x90, 62, 100]);
  n.midi("midi:b", [0x80, 62, 0]);  // sustained by a's pedal
  n.midi("midi:b", [0x91, 65, 100]);
  n.noteOn("key:KeyA", 48, 100);
  sent.length = 0;
  n.forget("midi:a");
  assert.deepStrictEqual(sent, [{ off: 60 }, { off: 62 }]);
  assert.deepStrictEqual(log.keyed, new Set([65, 48]));
});

test("pitch bend spans the bend range, which registered parameter 0 sets from 0 to 24 semitones, and a non-registered one never", () => {
  const { notes: n, sent } = started();
  const bend = (value) => n.midi("midi:1", [0xe3, value & 0x7f, value >> 7]);
  const rpn = (channel, high, low, semitones) => {
    n.midi("midi:1", [0xb0 | channel, 101, high]);
    n.midi("midi:1", [0xb0 | channel, 100, low]);
    n.midi("midi:1", [0xb0 | channel, 6, semitones]);
  };
  bend(16383);  // the top: 8191 / 8192 of 2 semitones, 127.98 64ths
  bend(0);  // the bottom: -2 semitones
  bend(8192);  // the centre
  rpn(3, 0, 0, 12);  // range 12: the current bend (none) is sent again
  bend(0);  // -12 semitones: -768 64ths
  rpn(3, 0, 1, 5);  // registered parameter 1 (fine tuning): not the range
  rpn(3, 127, 127, 5);  // no parameter chosen
  rpn(4, 0, 0, 30);  // past 24: 24, and another channel keeps its own choice
  assert.deepStrictEqual(sent, [{ bend: 128 }, { bend: -128 }, { bend: 0 }, { bend: 0 },
    { bend: -768 }, { bend: -1536 }]);
  n.midi("midi:1", [0xb4, 6, 0]);  // range 0: no bend at all
  assert.deepStrictEqual(sent.slice(6), [{ bend: 0 }]);
  // A non-registered parameter chosen after registered parameter 0, by either of its two
  // numbers: its data entry is its own, and the range stays 2 semitones. (The bend is still at
  // the bottom: range 2 sends it again as -128.)
  rpn(5, 0, 0, 2);
  for (const nrpn of [99, 98]) {
    n.midi("midi:1", [0xb5, nrpn, 1]);
    n.midi("midi:1", [0xb5, 6, 24]);
  }
  bend(0);
  assert.deepStrictEqual(sent.slice(7), [{ bend: -128 }, { bend: -128 }]);
});

test("program change n chooses voice n; stop all silences everything and clears the keys", () => {
  const log = started();
  const { notes: n, sent, programs } = log;
  n.midi("midi:1", [0xc5, 17]);
  n.midi("midi:1", [0xc0, 0]);
  assert.deepStrictEqual(programs, [17, 0]);
  n.noteOn("pointer:1", 60, 100);
  n.noteOn("pointer:2", 64, 100);
  sent.length = 0;
  n.stopAll();
  assert.deepStrictEqual(sent, [{ silence: true }]);
  assert.deepStrictEqual(log.keyed, new Set());
  n.noteOff("pointer:1", 60);  // the finger lifted afterwards: nothing more to release
  assert.deepStrictEqual(sent, [{ silence: true }]);
});
