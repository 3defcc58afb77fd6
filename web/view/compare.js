// Two voices side by side, in the player: "Compare" keeps the chosen voice as A, and the next
// voice chosen (or the chosen one when it is pressed again) is B. Every decoded field but the
// name is compared, as the duplicates are: a row that differs says so. This view owns its line
// and its table; the player puts them in its region. A classic script, inlined before the
// player; fmb2fxbCompare(element, page) makes it, where `page` gives voicesOf(bank),
// nameOf(bank, index), pathOf(bank) and play(bank, index), which chooses a voice and plays it.
(function (root) {
  "use strict";

  function create(element, page) {
    const line = element("span", { id: "compare-line" });
    const comparison = element("div", { id: "comparison" });
    let compared = [];  // A and B: { bank, index }
    let waitingForB = false;
    const same = (a, b) => a.bank === b.bank && a.index === b.index;

    function button(text, onClick) {
      const made = element("button", { type: "button" }, text);
      made.addEventListener("click", onClick);
      return made;
    }

    // A voice in words, its name and its bank's path each isolated from the words around them.
    const describe = ({ bank, index }) => [`voice ${index}, `, element("bdi", {}, page.nameOf(bank, index)),
      ", of ", element("bdi", {}, page.pathOf(bank))];

    // "Compare" pressed with `chosen` ({ bank, index }, or null) the player's voice.
    function press(chosen) {
      if (!chosen) return;
      if (waitingForB && !same(chosen, compared[0])) {
        chose(chosen);
        return;
      }
      compared = [chosen];
      waitingForB = true;
      line.replaceChildren("A is ", ...describe(chosen), ". Choose B, the voice to compare it with.");
      comparison.replaceChildren();
    }

    // A voice chosen: B, where A waits for one.
    function chose(voice) {
      if (!waitingForB || same(voice, compared[0])) return;
      compared[1] = voice;
      waitingForB = false;
      draw();
    }

    function draw() {
      if (compared.length < 2) return;
      const [a, b] = compared.map(({ bank, index }) => page.voicesOf(bank)[index]);
      const rows = fmb2fxbRecord.kVoiceFields.map((field) => [field, a[field], b[field]]);
      for (let k = 0; k < fmb2fxbRecord.kOperatorCount; ++k) {
        for (const field of fmb2fxbRecord.kOperatorFields) {
          rows.push([`operator ${k + 1} ${field}`, a.op[k][field], b.op[k][field]]);
        }
      }
      const differing = rows.filter(([, x, y]) => x !== y).length;
      const play = ({ bank, index }, text) => button(text, () => page.play(bank, index));
      line.textContent = differing === 0 ? "A and B are the same sound."
        : `A and B differ in ${differing} ${differing === 1 ? "value" : "values"}.`;
      comparison.replaceChildren(
        element("p", {}, play(compared[0], "Play A"), " ", play(compared[1], "Play B")),
        element("table", { class: "values compare", "aria-label": "Compare" },
          element("thead", {}, element("tr", {}, element("th", { scope: "col" }, "value"),
            element("th", { scope: "col" }, "A: ", ...describe(compared[0])),
            element("th", { scope: "col" }, "B: ", ...describe(compared[1])),
            element("th", { scope: "col" }, "same?"))),
          element("tbody", {}, ...rows.map(([field, x, y]) => element("tr",
            x === y ? {} : { class: "differs" }, element("th", { scope: "row" }, field),
            element("td", {}, String(x)), element("td", {}, String(y)),
            element("td", {}, x === y ? "same" : "differs"))))));
    }

    // The banks on the page are those of `kept` (a Set): a voice of another is let go, and
    // Compare with it.
    function keep(kept) {
      if (!compared.some((voice) => !kept.has(voice.bank))) return;
      compared = [];
      waitingForB = false;
      line.textContent = "";
      comparison.replaceChildren();
    }

    return { line, comparison, press, chose, keep, redraw: draw };
  }

  root.fmb2fxbCompare = create;
})(this);
