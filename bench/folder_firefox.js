// A folder of banks in Firefox ESR, for bench/folder_bench.py: the page and its floor in turns,
// each opened afresh and given every file of the list through its file input, through
// puppeteer-core from the page's test build.
//   NODE_PATH=<puppeteer-core's> node bench/folder_firefox.js PAGE FLOOR FILES_JSON ROUNDS MARKS_JSON
// Prints, as JSON, each page's median ms from the choice to every link, the zip and the list.
// Never part of the tests.
"use strict";
const fs = require("node:fs");
const puppeteer = require("puppeteer-core");

(async () => {
  const [pagePath, floorPath, listPath, rounds, marksJson] = process.argv.slice(2);
  const files = JSON.parse(fs.readFileSync(listPath, "utf8"));
  const marks = JSON.parse(marksJson);
  const browser = await puppeteer.launch({ browser: "firefox", executablePath: "/usr/bin/firefox-esr",
                                           headless: true, protocolTimeout: 600000 });
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const times = { page: [], floor: [] };
  try {
    for (let round = 0; round < Number(rounds); ++round) {
      for (const [kind, path] of [["page", pagePath], ["floor", floorPath]]) {
        const page = await browser.newPage();
        await page.goto("file://" + path);
        await page.waitForFunction(() => document.getElementById("status").textContent === "Ready.",
          { timeout: 30000 });
        await (await page.$("#sources")).uploadFile(...files);
        const [choice, ...after] = marks[kind];
        // Listed, and its zip offered: the page makes its zip beside the list, and may end it later.
        await page.waitForFunction((last) => performance.getEntriesByName(last).length > 0 &&
          document.querySelector('#zip a, #links a[download="banks.zip"]') !== null,
          { timeout: 600000, polling: 200 }, after[after.length - 1]);
        times[kind].push(await page.evaluate((first, rest) => {
          // A mark a page does not leave is taken as the one before it, as folder_bench.py does.
          const at = (name) => { const e = performance.getEntriesByName(name)[0];
                                 return e ? e.startTime + (e.duration || 0) : null; };
          const times = [];
          for (const name of rest) times.push((at(name) ?? at(first) + times[times.length - 1]) - at(first));
          return times;
        }, choice, after));
        await page.close();
      }
    }
  } finally {
    await browser.close();
  }
  const result = {};
  for (const kind of ["page", "floor"]) result[kind] = [0, 1, 2].map((i) => median(times[kind].map((t) => t[i])));
  console.log(JSON.stringify(result));
})();
