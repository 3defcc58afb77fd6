// Two voices side by side, in the player: "Compare" keeps the chosen voice as A, and the next
// voice chosen (or the chosen one when it is pressed again) is B; which they are is the page's
// choices' (model/choices.js), and this view draws them. Every decoded field but the name is
// compared, as the listing shows it: a row that differs says so. This view owns its line and
// its table; the player puts them in its region. A classic script, inlined before the player;
// fmb2fxbCompare(element, choices, page) makes it, where `page` gives voicesOf(bank),
// nameOf(bank, index), langOf(bank, index) (the name's lang attribute, as attributes),
// pathOf(bank) and play(bank, index), which chooses a voice and plays it.
(function (root) {
  "use strict";

  function create(element, choices, page) {
    const line = element("span", { id: "compare-line" });
    const comparison = element("div", { id: "comparison" });

    function button(text, onClick) {
      const made = element("button", { type: "button" }, text);
      made.addEventListener("click", onClick);
      return made;
    }

    // A voice in words, its name and its bank's path each isolated from the words around them.
    const { say, partsOf } = fmb2fxbElements;
    const describe = ({ bank, index }) => partsOf(say("compare.voice", index,
      { name: page.nameOf(bank, index), ...page.langOf(bank, index) }, page.pathOf(bank)));

    function draw() {
      const { a: voiceA, b: voiceB, waiting } = choices.compare;
      if (waiting) {
        const [before, after] = say("compare.waiting");
        line.replaceChildren(before, ...describe(voiceA), after);
        comparison.replaceChildren();
        return;
      }
      if (!voiceB) {
        line.textContent = "";
        comparison.replaceChildren();
        return;
      }
      const compared = [voiceA, voiceB];
      const [a, b] = compared.map(({ bank, index }) => page.voicesOf(bank)[index]);
      // Each field by its register's name; pan, which names no register, in words.
      const rows = fmb2fxbRecord.kVoiceFields.map((field) => [field === "pan" ? say("values.pan") : field,
        a[field], b[field]]);
      for (let k = 0; k < fmb2fxbRecord.kOperatorCount; ++k) {
        for (const field of fmb2fxbRecord.kOperatorFields) {
          rows.push([say("compare.operatorField", k + 1, field), a.op[k][field], b.op[k][field]]);
        }
      }
      const differing = rows.filter(([, x, y]) => x !== y).length;
      const play = ({ bank, index }, text) => button(text, () => page.play(bank, index));
      line.textContent = say("compare.differing", differing);
      comparison.replaceChildren(
        element("p", {}, play(compared[0], say("compare.playA")), " ", play(compared[1], say("compare.playB"))),
        element("table", { class: "values compare", "aria-label": say("compare.table") },
          element("thead", {}, element("tr", {}, element("th", { scope: "col" }, say("compare.value")),
            element("th", { scope: "col" }, "A: ", ...describe(compared[0])),
            element("th", { scope: "col" }, "B: ", ...describe(compared[1])),
            element("th", { scope: "col" }, say("compare.same")))),
          element("tbody", {}, ...rows.map(([field, x, y]) => element("tr",
            x === y ? {} : { class: "differs" }, element("th", { scope: "row" }, field),
            element("td", {}, String(x)), element("td", {}, String(y)),
            element("td", {}, say(x === y ? "compare.isSame" : "compare.differs")))))));
    }

    choices.listen((what) => {
      if (what === "compare" || what === "encoding" || what === "language") draw();
    });

    return { line, comparison };
  }

  root.fmb2fxbCompare = create;
})(this);
