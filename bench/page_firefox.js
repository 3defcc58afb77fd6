// The playing figures in Firefox ESR (bench/playing_bench.js), through puppeteer-core from the
// page's test build, with a private PulseAudio null sink for its audio device.
//   NODE_PATH=<puppeteer-core's> node bench/page_firefox.js PAGE_COPY BANK RUNS
// Prints the figures as JSON. Never part of the tests.
"use strict";
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const puppeteer = require("puppeteer-core");
const { armInPage, playingInPage } = require("./playing_bench.js");

(async () => {
  const [pageFile, bankFile, runs] = process.argv.slice(2);
  // The null sink, started as the tests start it (web/tests/page_cases.py).
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "fmb2fxb-sound-"));
  const socket = path.join(home, "pulse", "native");
  const pulse = childProcess.spawn("python3",
    [path.join(__dirname, "..", "web", "tests", "page_cases.py"), "null-sink", home], { stdio: "ignore" });
  let browser = null;
  try {
    while (!fs.existsSync(socket)) await new Promise((resolve) => setTimeout(resolve, 50));
    browser = await puppeteer.launch({ browser: "firefox", executablePath: "/usr/bin/firefox-esr",
      headless: true, env: { ...process.env, PULSE_SERVER: `unix:${socket}` } });
    const page = await browser.newPage();
    await page.goto("file://" + pageFile);
    await page.waitForFunction(() => document.getElementById("status").textContent === "Ready.");
    const input = await page.$("#sources");
    await input.uploadFile(bankFile);
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("1 file"));
    await page.evaluate(armInPage);
    await page.waitForFunction(() => document.querySelectorAll("#results td.actions button").length === 128);
    await page.click("#results td.actions button");
    console.log(JSON.stringify(await page.evaluate(playingInPage, Number(runs))));
  } finally {
    if (browser) await browser.close();
    pulse.kill();
    fs.rmSync(home, { recursive: true, force: true });
  }
})();
