// A choice's sources read and converted through the module: its voice dumps read into source
// banks first (model/voice_dump.js), then each bank named by its file's name, read whole a few
// at a time and converted (only the bytes a bank holds count), its voices given for the list of
// every voice; then the names it is saved under settled at once. A classic script,
// inlined before the page's own; fmb2fxbConversion(converter, names) makes it.
(function (root) {
  "use strict";

  function create(converter, names) {
    const { kVoiceCount, kHeaderSize, kRecordSize, kNameSize, kSourceSize } = fmb2fxbRecord;

    // The name bytes of a source's voices, one by one (a short source reads as zeros past its
    // end): judging a bank mostly stops at its first name. They are bytes of no known
    // encoding: each bank is judged on its own.
    function* voiceNames(head) {
      let bytes = head;
      if (head.length < kSourceSize) {
        bytes = new Uint8Array(kSourceSize);
        bytes.set(head);
      }
      for (let v = 0; v < kVoiceCount; ++v) {
        const at = kHeaderSize + kRecordSize * v;
        yield bytes.subarray(at, at + kNameSize);
      }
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

    // Each source's bank, with its name as the program names it: the name hangs on the file's
    // name alone, so nothing is read or converted for it.
    function plan(sources) {
      return sources.map(({ file, path, sourceName = file.name, head, dump }) => ({
        file, path, sourceName, head, dump, ...converter.bankName(sourceName),
        listingAs: names.safeName(path + ".txt"), urls: [],
      }));
    }

    // The names the banks of `banks` are saved under, settled at once, beside `taken`, the
    // names of the banks already on the page.
    function settleNames(banks, taken) {
      const kept = banks.filter((bank) => !bank.refused);
      names.bankNames(kept.map((bank) => ({ programName: bank.bankName, sourceName: bank.sourceName })), taken)
        .forEach(({ name, renamed }, i) => Object.assign(kept[i], { saveAs: name, renamed }));
    }

    // Files read whole, a few at a time, one request each: asking a file's size or slicing it
    // would be a trip to the browser of its own. Only a bank's first bytes are kept.
    const kReadsAtOnce = 6;
    function reader(banks, errors) {
      const reads = [];
      const start = (i) => {
        const bank = banks[i];
        reads[i] = bank.dump ? Promise.resolve({ head: bank.head, size: bank.head.length })
          : bank.file.arrayBuffer().then(
            (whole) => ({ head: new Uint8Array(whole.slice(0, kSourceSize)), size: whole.byteLength }),
            (error) => {
              errors.push({ path: bank.path, reason: error.name || String(error) });
              return null;
            });
      };
      for (let i = 0; i < Math.min(kReadsAtOnce, banks.length); ++i) start(i);
      // The read of bank i; the one kReadsAtOnce later starts meanwhile.
      return (i) => {
        if (i + kReadsAtOnce < banks.length) start(i + kReadsAtOnce);
        const read = reads[i];
        reads[i] = undefined;
        return read;
      };
    }

    // Reads and converts each planned bank, yielding between slices (`slice(progress)`, where
    // progress() says how far it is, from `progressOf(banks done)`): { banks, short }, the
    // banks converted and the sources without one whole voice ({ file, path, size }), which
    // give none; or null once the run is cancelled. A source that cannot be read is reported
    // in `errors` and left out.
    async function convertSources(planned, errors, slice, cancelled, progressOf) {
      const banks = [];
      const short = [];
      const progress = () => progressOf(banks.length + short.length);
      const read = reader(planned, errors);
      for (const [i, bank] of planned.entries()) {
        const result = await read(i);
        if (cancelled()) return null;
        if (result === null) continue;
        if (fmb2fxb.shortSource(result.size)?.voices === 0) {
          short.push({ file: bank.file, path: bank.path, size: result.size });
          continue;
        }
        bank.head = result.head;
        bank.size = result.size;
        bank.encoding = names.readsAsShiftJis(voiceNames(bank.head)) ? "shift_jis" : "windows-1252";
        // The bank, and the voices for the list of every voice, from one conversion.
        const converted = converter.convertBank(bank.head, bank.sourceName, true);
        bank.voiceRecords = { records: converted.records, silences: converted.silences };
        if (!bank.refused) bank.bank = converted.bank;
        banks.push(bank);
        if (!(await slice(progress))) return null;
      }
      return { banks, short };
    }

    return { readDumps, plan, settleNames, convertSources, voiceNames };
  }

  root.fmb2fxbConversion = create;
})(this);
