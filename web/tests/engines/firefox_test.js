// The page in Firefox ESR, opened from disk through puppeteer-core over WebDriver BiDi: the same
// checks as engines_test.py runs in Chromium and WebKit, by the same steps inside the page
// (web/tests/engine_checks.js). Expected values are the Linux program's output for the same bytes.
// Firefox plays only with an audio device: a private PulseAudio server with a null sink gives
// it one, started for the run and stopped after.
//   FMB2FXB_PAGE=... FMB2FXB_PROGRAM=... FMB2FXB_DEMO=... NODE_PATH=<puppeteer-core's> node --test
"use strict";
const assert = require("node:assert");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const test = require("node:test");
const { inPage, requestsInPage, playingInPage, browsingInPage, newBankInPage, languageInPage } =
  require("../engine_checks.js");

const kFirefox = "/usr/bin/firefox-esr";
const kPulseAudio = "/usr/bin/pulseaudio";
const kControl = "https://control.invalid/probe.png";
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "fmb2fxb-firefox-"));

const kCases = path.join(__dirname, "..", "page_cases.py");
const bytesOf = (base64) => Buffer.from(base64, "base64");
const casesOf = (pairs) => pairs.map(([name, base64]) => [name, bytesOf(base64)]);

// Every case, as web/tests/page_cases.py writes them for every engine's driver.
function allCases() {
  const all = JSON.parse(childProcess.execFileSync("python3", [kCases, "cases", process.env.FMB2FXB_DEMO],
    { encoding: "utf8", maxBuffer: 1 << 26 }));
  return { ...all, sources: casesOf(all.sources), clashing: casesOf(all.clashing),
           hostile: [all.hostile[0], bytesOf(all.hostile[1])], held: bytesOf(all.held),
           browsing: casesOf(all.browsing), saved: bytesOf(all.saved) };
}

// What the Linux program writes for `data` named `name`: { listing, bankName, bank }.
function programOutput(name, data) {
  const work = fs.mkdtempSync(path.join(folder, "run-"));
  fs.writeFileSync(path.join(work, name), data);
  const listing = childProcess.execFileSync(process.env.FMB2FXB_PROGRAM, [name], { cwd: work });
  const banks = fs.readdirSync(work).filter((entry) => entry !== name);
  if (banks.length === 0) return { listing, bankName: null, bank: null };
  return { listing, bankName: banks[0], bank: fs.readFileSync(path.join(work, banks[0])) };
}

const skip = !fs.existsSync(kFirefox) ? `${kFirefox} is not installed` : false;
const skipPlaying = skip || (!fs.existsSync(kPulseAudio) ? `${kPulseAudio} is not installed` : false);
const cases = skip ? null : allCases();
let browser = null;
let pageFile = null;
let pulse = null;

// A PulseAudio server of the test's own, with a null sink, on a socket in the test's folder,
// started as page_cases.py starts it for every engine: its environment for Firefox.
async function startPulseAudio() {
  const home = fs.mkdtempSync(path.join(folder, "sound-"));
  const socket = path.join(home, "pulse", "native");
  pulse = childProcess.spawn("python3", [kCases, "null-sink", home], { stdio: "ignore" });
  for (let waited = 0; !fs.existsSync(socket); waited += 50) {
    if (waited > 10000 || pulse.exitCode !== null) throw new Error("PulseAudio did not start");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { PULSE_SERVER: `unix:${socket}` };
}

test.before(async () => {
  if (skip) return;
  const sound = skipPlaying ? {} : await startPulseAudio();
  const puppeteer = require("puppeteer-core");
  const page = fs.readFileSync(process.env.FMB2FXB_PAGE, "utf8");
  const recorder = fs.readFileSync(path.join(__dirname, "..", "test_recorder.html"), "utf8");
  const tap = `<script>${fs.readFileSync(path.join(__dirname, "..", "test_tap.js"), "utf8")}</script>\n`;
  const at = page.indexOf("<script>");
  pageFile = path.join(folder, "fmb2fxb.html");
  fs.writeFileSync(pageFile, page.slice(0, at) + recorder + tap + page.slice(at));
  browser = await puppeteer.launch({ browser: "firefox", executablePath: kFirefox, headless: true,
    env: { ...process.env, ...sound } });
});

test.after(async () => {
  if (browser) await browser.close();
  if (pulse) pulse.kill();
  fs.rmSync(folder, { recursive: true, force: true });
});

// Opens the page afresh, drops `cases` ([name, bytes]) on it, checks that it made no request
// but the test's own control, and returns what it offers; then `more(page)`, if given.
async function drop(cases, fragment = "", more = null) {
  const page = await browser.newPage();
  try {
    await page.goto("file://" + pageFile + fragment);
    await page.waitForFunction(() => document.getElementById("status").textContent === "Ready.");
    const encoded = cases.map(([name, data]) => [name, Buffer.from(data).toString("base64")]);
    const result = await page.evaluate(inPage, encoded);
    assert.strictEqual(result.items.length, cases.length);
    const requests = await page.evaluate(requestsInPage, kControl);
    assert.ok(requests.some((r) => r.startsWith("https://control.invalid")), "the control is seen");
    assert.deepStrictEqual(requests.filter((r) => !r.startsWith("https://control.invalid")), []);
    return more ? await more(page) : result;
  } finally {
    await page.close();
  }
}

test("a batch converts as the program converts it", { skip }, async () => {
  const result = await drop(cases.sources);
  const zip = {};
  cases.sources.forEach(([name, data], i) => {
    const expected = programOutput(name, data);
    const item = result.items[i];
    assert.strictEqual(item.heading, name);
    assert.strictEqual(item.bank.download, expected.bankName);
    assert.deepStrictEqual(bytesOf(item.bank.base64), expected.bank);
    assert.strictEqual(item.listing.download, name + ".txt");
    assert.deepStrictEqual(bytesOf(item.listing.base64), expected.listing);
    zip[expected.bankName] = expected.bank;
  });
  assert.deepStrictEqual(Object.fromEntries(Object.entries(result.zip).map(([k, v]) => [k, bytesOf(v)])), zip);
});

test("a Japanese browser opens the page in Japanese", { skip }, async () => {
  const puppeteer = require("puppeteer-core");
  const japanese = await puppeteer.launch({ browser: "firefox", executablePath: kFirefox, headless: true,
    extraPrefsFirefox: { "intl.accept_languages": "ja" } });
  try {
    const page = await japanese.newPage();
    await page.goto("file://" + pageFile);
    assert.deepStrictEqual(await page.evaluate(languageInPage), cases.japanese);
  } finally {
    await japanese.close();
  }
});

test("clashing banks are all kept beside a refusal", { skip }, async () => {
  const result = await drop(cases.clashing);
  assert.strictEqual(result.items[0].bank, null);
  assert.ok(result.items[0].text.includes("error: This is .fxb file. Set .fmb file."));
  const zip = {};
  for (const i of [1, 2]) {
    const [name, data] = cases.clashing[i];
    const expected = programOutput(name, data);
    assert.strictEqual(expected.bankName, "スト.fxb");
    assert.strictEqual(result.items[i].bank.download, name.slice(0, -4) + ".fxb");
    assert.deepStrictEqual(bytesOf(result.items[i].bank.base64), expected.bank);
    zip[name.slice(0, -4) + ".fxb"] = expected.bank;
  }
  assert.deepStrictEqual(Object.fromEntries(Object.entries(result.zip).map(([k, v]) => [k, bytesOf(v)])), zip);
  assert.strictEqual(result.alerts.length, 1);
  for (const text of ["ストリングス1.fmb", "ストリングス2.fmb", "スト.fxb"]) assert.ok(result.alerts[0].includes(text));
});

test("names are shown as text", { skip }, async () => {
  const [hostile] = cases.hostile;
  const result = await drop([cases.hostile]);
  assert.strictEqual(result.items[0].heading, hostile);
  assert.deepStrictEqual(result.items[0].names.slice(0, 3), ["<i>x</i>", "?[2J??ab", "(empty)"]);
  assert.strictEqual(result.markup, 0);
});

test("playing, at the engine's rate and resampled to 48 kHz", { skip: skipPlaying }, async () => {
  for (const [fragment, rate] of [["", 3579545 / 64], ["#rate=48000", 48000]]) {
    const heard = await drop([["held.fmb", cases.held]], fragment, async (page) => {
      // The page's first gesture, a real click, as browsers require for sound.
      await page.click("#results td.actions button");
      return page.evaluate(playingInPage);
    });
    assert.strictEqual(heard.rate, rate);
    assert.ok(heard.player);
    assert.strictEqual(heard.title, "Voice 0, HELD, of held.fmb");
    assert.strictEqual(heard.audio, fragment ? "Sound: the browser plays at 48,000 Hz; the engine's 55,930 Hz is resampled to it." : "");
    assert.deepStrictEqual([heard.pressed, heard.released], [["E4"], []]);
    assert.ok(Math.abs(heard.volumeRatio - 0.1) <= 0.01, `volume ratio ${heard.volumeRatio}`);
    assert.ok(Math.abs(heard.pitch - 440) <= 1, `pitch ${heard.pitch}`);
    assert.ok(heard.releasedButSounding);
    assert.deepStrictEqual(heard.notes, cases.played);
  }
});

test("searching the list of every voice and stepping down it by ear", { skip: skipPlaying }, async () => {
  const seen = await drop(cases.browsing, "", async (page) => {
    await page.click("#results td.actions button");
    return page.evaluate(browsingInPage);
  });
  assert.deepStrictEqual(seen, cases.browsed);
});

test("a new bank saves as the program converts it", { skip }, async () => {
  const source = cases.saved;
  const saved = await drop(cases.browsing, "", (page) => page.evaluate(newBankInPage));
  const expected = programOutput("newbank.fmb", source);
  assert.deepStrictEqual(Object.fromEntries(Object.entries(saved).map(([kind, [name, data]]) => [kind, [name, bytesOf(data)]])),
    { "new-fmb": ["newbank.fmb", source], "new-fxb": [expected.bankName, expected.bank],
      "new-listing": ["newbank.fmb.txt", expected.listing] });
});
