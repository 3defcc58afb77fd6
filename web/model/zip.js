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

  root.fmb2fxbZip = { zipMaker, deflate };
})(this);
