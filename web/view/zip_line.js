// The zip of every bank on the page, in its own line: made after the banks' links are
// offered, off the page's thread where the browser allows a worker, and made anew whenever the
// banks change; until it is made, its line says it is being made. This view owns the line. A
// classic script, inlined before the page's own; fmb2fxbZipLine(element, slicer) makes it, and
// its offer(banks) makes the zip of those banks.
(function (root) {
  "use strict";

  function create(element, slicer) {
    const { lazyLink } = fmb2fxbElements;
    const zipLine = document.getElementById("zip");
    let zipUrls = [];
    let zipRun = 0;

    // The zip of `banks`, under their names: made in the worker, or where it cannot be had,
    // here, each bank deflated a slice at a time. Null once `current()` says it is no longer
    // wanted.
    let worker;
    async function zipOf(banks, current) {
      if (worker === undefined) worker = fmb2fxbZip.zipper(document.getElementById("fflate").textContent);
      if (worker) {
        try {
          const zip = await worker.zip(banks.map((bank) => [bank.saveAs, bank.bank]), slicer(null), current);
          return zip && current() ? new Blob([zip], { type: "application/zip" }) : null;
        } catch {
          worker = null;
        }
      }
      const slice = slicer(null);
      const deflated = [];
      for (const bank of banks) {
        deflated.push(fmb2fxbZip.deflate(bank.bank));
        await slice();
        if (!current()) return null;
      }
      const zip = fmb2fxbZip.zipMaker();
      banks.forEach((bank, i) => zip.add(bank.saveAs, bank.bank, deflated[i]));
      return zip.blob();
    }

    // The zip of every bank of `banks` (those on the page), under the names shown, made anew
    // after the links are offered and whenever the banks change; until it is made, its line
    // says it is being made.
    async function offer(banks) {
      zipUrls.forEach((url) => URL.revokeObjectURL(url));
      zipUrls = [];
      const mine = ++zipRun;
      const kept = banks.filter((bank) => !bank.refused);
      if (kept.length < 2) {
        zipLine.replaceChildren();
        return;
      }
      const { words } = fmb2fxbElements;
      zipLine.replaceChildren(element("span", { class: "making" }, words("zip.making", kept.length)));
      const zip = await zipOf(kept, () => zipRun === mine);
      if (zip === null) return;
      zipLine.replaceChildren(lazyLink(() => zip, "fmb2fxb-banks.zip", words("zip.all", kept.length), "zip", zipUrls),
        " (fmb2fxb-banks.zip)");
      performance.mark("fmb2fxb-zipped");
    }

    return { offer };
  }

  root.fmb2fxbZipLine = create;
})(this);
