// The banks region: each bank's item (its links, its note where it was cut short, its table of
// 128 voices drawn when opened, with Play buttons, WAVs and envelope sketches, its WAVs zip,
// "Edit as new bank" and "Remove"), the files skipped and the alerts of clashing names. This
// view owns those elements. A classic script, inlined before the page's
// own; fmb2fxbBanksView(element, page) makes it, where `page` gives what it draws from (the
// converter, the name rules, the player, the banks' voices and names, their WAVs) and does what
// its buttons ask (remove, convert anyway, edit as new bank). It draws from the page's choices
// too: the chosen voice's row marked, the names in the encoding chosen.
(function (root) {
  "use strict";

  function create(element, choices, page) {
    const { converter, names, playOnce, voicesOf, nameOf, nameWav, wavLink, wavName,
            wavOf, stemOf, decoderFor, voiceOfBank, removeBanks, convertAll, forced, slicer } = page;
    const { lazyLink, isolated, say, words, labelled, bind } = fmb2fxbElements;
    // Each bank's elements: its item, and once its table is drawn, its rows and name cells.
    const drawn = new Map();

    // A name cell: the name in the bank's encoding, marked Japanese where that is Shift_JIS.
    function fillName(cell, bank, bytes) {
      const name = names.voiceName(decoderFor(bank), bytes);
      cell.replaceChildren(name === null ? element("span", { class: "empty" }, words("voice.empty")) : name);
      if (name !== null && choices.encodingOf(bank) === "shift_jis") cell.setAttribute("lang", "ja");
      else cell.removeAttribute("lang");
    }

    const kColours = ["#0b57d0", "#b3261e", "#146c2e", "#7c4a00"];
    const svgNamespace = "http://www.w3.org/2000/svg";

    function sketch(voice) {
      const svg = document.createElementNS(svgNamespace, "svg");
      svg.setAttribute("viewBox", "0 0 100 30");
      svg.setAttribute("width", "150");
      svg.setAttribute("height", "45");
      svg.setAttribute("role", "img");
      labelled(svg, "aria-label", "banks.sketch");
      voice.op.forEach((op, n) => {
        const line = document.createElementNS(svgNamespace, "polyline");
        line.setAttribute("points", fmb2fxbWav.envelopePoints(op));
        line.setAttribute("fill", "none");
        line.setAttribute("stroke", kColours[n]);
        svg.append(line);
      });
      return svg;
    }

    const legend = () => element("p", { class: "legend" }, words("banks.envelopes"),
      ...kColours.map((colour, n) => element("span", { style: `border-color: ${colour}` },
        words("banks.operator", n + 1))));

    function voiceTable(bank) {
      const nameCells = [];
      const table = element("table", {});
      const rows = voicesOf(bank).map((voice, v) => {
        const cell = element("td", { class: "name" });
        fillName(cell, bank, voice.name);
        const play = element("button", { type: "button" }, words("banks.play"));
        const wav = wavLink(bank, v);
        nameButton(play, bank, v);
        nameCells.push({ cell, bytes: voice.name, play, wav, v });
        const lost = bank.dump ? bank.dump.losses[v] || [] : [];
        const row = element("tr", {}, element("td", {}, String(v)), cell,
          element("td", { class: "actions" }, play, " ", wav, element("span", { class: "badge" }),
            ...(voice.silent ? [element("span", { class: "silent" }, " ", words("banks.silent"),
              element("small", {}, ": ", words(`silent.${voice.silent}`)))] : []),
            ...(lost.length ? [element("span", { class: "lost" }, " ", words("banks.lost"),
              bind(element("small"), (node) => { node.textContent = `: ${lost.map((loss) => say(...loss)).join(say("list.and"))}`; }))]
              : [])),
          element("td", {}, sketch(voice)));
        play.addEventListener("click", () => {
          choices.choose(bank, v);
          playOnce();
        });
        return row;
      });
      Object.assign(drawn.get(bank), { rows, nameCells });
      table.append(
        element("caption", {}, words("banks.caption", bank.path)),
        element("thead", {}, element("tr", {},
          element("th", { scope: "col" }, words("banks.number")), element("th", { scope: "col" }, words("banks.name")),
          element("th", { scope: "col" }, words("banks.hear")),
          element("th", { scope: "col" }, words("banks.envelopesHeading")))),
        element("tbody", {}, ...rows));
      return element("div", { class: "scroll" }, table);
    }

    const nameButton = (play, bank, v) => play.setAttribute("aria-label", say("banks.playLabel", v, nameOf(bank, v)));

    // The encoding of `only` changed, or of every bank (null): the names in the tables drawn,
    // the Play buttons' and the WAVs', and each bank's choice of encoding as it now holds.
    function rename(only) {
      for (const [bank, { nameCells, encoding }] of only ? [[only, drawn.get(only) || {}]] : drawn) {
        if (encoding) encoding.value = choices.bankEncoding(bank);
        if (!nameCells) continue;
        for (const { cell, bytes, play, wav, v } of nameCells) {
          fillName(cell, bank, bytes);
          nameButton(play, bank, v);
          nameWav(wav, bank, v);
        }
      }
    }

    // The chosen voice's row, where its table is drawn, is marked: the one marked before is not.
    let marked = null;
    function markChosen() {
      if (marked) {
        marked.classList.remove("chosen");
        marked.removeAttribute("aria-current");
        marked.querySelector(".badge").textContent = "";
      }
      const chosen = choices.chosen;
      const rows = chosen && drawn.has(chosen.bank) ? drawn.get(chosen.bank).rows : null;
      marked = rows ? rows[chosen.index] : null;
      if (!marked) return;
      marked.classList.add("chosen");
      marked.setAttribute("aria-current", "true");
      marked.querySelector(".badge").replaceChildren(words("banks.chosen"));
    }
    choices.listen((what, bank) => {
      if (what === "encoding" || what === "language") rename(bank);
      else if (what === "chosen") markChosen();
    });

    // `banks` are gone from the page: their items, and all this view kept of them.
    function remove(banks) {
      for (const bank of banks) {
        const elements = drawn.get(bank);
        if (!elements) continue;
        drawn.delete(bank);
        if (elements.item) {
          elements.item.remove();
          continue;
        }
        // A bank still waiting: its placeholder holds one bank fewer, or goes with the last.
        const chunk = chunkOf.get(elements.waiting);
        chunk.delete(bank);
        if (chunk.size > 0) {
          elements.waiting.style.height = `${chunk.size * kItemHeight}rem`;
        } else {
          nearView.unobserve(elements.waiting);
          chunkOf.delete(elements.waiting);
          elements.waiting.remove();
        }
      }
    }

    // What a voice dump gave: how many voices, how many of them lost something, what was left out.
    function dumpNote(bank) {
      const { voices, losses, others } = bank.dump;
      const lost = losses.filter((said) => said.length > 0).length;
      return element("p", { class: "note" }, words("banks.dumpNote", voices, lost, others));
    }

    // Only the first banks' items are made at once; the later ones wait in placeholders of
    // about their items' height, kChunk banks each, and are made as their placeholder comes
    // near the view. 5,000 items made at once would take a long task and tens of megabytes,
    // and an observer of each would cost every frame a pass over them all.
    const kMadeAtOnce = 32;
    const kChunk = 50;
    const kItemHeight = 7;  // rem, a bank's item with its voices closed
    const chunkOf = new Map();  // a placeholder: the banks it holds, in order (a Set)
    const nearView = new IntersectionObserver((entries) => {
      for (const { target, isIntersecting } of entries) {
        if (!isIntersecting || !chunkOf.has(target)) continue;
        nearView.unobserve(target);
        const banks = chunkOf.get(target);
        chunkOf.delete(target);
        target.replaceWith(...[...banks].map(bankItem));
      }
    }, { rootMargin: "1000px 0px" });
    const placeholder = (banks) => element("li", { class: "pending", style: `height: ${banks.size * kItemHeight}rem` });

    // The items of `banks`, added after `before` banks on the page: items, then placeholders.
    function bankItems(banks, before) {
      const made = Math.max(0, Math.min(banks.length, kMadeAtOnce - before));
      const items = banks.slice(0, made).map(bankItem);
      for (let at = made; at < banks.length; at += kChunk) {
        const chunk = new Set(banks.slice(at, at + kChunk));
        const waiting = placeholder(chunk);
        chunkOf.set(waiting, chunk);
        for (const bank of chunk) drawn.set(bank, { waiting });
        nearView.observe(waiting);
        items.push(waiting);
      }
      return items;
    }

    function bankItem(bank) {
      const listing = lazyLink(() => converter.convert(bank.head, bank.sourceName).listing,
        bank.listingAs, words("banks.listing"), "listing", bank.urls);
      const lines = element("div", { class: "links" });
      if (bank.dump) lines.append(dumpNote(bank));
      const short = fmb2fxb.shortSource(bank.head.length);
      if (short) {
        lines.append(element("p", { class: "note" },
          words("banks.short", bank.head.length, converter.sourceSize, short.voices)));
      }
      if (bank.refused) {
        lines.append(element("p", {}, listing, words("banks.listingSaved", bank.listingAs)),
          element("p", { class: "refusal" }, "error: This is .fxb file. Set .fmb file."),
          element("p", {}, words("banks.refusalMeaning")));
      } else {
        lines.append(
          element("p", {}, lazyLink(() => bank.bank, bank.saveAs, words("banks.bank"), "bank", bank.urls),
            bank.saveAs === bank.bankName ? words("banks.bankSaved", bank.saveAs)
              : words("banks.bankRenamed", bank.bankName, bank.saveAs)),
          ...(bank.dump ? [element("p", {}, lazyLink(() => bank.head, names.safeName(bank.sourceName),
            words("banks.source"), "source", bank.urls), words("banks.sourceSaved", names.safeName(bank.sourceName)))] : []),
          element("p", {}, listing, words("banks.listingSaved", bank.listingAs)));
      }
      const voices = element("details", {}, element("summary", {}, words("banks.voices")));
      // Drawn when opened: a batch of banks need not draw thousands of sketches.
      voices.addEventListener("toggle", () => {
        if (voices.open && voices.childElementCount === 1) {
          voices.append(legend(), voiceTable(bank));
          markChosen();
        }
      });
      const remove = element("button", { type: "button", class: "remove" }, words("banks.remove"));
      labelled(remove, "aria-label", "banks.removeLabel", bank.path);
      remove.addEventListener("click", () => removeBanks([bank]));
      const edit = element("button", { type: "button", class: "edit" }, words("banks.edit"));
      labelled(edit, "aria-label", "banks.editLabel", bank.path);
      edit.addEventListener("click", () => page.newBankView().edit(
        Array.from({ length: 128 }, (_, v) => voiceOfBank(bank, v)), bank.path));
      lines.append(element("p", {}, wavsButton(bank), " ", edit, " ", remove));
      const encoding = encodingChoice(bank);
      lines.append(element("p", {}, element("label", {}, words("banks.names"), " ", encoding)));
      const item = element("li", {}, element("h2", {}, isolated(bank.path)), lines, voices);
      drawn.set(bank, { item, encoding });
      return item;
    }

    // A bank's own choice of encoding: as the page judged it, or either encoding.
    function encodingChoice(bank) {
      const judged = bank.encoding === "shift_jis" ? "Shift_JIS" : "Windows-1252";
      const select = labelled(element("select", { class: "names-encoding" },
        element("option", { value: "auto" }, words("banks.judged", judged)),
        element("option", { value: "windows-1252" }, words("encoding.western")),
        element("option", { value: "shift_jis" }, words("encoding.japanese"))), "aria-label", "banks.namesLabel", bank.path);
      select.value = choices.bankEncoding(bank);
      select.addEventListener("change", () => choices.setBankEncoding(bank, select.value));
      return select;
    }

    // The bank's 128 WAVs in one zip, named and made as the single ones are, rendered a slice
    // at a time with progress (about 86 MB before compression); offered once made.
    function wavsButton(bank) {
      const make = element("button", { type: "button", class: "wavs" }, words("banks.wavs"));
      labelled(make, "aria-label", "banks.wavsLabel", bank.path);
      const progress = element("span", { role: "status" });
      make.addEventListener("click", async () => {
        make.disabled = true;
        const zip = fmb2fxbZip.zipMaker();
        const slice = slicer(null, progress);
        for (let v = 0; v < 128; ++v) {
          zip.add(wavName(bank, v), wavOf(bank, v));
          await slice(() => say("banks.rendering", v + 1));
          if (bank.removed) return;
        }
        const blob = zip.blob();
        const saveAs = names.safeName(`${stemOf(bank)} WAVs.zip`);
        const link = lazyLink(() => blob, saveAs, words("banks.wavs"), "wavs", bank.urls);
        labelled(link, "aria-label", "banks.wavsLabel", bank.path);
        progress.textContent = "";
        make.replaceWith(link, words("banks.savedAs", saveAs));
      });
      return element("span", {}, make, progress);
    }

    function skippedItem(entry) {
      if (entry.refused) {
        return element("li", { class: "skipped" }, element("h2", {}, isolated(entry.path)),
          element("p", {}, words(`refused.${entry.refused}`)));
      }
      if (entry.size !== undefined) {
        return element("li", { class: "skipped" }, element("h2", {}, isolated(entry.path)),
          element("p", {}, words("banks.tooShort", entry.size, fmb2fxb.kShortestSource)));
      }
      const again = element("button", { type: "button" }, words("banks.convertAnyway"));
      const item = element("li", { class: "skipped" }, element("h2", {}, isolated(entry.path)),
        element("p", {}, words("banks.notNamed"), " ", again));
      again.addEventListener("click", () => {
        forced.add(entry.file);
        item.remove();
        convertAll({ entries: [entry], errors: [] });
      });
      return item;
    }

    const alert = (...children) => element("p", { role: "alert" }, ...children);

    // One alert a name that several banks would have shared, or that a bank already on the
    // page (`earlier`) has: which they are, and what each new one is saved as instead.
    const kClashAlerts = 10;
    function clashAlerts(banks, earlier) {
      const byName = new Map();
      for (const bank of banks) {
        if (bank.renamed !== "clash") continue;
        const key = names.diskKey(names.safeName(bank.bankName));
        if (!byName.has(key)) byName.set(key, []);
        byName.get(key).push(bank);
      }
      const holders = new Map(earlier.filter((bank) => !bank.refused).map((bank) => [names.diskKey(bank.saveAs), bank]));
      const groups = [...byName];
      // Each bank's item says what it is saved as: past the first few, one alert counts the rest.
      const more = groups.length - kClashAlerts;
      return [...groups.slice(0, kClashAlerts).map(([key, group]) => {
        const holder = holders.get(key);
        return alert(words("banks.clash", group.length, group[0].bankName, holder ? holder.path : null,
          group.map((bank) => [bank.path, bank.saveAs])));
      }), ...(more > 0 ? [alert(words("banks.moreClashes", more))] : [])];
    }

    return { bankItems, skippedItem, legend, alert, clashAlerts, remove };
  }

  root.fmb2fxbBanksView = create;
})(this);
