// The page in Firefox ESR, opened from disk through puppeteer-core over WebDriver BiDi: the same
// checks as engines_test.py runs in Chromium and WebKit, by the same steps inside the page
// (web/engine_checks.js). Expected values are the Linux program's output for the same bytes.
//   FMB2FXB_PAGE=... FMB2FXB_PROGRAM=... FMB2FXB_DEMO=... NODE_PATH=<puppeteer-core's> node --test
"use strict";
const assert = require("node:assert");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const test = require("node:test");
const { inPage, requestsInPage } = require("../engine_checks.js");

const kFirefox = "/usr/bin/firefox-esr";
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
let browser = null;
let pageFile = null;

test.before(async () => {
  if (skip) return;
  const puppeteer = require("puppeteer-core");
  const page = fs.readFileSync(process.env.FMB2FXB_PAGE, "utf8");
  const recorder = fs.readFileSync(path.join(__dirname, "..", "test_recorder.html"), "utf8");
  const at = page.indexOf("<script>");
  pageFile = path.join(folder, "fmb2fxb.html");
  fs.writeFileSync(pageFile, page.slice(0, at) + recorder + page.slice(at));
  browser = await puppeteer.launch({ browser: "firefox", executablePath: kFirefox, headless: true });
});

test.after(async () => {
  if (browser) await browser.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

// Opens the page afresh, drops `cases` ([name, bytes]) on it, checks that it made no request
// but the test's own control, and returns what it offers.
async function drop(cases) {
  const page = await browser.newPage();
  try {
    await page.goto("file://" + pageFile);
    await page.waitForFunction(() => document.getElementById("status").textContent === "Ready.");
    const encoded = cases.map(([name, data]) => [name, Buffer.from(data).toString("base64")]);
    const result = await page.evaluate(inPage, encoded);
    assert.strictEqual(result.items.length, cases.length);
    const requests = await page.evaluate(requestsInPage, kControl);
    assert.ok(requests.some((r) => r.startsWith("https://control.invalid")), "the control is seen");
    assert.deepStrictEqual(requests.filter((r) => !r.startsWith("https://control.invalid")), []);
    return result;
  } finally {
    await page.close();
  }
}

const bytesOf = (base64) => Buffer.from(base64, "base64");

test("a batch converts as the program converts it", { skip }, async () => {
  const demo = fs.readFileSync(process.env.FMB2FXB_DEMO);
  const cases = [["demo.fmb", demo], ["short.fmb", demo.subarray(0, 100)], ["empty.fmb", Buffer.alloc(0)],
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
