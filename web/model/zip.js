// Zips, made with fflate (bundled before the page's scripts): an entry at a time, each
// deflated in one step, or passed on deflated where it was deflated before. No DOM: a classic
// script, inlined after fflate; it defines `fmb2fxbZip`.
(function (root) {
  "use strict";

  // A zip entry deflated in one step: fflate's streaming ZipDeflate sets up a stream for each
  // entry, which costs three times as much for a bank. The entry takes the bytes, as fflate
  // asks of a custom compression, and passes on their deflated form, made now or earlier.
  class DeflatedEntry extends fflate.ZipPassThrough {
    constructor(name, deflated) {
      super(name);
      this.compression = 8;
      this.deflated = deflated;
    }
    process(chunk, final) {
      this.ondata(null, this.deflated || deflate(chunk), final);
    }
  }
  function deflate(bytes) {
    return fflate.deflateSync(bytes, { level: 6 });
  }

  // A zip, an entry at a time. Each entry is made on Unix with mode 0644, so that unzip reads
  // its UTF-8 name and extracts it readable.
  function zipMaker() {
    const chunks = [];
    let failure = null;
    const zip = new fflate.Zip((error, chunk) => {
      if (error) failure = error;
      else chunks.push(chunk);
    });
    return {
      add(name, bytes, deflatedBytes) {
        const entry = new DeflatedEntry(name, deflatedBytes);
        entry.os = 3;
        entry.attrs = 0o100644 << 16;
        zip.add(entry);
        entry.push(bytes, true);
      },
      blob() {
        zip.end();
        if (failure) throw failure;
        return new Blob(chunks, { type: "application/zip" });
      },
    };
  }

  // Zips off the page's thread, in a worker made of fflate's own source and a handler: the
  // page keeps only the zip made (a Blob, held by the browser outside the page's heap), never a
  // bank's deflated form, and its heap no garbage of thousands of deflations to collect in long
  // pauses. zip(entries, slice, current), where entries are [name, bytes], resolves to the
  // zip's bytes, entries made as zipMaker makes them; to null where `current()` says the zip is
  // no longer wanted; or rejects where the worker fails (a browser that refuses it). The
  // entries are handed over a few hundred at a time, `await slice()` between: copying 5,000
  // banks to the worker at once is a task of 70 ms. zipper() is null where no worker can be
  // made.
  const kZipperHandler = `const parts = new Map();
  onmessage = ({ data: { id, entries, last } }) => {
    const got = parts.get(id) || [];
    parts.set(id, got);
    if (entries) for (const entry of entries) got.push(entry);
    if (last === undefined) return;
    parts.delete(id);
    if (!last) return postMessage({ id, zip: null });
    const unix = { level: 6, os: 3, attrs: 0o100644 << 16 };
    const zip = fflate.zipSync(Object.fromEntries(got.map(([name, bytes]) => [name, [bytes, unix]])));
    postMessage({ id, zip }, [zip.buffer]);
  };`;
  const kEntriesAtOnce = 250;
  function zipper(fflateSource) {
    let worker;
    try {
      worker = new Worker("data:text/javascript," + encodeURIComponent(`${fflateSource}\n${kZipperHandler}`));
    } catch {
      return null;
    }
    const waiting = new Map();  // a zip's id: its promise's { resolve, reject }
    let nextId = 0;
    let failed = null;
    worker.onmessage = ({ data: { id, zip } }) => {
      waiting.get(id).resolve(zip);
      waiting.delete(id);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failed = new Error(event.message || "the zipping worker failed");
      for (const { reject } of waiting.values()) reject(failed);
      waiting.clear();
    };
    return {
      async zip(entries, slice, current) {
        if (failed) throw failed;
        const id = nextId++;
        const made = new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
        // A failure while the entries go is the caller's, once they have gone: not unhandled.
        made.catch(() => {});
        for (let at = 0; at < entries.length && current() && !failed; at += kEntriesAtOnce) {
          worker.postMessage({ id, entries: entries.slice(at, at + kEntriesAtOnce) });
          await slice();
        }
        // The last message makes the zip, or, where it is no longer wanted, lets the entries go.
        if (!failed) worker.postMessage({ id, last: current() });
        return made;
      },
    };
  }

  root.fmb2fxbZip = { zipMaker, deflate, zipper };
})(this);
