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

  // Deflates off the page's thread, in a worker made of fflate's own source and a handler:
  // thousands of banks deflated on the page would leave it megabytes of garbage a bank, and
  // long pauses to collect it. deflate(banks) resolves to their deflated forms, in order, or
  // rejects where the worker fails (a browser that refuses it); null where none can be made.
  const kDeflaterHandler = `onmessage = ({ data: { id, banks } }) => {
    const deflated = banks.map((bank) => fflate.deflateSync(bank, { level: 6 }));
    postMessage({ id, deflated }, deflated.map((bytes) => bytes.buffer));
  };`;
  function deflater(fflateSource) {
    let worker;
    try {
      worker = new Worker("data:text/javascript," + encodeURIComponent(`${fflateSource}\n${kDeflaterHandler}`));
    } catch {
      return null;
    }
    const waiting = new Map();  // a batch's id: its promise's { resolve, reject }
    let nextId = 0;
    let failed = null;
    worker.onmessage = ({ data: { id, deflated } }) => {
      waiting.get(id).resolve(deflated);
      waiting.delete(id);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failed = new Error(event.message || "the deflating worker failed");
      for (const { reject } of waiting.values()) reject(failed);
      waiting.clear();
    };
    return {
      deflate(banks) {
        if (failed) return Promise.reject(failed);
        const id = nextId++;
        return new Promise((resolve, reject) => {
          waiting.set(id, { resolve, reject });
          worker.postMessage({ id, banks });
        });
      },
    };
  }

  root.fmb2fxbZip = { zipMaker, deflate, deflater };
})(this);
