// The new bank's region: its 128 slots as a listbox, filled from the player's chosen voice or by
// dragging voices from the list of every voice, reordered by keys or by dragging, renamed, undone
// and redone, and saved as a source bank, a plug-in bank and a listing. What it holds and its
// history are the new bank's module (new_bank.js); this file only draws them and takes input.
(function (root) {
  "use strict";

  const kVoiceType = "application/x-fmb2fxb-voice";
  const kSlotType = "application/x-fmb2fxb-slot";
  const kStartName = "newbank";

  // `model`: the new bank; `element` the page's element maker; `hooks`: chosen() the voice
  // selected in the list of every voice as a new bank's voice (or null), voiceOfNumber(n) voice
  // n of the list of every voice likewise, nameOf(voice) a voice's name as shown,
  // nameText(voice) its name to edit (its bytes before their padding, decoded, controls kept),
  // choose(at) makes slot `at` the player's voice, changed(selected) says the new bank changed
  // and which slot is selected, link(makeBytes, saveAs, text, kind, onUse) a download link,
  // converter the module's conversions, names the name rules.
  function create(model, element, hooks) {
    const names = hooks.names;
    const { say, words, labelled } = fmb2fxbElements;
    const button = (text, id, onClick) => {
      const made = element("button", { type: "button", id }, text);
      made.addEventListener("click", onClick);
      return made;
    };
    const message = element("p", { id: "new-bank-message", role: "status" });
    const addButton = button(words("newBank.add"), "add-to-new-bank", () => addChosen());
    const undoButton = button(words("newBank.undo"), "undo", () => step(model.undo()));
    const redoButton = button(words("newBank.redo"), "redo", () => step(model.redo()));
    const slotsBox = labelled(element("div", { id: "new-bank-slots", class: "slots", role: "listbox",
                                               tabindex: "0" }), "aria-label", "newBank.heading");
    const nameField = element("input", { type: "text", id: "voice-name", autocomplete: "off",
                                         spellcheck: "false", disabled: "" });
    const nameBytes = element("span", { id: "name-bytes" });
    const bankName = element("input", { type: "text", id: "bank-name", value: kStartName,
                                       autocomplete: "off", spellcheck: "false" });
    const links = element("p", { id: "new-bank-links", class: "links" });
    const mixed = element("p", { id: "new-bank-mixed", class: "warning", hidden: "" });
    const panel = labelled(element("section", { id: "new-bank" },
      element("h2", {}, words("newBank.heading")),
      element("p", { class: "controls" }, addButton, undoButton, redoButton),
      slotsBox,
      element("p", {}, element("label", { for: "voice-name" }, words("newBank.voiceName")), " ", nameField, " ",
        nameBytes),
      message,
      element("p", {}, element("label", { for: "bank-name" }, words("newBank.bankName")), " ", bankName),
      mixed, links), "aria-label", "newBank.heading");

    let selected = -1;  // the selected slot, or -1
    // The new bank's message, in words that follow the language.
    const note = (key, ...args) => message.replaceChildren(words(key, ...args));

    const rows = Array.from({ length: 128 }, (_, at) => {
      const row = element("div", { role: "option", id: `slot-${at}`, class: "slot",
                                   "aria-selected": "false" });
      row.dataset.at = String(at);
      row.addEventListener("click", () => select(at));
      row.addEventListener("dragstart", (event) => {
        event.dataTransfer.setData(kSlotType, String(at));
        event.dataTransfer.effectAllowed = "move";
      });
      return row;
    });
    slotsBox.append(...rows);

    function drawSlot(at) {
      const voice = model.slot(at);
      const row = rows[at];
      row.replaceChildren(element("span", { class: "number" }, String(at).padStart(3, "0")), " ",
        voice ? element("bdi", { class: "name", ...(voice.encoding === "shift_jis" ? { lang: "ja" } : {}) },
          hooks.nameOf(voice))
          : element("span", { class: "empty" }, say("voice.empty")));
      row.draggable = voice !== null;
      row.setAttribute("aria-selected", String(at === selected));
    }

    // Everything drawn anew after a change, and the page told.
    function draw() {
      rows.forEach((_, at) => drawSlot(at));
      undoButton.disabled = !model.canUndo;
      redoButton.disabled = !model.canRedo;
      if (selected >= 0) slotsBox.setAttribute("aria-activedescendant", `slot-${selected}`);
      else slotsBox.removeAttribute("aria-activedescendant");
      showName();
      showMixing();
      offer();
      hooks.changed(selected);
    }
    const step = (done) => {
      if (done) draw();
    };

    function select(at) {
      selected = Math.max(0, Math.min(127, at));
      draw();
      rows[selected].scrollIntoView({ block: "nearest" });
      if (model.slot(selected)) hooks.choose(selected);
    }

    function addChosen() {
      const voice = hooks.chosen();
      if (!voice) {
        return note("newBank.selectFirst");
      }
      const at = model.add(voice, selected < 0 ? 0 : selected);
      if (at < 0) return note("newBank.full");
      note("newBank.added", at);
      draw();
    }

    // Keys of the slots' list: the arrows, Home and End select; Alt with an arrow moves the
    // selected voice one place; Delete empties its slot.
    slotsBox.addEventListener("keydown", (event) => {
      const at = selected < 0 ? 0 : selected;
      if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
        event.preventDefault();
        const to = at + (event.key === "ArrowUp" ? -1 : 1);
        if (model.slot(at) && model.move(at, to)) {
          selected = to;
          draw();
        }
        return;
      }
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const moves = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: 127 };
      if (event.key in moves) {
        event.preventDefault();
        select(selected < 0 ? 0 : moves[event.key]);
      } else if (event.key === "Delete" && model.slot(at)) {
        event.preventDefault();
        model.empty(at);
        draw();
      }
    });

    // A voice dragged from the list of every voice fills the slot it is dropped on; a slot
    // dropped on another moves there.
    slotsBox.addEventListener("dragover", (event) => {
      const types = [...event.dataTransfer.types];
      if (types.includes(kVoiceType) || types.includes(kSlotType)) event.preventDefault();
    });
    slotsBox.addEventListener("drop", (event) => {
      const row = event.target.closest(".slot");
      if (!row) return;
      event.preventDefault();
      const at = Number(row.dataset.at);
      const voice = event.dataTransfer.getData(kVoiceType);
      const slot = event.dataTransfer.getData(kSlotType);
      if (voice !== "") {
        model.put(at, hooks.voiceOfNumber(Number(voice)));
      } else if (slot !== "" && !model.move(Number(slot), at)) {
        return;
      }
      selected = at;
      draw();
    });

    // Renaming: the field holds at most 8 bytes in the slot's encoding, never half a character;
    // Enter or leaving the field renames, one step. An input method's composition is judged
    // when it ends: its reading (おんしょく for 音色) may be longer than the word it becomes.
    let lastGood = "";
    let shownValue = "";  // the field's value as the slot's name showed it, before any edit
    let composing = false;
    const encodingName = (voice) => (voice.encoding === "shift_jis" ? "Shift_JIS" : "Windows-1252");
    function showName() {
      const voice = selected >= 0 ? model.slot(selected) : null;
      nameField.disabled = !voice;
      nameField.value = voice ? hooks.nameText(voice) : "";
      // (A text field drops line ends: what it holds is what counts as unchanged.)
      lastGood = shownValue = nameField.value;
      countBytes();
    }
    function countBytes() {
      const voice = selected >= 0 ? model.slot(selected) : null;
      if (!voice) {
        nameBytes.textContent = "";
        return;
      }
      const used = names.encodeName(voice.encoding, nameField.value).bytes;
      nameBytes.textContent = say("newBank.bytes", used ? used.length : "?", encodingName(voice));
    }
    function judgeName() {
      const voice = model.slot(selected);
      if (!voice) return;
      const encoded = names.encodeName(voice.encoding, nameField.value);
      if (encoded.refused !== undefined) {
        note("newBank.refused", encoded.refused, encodingName(voice));
        nameField.value = lastGood;
      } else if (encoded.cut) {
        const fitted = names.fitEdit(voice.encoding, lastGood, nameField.value);
        note("newBank.tooLong", encodingName(voice), fitted.dropped, fitted.value === lastGood);
        nameField.value = lastGood = fitted.value;
        nameField.setSelectionRange(fitted.caret, fitted.caret);
      } else {
        lastGood = nameField.value;
      }
      countBytes();
    }
    nameField.addEventListener("compositionstart", () => { composing = true; });
    nameField.addEventListener("compositionend", () => {
      composing = false;
      judgeName();
    });
    nameField.addEventListener("input", (event) => {
      if (event.isComposing || composing) return;
      judgeName();
    });
    function rename() {
      const voice = selected >= 0 ? model.slot(selected) : null;
      if (!voice || composing || nameField.value === shownValue) return;
      const encoded = names.encodeName(voice.encoding, nameField.value);
      if (encoded.bytes && !encoded.cut && model.rename(selected, encoded.bytes)) {
        note("newBank.renamed", selected);
        draw();
      }
    }
    nameField.addEventListener("change", rename);
    nameField.addEventListener("keydown", (event) => {
      // Enter that commits an input method's conversion is the input method's.
      if (event.key === "Enter" && !event.isComposing && event.keyCode !== 229) rename();
    });

    // A bank's names are read in one encoding: while the new bank mixes them, the page says so
    // beside the links, and offers to write the names of the voices shown in the other
    // encoding in the bank's, those that can be.
    let mixedWords = "";
    function showMixing() {
      const mix = model.mixing();
      const writable = [];
      const unwritable = [];
      for (const at of mix ? mix.others : []) {
        const text = hooks.nameText(model.slot(at));
        const encoded = names.encodeName(mix.encoding, text);
        if (encoded.bytes && !encoded.cut) writable.push({ at, nameBytes: encoded.bytes, encoding: mix.encoding, text });
        else unwritable.push(text);
      }
      const said = mix ? JSON.stringify([mix, unwritable]) : "";
      if (said === mixedWords) return;
      mixedWords = said;
      mixed.hidden = !mix;
      if (!mix) return mixed.replaceChildren();
      const bankEncoding = encodingName(mix);
      const texts = writable.map(({ text }) => text);
      const write = writable.length === 0 ? [] : [" ", button(words("newBank.write", texts, bankEncoding), "write-names", () => {
        model.writeNames(writable);
        note("newBank.written", texts, bankEncoding);
        draw();
      })];
      mixed.replaceChildren(words("newBank.mixed"), ...write,
        ...(unwritable.length ? [" ", words("newBank.unwritable", unwritable, bankEncoding)] : []));
    }

    // Saving: the bank name names the files as a source bank <name>.fmb would be named; the
    // links are made anew after every change, each holding the bank as it was then. A name
    // the conversion cannot take gives no links at all, never links to an earlier bank. Only a
    // click that saves the .fmb or the .fxb counts as saving: a listing cannot be loaded back,
    // and a right or middle click may not save anything.
    let acceptedName = kStartName;
    const utf8Length = (text) => new TextEncoder().encode(text).length;
    function offer() {
      const stem = bankName.value;
      const sourceName = `${stem}.fmb`;
      const tooLong = utf8Length(sourceName) >= hooks.converter.nameCapacity;
      const refused = !tooLong && stem !== "" &&
        hooks.converter.convertBank(new Uint8Array(0), sourceName).refused;
      if (stem === "" || tooLong || refused) {
        links.replaceChildren(element("span", { class: "refusal" }, stem === "" ? words("newBank.noName")
          : tooLong ? words("newBank.nameTooLong", hooks.converter.nameCapacity - 5, utf8Length(stem))
            : words("newBank.fxbRefused")));
        return;
      }
      acceptedName = stem;
      const { bankName: programName } = hooks.converter.convertBank(new Uint8Array(0), sourceName);
      const source = model.source();
      const saved = (event) => {
        if (event.button === 0) model.markSaved();
      };
      const [{ name: bankAs }] = names.bankNames([{ programName, sourceName }]);
      links.replaceChildren(
        hooks.link(() => source, names.safeName(sourceName), words("newBank.fmb"), "new-fmb", saved), " ",
        hooks.link(() => hooks.converter.convertBank(source, sourceName).bank, bankAs, words("newBank.fxb"), "new-fxb", saved), " ",
        hooks.link(() => hooks.converter.convert(source, sourceName).listing, names.safeName(`${sourceName}.txt`),
          words("newBank.listing"), "new-listing"));
    }
    bankName.addEventListener("input", offer);

    // Undo and redo from the keyboard, except in a text field, where they keep their meaning.
    fmb2fxbKeyRouter.on("undo", "keydown", (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      const target = event.target;
      if (target && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName))) return;
      const key = event.key.toLowerCase();
      if (key === "z" && !event.shiftKey) {
        event.preventDefault();
        step(model.undo());
      } else if ((key === "z" && event.shiftKey) || key === "y") {
        event.preventDefault();
        step(model.redo());
      }
    });

    // Nothing is kept between visits: leaving with changes not saved asks first.
    window.addEventListener("beforeunload", (event) => {
      if (!model.changed) return;
      event.preventDefault();
      event.returnValue = "";
    });

    // "Edit as new bank": a bank's 128 voices in place of the new bank's, after asking where
    // that would replace any.
    function edit(voices, bankPath) {
      if (!model.isEmpty && !window.confirm(say("newBank.replace", bankPath))) return;
      model.load(voices);
      selected = -1;
      note("newBank.holds", bankPath);
      draw();
    }

    draw();
    model.markSaved();
    return { panel, edit, draw, bankName: () => acceptedName };
  }

  root.fmb2fxbNewBankView = create;
})(this);
