// Every voice of every bank on the page, in one list: banks in the order they were added, each
// bank's voices in number order. It finds voices by name (the name as shown, or the bank's),
// ignoring letter case (folded) and width as NFKC makes them equal; filters them by algorithm, by sound
// (silent or not) and by sameness; says which voices are the same sound as an earlier one (one
// heard form: likeness.js); and ranks every voice by how alike it sounds to one. Made for
// thousands of banks: a bank's voices stay the module's bytes, and a search fills one array of
// numbers. No DOM: a classic script, the same in the page (where it defines
// `fmb2fxbVoiceIndex`) and in Node.
(function (root) {
  "use strict";

  const inNode = typeof module === "object" && module.exports;
  const record = inNode ? require("./record.js") : root.fmb2fxbRecord;
  const likenessModel = inNode ? require("./likeness.js") : root.fmb2fxbLikeness;
  const kVoices = record.kVoiceCount;
  // A decoded voice as the module lays it out: its name bytes, then its sound.
  const kRecordSize = record.kDecodedSize;
  const kAlg = record.kDecodedAlg;
  const { kHeardSize } = likenessModel;
  // A ranking hands back to its caller after this many banks.
  const kBanksARankingStep = 250;
  // Distances sort in steps of 1/16 (far finer than a percent) into this many places; place 0
  // is the same sound's.
  const kRankPlaces = 1 << 16;
  const kPlacesAUnit = 16;

  // Characters that two codings of JIS give apart, as the one the page decodes Shift_JIS to:
  // a Mac's wave dash, minus sign and double vertical line are the full-width tilde, hyphen and
  // parallel sign (which NFKC then makes ~ and -). The cent, pound and not signs already meet
  // their full-width forms in NFKC.
  const kJisPairs = { "\u301c": "\uff5e", "\u2212": "\uff0d", "\u2016": "\u2225" };
  const kJisPair = /[\u301c\u2212\u2016]/g;

  // Hiragana as katakana (ぁ to ゖ as ァ to ヶ): ぴあの finds ピアノ.
  const kHiragana = /[\u3041-\u3096]/g;
  const toKatakana = (c) => String.fromCharCode(c.charCodeAt(0) + 0x60);
  // Accents (the combining marks of Latin, Greek and Cyrillic letters, not kana's voiced marks)
  // and the letters that Latin-ASCII transliteration spells out: "flute" finds Flûte, "choeur"
  // Chœur.
  const kAccents = /[\u0300-\u036f]/g;
  const kSpelledOut = { "\u00e6": "ae", "\u0153": "oe", "\u00f8": "o", "\u0111": "d", "\u00f0": "d",
                        "\u0142": "l", "\u00fe": "th", "\u0131": "i" };
  const kSpelled = /[\u00e6\u0153\u00f8\u0111\u00f0\u0142\u00fe\u0131]/g;

  // What a search compares: the JIS pairs made one, NFKC (full-width ＢＡＳＳ is BASS,
  // half-width ｶﾀｶﾅ is カタカナ), hiragana as katakana; then case folded as the page folds names
  // on a disk (lower, upper and lower again: "ß" is "ss"), with final sigma as sigma, since a
  // search's text is any part of a word and lower case reads a sigma at its end as final; then
  // accents taken off and ligatures spelled out. Long marks, voiced marks and small kana stay:
  // only width, script, case and accents fold.
  const searchKey = (text) =>
    text.replace(kJisPair, (c) => kJisPairs[c]).normalize("NFKC").replace(kHiragana, toKatakana)
      .toLowerCase().toUpperCase().toLowerCase().replace(/\u03c2/g, "\u03c3")
      .normalize("NFD").replace(kAccents, "").normalize("NFC").replace(kSpelled, (c) => kSpelledOut[c]);

  // An empty slot's name (null) is found by nothing but its bank's name.
  const keyOf = (name) => (name === null ? "\u0000" : searchKey(name));

  // FNV-1a over a voice's heard form: equal sounds hash alike, and the forms settle a collision.
  function formHash(form) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < kHeardSize; ++i) hash = Math.imul(hash ^ form[i], 0x01000193);
    return hash >>> 0;
  }

  function sameForm(a, b) {
    for (let i = 0; i < kHeardSize; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // A place of a ranking as a likeness in percent, one look-up a voice.
  let percents = null;
  function percentOfPlace(place) {
    if (percents === null) {
      percents = Uint8Array.from({ length: kRankPlaces }, (_, p) =>
        (p === 0 ? 100 : Math.min(99, likenessModel.percent((p - 1) / kPlacesAUnit))));
    }
    return percents[place];
  }

  // A voice of the list is a number: its bank's serial times 128, plus its own number.
  // `algorithms`: the engine's, as the loader gives them, by which the voices are heard.
  function create(algorithms) {
    const likeness = likenessModel.create(algorithms);
    const form = new Uint8Array(kHeardSize);
    const otherForm = new Uint8Array(kHeardSize);
    const hashOf = (records, at) => formHash(likeness.heardForm(records, at, form));
    const bySerial = new Map();  // a bank's serial: its entry
    const serials = new Map();  // the page's bank: its serial
    let order = [];  // the entries, in the order added
    let nextSerial = 0;
    // A sound's hash: every voice with it, in list order (a voice's number grows with the list:
    // a bank's serial is never reused); a lone voice as its number, which costs a map of
    // 640,000 voices far less than an array each.
    let groups = new Map();
    const members = (group) => (typeof group === "number" ? [group] : group);
    let found = new Int32Array(0);

    const entryOf = (number) => bySerial.get(Math.floor(number / kVoices));
    const sameAsOf = (number) => entryOf(number).sameAs[number % kVoices];

    // Each voice of `entry`, the last bank: its earliest same-sound voice on the page, or -1
    // where it is the first. A hash names the voices of one sound, or of several that share it.
    function settle(entry) {
      for (let index = 0; index < kVoices; ++index) {
        const at = index * kRecordSize;
        const hash = hashOf(entry.records, at);
        const number = entry.serial * kVoices + index;
        const group = groups.get(hash);
        if (group === undefined) {
          groups.set(hash, number);
          entry.sameAs[index] = -1;
          continue;
        }
        let same = -1;
        for (const voice of members(group)) {
          if (sameAsOf(voice) >= 0) continue;  // a later voice of a sound already compared
          const other = entryOf(voice);
          likeness.heardForm(other.records, (voice % kVoices) * kRecordSize, otherForm);
          if (sameForm(form, otherForm)) {
            same = voice;
            break;
          }
        }
        entry.sameAs[index] = same;
        if (typeof group === "number") groups.set(hash, [group, number]);
        else group.push(number);
      }
    }

    // Adds `bank` (the page's own object; `name` is what the list shows for it) after every
    // bank there: `records` its 128 decoded voices as the module lays them out, `silences`
    // (one a voice, 0 where it can be heard) and `names` its voices' names as shown (null for
    // an empty slot).
    function add(bank, name, records, silences, names) {
      const entry = { bank, serial: nextSerial++, name, nameKey: searchKey(name), records,
                      silences, names, keys: names.map(keyOf), sameAs: new Int32Array(kVoices) };
      bySerial.set(entry.serial, entry);
      serials.set(bank, entry.serial);
      order.push(entry);
      settle(entry);
      if (found.length < order.length * kVoices) found = new Int32Array(2 * order.length * kVoices);
    }

    // Removes `banks` (one bank, or several at once): a voice that was the same as one of
    // theirs now names the earliest same-sound voice left, or none. Only the voices that named
    // a voice removed change, and only those of the sounds removed are looked at, in one pass
    // however many banks go: a voice that was the first of its sound stays so, and the voices
    // that named the same removed voice share its sound, the earliest of them now the first.
    function remove(banks) {
      const gone = new Set();
      for (const bank of [].concat(banks)) {
        const serial = serials.get(bank);
        if (serial === undefined) continue;
        serials.delete(bank);
        gone.add(serial);
      }
      if (gone.size === 0) return;
      order = order.filter((entry) => !gone.has(entry.serial));
      if (order.length === 0) {
        bySerial.clear();
        groups = new Map();
        return;
      }
      const touched = new Set();
      for (const serial of gone) {
        const { records } = bySerial.get(serial);
        for (let index = 0; index < kVoices; ++index) touched.add(hashOf(records, index * kRecordSize));
      }
      const removed = (number) => gone.has(Math.floor(number / kVoices));
      for (const hash of touched) {
        const all = members(groups.get(hash));
        const kept = all.filter((number) => !removed(number));
        if (kept.length === 0) {
          groups.delete(hash);
          continue;
        }
        groups.set(hash, kept.length === 1 ? kept[0] : kept);
        // Only a removed first of its sound was named by others (a sound shared by every
        // silent voice may have a hundred thousand).
        if (!all.some((number) => removed(number) && sameAsOf(number) < 0)) continue;
        const firstAfter = new Map();  // a removed voice: the earliest kept voice that named it
        for (const number of kept) {
          const entry = entryOf(number);
          const index = number % kVoices;
          const same = entry.sameAs[index];
          if (same < 0 || !removed(same)) continue;
          const first = firstAfter.get(same);
          if (first === undefined) firstAfter.set(same, number);
          entry.sameAs[index] = first === undefined ? -1 : first;
        }
      }
      for (const serial of gone) bySerial.delete(serial);
    }

    // The names shown changed (another encoding): `names` are the bank's 128 anew.
    function rename(bank, names) {
      const entry = bySerial.get(serials.get(bank));
      if (!entry) return;
      entry.names = names;
      entry.keys = names.map(keyOf);
    }

    // The voices that `filter` keeps, in list order: an Int32Array, valid until the next call.
    // `filter`: text (found in the voice's name or its bank's), algorithm (0 to 7, or null for
    // any), bank (one bank, or null for all), hideDuplicates, hideSilent.
    function find({ text = "", algorithm = null, bank = null, hideDuplicates = false,
                    hideSilent = false } = {}) {
      const wanted = searchKey(text);
      let count = 0;
      for (const entry of order) {
        if (bank !== null && entry.bank !== bank) continue;
        const bankMatches = wanted === "" || entry.nameKey.includes(wanted);
        for (let index = 0; index < kVoices; ++index) {
          if (!bankMatches && !entry.keys[index].includes(wanted)) continue;
          if (algorithm !== null && (entry.records[index * kRecordSize + kAlg] & 7) !== algorithm) continue;
          if (hideDuplicates && entry.sameAs[index] >= 0) continue;
          if (hideSilent && entry.silences[index] !== 0) continue;
          found[count++] = entry.serial * kVoices + index;
        }
      }
      return found.subarray(0, count);
    }

    // Every voice on the page ranked by how alike it sounds to voice `number`: that voice
    // first, then the others nearest first, in list order where equally near. A generator that
    // hands back after each few hundred banks, so that a caller can give the page a turn; it
    // returns { numbers, likeness }, the voices in order and each one's likeness in percent:
    // 100 for the same sound as `number`, by the rule of the "same as" marks, and otherwise
    // never rising down the list. A bank added or removed meanwhile needs a ranking anew.
    function* rank(number) {
      const serialOf = Math.floor(number / kVoices);
      const probeAt = (number % kVoices) * kRecordSize;
      const probe = likeness.measure(bySerial.get(serialOf).records, probeAt,
                                     new Float64Array(likeness.kMeasureSize));
      const measured = new Float64Array(likeness.kMeasureSize);
      const rootOf = (n) => (sameAsOf(n) >= 0 ? sameAsOf(n) : n);
      const probeRoot = rootOf(number);
      const total = order.length * kVoices;
      const places = new Uint16Array(total);  // each voice's place, in list order
      const starts = new Uint32Array(kRankPlaces + 1);
      // A voice the same sound as an earlier one takes its place, found by its bank's order.
      const orderOf = new Map(order.map((entry, b) => [entry.serial, b]));
      const placeOf = (voice) => places[orderOf.get(Math.floor(voice / kVoices)) * kVoices + voice % kVoices];
      let i = 0;
      for (let b = 0; b < order.length; ++b) {
        const entry = order[b];
        for (let index = 0; index < kVoices; ++index, ++i) {
          const same = entry.sameAs[index];
          let place = 0;
          if (same >= 0) {
            place = same === probeRoot ? 0 : placeOf(same);
          } else if (entry.serial * kVoices + index !== probeRoot) {
            const d = likeness.distance(probe, likeness.measure(entry.records, index * kRecordSize, measured));
            place = Math.min(kRankPlaces - 1, 1 + Math.floor(d * kPlacesAUnit));
          }
          places[i] = place;
          ++starts[place + 1];
        }
        if ((b + 1) % kBanksARankingStep === 0) yield;
      }
      // A counting sort: each place's voices after the nearer places', after the voice itself.
      starts[0] = 1;
      --starts[1];
      for (let p = 1; p <= kRankPlaces; ++p) starts[p] += starts[p - 1];
      const numbers = new Int32Array(total);
      const percents = new Uint8Array(total);
      numbers[0] = number;
      percents[0] = 100;
      i = 0;
      for (const entry of order) {
        for (let index = 0; index < kVoices; ++index, ++i) {
          const voice = entry.serial * kVoices + index;
          if (voice === number) continue;
          const at = starts[places[i]]++;
          numbers[at] = voice;
          percents[at] = percentOfPlace(places[i]);
        }
      }
      return { numbers, likeness: percents };
    }

    // Voice `voice` of the list (a number find gave): its bank, number and bank's name, its
    // name as shown (null for an empty slot), and the earliest same-sound voice on the page, or -1.
    function voice(number) {
      const entry = bySerial.get(Math.floor(number / kVoices));
      const index = number % kVoices;
      return { bank: entry.bank, index, bankName: entry.name, name: entry.names[index],
               sameAs: entry.sameAs[index] };
    }

    // The number of voice `index` of `bank`, or -1 where the bank is not in the list.
    const numberOf = (bank, index) =>
      (serials.has(bank) ? serials.get(bank) * kVoices + index : -1);

    // Whether voice `number` is still in the list.
    const has = (number) => bySerial.has(Math.floor(number / kVoices));

    return {
      add, remove, rename, find, rank, voice, numberOf, has,
      get total() { return order.length * kVoices; },
      get banks() { return order.map((entry) => entry.bank); },
      get bankNames() { return order.map((entry) => entry.name); },
    };
  }

  const api = { create, searchKey, kRecordSize };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbVoiceIndex = api;
  }
})(this);
