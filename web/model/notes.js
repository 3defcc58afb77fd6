// The notes the page plays, and who holds each: Play buttons, computer keys, fingers on the
// on-screen keys and MIDI inputs. Each change goes to the sound path as a message, in order;
// while the path is starting nothing is sent, and once it is ready the notes still held then
// are sent, so that a note is never half played. No DOM: a classic script, the same in the
// page (where it defines `fmb2fxbNotes`) and in Node.
//
// Messages sent: { bank } (a source's bytes, before the first note of a voice of another
// bank), { on: [voice, note, velocity] }, { off: note }, { silence: true }, { bend } (64ths of
// a semitone) and { gain }.
(function (root) {
  "use strict";

  const kLowestNote = 13;  // C#0 to C8: what the engine plays
  const kHighestNote = 108;
  const kFullBend = 8192;  // a 14-bit pitch bend's distance from its centre to either end
  const kLongestBendRange = 24;  // semitones
  const kSustainPedal = 64;
  const kAllSoundOff = 120;
  const kAllNotesOff = 123;
  // Registered parameters: 101 and 100 choose one, 6 sets it; 0 is the pitch bend range.
  // Choosing a non-registered one (99 and 98) sets none aside, as 127/127 (the null) does: its
  // data entry belongs to that parameter, not to the bend range.
  const kParameterHigh = 101;
  const kParameterLow = 100;
  const kNonRegisteredHigh = 99;
  const kNonRegisteredLow = 98;
  const kNoParameter = [127, 127];
  const kDataEntry = 6;

  const playable = (note) => Number.isInteger(note) && note >= kLowestNote && note <= kHighestNote;

  // `send(message)` reaches the sound path; `voice()` is the chosen voice, { head, index }, or
  // null; `changed(keyed)` hears of every change to the notes keyed, a Set of MIDI notes;
  // `program(n)` of a MIDI program change.
  function create({ send, voice, changed = () => {}, program = () => {} }) {
    // Each keyed note, in the order keyed: { source, token, voice, velocity, sustained }.
    const keyed = new Map();
    let tokens = 0;
    let ready = false;
    let sentBank = null;
    let pedal = null;  // the source whose pedal is down
    let bendRange = 2;
    let bendValue = 0;  // -8192 to 8191
    let gain = 1;
    const parameters = new Map();  // a MIDI input and channel: its registered parameter

    const tell = () => changed(new Set(keyed.keys()));
    // (+ 0: a bend of none is 0, never -0.)
    const sixtyFourths = () => Math.round((bendValue / kFullBend) * bendRange * 64) + 0;

    function keyOn(note, { voice: on, velocity }) {
      if (on.head !== sentBank) {
        sentBank = on.head;
        send({ bank: on.head });
      }
      send({ on: [on.index, note, velocity] });
    }

    // Keys `note` for `source`, taking it over from whoever held it; a token that its own
    // release names, or null where no voice is chosen or the engine cannot play the note.
    function noteOn(source, note, velocity) {
      const on = voice();
      if (!on || !playable(note)) return null;
      const key = { source, token: ++tokens, voice: on, velocity, sustained: false };
      keyed.delete(note);
      keyed.set(note, key);
      if (ready) keyOn(note, key);
      tell();
      return key.token;
    }

    function release(note) {
      keyed.delete(note);
      if (ready) send({ off: note });
    }

    // Releases `note` where `source` still holds it (and, given a token, holds it by that
    // note on): a later note on the same pitch, from anyone, is left alone. The pedal down
    // keeps it sounding until it comes up.
    function noteOff(source, note, token) {
      const key = keyed.get(note);
      if (!key || key.source !== source || (token !== undefined && key.token !== token)) return;
      if (pedal !== null) {
        key.sustained = true;
      } else {
        release(note);
      }
      tell();
    }

    function setPedal(source, down) {
      pedal = down ? source : null;
      if (down) return;
      for (const [note, key] of [...keyed]) if (key.sustained) release(note);
      tell();
    }

    // Every note released as its note off would release it: the pedal still holds them,
    // unless `overPedal`.
    function releaseAll(overPedal = false) {
      for (const [note, key] of [...keyed]) {
        if (overPedal) release(note);
        else noteOff(key.source, note);
      }
      tell();
    }

    // A source gone (a MIDI input unplugged): its notes released, and its pedal let up.
    function forget(source) {
      for (const [note, key] of [...keyed]) if (key.source === source) release(note);
      if (pedal === source) setPedal(source, false);
      tell();
    }

    function stopAll() {
      keyed.clear();
      if (ready) send({ silence: true });
      tell();
    }

    function setBend(value) {
      bendValue = value;
      if (ready) send({ bend: sixtyFourths() });
    }

    function setGain(value) {
      gain = value;
      if (ready) send({ gain });
    }

    // A MIDI message from `source`: notes (velocity 0 is a note off), the sustain pedal, all
    // sound off, all notes off, the pitch bend range (registered parameter 0), pitch bend and
    // program change, on any channel.
    function midi(source, [status, first = 0, second = 0]) {
      const kind = status & 0xf0;
      const channel = `${source}/${status & 0x0f}`;
      if (kind === 0x90 && second > 0) {
        noteOn(source, first, second);
      } else if (kind === 0x80 || kind === 0x90) {
        noteOff(source, first);
      } else if (kind === 0xe0) {
        setBend(((second << 7) | first) - kFullBend);
      } else if (kind === 0xc0) {
        program(first);
      } else if (kind === 0xb0) {
        const chosen = parameters.get(channel) || kNoParameter;
        if (first === kSustainPedal) setPedal(source, second >= 64);
        else if (first === kAllSoundOff) stopAll();
        else if (first === kAllNotesOff) releaseAll();
        else if (first === kParameterHigh) parameters.set(channel, [second, chosen[1]]);
        else if (first === kParameterLow) parameters.set(channel, [chosen[0], second]);
        else if (first === kNonRegisteredHigh || first === kNonRegisteredLow) {
          parameters.set(channel, kNoParameter);
        }
        else if (first === kDataEntry && chosen[0] === 0 && chosen[1] === 0) {
          bendRange = Math.min(second, kLongestBendRange);
          setBend(bendValue);
        }
      }
    }

    // The sound path is ready: what it must know, then the notes still keyed, in order.
    function start() {
      ready = true;
      send({ gain });
      if (sixtyFourths() !== 0) send({ bend: sixtyFourths() });
      for (const [note, key] of keyed) keyOn(note, key);
    }

    return {
      noteOn, noteOff, setPedal, releaseAll, forget, stopAll, setBend, setGain, midi, start,
      keyed: () => new Set(keyed.keys()),
    };
  }

  const api = { create, playable, kLowestNote, kHighestNote };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbNotes = api;
  }
})(this);
