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
const { inPage, requestsInPage, playingInPage, browsingInPage, newBankInPage } = require("../engine_checks.js");

const kFirefox = "/usr/bin/firefox-esr";
const kPulseAudio = "/usr/bin/pulseaudio";
const kControl = "https://control.invalid/probe.png";
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "fmb2fxb-firefox-"));

// A source bank whose first voices carry `names`, all else zero.
function bankWithNames(names) {
  const data = Buffer.alloc(8 + 128 * 48);
  names.forEach((name, v) => data.set(name, 8 + 48 * v));
  return data;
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
let browser = null;
let pageFile = null;
let pulse = null;

// A PulseAudio server of the test's own, with a null sink, on a socket in the test's folder:
// its environment for Firefox.
async function startPulseAudio() {
  const home = fs.mkdtempSync(path.join(folder, "pulse-"));
  const socket = path.join(home, "native");
  pulse = childProcess.spawn(kPulseAudio, ["-n", "--daemonize=no", "--exit-idle-time=-1",
    "--use-pid-file=no", "--load=module-null-sink sink_name=fmb2fxb",
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`],
  { env: { ...process.env, HOME: home, PULSE_RUNTIME_PATH: path.join(home, "run") }, stdio: "ignore" });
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

const bytesOf = (base64) => Buffer.from(base64, "base64");

test("a batch converts as the program converts it", { skip }, async () => {
  const demo = fs.readFileSync(process.env.FMB2FXB_DEMO);
  const cases = [["demo.fmb", demo], ["short.fmb", demo.subarray(0, 100)], ["header.fmb", demo.subarray(0, 56)],
    ["音色バンク.fmb", demo.subarray(1000)], ["abcdefgä.fmb", Buffer.from(demo).reverse().subarray(0, 6152)]];
  const result = await drop(cases);
  const zip = {};
  cases.forEach(([name, data], i) => {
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

test("clashing banks are all kept beside a refusal", { skip }, async () => {
  const cases = [["old.fxb.fmb", bankWithNames([Buffer.from("OLD     ")])],
    ["ストリングス1.fmb", bankWithNames([Buffer.from("FIRST   ")])],
    ["ストリングス2.fmb", bankWithNames([Buffer.from("SECOND  ")])]];
  const result = await drop(cases);
  assert.strictEqual(result.items[0].bank, null);
  assert.ok(result.items[0].text.includes("error: This is .fxb file. Set .fmb file."));
  const zip = {};
  for (const i of [1, 2]) {
    const [name, data] = cases[i];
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
  const hostile = "<img src=x onerror=document.title='owned'>.fmb";
  const result = await drop([[hostile, bankWithNames([Buffer.from("<i>x</i>"), Buffer.from("\x1b[2J\x00\x01ab", "latin1")])]]);
  assert.strictEqual(result.items[0].heading, hostile);
  assert.deepStrictEqual(result.items[0].names.slice(0, 3), ["<i>x</i>", "?[2J??ab", "(empty)"]);
  assert.strictEqual(result.markup, 0);
});

// Operator 4 alone at full level, attack 31, ml 1, by the source format; operators 1 to 3 never
// rise (attack 0). HELD releases at rate 7, FOREVER never (release 0).
function heldRecord(name, rr) {
  const data = Buffer.alloc(48);
  data.write(name.padEnd(8), 0, "latin1");
  data.set([1, 1, 1, 1], 8);  // ml 1
  data.set([127, 127, 127, 0], 12);  // total level
  data.set([0, 0, 0, 31], 16);  // attack rate
  data.set([15, 15, 15, rr], 28);  // release rate
  data[32] = 7;  // algorithm 7
  data[33] = 3 << 6;  // both outputs
  return data;
}

test("playing, at the engine's rate and resampled to 48 kHz", { skip: skipPlaying }, async () => {
  const bank = Buffer.alloc(8 + 128 * 48);
  bank.set(heldRecord("HELD", 7), 8);
  bank.set(heldRecord("FOREVER", 0), 56);
  for (const [fragment, rate] of [["", 3579545 / 64], ["#rate=48000", 48000]]) {
    const heard = await drop([["held.fmb", bank]], fragment, async (page) => {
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
    assert.deepStrictEqual(heard.notes, ["on 0 60 100", "off 60", "on 0 64 100", "off 64",
      "on 0 69 127", "silence", "on 1 60 100", "off 60", "silence"]);
  }
});

// The browsing banks and what every engine sees of them, as web/tests/page_cases.py writes them.
function browsingCases() {
  const script = "import base64, json, page_cases; print(json.dumps({'cases': [[n, base64.b64encode(d)" +
    ".decode()] for n, d in page_cases.BROWSING], 'expected': page_cases.BROWSED, 'saved': " +
    "base64.b64encode(page_cases.new_bank_saved()).decode()}))";
  const { cases, expected, saved } = JSON.parse(childProcess.execFileSync("python3", ["-c", script],
    { cwd: path.join(__dirname, ".."), encoding: "utf8" }));
  return { cases: cases.map(([name, base64]) => [name, Buffer.from(base64, "base64")]), expected,
           saved: Buffer.from(saved, "base64") };
}

test("searching the list of every voice and stepping down it by ear", { skip: skipPlaying }, async () => {
  const { cases, expected } = browsingCases();
  const seen = await drop(cases, "", async (page) => {
    await page.click("#results td.actions button");
    return page.evaluate(browsingInPage);
  });
  assert.deepStrictEqual(seen, expected);
});

test("a new bank saves as the program converts it", { skip }, async () => {
  const { cases, saved: source } = browsingCases();
  const saved = await drop(cases, "", (page) => page.evaluate(newBankInPage));
  const expected = programOutput("newbank.fmb", source);
  assert.deepStrictEqual(Object.fromEntries(Object.entries(saved).map(([kind, [name, data]]) => [kind, [name, bytesOf(data)]])),
    { "new-fmb": ["newbank.fmb", source], "new-fxb": [expected.bankName, expected.bank],
      "new-listing": ["newbank.fmb.txt", expected.listing] });
});
