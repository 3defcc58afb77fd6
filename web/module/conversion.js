// A choice's sources read and converted through the module: its voice dumps read into source
// banks first (model/voice_dump.js), then each bank named before any other is read, read a
// batch at a time (only the bytes a bank holds) and converted, its voices given for the list of
// every voice and its bank deflated for the zip. A classic script,
// inlined before the page's own; fmb2fxbConversion(converter, names) makes it.
(function (root) {
  "use strict";

  function create(converter, names) {
    const { kVoiceCount, kHeaderSize, kRecordSize, kNameSize, kSourceSize } = fmb2fxbRecord;

    // The name bytes of a source's voices (a short source reads as zeros past its end). They
    // are bytes of no known encoding: each bank is judged on its own.
    function voiceNames(head) {
      const bytes = new Uint8Array(kSourceSize);
      bytes.set(head.subarray(0, kSourceSize));
      return Array.from({ length: kVoiceCount }, (_, v) => {
        const at = kHeaderSize + kRecordSize * v;
        return bytes.subarray(at, at + kNameSize);
      });
    }

    // A voice dump is read whole, up to a size no dump of 128 voices comes near; a larger file
    // is no dump of these synthesizers.
    const kLargestDump = 16 << 20;
    // Reads each voice dump of `dumps` ({ file, path }): those that give a bank become sources
    // ({ file, path, sourceName: the file's stem as a source bank's name, head: the bank's
    // 6,152 bytes, dump: { voices, losses, others } }); the rest are skipped, with `refused`
    // the reason. A file that cannot be read is reported in `errors`.
    async function readDumps(dumps, errors, slice) {
      const sources = [];
      const skipped = [];
      for (const entry of dumps) {
        let result = { refused: "too large" };
        if (entry.file.size <= kLargestDump) {
          try {
            result = fmb2fxbVoiceDump.read(new Uint8Array(await entry.file.arrayBuffer()));
          } catch (error) {
            errors.push({ path: entry.path, reason: error.name || String(error) });
            continue;
          }
        }
        if (result.refused) {
          skipped.push({ ...entry, refused: result.refused });
        } else {
          const { source, ...dump } = result;
          sources.push({ ...entry, sourceName: entry.file.name.replace(/\.syx$/i, ".fmb"), head: source, dump });
        }
        if (!(await slice())) return null;
      }
      return { sources, skipped };
    }

    // Each source's bank, named before any is read: the program's name hangs on the file's name
    // alone, so clashes are settled first, beside `taken`, the names of the banks already on the
    // page. `slice()` gives the event loop a turn now and then, and says false once the run is
    // cancelled; then null.
    async function plan(sources, taken, slice) {
      const empty = new Uint8Array(0);
      const banks = [];
      for (const { file, path, sourceName = file.name, head, dump } of sources) {
        const { bankName, refused } = converter.convertBank(empty, sourceName);
        banks.push({ file, path, sourceName, head, dump, bankName, refused, listingAs: names.safeName(path + ".txt"),
                     urls: [] });
        if (!(await slice())) return null;
      }
      const kept = banks.filter((bank) => !bank.refused);
      names.bankNames(kept.map((bank) => ({ programName: bank.bankName, sourceName: bank.sourceName })), taken)
        .forEach(({ name, renamed }, i) => Object.assign(kept[i], { saveAs: name, renamed }));
      return banks;
    }

    // The first bytes of each file of `batch` (only they count: a huge file is never read whole;
    // a voice dump's bank is read already), read as one blob, which costs the browser one read instead of one a file. Where that fails,
    // each file is read alone, and one that cannot be read is reported and left out.
    async function readHeads(batch, errors) {
      const sizes = batch.map(({ file, dump }) => (dump ? 0 : Math.min(file.size, kSourceSize)));
      try {
        const all = new Uint8Array(
          await new Blob(batch.map(({ file }, i) => file.slice(0, sizes[i]))).arrayBuffer());
        let at = 0;
        return sizes.map((size) => all.subarray(at, (at += size)));
      } catch {
        return Promise.all(batch.map(({ file, path }, i) => file.slice(0, sizes[i]).arrayBuffer()
          .then((bytes) => new Uint8Array(bytes), (error) => {
            errors.push({ path, reason: error.name || String(error) });
            return null;
          })));
      }
    }

    // Reads, converts and deflates each planned bank, a batch read while the one before it is
    // converted, yielding between slices (`slice(progress)`, where progress() says how far it
    // is, from `progressOf(banks done)`). The banks read, or null once the run is cancelled.
    async function convertSources(planned, errors, slice, cancelled, progressOf) {
      const kBatch = 128;
      const banks = [];
      const progress = () => progressOf(banks.length);
      let next = readHeads(planned.slice(0, kBatch), errors);
      for (let at = 0; at < planned.length; at += kBatch) {
        const heads = await next;
        if (cancelled()) return null;
        if (at + kBatch < planned.length) next = readHeads(planned.slice(at + kBatch, at + 2 * kBatch), errors);
        for (const [i, bank] of planned.slice(at, at + kBatch).entries()) {
          if (!bank.dump) bank.head = heads[i];
          if (bank.head === null) continue;
          bank.encoding = names.readsAsShiftJis(voiceNames(bank.head)) ? "shift_jis" : "windows-1252";
          // The bank, and the voices for the list of every voice, from one conversion.
          const converted = converter.convertBank(bank.head, bank.sourceName, true);
          bank.voiceRecords = { records: converted.records, silences: converted.silences };
          if (!bank.refused) {
            bank.bank = converted.bank;
            bank.deflated = fmb2fxbZip.deflate(bank.bank);
          }
          banks.push(bank);
          if (!(await slice(progress))) return null;
        }
      }
      return banks;
    }

    return { readDumps, plan, convertSources, voiceNames };
  }

  root.fmb2fxbConversion = create;
})(this);
