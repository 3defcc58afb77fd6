// The list of every voice on the page: a listbox of one option a voice, of which only the rows
// in view (and the selected one) are in the document, so that 5,000 banks stay fast; a search
// box and filters above it; stepping with the keys, each voice heard as it is selected;
// playing the list through; and "More like this", the list ranked by how alike every voice
// sounds to the selected one. The voices, their order, the search, the duplicates and the
// ranking are the voice index's (voice_index.js); the search, the filters, the voice ranked
// against, the chosen voice and where playing through has got to are the page's choices'
// (choices.js): this file draws them and takes the keys.
(function (root) {
  "use strict";

  // Rows short enough that a spacer of 640,000 (5,000 banks) stays under the 15 million
  // pixels past which Firefox stops scrolling.
  const kRowHeight = 20;
  const kOverscan = 8;
  const kModifiers = ["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "Fn", "OS"];

  // `index`: the voice index; `element` the page's element maker; `choices` the page's choices;
  // `hooks`: playShort() plays the chosen voice briefly, playPhrase() plays its phrase and
  // resolves to whether it was heard through, stopPhrase() ends one; nextTask() resolves once
  // the page has had a turn.
  function create(index, element, choices, hooks) {
    const { say, words, labelled } = fmb2fxbElements;
    const search = element("input", { type: "search", id: "search", autocomplete: "off" });
    labelled(search, "aria-label", "list.search");
    labelled(search, "placeholder", "list.search");
    const algorithm = element("select", { id: "algorithm" }, element("option", { value: "" }, words("list.anyAlgorithm")),
      ...Array.from({ length: 8 }, (_, n) => element("option", { value: String(n) }, String(n))));
    const bankChoice = element("select", { id: "list-bank" });
    const checkbox = (id, text, checked) => {
      const box = element("input", { type: "checkbox", id });
      box.checked = checked;
      return [box, element("label", {}, box, " ", words(text))];
    };
    const [hideDuplicates, hideDuplicatesLabel] = checkbox("hide-duplicates", "list.hideDuplicates", false);
    const [hideSilent, hideSilentLabel] = checkbox("hide-silent", "list.hideSilent", false);
    const [playOnSelect, playOnSelectLabel] = checkbox("play-on-select", "list.playOnSelect", true);
    const through = element("button", { type: "button", id: "play-through", "aria-pressed": "false" },
      words("list.playThrough"));
    const moreLike = element("button", { type: "button", id: "more-like-this" }, words("list.moreLikeThis"));
    const back = element("button", { type: "button", id: "back-to-list", hidden: "" }, words("list.back"));
    const counted = element("p", { id: "voice-count", role: "status" });
    const spacer = element("div", { class: "spacer", role: "presentation" });
    const box = labelled(element("div", { id: "voices", class: "voice-list", role: "listbox", tabindex: "0" },
      spacer), "aria-label", "list.voices");
    const panel = element("section", { id: "browser", "aria-labelledby": "browser-heading", hidden: "" },
      element("h2", { id: "browser-heading" }, words("list.heading")),
      element("div", { class: "controls" }, search,
        element("label", {}, words("list.algorithm"), " ", algorithm),
        element("label", {}, words("list.bank"), " ", bankChoice),
        hideDuplicatesLabel, hideSilentLabel),
      element("p", { class: "controls" }, playOnSelectLabel, through, moreLike, back,
        element("span", { class: "hint" }, words("list.hint"))),
      counted, box);

    let found = new Int32Array(0);
    let selected = -1;  // the selected voice's number, or -1
    let position = -1;  // its place in `found`, or -1 where the filters hide it
    let banks = [];  // the banks of the bank choice, in its order
    // The list ranked: { numbers, likeness } as the index ranks, and what was selected in the
    // filters' list before; null for the filters' list.
    let ranking = null;
    let selectedBefore = -1;
    let goingBack = false;  // the ranking left by "Back to the list", not by a filter

    // The place of `number` in `found`, or -1: the filters' list is in ascending order.
    function placeOf(number) {
      if (ranking) return found.indexOf(number);
      let low = 0;
      let high = found.length - 1;
      while (low <= high) {
        const middle = (low + high) >> 1;
        if (found[middle] === number) return middle;
        if (found[middle] < number) low = middle + 1;
        else high = middle - 1;
      }
      return -1;
    }

    // After the name: in a ranking, how alike the voice sounds (the first is the voice itself);
    // otherwise the earlier voice it is the same sound as.
    function marks(at, voice, same) {
      if (ranking) {
        if (at === 0) return [];
        const percent = ranking.likeness[at];
        return [element("span", { class: "alike" }, " ", percent === 100 ? say("list.sameSound") : say("list.alike", percent))];
      }
      if (!same) return [];
      const [before, after] = say("list.sameAs");
      return [element("span", { class: "same" }, before, element("bdi", {}, same.bankName),
        ` ${String(same.index).padStart(3, "0")}`, after)];
    }

    const langOf = (bank) => (choices.encodingOf(bank) === "shift_jis" ? { lang: "ja" } : {});

    function option(at) {
      const number = found[at];
      const voice = index.voice(number);
      const same = voice.sameAs >= 0 ? index.voice(voice.sameAs) : null;
      const row = element("div", {
        role: "option", id: `voice-${number}`, class: "voice-option",
        "aria-posinset": String(at + 1), "aria-setsize": String(found.length),
        style: `top: ${at * kRowHeight}px`,
        draggable: "true",
      }, element("span", { class: "bank" }, element("bdi", {}, voice.bankName)), " ",
      element("span", { class: "number" }, String(voice.index).padStart(3, "0")), " ",
      element("bdi", { class: "name", ...(voice.name === null ? {} : langOf(voice.bank)) },
        voice.name ?? say("voice.empty")), ...marks(at, voice, same));
      row.dataset.at = String(at);
      return row;
    }

    // Where the box is scrolled to and how tall it is, kept as they change: reading them while
    // drawing would lay out the whole page at once, seconds after 5,000 banks arrive.
    let viewTop = 0;
    let viewHeight = 16 * kRowHeight;
    new ResizeObserver(([entry]) => {
      viewHeight = entry.contentRect.height || viewHeight;
      draw();
    }).observe(box);

    // The rows in view, and the selected one wherever it is. A row already drawn for the same
    // list is kept, not made again: scrolling makes only the rows it brings, and a row being
    // clicked is never swapped for a copy between the press and the release.
    let drawn = new Map();  // a place in the list: its row
    function rowAt(at) {
      const row = drawn.get(at) || option(at);
      row.setAttribute("aria-selected", String(found[at] === selected));
      return row;
    }
    function draw() {
      const top = Math.max(0, Math.min(viewTop, found.length * kRowHeight - viewHeight));
      const height = viewHeight;
      const first = Math.max(0, Math.floor(top / kRowHeight) - kOverscan);
      const last = Math.min(found.length, Math.ceil((top + height) / kRowHeight) + kOverscan);
      const places = [];
      if (position >= 0 && position < first) places.push(position);
      for (let at = first; at < last; ++at) places.push(at);
      if (position >= last) places.push(position);
      drawn = new Map(places.map((at) => [at, rowAt(at)]));
      spacer.replaceChildren(...drawn.values());
      if (position >= 0) box.setAttribute("aria-activedescendant", `voice-${selected}`);
      else box.removeAttribute("aria-activedescendant");
    }
    let drawing = false;
    box.addEventListener("scroll", () => {
      if (drawing) return;
      drawing = true;
      requestAnimationFrame(() => {
        drawing = false;
        viewTop = box.scrollTop;
        draw();
      });
    });

    // The list anew from the search and the filters, or the ranking; the selection kept where
    // still shown.
    function refresh() {
      found = ranking ? ranking.numbers : index.find(choices.filters);
      position = selected >= 0 ? placeOf(selected) : -1;
      drawn = new Map();  // another list: every row made anew
      spacer.style.height = `${found.length * kRowHeight}px`;
      counted.textContent = ranking ? rankedWords()
        : say("list.shown", found.length, index.total);
      panel.hidden = index.total === 0;
      back.hidden = !ranking;
      draw();
    }

    const voiceWords = (voice) => say("list.voice", voice.name ?? say("voice.empty"), voice.bankName, voice.index);
    const rankedWords = () => say("list.ranked", found.length, voiceWords(index.voice(found[0])));

    // Ranks every voice against the voice the choices name, a few hundred banks a turn; a
    // ranking asked for meanwhile, or the list left, ends this one.
    let rankings = 0;
    async function rankAnew() {
      const mine = ++rankings;
      const { bank, index: v } = choices.ranked;
      const number = index.numberOf(bank, v);
      counted.textContent = say("list.ranking", index.total, voiceWords(index.voice(number)));
      const steps = index.rank(number);
      for (let step = steps.next(); ; step = steps.next()) {
        if (step.done) {
          ranking = step.value;
          break;
        }
        await hooks.nextTask();
        if (mine !== rankings) return;
      }
      viewTop = 0;
      box.scrollTop = 0;
      refresh();
      performance.mark("fmb2fxb-ranked");
    }

    // The list leaves its ranking: the filters' list again, and what was selected in it before
    // where the ranking was left by "Back to the list".
    function leaveRanking() {
      ++rankings;
      ranking = null;
      if (goingBack && selectedBefore >= 0 && index.has(selectedBefore)) {
        const voice = index.voice(selectedBefore);
        choices.choose(voice.bank, voice.index);
        selected = selectedBefore;
      }
      goingBack = false;
      refresh();
      if (position >= 0) {
        scrollTo(position);
        draw();
      }
    }

    // The bank choice lists every bank once it is reached (its focus, or a press on it): made
    // with the list, 5,000 options would take a long task to lay out. Until then it holds the
    // bank chosen, if any.
    let bankOptionsOf = null;  // the banks the options list in full, or null
    function bankOptions(all) {
      const names = index.bankNames;
      const kept = banks.indexOf(choices.filters.bank);
      const listed = all ? names.map((_, i) => i) : kept >= 0 ? [kept] : [];
      bankChoice.replaceChildren(element("option", { value: "" }, words("list.allBanks")),
        ...listed.map((i) => element("option", { value: String(i) }, names[i])));
      bankChoice.value = kept >= 0 ? String(kept) : "";
      bankOptionsOf = all ? banks : null;
    }
    for (const type of ["focus", "pointerdown"]) {
      bankChoice.addEventListener(type, () => { if (bankOptionsOf !== banks) bankOptions(true); });
    }

    // The banks on the page changed: the bank choice lists them anew, and a ranking ranks
    // every voice there is now.
    function banksChanged() {
      banks = index.banks;
      bankOptions(document.activeElement === bankChoice);
      if (selected >= 0 && !index.has(selected)) selected = -1;
      if (ranking) {
        // Until ranked anew, the ranking without the voices of the banks that went.
        const { numbers, likeness } = ranking;
        let kept = 0;
        for (let at = 0; at < numbers.length; ++at) {
          if (!index.has(numbers[at])) continue;
          numbers[kept] = numbers[at];
          likeness[kept++] = likeness[at];
        }
        ranking = { numbers: numbers.subarray(0, kept), likeness: likeness.subarray(0, kept) };
      }
      refresh();
      if (choices.ranked) rankAnew();
    }

    function scrollTo(at) {
      const top = at * kRowHeight;
      if (top < viewTop) viewTop = top;
      else if (top + kRowHeight > viewTop + viewHeight) viewTop = top + kRowHeight - viewHeight;
      else return;
      box.scrollTop = viewTop;
    }

    // Selects the voice at `at` of the list: the player's voice from now, heard where asked.
    function select(at, play) {
      if (found.length === 0) return;
      position = Math.max(0, Math.min(found.length - 1, at));
      selected = found[position];
      scrollTo(position);
      draw();
      const voice = index.voice(selected);
      choices.choose(voice.bank, voice.index);
      if (play) hooks.playShort();
      // In the window's view too, once the player shows the voice (the page's layout may move
      // with it): the list's box may run past the window's edge.
      const row = document.getElementById(`voice-${selected}`);
      if (row) row.scrollIntoView({ block: "nearest" });
    }

    // A voice chosen elsewhere (a table's Play button): the list follows.
    function follow() {
      if (!choices.chosen) return;
      const number = index.numberOf(choices.chosen.bank, choices.chosen.index);
      if (number < 0 || number === selected) return;
      selected = number;
      position = placeOf(number);
      if (position >= 0) scrollTo(position);
      draw();
    }

    // A held arrow key steps silently; its voice is heard when the key is let go.
    let stepped = false;
    box.addEventListener("keydown", (event) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      const page = Math.max(1, Math.floor(viewHeight / kRowHeight) - 1);
      const moves = { ArrowDown: position + 1, ArrowUp: position - 1, PageDown: position + page,
                      PageUp: position - page, Home: 0, End: found.length - 1 };
      if (event.key in moves) {
        event.preventDefault();
        const to = position < 0 && event.key !== "End" ? 0 : moves[event.key];
        select(to, playOnSelect.checked && !event.repeat);
        stepped = event.repeat;
      } else if (event.key === "Enter") {
        event.preventDefault();
        if (position < 0) select(0, false);
        hooks.playShort();
      } else if (event.key === "Escape" && choices.ranked) {
        goBack();
      }
    });
    box.addEventListener("keyup", (event) => {
      if (stepped && event.key in { ArrowDown: 1, ArrowUp: 1, PageDown: 1, PageUp: 1 }) {
        stepped = false;
        if (playOnSelect.checked) hooks.playShort();
      }
    });
    box.addEventListener("click", (event) => {
      const row = event.target.closest("[role=option]");
      if (row) select(Number(row.dataset.at), playOnSelect.checked);
    });
    // A voice dragged to the new bank.
    box.addEventListener("dragstart", (event) => {
      const row = event.target.closest("[role=option]");
      if (!row) return;
      event.dataTransfer.setData("application/x-fmb2fxb-voice", String(found[Number(row.dataset.at)]));
      event.dataTransfer.effectAllowed = "copy";
    });

    // Plays every voice of the list from the selected one, a phrase each; any key that is not
    // a modifier, and "Stop all sound", stop it.
    through.addEventListener("click", async () => {
      if (choices.through) return choices.stopThrough();
      const run = choices.startThrough(position < 0 ? 0 : position);
      for (let at = choices.through.at; at < found.length && choices.throughAt(run, at); ++at) {
        select(at, false);
        if (!(await hooks.playPhrase())) break;
      }
      if (choices.through && choices.through.run === run) choices.stopThrough();
    });
    // Enter or Space on the button itself stops it by the button's own click.
    fmb2fxbKeyRouter.on("play-through", "keydown", (event) => {
      if (!choices.through || kModifiers.includes(event.key)) return;
      if (event.target === through && (event.key === "Enter" || event.key === " ")) return;
      choices.stopThrough();
    });

    // "More like this" ranks against the selected voice; "Back to the list" leaves the ranking.
    moreLike.addEventListener("click", () => {
      if (selected < 0 || position < 0) {
        counted.textContent = say("list.selectFirst");
        return;
      }
      if (!choices.ranked) selectedBefore = selected;
      const voice = index.voice(selected);
      choices.rank(voice.bank, voice.index);
    });
    function goBack() {
      goingBack = true;
      choices.unrank();
      goingBack = false;
    }
    back.addEventListener("click", () => {
      goBack();
      box.focus();
    });

    // Each control, the event that changes it, and the filter it sets.
    const filterControls = [
      [algorithm, "change", () => ({ algorithm: algorithm.value === "" ? null : Number(algorithm.value) })],
      [bankChoice, "change", () => ({ bank: bankChoice.value === "" ? null : banks[Number(bankChoice.value)] })],
      [hideDuplicates, "change", () => ({ hideDuplicates: hideDuplicates.checked })],
      [hideSilent, "change", () => ({ hideSilent: hideSilent.checked })],
    ];
    for (const [control, event, filter] of filterControls) {
      control.addEventListener(event, () => choices.setFilters(filter()));
    }
    // While an input method composes, what is typed is its reading, not yet the word: the list
    // changes once the word is chosen (compositionend), and on input that is not composed.
    const searchFor = () => choices.setFilters({ text: search.value });
    search.addEventListener("input", (event) => { if (!event.isComposing) searchFor(); });
    search.addEventListener("compositionend", searchFor);
    // Escape stops the sound, as everywhere; a search box would also clear itself, and lose
    // what was typed. Its clear button, or selecting all and deleting, clears it.
    search.addEventListener("keydown", (event) => {
      if (event.key === "Escape") event.preventDefault();
    });

    choices.listen((what) => {
      if (what === "ranked") {
        if (choices.ranked) rankAnew();
        else leaveRanking();
      } else if (what === "filters" || what === "encoding" || what === "language") refresh();
      else if (what === "chosen") follow();
      else if (what === "through") {
        through.setAttribute("aria-pressed", String(choices.through !== null));
        if (!choices.through) hooks.stopPhrase();
      }
    });

    // The voice selected and shown in the list, or -1: none where a search matched nothing.
    const chosenNumber = () => (position >= 0 ? found[position] : -1);

    return { panel, banksChanged, chosenNumber };
  }

  root.fmb2fxbVoiceList = create;
})(this);
