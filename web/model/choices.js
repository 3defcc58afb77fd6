// The page's choices, in one place: the page's language, the voice the player holds, Compare's
// A and B, the list's search and filters, the voice the list is ranked against ("More like
// this"), the encoding the names are shown in, and where playing a list through has got to.
// Plain data: a bank is whatever the page gives (only its `encoding`, the page's judgement, is
// read here). Each change tells those listening what changed ("language", "chosen",
// "compare", "filters", "ranked", "encoding" with the one bank whose encoding changed, or null
// for every bank, "through"), in the order they began listening, and the views draw from it:
// no view keeps its own copy of a choice. No DOM, no timers: a classic script in the page, a
// module in Node.
(function (root) {
  "use strict";

  const kEncodings = ["auto", "windows-1252", "shift_jis"];
  const kLanguages = ["en", "ja"];
  const kNoFilters = Object.freeze({ text: "", algorithm: null, bank: null, hideDuplicates: false,
                                     hideSilent: false });

  const sameVoice = (a, b) => a !== null && b !== null && a.bank === b.bank && a.index === b.index;

  function create() {
    const state = {
      chosen: null,  // { bank, index }: the voice the keys play
      // Compare: A, then B; `waiting` while A waits for B.
      compare: { a: null, b: null, waiting: false },
      filters: { ...kNoFilters },
      // { bank, index }: the voice the list is ranked against, whatever the filters; null
      // where the list is the filters' own.
      ranked: null,
      encoding: "auto",  // "auto" (each bank as the page judged it) or one for every bank
      bankEncodings: new Map(),  // a bank: its own choice, where one was made after the above
      through: null,  // playing through: { run, at }, `at` the place in the list playing
      language: "en",  // the page's: "en" or "ja"
    };
    const listeners = [];
    const tell = (what, detail = null) => listeners.forEach((listener) => listener(what, detail));
    let runs = 0;

    // Voice `index` of `bank` becomes the player's; it is B where A waits for one.
    function choose(bank, index) {
      state.chosen = { bank, index };
      tell("chosen");
      takeB();
    }
    function takeB() {
      const compare = state.compare;
      if (!compare.waiting || sameVoice(state.chosen, compare.a)) return false;
      state.compare = { a: compare.a, b: state.chosen, waiting: false };
      tell("compare");
      return true;
    }

    function chooseNone() {
      if (state.chosen === null) return;
      state.chosen = null;
      tell("chosen");
    }

    // "Compare" pressed: the chosen voice is A, and the next other voice chosen is B. Pressed
    // again while waiting, with A still chosen, it starts again from A.
    function comparePress() {
      const chosen = state.chosen;
      if (chosen === null) return;
      if (takeB()) return;
      state.compare = { a: chosen, b: null, waiting: true };
      tell("compare");
    }

    // The banks on the page are now those of `kept` (a Set): a choice that named another
    // (the chosen voice, A or B, the bank the list is filtered to) is let go.
    function keep(kept) {
      const gone = (voice) => voice !== null && !kept.has(voice.bank);
      if (gone(state.chosen)) {
        state.chosen = null;
        tell("chosen");
      }
      if (gone(state.compare.a) || gone(state.compare.b)) {
        state.compare = { a: null, b: null, waiting: false };
        tell("compare");
      }
      if (gone(state.ranked)) unrank();
      for (const bank of state.bankEncodings.keys()) if (!kept.has(bank)) state.bankEncodings.delete(bank);
      if (state.filters.bank !== null && !kept.has(state.filters.bank)) setFilters({ bank: null });
    }

    // "More like this": the list ranks every voice by how alike it sounds to voice `index` of
    // `bank`, until "Back to the list" (unrank) or a filter changes.
    function rank(bank, index) {
      if (sameVoice(state.ranked, { bank, index })) return;
      state.ranked = { bank, index };
      tell("ranked");
    }
    function unrank() {
      if (state.ranked === null) return;
      state.ranked = null;
      tell("ranked");
    }

    // Some of the list's filters changed: `change` holds those given (see kNoFilters).
    function setFilters(change) {
      const next = { ...state.filters };
      for (const key of Object.keys(change)) {
        if (!(key in kNoFilters)) throw new RangeError(`no filter ${key}`);
        next[key] = change[key];
      }
      if (Object.keys(next).every((key) => next[key] === state.filters[key])) return;
      state.filters = next;
      unrank();
      tell("filters");
    }

    const known = (encoding) => {
      if (!kEncodings.includes(encoding)) throw new RangeError(`no encoding ${encoding}`);
    };
    // The page-wide choice: every bank's names in `encoding` ("auto": as the page judged each).
    function setEncoding(encoding) {
      known(encoding);
      if (encoding === state.encoding && state.bankEncodings.size === 0) return;
      state.encoding = encoding;
      state.bankEncodings = new Map();
      tell("encoding");
    }
    // One bank's choice: its names alone in `encoding`.
    function setBankEncoding(bank, encoding) {
      known(encoding);
      if (encoding === bankEncoding(bank)) return;
      state.bankEncodings.set(bank, encoding);
      tell("encoding", bank);
    }

    // The choice that holds for `bank` ("auto", or an encoding), and the encoding its names are
    // shown in.
    const bankEncoding = (bank) => state.bankEncodings.get(bank) ?? state.encoding;
    const encodingOf = (bank) => {
      const chosen = bankEncoding(bank);
      return chosen === "auto" ? bank.encoding : chosen;
    };

    function setLanguage(language) {
      if (!kLanguages.includes(language)) throw new RangeError(`no language ${language}`);
      if (language === state.language) return;
      state.language = language;
      tell("language");
    }

    // Playing through, from place `at` of the list: gives the run, which ends when another
    // starts or it is stopped.
    function startThrough(at) {
      state.through = { run: ++runs, at };
      tell("through");
      return state.through.run;
    }
    // Run `run` plays on at place `at`: false where it has ended.
    function throughAt(run, at) {
      if (state.through === null || state.through.run !== run) return false;
      state.through = { run, at };
      tell("through");
      return true;
    }
    function stopThrough() {
      if (state.through === null) return;
      state.through = null;
      tell("through");
    }

    return {
      get chosen() { return state.chosen; },
      get compare() { return state.compare; },
      get filters() { return state.filters; },
      get ranked() { return state.ranked; },
      get encoding() { return state.encoding; },
      get through() { return state.through; },
      get language() { return state.language; },
      listen: (listener) => listeners.push(listener),
      choose, chooseNone, comparePress, keep, rank, unrank, setFilters, setEncoding, setBankEncoding,
      bankEncoding, encodingOf, setLanguage,
      startThrough, throughAt, stopThrough,
    };
  }

  const api = { create, kEncodings, kLanguages, kNoFilters };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbChoices = api;
  }
})(this);
