// The sources region: the file and folder pickers and the drop zone. Each choice or drop is
// handed on as { entries: [{ file, path }], errors: [{ path, reason }] }, the .fmb files (and
// the .syx voice dumps) of a folder with their paths in it. This view owns those elements of the page. A classic script,
// inlined before the page's own; fmb2fxbSources(convertAll) takes them over, and its ready()
// lets the user choose.
(function (root) {
  "use strict";

  // The files of a folder that are taken: source banks, and voice dumps.
  const isBank = (file) => /\.(fmb|syx)$/i.test(file.name);

  function create(convertAll) {
    // A drop: loose files as they are, and the banks of any folder, each with its path in
    // what was dropped. A folder that cannot be read is reported, and the rest converted. Every
    // file and entry is taken before the first wait: a browser empties a drop's data once its
    // handler returns.
    async function droppedChoice(items) {
      const choice = { entries: [], errors: [] };
      const failed = (entry) => (error) =>
        choice.errors.push({ path: entry.fullPath.replace(/^\//, ""), reason: error.name || String(error) });
      const readEntry = (entry) => new Promise((resolve) => {
        if (entry.isFile) {
          entry.file((file) => {
            if (isBank(file)) choice.entries.push({ file, path: entry.fullPath.replace(/^\//, "") });
            resolve();
          }, (error) => { failed(entry)(error); resolve(); });
          return;
        }
        const reader = entry.createReader();
        const readBatch = () => reader.readEntries(async (entries) => {
          if (entries.length === 0) return resolve();
          for (const child of entries) await readEntry(child);
          readBatch();
        }, (error) => { failed(entry)(error); resolve(); });
        readBatch();
      });
      const taken = [...items].map((item) => {
        const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
        return entry && entry.isDirectory ? { entry } : { file: item.getAsFile() };
      });
      for (const { entry, file } of taken) {
        if (entry) {
          await readEntry(entry);
        } else if (file) {
          choice.entries.push({ file, path: file.name });
        }
      }
      return choice;
    }

    const $ = (id) => document.getElementById(id);
    const sources = $("sources");
    const folder = $("folder");
    const drop = $("drop");
    const pathOf = (file) => file.webkitRelativePath || file.name;
    const chosen = (files, onlyBanks) => ({
      entries: files.filter((file) => !onlyBanks || isBank(file))
        .map((file) => ({ file, path: pathOf(file) })),
      errors: [],
    });
    // Each choice is taken and the picker emptied, so that choosing the same files again (after
    // removing their banks) is a choice too.
    const take = (picker, onlyBanks) => {
      const files = [...picker.files];
      picker.value = "";
      convertAll(chosen(files, onlyBanks));
    };
    sources.addEventListener("change", () => take(sources, false));
    if ("webkitdirectory" in folder) {
      folder.webkitdirectory = true;
      $("folder-choice").hidden = false;
      folder.addEventListener("change", () => take(folder, true));
    }
    drop.addEventListener("click", () => sources.click());
    drop.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        sources.click();
      }
    });
    drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", async (event) => {
      event.preventDefault();
      drop.classList.remove("over");
      convertAll(await droppedChoice(event.dataTransfer.items));
    });

    return {
      ready() {
        sources.disabled = false;
        folder.disabled = false;
      },
    };
  }

  root.fmb2fxbSources = create;
})(this);
