// A voice drawn for the player: its algorithm as a picture, from the table the engine plays,
// and its values as the engine reads them. Element makers only: the player puts what they make
// in its own region, and draws them anew when the language changes. A classic script, inlined
// before the player.
(function (root) {
  "use strict";

  const say = (...args) => fmb2fxbElements.say(...args);

  const svgNamespace = "http://www.w3.org/2000/svg";

  function svg(tag, attributes, ...children) {
    const node = document.createElementNS(svgNamespace, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    node.append(...children);
    return node;
  }

  // A picture of an algorithm, drawn from the table the engine plays: the operators as boxes,
  // those that reach the output on the bottom row, each modulator a row above what it feeds,
  // an arrow for each modulation, operator 1's feedback as a loop.
  function algorithmPicture(algorithms, alg, fb) {
    const { inputs, carriers } = algorithms[alg];
    const feeds = (k) => [0, 1, 2, 3].filter((to) => inputs[to].includes(k));
    const level = [0, 0, 0, 0];
    for (let k = 3; k >= 0; --k) {
      level[k] = carriers.includes(k) ? 0 : 1 + Math.max(...feeds(k).map((to) => level[to]));
    }
    const rows = Math.max(...level) + 1;
    const place = [];
    for (let row = 0; row < rows; ++row) {
      const inRow = [0, 1, 2, 3].filter((k) => level[k] === rows - 1 - row);
      inRow.forEach((k, i) => { place[k] = { x: 10 + (i + 0.5) * (180 / inRow.length) - 15, y: 30 + row * 40 }; });
    }
    const out = 30 + rows * 40;
    const picture = svg("svg", { viewBox: `0 0 200 ${out + 16}`, width: 200, height: out + 16,
                                 class: "algorithm" });
    picture.append(svg("text", { x: 4, y: 12, class: "heading" },
      say("picture.heading", alg, fb & 7)));
    picture.append(svg("defs", {}, svg("marker", { id: "arrow", viewBox: "0 0 6 6", refX: 5, refY: 3,
      markerWidth: 6, markerHeight: 6, orient: "auto" }, svg("path", { d: "M0,0 L6,3 L0,6 z" }))));
    const arrow = (from, to, d) => svg("path", { d, class: to === "out" ? "arrow out" : "arrow",
      "data-from": from + 1, "data-to": to === "out" ? "out" : to + 1, "marker-end": "url(#arrow)" });
    const words = [];
    for (let to = 0; to < 4; ++to) {
      for (const from of inputs[to]) {
        const a = place[from];
        const b = place[to];
        picture.append(arrow(from, to, `M${a.x + 15},${a.y + 20} L${b.x + 15},${b.y - 1}`));
        words.push(say("picture.modulates", from + 1, to + 1));
      }
    }
    for (const k of carriers) {
      picture.append(arrow(k, "out", `M${place[k].x + 15},${place[k].y + 20} L${place[k].x + 15},${out - 1}`));
    }
    picture.append(svg("line", { x1: 10, y1: out, x2: 190, y2: out, class: "output" }),
      svg("text", { x: 100, y: out + 13, "text-anchor": "middle" }, say("picture.output")));
    if (fb & 7) {
      const { x, y } = place[0];
      picture.append(svg("path", { d: `M${x + 30},${y + 10} h8 v-16 h-23 v5`, class: "arrow feedback",
        "data-from": 1, "data-to": 1, "marker-end": "url(#arrow)" }));
      words.push(say("picture.feedback"));
    }
    place.forEach(({ x, y }, k) => picture.append(
      svg("rect", { x, y, width: 30, height: 20, rx: 3, class: carriers.includes(k) ? "carrier" : "modulator" }),
      svg("text", { x: x + 15, y: y + 14, "text-anchor": "middle" }, String(k + 1))));
    words.push(say("picture.reaches", carriers.map((k) => k + 1)));
    picture.setAttribute("role", "img");
    picture.setAttribute("aria-label", say("picture.label", alg, fb & 7, words));
    return picture;
  }

  // The values as the engine reads them: fb's low 3 bits, sr's coarse detune in a column
  // of its own, and pms and ams doing nothing without an LFO.
  function values(voice, element) {
    const header = (corner, names) => element("tr", {}, element("th", { scope: "col" }, corner),
      ...names.map(([name, about]) => element("th", { scope: "col", title: about || "" }, name)));
    const cells = (list) => list.map((value) => element("td", {}, String(value)));
    const noLfo = say("values.noLfo");
    const fbNote = voice.fb > 7 ? say("values.fbTop", voice.fb) : "";
    const unheard = (value) => say("values.unheard", value);
    return [
      element("table", { class: "values" }, element("caption", {}, say("values.voice")),
        element("thead", {}, header(say("values.of"), [["alg"], ["fb", say("values.fb")], ["pms", noLfo],
          ["ams", noLfo], [say("values.pan"), say("values.panBits")]])),
        element("tbody", {}, element("tr", {}, element("th", { scope: "row" }, say("values.voiceRow")),
          ...cells([voice.alg, `${voice.fb & 7}${fbNote}`, unheard(voice.pms), unheard(voice.ams), voice.pan])))),
      element("table", { class: "values" }, element("caption", {}, say("values.operators")),
        element("thead", {}, header(say("values.of"), [["ar"], ["dr"], ["sr", "sr & 31"],
          ["dt2", say("values.dt2")], ["rr"], ["sl"], ["tl", say("values.tl")],
          ["ks"], ["ml"], ["dt"], ["ams", noLfo]])),
        element("tbody", {}, ...voice.op.map((op, k) => element("tr", {},
          element("th", { scope: "row" }, say("values.operator", k + 1)),
          ...cells([op.ar, op.dr, op.sr & 31, op.sr >> 6, op.rr, op.sl, op.tl, op.ks, op.ml,
            op.dt, op.ams === 0 ? "0" : unheard(op.ams)]))))),
    ];
  }

  root.fmb2fxbVoicePicture = { algorithm: algorithmPicture, values };
})(this);
