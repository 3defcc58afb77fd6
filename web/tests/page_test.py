"""The page in headless Chromium, opened from disk: for each source it must offer the bank,
the listing and the bank's name that the Linux program writes for the same bytes and name.
The program, itself tested against bytes worked out by hand, is the expected value here.
Then the refusal, banks that share a name, hostile names, a 64 MiB file, and axe-core's
accessibility rules.

Usage: page_test.py PAGE PROGRAM DEMO_BANK AXE_SCRIPT. Exits 77 where Chromium, chromedriver
or selenium is missing. Every request the page makes is recorded: any but the page's own fails.
"""
import base64
import io
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

import page_cases

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("skipped: selenium is not installed for this Python")
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
PAGE, PROGRAM, DEMO, AXE = (Path(p).resolve() for p in sys.argv[1:5])
MODULE = PAGE.parent / "fmb2fxb.wasm"  # built beside the page


def start_browser(autoplay=True, flags=(), language=None):
    """Chromium for the tests; without `autoplay`, audio waits for the user's activation, as
    every browser's does by default. `flags`: more of Chromium's, for a benchmark. `language`:
    the browser's own and its first for pages ("ja"), where not the machine's."""
    options = webdriver.ChromeOptions()
    if language:
        options.add_argument(f"--lang={language}")
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", "--window-size=1366,768"):
        options.add_argument(flag)
    options.add_argument("--autoplay-policy=" + ("no-user-gesture-required" if autoplay
                                                 else "document-user-activation-required"))
    for flag in flags:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    browser = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": TAP})
    return browser


# Before the page's scripts: the tests' tap (web/tests/test_tap.js).
TAP = (Path(__file__).resolve().parent / "test_tap.js").read_text(encoding="utf-8")


record, bank_of = page_cases.record, page_cases.bank_of
HELD, FOREVER, FULL, ZEROS = page_cases.HELD, page_cases.FOREVER, page_cases.FULL, page_cases.ZEROS


def sources():
    return page_cases.sources(DEMO.read_bytes())


bank_with_names = page_cases.bank_with_names


def program_output(folder, name, data):
    return page_cases.program_output(folder, name, data, PROGRAM)


# Drops folders and loose files on the page as a browser would: folders as entries whose
# reader gives their files (or fails, for "fail"), files as they are.
DROP = """
const [folders, loose] = arguments;
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const fileEntry = (path, data) => ({ isFile: true, isDirectory: false, fullPath: "/" + path,
  file: (ok) => ok(new File([bytes(data)], path.split("/").pop())) });
const folderEntry = (name, files) => ({ isFile: false, isDirectory: true, fullPath: "/" + name,
  createReader() {
    let given = false;
    return { readEntries(ok, fail) {
      if (files === "fail") return fail(new DOMException("cannot read", "NotReadableError"));
      ok(given ? [] : files.map(([path, data]) => fileEntry(name + "/" + path, data)));
      given = true;
    } };
  } });
// As in a browser, the drop's data is emptied once its handler returns: items taken later
// give nothing.
let emptied = false;
const items = [
  ...Object.entries(folders).map(([name, files]) => ({
    webkitGetAsEntry: () => (emptied ? null : folderEntry(name, files)), getAsFile: () => null })),
  ...loose.map(([name, data]) => ({ webkitGetAsEntry: () => null,
    getAsFile: () => (emptied ? null : new File([bytes(data)], name)) })),
];
const drop = new Event("drop", { bubbles: true, cancelable: true });
Object.defineProperty(drop, "dataTransfer", { value: { items } });
document.getElementById("drop").dispatchEvent(drop);
emptied = true;
items.length = 0;
"""

# Drops `count` copies of one bank, named bank00001.fmb and on, made in the page.
DROP_MANY = """
const [count, b64] = arguments;
const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const items = Array.from({ length: count }, (_, i) => ({ webkitGetAsEntry: () => null,
  getAsFile: () => new File([data], "bank" + String(i + 1).padStart(5, "0") + ".fmb") }));
const drop = new Event("drop", { bubbles: true, cancelable: true });
Object.defineProperty(drop, "dataTransfer", { value: { items } });
document.getElementById("drop").dispatchEvent(drop);
"""


# Waits in the page until the status shows progress past the first bank, followed by what the
# script's first argument holds (a pattern), if it is given; then runs what follows with
# `text` and `done`.
WHEN_PROGRESS = """
const done = arguments[arguments.length - 1];
const status = document.getElementById("status");
const progress = new RegExp("^Converting [1-9]" + (arguments.length > 1 ? arguments[0] : ""));
await new Promise((resolve) => {
  const check = () => progress.test(status.textContent) && (observer.disconnect(), resolve());
  const observer = new MutationObserver(check);
  observer.observe(status, { childList: true, characterData: true, subtree: true });
  check();
});
const text = status.textContent;
"""


# In the page: the English left in what it shows and names (the text of every element shown, and
# the accessible names, titles and placeholders), beyond what is kept in both languages, names
# (of banks, files and voices: what bdi, code and .name elements hold) and notes (C4, C#4); the
# language choice, which names itself in both, left out.
ENGLISH_LEFT = r"""
const kept = new Set(fmb2fxbWords.kKept.map((word) => word.toLowerCase()));
const shown = (node) => node && node.checkVisibility() && !node.closest("#language");
// The longest first: a name may hold another (jp.fmb holds .fmb).
const named = [...new Set([...document.querySelectorAll("bdi, code, .name")].map((node) => node.textContent.trim()))]
  .sort((a, b) => b.length - a.length);
const texts = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const parent = node.parentElement;
  if (shown(parent) && !parent.closest("bdi, code, .name, script, style")) texts.push(node.data);
}
for (const node of document.querySelectorAll("[aria-label], [title], [placeholder]")) {
  if (!shown(node) && !node.closest("svg")) continue;
  for (const attribute of ["aria-label", "title", "placeholder"]) {
    let value = node.getAttribute(attribute);
    if (!value) continue;
    for (const name of named) if (name) value = value.split(name).join(" ");
    texts.push(value);
  }
}
texts.push(document.title);
const left = [];
for (const text of texts) {
  const words = text.replace(/\b[A-G]#?-?\d\b/g, " ").replace(/[\w.-]*\.(fmb|fxb|syx|txt|zip|wav)\b/gi, " ")
    .match(/[A-Za-z][A-Za-z0-9_]*/g) || [];
  for (const word of words) if (!kept.has(word.toLowerCase())) left.push(`${word} in ${text.trim().slice(0, 60)}`);
}
return [...new Set(left)];
"""


def b64(data):
    return base64.b64encode(data).decode()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in (CHROMIUM, CHROMEDRIVER):
            if not os.access(tool, os.X_OK):
                print(f"skipped: {tool} is not installed")
                sys.exit(77)
        cls.folder = Path(tempfile.mkdtemp())
        cls.browser = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.folder)

    def saved_file(self, link):
        """The file that a click on `link` saves, in a folder of its own."""
        folder = Path(tempfile.mkdtemp(dir=self.folder))
        self.browser.execute_cdp_cmd(
            "Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(folder)})
        # Chromium now and then starts no download for a click that follows ten others within
        # seconds (the page's link is made and used all the same): a click that started nothing
        # in 5 seconds is made once more.
        for wait in (5, 20):
            link.click()
            # Saved once the file is there and no partial download is left: Chromium may reserve
            # the name with an empty file while it writes the .crdownload it then renames over it.
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline:
                files = list(folder.iterdir())
                done = [p for p in files if not p.name.endswith(".crdownload")]
                if done and len(done) == len(files):
                    return done[0]
                time.sleep(0.05)
            if list(folder.iterdir()):
                break  # a download started, and did not end
        self.fail(f"nothing was saved for {link.get_attribute('download')}")

    def download(self, link):
        """The bytes a click on `link` saves."""
        return self.saved_file(link).read_bytes()

    def saved_name(self, link):
        """The name under which a click on `link` saves its file."""
        return self.saved_file(link).name

    def requests_other_than_the_page(self):
        page_url = PAGE.as_uri()
        others = []
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                # The page itself, the downloads of what it made in memory, and its deflating
                # worker, made in memory of the zip library it holds.
                if url != page_url and not url.startswith(("blob:", "data:text/javascript,")):
                    others.append(url)
        return others

    def open_page(self, fragment=""):
        if fragment:
            self.browser.get("about:blank")  # a fragment alone would not load the page again
        self.browser.get(PAGE.as_uri() + fragment)
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 20).until(lambda _: status.text == "Ready.")
        return status

    def choose(self, cases, converted=None, fragment=""):
        """Opens the page afresh (at `fragment`, for the tap) and chooses the files `cases`
        names, in one choice."""
        self.open_page(fragment)
        count = converted if converted is not None else len(cases)
        items = self.add_files(cases, "1 file converted" if count == 1 else f"{count} files converted")
        self.assertEqual(len(items), len(cases))
        return items

    def add_files(self, cases, done):
        """Chooses the files `cases` names, adding them to the banks on the page."""
        files = Path(tempfile.mkdtemp(dir=self.folder))
        for name, data in cases:
            (files / name).write_bytes(data)
        self.browser.find_element(By.ID, "sources").send_keys(
            "\n".join(str(files / name) for name, _ in cases))
        self.wait_for_status(done)
        return self.browser.find_elements(By.CSS_SELECTOR, "#results > li")

    def wait_until_idle(self, seconds=60):
        """Until every choice has ended, a cancelled one and those waiting included."""
        WebDriverWait(self.browser, seconds).until(lambda _: self.browser.execute_script(
            "return document.querySelector('main').getAttribute('aria-busy') === 'false'"))

    def wait_for_status(self, prefix, seconds=60):
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, seconds).until(lambda _: status.text.startswith(prefix))

    def drop(self, folders, loose=(), done=None):
        """Drops folders ({name: [(path, bytes)] or "fail"}) and loose files on the page."""
        self.browser.execute_script(
            DROP, {name: files if files == "fail" else [[p, b64(d)] for p, d in files]
                   for name, files in folders.items()},
            [[name, b64(data)] for name, data in loose])
        if done:
            self.wait_for_status(done)
        return self.browser.find_elements(By.CSS_SELECTOR, "#results > li")

    def zip_entries(self):
        """The zip of every bank, once it is made, as {name: bytes}."""
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#zip a"), 60, "the zip")
        link = self.browser.find_element(By.CSS_SELECTOR, "#zip a")
        with zipfile.ZipFile(io.BytesIO(self.download(link))) as archive:
            return {info.filename: archive.read(info) for info in archive.infolist()}

    def tearDown(self):
        self.assertEqual(self.requests_other_than_the_page(), [])

    def test_every_source_converts_as_the_program_converts_it(self):
        cases = sources()
        expected = {name: program_output(self.folder, name, data) for name, data in cases}
        items = self.choose(cases)
        for (name, _), item in zip(cases, items):
            with self.subTest(source=name):
                listing, bank_name, bank = expected[name]
                bank_link = item.find_element(By.CSS_SELECTOR, "a.bank")
                listing_link = item.find_element(By.CSS_SELECTOR, "a.listing")
                self.assertEqual(bank_link.get_attribute("download"), bank_name)
                self.assertEqual(listing_link.get_attribute("download"), name + ".txt")
                self.assertIn(bank_name, item.text)  # shown beside its link
                self.assertEqual(self.download(bank_link), bank)
                self.assertEqual(self.download(listing_link), listing)
        # One zip of every bank, under the program's names.
        self.assertEqual(self.zip_entries(),
                         {bank_name: bank for _, bank_name, bank in expected.values()})

    def test_a_folders_links_come_before_its_zip_and_later_items_as_they_come_into_view(self):
        self.open_page()
        # What the page adds, in the order it adds it: banks' links, the zip being made, its link.
        self.browser.execute_script("""
            window.seen = [];
            const kind = (node) => !(node instanceof Element) ? null
              : node.matches("#zip a") ? "zip"
              : node.matches("#zip .making") ? "zip being made"
              : node.querySelector("a.bank") ? "links" : null;
            new MutationObserver((records) => {
              for (const node of records.flatMap((record) => [...record.addedNodes])) {
                const now = kind(node);
                if (now && now !== seen[seen.length - 1]) seen.push(now);
              }
            }).observe(document.body, { childList: true, subtree: true });""")
        # More banks than go to the zipping worker in one message.
        cases = [(f"bank{n:03}.fmb", bank_with_names([f"VOICE{n:03}".encode()])) for n in range(260)]
        items = self.drop({"banks": cases}, done="260 files converted.")
        self.assertEqual(self.zip_entries(), {f"bank{n:03}.fxb": program_output(self.folder, name, data)[2]
                                              for n, (name, data) in enumerate(cases)})
        self.assertEqual(self.browser.execute_script("return seen"), ["links", "zip being made", "zip"])
        # The first 32 banks' items are made at once; the later ones as they come into view.
        headings = lambda: [item.find_element(By.TAG_NAME, "h2").text for item in
                            self.browser.find_elements(By.CSS_SELECTOR, "#results > li:not(.pending)")]
        self.assertEqual(headings(), [f"banks/bank{n:03}.fmb" for n in range(32)])
        self.browser.execute_script("arguments[0].scrollIntoView()", items[-1])
        self.wait_for(lambda: f"banks/{cases[-1][0]}" in headings())
        self.assertEqual(headings()[-1], f"banks/{cases[-1][0]}")
        # A bank removed while it waits to be made is gone from the page all the same.
        self.browser.find_element(By.CSS_SELECTOR, "button[aria-label='Remove banks/bank258.fmb']").click()
        self.assertNotIn("banks/bank258.fmb", headings())
        self.wait_for(lambda: self.browser.find_element(By.ID, "zip").text.startswith("All 259 banks in one zip"))

    def test_the_zip_is_made_on_the_page_where_no_worker_makes_it(self):
        # A worker refused at once, and one that fails once the banks are on their way to it.
        cases = [(f"bank{n}.fmb", bank_with_names([f"VOICE{n}".encode()])) for n in range(3)]
        expected = {f"bank{n}.fxb": program_output(self.folder, name, data)[2] for n, (name, data) in enumerate(cases)}
        for fragment in ("#no-worker", "#failing-worker"):
            with self.subTest(fragment=fragment):
                self.choose(cases, fragment=fragment)
                self.assertEqual(self.zip_entries(), expected)

    def test_a_refusal_and_banks_that_would_share_a_name(self):
        cases = [("old.fxb.fmb", DEMO.read_bytes()), ("longbank1.fmb", bank_with_names([b"FIRST   "])),
                 ("longbank2.fmb", bank_with_names([b"SECOND  "]))]
        expected = {name: program_output(self.folder, name, data)
                    for name, data in cases[1:]}
        items = self.choose(cases)
        refused = items[0]
        self.assertEqual(refused.find_elements(By.CSS_SELECTOR, "a.bank"), [])
        self.assertEqual(refused.find_element(By.CSS_SELECTOR, "a.listing").get_attribute(
            "download"), "old.fxb.fmb.txt")
        self.assertIn("error: This is .fxb file. Set .fmb file.", refused.text)
        # Both banks are kept, under their sources' names; an alert says so; the zip holds both.
        for name, item in zip(("longbank1.fmb", "longbank2.fmb"), items[1:]):
            link = item.find_element(By.CSS_SELECTOR, "a.bank")
            self.assertEqual(link.get_attribute("download"), name[:-4] + ".fxb")
            self.assertIn("The program writes longbank.fxb; saved here as " + name[:-4] + ".fxb",
                          item.text)
            self.assertEqual(self.download(link), expected[name][2])
        alerts = self.browser.find_elements(By.CSS_SELECTOR, "[role=alert]")
        self.assertEqual(len(alerts), 1)
        for text in ("longbank1.fmb", "longbank2.fmb", "longbank.fxb", "longbank1.fxb",
                     "longbank2.fxb"):
            self.assertIn(text, alerts[0].text)
        self.assertEqual(self.zip_entries(), {"longbank1.fxb": expected["longbank1.fmb"][2],
                                              "longbank2.fxb": expected["longbank2.fmb"][2]})
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "#zip a").text,
                         "All 2 banks in one zip")

    def test_names_that_clash_on_a_disk_are_all_kept(self):
        # Letter case, Unicode normalisation (NFC against NFD) and case folding (a long s is
        # an s) clash as on a user's disk.
        cases = [("Bank.fmb", bank_with_names([b"UPPER   "])),
                 ("bank.fmb", bank_with_names([b"LOWER   "])),
                 ("Caf\u00e9.fmb", bank_with_names([b"NFC     "])),
                 ("Cafe\u0301.fmb", bank_with_names([b"NFD     "])),
                 ("solo.fmb", ZEROS),
                 ("\u017fet.fmb", bank_with_names([b"LONG S  "]))]
        items = self.choose(cases)
        saved = [item.find_element(By.CSS_SELECTOR, "a.bank").get_attribute("download")
                 for item in items]
        self.assertEqual(saved, ["Bank.fxb", "bank (2).fxb", "Caf\u00e9.fxb", "Cafe\u0301 (2).fxb",
                                 "solo.fxb", "\u017fet.fxb"])
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "[role=alert]")), 2)
        self.assertEqual(sorted(self.zip_entries()), sorted(saved))
        self.assertEqual(self.browser.find_element(By.ID, "status").text, "6 files converted.")
        # "set" clashes with the long s only.
        items = self.choose([("\u017fet.fmb", ZEROS), ("set.fmb", ZEROS)])
        self.assertEqual([item.find_element(By.CSS_SELECTOR, "a.bank").get_attribute("download")
                          for item in items], ["\u017fet.fxb", "set (2).fxb"])
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "[role=alert]")), 1)

    def test_zip_entries_extract_under_their_shown_names(self):
        cases = [("音音.fmb", ZEROS), ("a\\b.fmb", ZEROS), (".hidden.fmb", ZEROS), ("CON.fmb", ZEROS),
                 ("x~y.fmb", ZEROS)]
        items = self.choose(cases)
        shown = [item.find_element(By.CSS_SELECTOR, "a.bank").get_attribute("download")
                 for item in items]
        self.assertEqual(shown, ["音音.fxb", "a_b.fxb", "_.fxb", "_CON.fxb", "x_y.fxb"])
        # Where the program's name is not saved as it stands, both are shown.
        self.assertIn("The program writes .fxb; saved here as _.fxb", items[2].text)
        link = self.browser.find_element(By.CSS_SELECTOR, "#zip a")
        archive = Path(tempfile.mkdtemp(dir=self.folder)) / "banks.zip"
        archive.write_bytes(self.download(link))
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(sorted(z.namelist()), sorted(shown))
            self.assertTrue(all(info.create_system == 3 for info in z.infolist()))
        target = archive.parent / "out"
        subprocess.run(["unzip", "-q", str(archive), "-d", str(target)], check=True)
        self.assertEqual(sorted(p.name for p in target.iterdir()), sorted(shown))
        for path in target.iterdir():
            self.assertEqual(path.stat().st_mode & 0o777, 0o644, path.name)

    def test_download_names_are_saved_as_shown(self):
        long_name = "ä" * 120 + ".fmb"  # 244 bytes: its listing's name would pass 248
        items = self.choose([(long_name, ZEROS)])
        listing = items[0].find_element(By.CSS_SELECTOR, "a.listing")
        # At most 200 bytes, cut on a whole character, keeping the extension.
        name = listing.get_attribute("download")
        self.assertEqual(name, "ä" * 98 + ".txt")
        self.assertEqual(self.saved_name(listing), name)

    def test_invisible_characters_are_offered_as_chromium_saves_them(self):
        # A soft hyphen, a zero-width space, a leading ideographic space and a noncharacter in
        # the sources' names; a voice named with 0xAD, Windows-1252's soft hyphen.
        cases = [("a\u00adb.fmb", "a_b.fxb"), ("x\u200by.fmb", "x_y.fxb"),
                 ("\u3000z.fmb", "_z.fxb"), ("\ufdd0w.fmb", "_w.fxb")]
        items = self.choose([(name, bank_with_names([b"Soft\xadHy "]) if i == 0 else ZEROS)
                             for i, (name, _) in enumerate(cases)])
        by_source = {item.find_element(By.TAG_NAME, "h2").get_attribute("textContent"): item
                     for item in items}
        for name, expected in cases:
            link = by_source[name].find_element(By.CSS_SELECTOR, "a.bank")
            self.assertEqual(link.get_attribute("download"), expected)
            self.assertEqual(self.saved_name(link), expected)
        item = by_source[cases[0][0]]
        item.find_element(By.TAG_NAME, "summary").click()
        self.wait_for(lambda: len(item.find_elements(By.CSS_SELECTOR, "a.wav")) == 128)
        wav = item.find_elements(By.CSS_SELECTOR, "a.wav")[0]
        self.assertEqual(wav.get_attribute("download"), "a_b 000 Soft_Hy.wav")
        self.assertEqual(self.saved_name(wav), "a_b 000 Soft_Hy.wav")

    def test_bidi_controls_are_shown_and_reorder_nothing(self):
        items = self.choose([("\u202ebxf.fmb", ZEROS), ("\u202ebxf2.fmb", ZEROS)])
        heading = items[0].find_element(By.TAG_NAME, "h2")
        self.assertEqual(heading.text, "\u27e8U+202E\u27e9bxf.fmb")
        self.assertEqual(len(heading.find_elements(By.TAG_NAME, "bdi")), 1)
        self.assertEqual(self.options()[0][0], "\u27e8U+202E\u27e9bxf.fmb 000 (empty)")
        self.browser.find_element(By.CSS_SELECTOR, "#voices [role=option]").click()
        self.browser.find_element(By.ID, "compare").click()
        # Every name in the page's text stands isolated.
        self.assertEqual(self.browser.execute_script(
            "return [...document.querySelectorAll('#results, #alerts, #browser, #player')]"
            ".map((e) => e.textContent)"
            ".join('').includes('\u202e')"), False)

    def test_files_that_are_not_banks_are_skipped_unless_asked(self):
        # A source cut short is converted zero-filled, as the program converts it, and says so;
        # one without a whole voice (an 8-byte header and a 48-byte voice) gives no bank.
        readme = b"read me " * 10  # 80 bytes: the header and voice 0
        cases = [("demo.fmb", DEMO.read_bytes()), ("other.FMB", b""), ("short.fmb", DEMO.read_bytes()[:2000]),
                 ("tiny.fmb", bytes(55)), ("README.txt", readme)]
        items = self.choose(cases, converted=2)
        self.assertEqual(self.browser.find_element(By.ID, "sources").get_attribute("accept"), ".fmb,.syx")
        self.assertEqual(self.browser.find_element(By.ID, "status").text,
                         "2 files converted, 3 files skipped.")
        self.assertEqual(sorted(self.zip_entries()), ["demo.fxb", "short.fxb"])
        heading = lambda item: item.find_element(By.TAG_NAME, "h2").text
        self.assertEqual([heading(i) for i in items], ["demo.fmb", "short.fmb", "other.FMB", "tiny.fmb",
                                                       "README.txt"])
        # 2,000 bytes hold the header and voices 0 to 40 whole (8 + 41 × 48 = 1,976).
        self.assertIn("2,000 of 6,152 bytes: voices 41 to 127 are empty or cut short.", items[1].text)
        self.assertNotIn("of 6,152 bytes", items[0].text)
        self.assertIn("0 bytes: not one whole voice (a bank's header and a voice take 56 bytes), so no bank.",
                      items[2].text)
        self.assertIn("55 bytes: not one whole voice", items[3].text)
        self.assertEqual([len(i.find_elements(By.TAG_NAME, "button")) for i in items[2:4]], [0, 0])
        skipped = items[4]
        self.assertIn("README.txt", skipped.text)
        skipped.find_element(By.TAG_NAME, "button").click()
        self.wait_for_status("1 file converted; 3 banks on the page.")
        self.assertEqual(sorted(self.zip_entries()), ["README.fxb", "demo.fxb", "short.fxb"])
        items = self.browser.find_elements(By.CSS_SELECTOR, "#results > li")
        self.assertEqual([heading(i) for i in items], ["demo.fmb", "short.fmb", "other.FMB", "tiny.fmb",
                                                       "README.txt"])
        self.assertIn("80 of 6,152 bytes: voices 1 to 127 are empty or cut short.", items[4].text)

    def test_voice_dumps_are_read_as_banks_and_the_damaged_skipped(self):
        node = shutil.which("node")
        if not node:
            self.skipTest("the voice dumps are written by web/tests/dump_writer.js, and Node is not installed")
        written = Path(tempfile.mkdtemp(dir=self.folder))
        subprocess.run([node, str(Path(__file__).with_name("dump_writer.js")), str(written)], check=True)
        cases = [(name, (written / name).read_bytes())
                 for name in ("bulk.syx", "single.syx", "checksum.syx", "short.syx", "other.syx")]
        self.choose(cases, converted=2)
        self.assertEqual(self.browser.find_element(By.ID, "status").text, "2 files converted, 3 files skipped.")
        items = {item.find_element(By.TAG_NAME, "h2").text: item
                 for item in self.browser.find_elements(By.CSS_SELECTOR, "#results > li")}
        # Worked out from the dump writer's values through the field tables: a 4-byte group
        # holds OP4, OP2, OP3, OP1. Bulk voice 0: OUT 99 98 97 96, FREQ 0 1 2 3, DET 0 1 2 3,
        # AR 31, RR 7, D1L 15, algorithm 1. The single voice: OUT 90, FREQ 4 (OP1 12), DET 3,
        # algorithm 5, whose carriers OP1 and OP3 the firmware lowers by 8.
        tail = bytes([0x1F] * 4 + [0] * 4)
        bulk0 = (b"BULK 00 " + bytes([0x70, 0x60, 0x50, 0x00, 0, 1, 2, 3]) + tail
                 + bytes([0x00, 0x40, 0x80, 0xC0] + [0x07] * 4 + [0x00, 0xC0]) + bytes(14))
        single0 = (b"SINGLE O" + bytes([0x01, 0x01, 0x01, 0x02, 9, 9, 17, 17]) + tail
                   + bytes([0, 0, 0, 0xC0] + [0x07] * 4 + [0x04, 0xC0]) + bytes(14))
        for name, record, voices in (("bulk.syx", bulk0, 32), ("single.syx", single0, 1)):
            with self.subTest(dump=name):
                item = items[name]
                source = self.download(item.find_element(By.CSS_SELECTOR, "a.source"))
                self.assertEqual(len(source), 6152)
                self.assertEqual(source[8:56], record)
                self.assertEqual(source[8 + 48 * voices:], bytes(48 * (128 - voices)))
                # Its bank and listing are the program's conversion of those bytes.
                listing, bank_name, bank = program_output(self.folder, name[:-4] + ".fmb", source)
                self.assertEqual(self.download(item.find_element(By.CSS_SELECTOR, "a.bank")), bank)
                self.assertEqual(self.download(item.find_element(By.CSS_SELECTOR, "a.listing")), listing)
        self.assertIn("A voice dump of 32 voices, as voices 0 to 31; the rest are empty. Every voice came "
                      "across whole.", items["bulk.syx"].text)
        single = items["single.syx"]
        self.assertIn("It lost something the bank cannot hold", single.text)
        # What was lost, beside the voice and in the Player.
        lost = "OP2: waveform W3 played as a sine; OP1: fixed frequency 440 Hz played as ratio 3.46"
        single.find_element(By.TAG_NAME, "summary").click()
        self.wait_for(lambda: single.find_elements(By.CSS_SELECTOR, "tbody tr"))
        row = single.find_elements(By.CSS_SELECTOR, "tbody tr")
        self.assertIn(f"lost: {lost}", row[0].text)
        self.assertNotIn("lost", row[1].text)
        row[0].find_element(By.TAG_NAME, "button").click()
        self.wait_for(lambda: f"Not in the bank, from the voice dump: {lost}." in self.player().text)
        # Edited as the new bank, its records come along as they are.
        single.find_element(By.CSS_SELECTOR, "button[aria-label='Edit as new bank: single.syx']").click()
        self.assertEqual(self.download(self.new_bank_links()["new-fmb"])[8:56], single0)
        for name, reason in (("checksum.syx", "a voice message's checksum does not add up"),
                             ("short.syx", "it is cut short"),
                             ("other.syx", "it holds no voice dump of the four-operator synthesizers")):
            self.assertIn(f"Not read as a voice dump: {reason}", items[name].text)

    def test_dropped_folders_show_paths_errors_and_no_banks(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        # A folder with no banks says so and keeps the banks on the page.
        items = self.drop({"notes": [("notes.txt", b"no bank")]})
        self.wait_for_status("No banks found.")
        self.assertIn("No .fmb or .syx files", self.browser.find_element(By.ID, "alerts").text)
        self.assertEqual([i.find_element(By.TAG_NAME, "h2").text for i in items], ["demo.fmb"])
        # Two folders holding the same name, one that cannot be read, and a loose bank after
        # them, taken from the drop before its folders are read.
        items = self.drop({"A": [("x.fmb", ZEROS), ("notes.txt", b"")], "B": [("x.fmb", ZEROS)],
                           "C": "fail"}, [("loose.fmb", ZEROS)],
                          done="3 files converted; 4 banks on the page.")[1:]
        self.assertEqual([i.find_element(By.TAG_NAME, "h2").text for i in items],
                         ["A/x.fmb", "B/x.fmb", "loose.fmb"])
        self.assertEqual([i.find_element(By.CSS_SELECTOR, "a.listing").get_attribute("download")
                          for i in items], ["A_x.fmb.txt", "B_x.fmb.txt", "loose.fmb.txt"])
        self.assertEqual([i.find_element(By.CSS_SELECTOR, "a.bank").get_attribute("download")
                          for i in items], ["x.fxb", "x (2).fxb", "loose.fxb"])
        self.assertIn("Could not read C: NotReadableError",
                      self.browser.find_element(By.ID, "alerts").text)

    def test_a_file_that_cannot_be_read_is_reported_and_the_rest_converted(self):
        self.open_page()
        # The browser fails to read "gone.fmb" (as it does for a file changed or removed since
        # it was chosen), however the page asks for its bytes.
        self.browser.execute_script("""
            const unreadable = () => Promise.reject(new DOMException("gone", "NotReadableError"));
            for (const method of ["arrayBuffer", "slice", "stream", "text"]) {
              const real = Blob.prototype[method];
              File.prototype[method] = function (...args) {
                return this.name === "gone.fmb" ? unreadable() : real.apply(this, args);
              };
            }""")
        demo = DEMO.read_bytes()
        items = self.drop({}, [("a.fmb", demo), ("gone.fmb", demo), ("b.fmb", demo)],
                          done="2 files converted.")
        self.assertEqual([i.find_element(By.TAG_NAME, "h2").text for i in items],
                         ["a.fmb", "b.fmb"])
        self.assertEqual(self.browser.find_element(By.ID, "alerts").text,
                         "Could not read gone.fmb: NotReadableError. What could be read is "
                         "converted.")

    def test_a_big_choice_shows_progress_and_can_be_cancelled(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.browser.execute_script(DROP_MANY, 3000, b64(DEMO.read_bytes()))
        # Cancel is pressed as soon as the progress shows a bank converted.
        seen = self.browser.execute_async_script(WHEN_PROGRESS + """
            const cancel = document.getElementById("cancel");
            const visible = !cancel.hidden;
            cancel.click();
            done([text, visible]);""")
        self.assertRegex(seen[0], r"^Converting [1-9][\d,]* of 3,000…$")
        self.assertTrue(seen[1])
        self.wait_for_status("Cancelled")
        self.wait_until_idle()
        self.assertEqual([i.find_element(By.TAG_NAME, "h2").text for i in
                          self.browser.find_elements(By.CSS_SELECTOR, "#results > li")],
                         ["demo.fmb"])
        self.assertTrue(self.browser.find_element(By.ID, "status").text.startswith("Cancelled"))

    def test_a_later_choice_waits_cancel_ends_only_the_one_converting_and_links_are_lazy(self):
        self.open_page()
        self.browser.execute_script(DROP_MANY, 3000, b64(DEMO.read_bytes()))
        # The later choice comes while the first is converting, and waits for it.
        self.drop({}, [("later.fmb", DEMO.read_bytes())])
        # Cancel, pressed as soon as the progress shows the later choice waiting (the drop's
        # files are gathered before it is a choice: the first progress may come before it).
        self.assertRegex(self.browser.execute_async_script(
            WHEN_PROGRESS + "document.getElementById('cancel').click(); done(text);", ".*later choice waits"),
            r"^Converting [1-9][\d,]* of 3,000; 1 later choice waits…$")
        self.wait_for_status("1 file converted.")
        self.wait_until_idle()
        items = self.browser.find_elements(By.CSS_SELECTOR, "#results > li")
        self.assertEqual([i.find_element(By.TAG_NAME, "h2").text for i in items], ["later.fmb"])
        blobs = "return document.querySelectorAll('a[href^=\"blob:\"]').length"
        self.assertEqual(self.browser.execute_script(blobs), 0)
        self.download(items[0].find_element(By.CSS_SELECTOR, "a.bank"))
        self.assertEqual(self.browser.execute_script(blobs), 1)

    def test_later_choices_add_banks_renamed_apart_and_remove_takes_them_off(self):
        demo = DEMO.read_bytes()
        self.choose([("Strings_1.fmb", demo), ("other.fmb", demo)])
        self.assertEqual(sorted(self.zip_entries()), ["Strings_.fxb", "other.fxb"])
        # "Strings_2.fmb" has the program's name "Strings_.fxb" (the first 8 bytes of its
        # name), which the first bank holds: it is renamed apart, with an alert.
        items = self.add_files([("Strings_2.fmb", demo), ("third.fmb", demo)],
                               "2 files converted; 4 banks on the page.")
        self.assertEqual([i.find_element(By.TAG_NAME, "h2").text for i in items],
                         ["Strings_1.fmb", "other.fmb", "Strings_2.fmb", "third.fmb"])
        saved = [i.find_element(By.CSS_SELECTOR, "a.bank").get_attribute("download") for i in items]
        self.assertEqual(saved, ["Strings_.fxb", "other.fxb", "Strings_2.fxb", "third.fxb"])
        alert = self.browser.find_element(By.ID, "alerts").text
        self.assertIn("This bank would be saved as Strings_.fxb, the name of Strings_1.fmb on "
                      "the page already, so it is saved as its source's name instead: "
                      "Strings_2.fmb as Strings_2.fxb.", alert)
        self.assertEqual(sorted(self.zip_entries()), sorted(saved))
        self.assertEqual(self.voice_count(), "512 of 512 voices shown.")
        # Remove one, then all.
        items[1].find_element(By.CSS_SELECTOR, "button.remove").click()
        self.assertEqual(self.browser.find_element(By.ID, "status").text, "Removed other.fmb.")
        self.assertEqual(sorted(self.zip_entries()), ["Strings_.fxb", "Strings_2.fxb", "third.fxb"])
        self.assertEqual(self.voice_count(), "384 of 384 voices shown.")
        self.browser.find_element(By.ID, "remove-all").click()
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#results > li, #zip a"), [])
        self.assertFalse(self.browser.find_element(By.ID, "browser").is_displayed())
        self.assertFalse(self.browser.find_element(By.ID, "remove-all").is_displayed())
        # A bank added afresh takes the name that was freed.
        items = self.add_files([("Strings_2.fmb", demo)], "1 file converted.")
        self.assertEqual(items[0].find_element(By.CSS_SELECTOR, "a.bank").get_attribute("download"),
                         "Strings_.fxb")

    def voice_count(self):
        return self.browser.find_element(By.ID, "voice-count").text

    def test_each_bank_names_its_voices_in_its_own_encoding(self):
        japanese = bank_with_names([bytes([0x83, 0x73, 0x83, 0x41, 0x83, 0x6d, 0x20, 0x20])])
        western = bank_with_names([b"Caf\xe9    ", b"\x81\x9dAB    "])
        german = bank_with_names([b"Kl\xe4nge  ", b"\xdcber    "])
        items = self.choose([("jp.fmb", japanese), ("west.fmb", western), ("de.fmb", german)])
        def names(item):
            summary = item.find_element(By.TAG_NAME, "summary")
            if item.find_elements(By.CSS_SELECTOR, "details[open]") == []:
                summary.click()
            WebDriverWait(self.browser, 10).until(
                lambda _: len(item.find_elements(By.CSS_SELECTOR, "td.name")) == 128)
            return [c.get_attribute("textContent")
                    for c in item.find_elements(By.CSS_SELECTOR, "td.name")[:3]]
        self.assertEqual(names(items[0]), ["ピアノ  ", "(empty)", "(empty)"])
        self.assertEqual(names(items[1]), ["Café    ", "??AB    ", "(empty)"])
        self.assertEqual(names(items[2]), ["Klänge  ", "Über    ", "(empty)"])
        self.assertEqual(items[0].find_elements(By.CSS_SELECTOR, "td.name .empty")[0].text,
                         "(empty)")
        self.assertIn("operator 1", items[0].find_element(By.CLASS_NAME, "legend").text)
        # Switching the encoding rewrites the names, and keeps the tables open.
        table = items[2].find_element(By.TAG_NAME, "table")
        Select(self.browser.find_element(By.ID, "encoding")).select_by_value("shift_jis")
        WebDriverWait(self.browser, 10).until(
            lambda _: names(items[2])[0] != "Klänge  ")
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "details[open]")), 3)
        self.assertEqual(items[2].find_element(By.TAG_NAME, "table"), table)
        # Each bank has a choice of its own, which the page-wide one set; a bank's choice
        # changes its names alone, wherever they show. Names read as Shift_JIS are marked
        # Japanese, and only those.
        choice = lambda item: Select(item.find_element(By.CSS_SELECTOR, "select.names-encoding"))
        self.assertEqual([choice(i).first_selected_option.get_attribute("value") for i in items],
                         ["shift_jis"] * 3)
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "select.names-encoding")
                         .accessible_name, "Voice names of jp.fmb")
        Select(self.browser.find_element(By.ID, "encoding")).select_by_value("auto")
        choice(items[0]).select_by_value("windows-1252")
        self.wait_for(lambda: names(items[0])[0] == "ƒsƒAƒm  ", 5, names(items[0]))
        self.assertEqual(names(items[1]), ["Café    ", "??AB    ", "(empty)"])
        self.assertEqual(names(items[2]), ["Klänge  ", "Über    ", "(empty)"])
        listed = lambda: self.browser.execute_script(
            "return [...document.querySelectorAll('#voices [role=option] .name')].slice(0, 1)"
            ".map((n) => [n.textContent, n.lang])")
        self.assertEqual(listed(), [["ƒsƒAƒm", ""]])
        lang = lambda item: item.find_elements(By.CSS_SELECTOR, "td.name")[0].get_attribute("lang")
        self.assertEqual([lang(i) for i in items], ["", "", ""])
        choice(items[0]).select_by_value("auto")
        self.wait_for(lambda: names(items[0])[0] == "ピアノ  ", 5, names(items[0]))
        self.assertEqual([lang(i) for i in items], ["ja", "", ""])
        self.assertEqual(listed(), [["ピアノ", "ja"]])

    def test_words_for_musicians(self):
        items = self.choose([("demo.fmb", DEMO.read_bytes())])
        self.assertIn("Bank (.fxb): load it in the plug-in", items[0].text)
        self.assertIn("Voice listing (.txt): every value, as text", items[0].text)
        self.assertIn("click", self.browser.find_element(By.ID, "drop").text)
        about = self.browser.find_element(By.XPATH, "//section[h2='About']")
        self.assertIn("6152 bytes", about.text)
        first_screen = self.browser.find_element(By.TAG_NAME, "main").text.split("About")[0]
        self.assertNotIn("6152", first_screen)

    def test_hostile_names_are_shown_as_text(self):
        hostile = "<img src=x onerror=document.title='owned'>.fmb"
        markup = b"<i>x</i>"
        items = self.choose([(hostile, bank_with_names([markup, b"\x1b[2J\x00\x01ab"]))])
        self.assertEqual(items[0].find_element(By.TAG_NAME, "h2").text, hostile)
        # "<img src.fxb" is saved otherwise, and both names are shown.
        self.assertIn("The program writes <img src.fxb; saved here as _img src.fxb", items[0].text)
        items[0].find_element(By.TAG_NAME, "summary").click()
        WebDriverWait(self.browser, 10).until(
            lambda _: len(items[0].find_elements(By.CSS_SELECTOR, "td.name")) == 128)
        names = items[0].find_elements(By.CSS_SELECTOR, "td.name")
        self.assertEqual(names[0].text, "<i>x</i>")
        self.assertEqual(names[1].get_attribute("textContent"), "?[2J??ab")
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#results img, #results i"),
                         [])
        self.assertNotEqual(self.browser.title, "owned")

    def test_a_64_mib_file_is_read_only_as_far_as_a_bank_goes(self):
        big = self.folder / "big.fmb"
        with open(big, "wb") as f:
            f.write(DEMO.read_bytes())
            f.truncate(64 << 20)
        listing, bank_name, bank = program_output(self.folder, "big.fmb", big.read_bytes())
        items = self.choose([("big.fmb", big.read_bytes())])
        self.assertEqual(self.download(items[0].find_element(By.CSS_SELECTOR, "a.bank")), bank)

    def test_axe_finds_nothing(self):
        # A bank cut short, with its note, and a file skipped beside them.
        self.choose([("demo.fmb", DEMO.read_bytes()), ("other.fmb", DEMO.read_bytes()[:2000]),
                     ("empty.fmb", b"")], converted=2)
        self.choose_voice(1)
        self.assertEqual(self.axe_violations(), [])

    def axe_violations(self):
        self.browser.execute_script(AXE.read_text(encoding="utf-8"))
        results = self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then((r) => done(r.violations), (e) => done(String(e)));")
        return [(v["id"], v["impact"], v["help"], [n["target"] for n in v["nodes"]][:3]) for v in results]

    def test_a_japanese_browser_gets_the_page_in_japanese_and_switching_keeps_the_work(self):
        english = self.browser
        self.browser = start_browser(language="ja")
        try:
            self.browser.get(PAGE.as_uri())
            status = self.browser.find_element(By.ID, "status")
            WebDriverWait(self.browser, 20).until(lambda _: status.text == "準備ができました。")
            self.assertEqual(self.browser.execute_script("return document.documentElement.lang"), "ja")
            self.assertEqual(self.browser.title, "fmb2fxb: ソースバンクをプラグイン用のバンクに")
            self.add_files(page_cases.BROWSING, "2ファイルを変換しました")
            self.assertEqual(self.voice_count(), "256音色中 256音色を表示")
            # A bank's voices open, a voice chosen (the Player), Compare of two, a new bank with
            # a voice, a search typed.
            self.choose_voice(0, played=False)
            self.browser.find_element(By.ID, "compare").click()
            self.choose_voice(2, played=False)
            self.filter_list(search="bass")
            self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")[0].click()
            self.browser.find_element(By.ID, "add-to-new-bank").click()
            self.assertEqual(self.slots(2), ["000 BASS 1", "001 （空）"])
            self.assertIn("AとBは", self.browser.find_element(By.ID, "compare-line").text)
            self.assertEqual(self.browser.execute_script(ENGLISH_LEFT), [])
            self.assertEqual(self.axe_violations(), [])
            # English, and back: the banks, the chosen voice, the search and its selection, the
            # new bank and its history all stay; the choice is kept in the address alone.
            kept = lambda: (len(self.browser.find_elements(By.CSS_SELECTOR, "#results > li")),
                            self.browser.find_element(By.ID, "search").get_attribute("value"),
                            self.selected()[2], self.slots(2))
            before = kept()
            language = Select(self.browser.find_element(By.ID, "language"))
            self.assertEqual(self.browser.find_element(By.ID, "language").accessible_name, "言語 / Language")
            language.select_by_value("en")
            self.assertEqual(self.browser.execute_script("return [document.documentElement.lang, location.hash]"),
                             ["en", "#lang=en"])
            self.assertEqual(self.browser.find_element(By.ID, "player-title").text, "Voice 1, BASS 1, of jp.fmb")
            self.assertEqual(self.voice_count(), "129 of 256 voices shown.")
            self.assertEqual(self.slots(2), ["000 BASS 1", "001 (empty)"])
            self.assertEqual(kept()[:3], before[:3])
            self.assertEqual(self.browser.execute_script("return localStorage.length + sessionStorage.length"), 0)
            language.select_by_value("ja")
            self.assertEqual(kept(), before)
            self.assertEqual(self.browser.find_element(By.ID, "player-title").text, "jp.fmbの音色1「BASS 1」")
            self.browser.find_element(By.ID, "undo").click()
            self.assertEqual(self.slots(1), ["000 （空）"])
            # A bookmark keeps the choice: the page opened at #lang=en is in English.
            self.browser.get("about:blank")
            self.browser.get(PAGE.as_uri() + "#lang=en")
            WebDriverWait(self.browser, 20).until(
                lambda _: self.browser.find_element(By.ID, "status").text == "Ready.")
        finally:
            self.browser.quit()
            self.browser = english

    def test_every_control_is_reached_with_tab(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.choose_voice(0)

        def walk(backwards, count):
            reached = []
            for _ in range(count):
                step = ActionChains(self.browser)
                if backwards:
                    step.key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
                else:
                    step.send_keys(Keys.TAB).perform()
                active = self.browser.switch_to.active_element
                reached.append(active.get_attribute("id") or active.get_attribute("aria-label") or
                               active.get_attribute("class") or active.text)
            return reached

        # From the top: the choices, the list of every voice and its filters, the links, the
        # voices and their Play and WAV.
        self.browser.find_element(By.TAG_NAME, "h1").click()
        reached = walk(False, 34)
        for control in ("drop", "sources", "encoding", "remove-all", "search", "algorithm",
                        "list-bank", "hide-duplicates", "hide-silent", "play-on-select",
                        "play-through", "voices", "add-to-new-bank", "new-bank-slots", "bank-name",
                        "new-fmb", "bank", "listing", "WAVs (.zip) of demo.fmb",
                        "Edit as new bank: demo.fmb",
                        "Remove demo.fmb", "WAV of voice 0, ", "Play voice 0, "):
            self.assertTrue([r for r in reached if r.startswith(control)], (control, reached))
        self.assertIn("The 128 voices", reached)
        # The player, after the page: stop, volume, velocity, the keys, octaves and MIDI.
        self.browser.find_element(By.ID, "player-title").click()
        reached = walk(False, 35)
        for control in ("stop-all", "volume", "velocity", "C4", "C#4", "C6", "Octave down",
                        "Octave up", "Play from MIDI inputs", "compare"):
            self.assertIn(control, reached)

    # Playing: the voices' table opened, and a voice chosen by its Play button; unless `played`
    # is False, once that button's C4 has had its second and been let go.
    def choose_voice(self, index, item=0, played=True):
        items = self.browser.find_elements(By.CSS_SELECTOR, "#results > li")
        details = items[item].find_element(By.TAG_NAME, "details")
        if not details.get_attribute("open"):
            details.find_element(By.TAG_NAME, "summary").click()
        WebDriverWait(self.browser, 10).until(
            lambda _: len(items[item].find_elements(By.CSS_SELECTOR, "td.actions button")) == 128)
        button = items[item].find_elements(By.CSS_SELECTOR, "td.actions button")[index]
        before = len(self.notes())
        button.click()
        if played:
            self.wait_for(lambda: "off 60" in self.notes()[before:], 5, "the Play note's end")
        return button

    def notes(self):
        return self.browser.execute_script("return fmb2fxbTap.notes")

    def sent(self):
        """When each of notes() was sent, in ms of the page's clock: no polling delay in them."""
        return self.browser.execute_script("return fmb2fxbTap.times")

    def level(self):
        return self.browser.execute_script("return fmb2fxbTap.level()")

    def after_page_timers(self, ms):
        """Returns once a timer set in the page now, `ms` from now, has fired: every timer of the
        page due before it has fired first, however late the machine runs them. What must not
        happen by then is checked after a later event, not after a sleep."""
        self.browser.set_script_timeout(ms / 1000 + 30)
        self.browser.execute_async_script("setTimeout(arguments[1], arguments[0])", ms)

    def after_audio(self, seconds):
        """Returns once the audio clock has run `seconds` on from now: the tap's window then
        holds only sound made after what came before, however late the machine runs."""
        clock = lambda: self.browser.execute_script("return fmb2fxbTap.clock()")
        until = clock() + seconds
        self.wait_for(lambda: clock() >= until, seconds + 20, f"{seconds} s of sound")

    def wait_for(self, condition, seconds=10, what=""):
        WebDriverWait(self.browser, seconds).until(lambda _: condition(), what)

    def sounding(self):
        return self.browser.find_element(By.ID, "sounding").text

    def viewport(self, width, height, touch=False):
        """The window's inside made exactly `width` by `height`, with touch alone if asked."""
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch})
        self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                     {"enabled": touch, "maxTouchPoints": 5})
        self.addCleanup(self.browser.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})
        self.addCleanup(self.browser.execute_cdp_cmd, "Emulation.setTouchEmulationEnabled",
                        {"enabled": False})

    def midi(self, *messages, input=0):
        """Sends MIDI `messages` (lists of bytes) from stub input `input`."""
        for message in messages:
            self.browser.execute_script("fmb2fxbTap.send(%d, %s)" % (input, ", ".join(map(str, message))))

    def switch_midi_on(self, inputs=1):
        self.browser.find_element(By.XPATH, "//button[normalize-space()='Play from MIDI inputs']").click()
        words = "1 MIDI input plays" if inputs == 1 else f"{inputs} MIDI inputs play"
        self.wait_for(lambda: words in self.browser.find_element(By.ID, "midi").text)

    def set_range(self, id, value):
        """Moves the slider `id` to `value`, as a user's drag would."""
        self.browser.execute_script(
            "const input = document.getElementById(arguments[0]); input.value = arguments[1];"
            "input.dispatchEvent(new Event('input', { bubbles: true }));", id, value)

    def key(self, name):
        return self.browser.find_element(By.CSS_SELECTOR, f"#player .key[aria-label='{name}']")

    def pressed(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#player .key[aria-pressed=true]')]"
            ".map((k) => k.getAttribute('aria-label'))")

    def in_view(self, element):
        return self.browser.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight + 0.5"
            " && r.right <= innerWidth + 0.5", element)

    def player(self):
        return self.browser.find_element(By.CSS_SELECTOR, "section[aria-label='Player']")

    def test_a_play_button_plays_c4_for_a_second_and_chooses_the_voice(self):
        self.viewport(1366, 768)
        self.choose([("demo.fmb", DEMO.read_bytes())])
        button = self.choose_voice(3, played=False)
        name = self.browser.find_elements(By.CSS_SELECTOR, "td.name")[3].get_attribute(
            "textContent").strip()
        self.assertEqual(button.get_attribute("aria-label"), f"Play voice 3, {name}")
        self.wait_for(lambda: self.level() > 1e-3, what="sound")
        self.assertEqual(self.notes(), ["on 3 60 100"])
        self.wait_for(lambda: self.notes()[-1] == "off 60", 3)
        row = button.find_element(By.XPATH, "./ancestor::tr")
        self.assertEqual(row.get_attribute("aria-current"), "true")
        self.assertIn("chosen", row.text)
        # The player, with the voice's name, values and keys, is in view without scrolling.
        self.assertTrue(self.in_view(self.player()))
        self.assertEqual(self.browser.find_element(By.ID, "player-title").text,
                         f"Voice 3, {name}, of demo.fmb")
        values = self.player().find_elements(By.CSS_SELECTOR, "table.values")
        self.assertEqual(len(values), 2)
        self.assertIn("operator 4", values[1].text)
        self.assertIn("dt2", values[1].text)
        self.assertTrue(self.in_view(self.key("C4")))
        self.assertTrue(self.in_view(self.browser.find_element(By.ID, "stop-all")))
        # The rows stay readable beside it: the Play button clicked is not under the player.
        self.assertLess(button.rect["x"] + button.rect["width"], self.player().rect["x"])

    def test_each_play_releases_only_its_own_note(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)
        self.browser.find_elements(By.CSS_SELECTOR, "td.actions button")[0].click()
        self.wait_for(lambda: self.notes()[-1] == "on 0 60 100", 5, "Play's note")
        ActionChains(self.browser).key_down("a").perform()  # C4, taken over from Play
        self.after_page_timers(1100)  # past Play's second, set before this
        self.assertEqual(self.notes()[-2:], ["on 0 60 100", "on 0 60 100"])
        self.assertEqual(self.pressed(), ["C4"])
        ActionChains(self.browser).key_up("a").perform()
        self.wait_for(lambda: self.notes()[-1] == "off 60")
        # Two Plays in a row: the first one's timer leaves the second's note alone.
        play = self.browser.find_elements(By.CSS_SELECTOR, "td.actions button")[0]
        play.click()
        self.after_page_timers(500)
        before = len(self.notes())
        play.click()
        self.wait_for(lambda: self.notes()[-1] == "off 60", 3)
        # Timed in the page: the first Play's second passed meanwhile, yet the second's is whole.
        self.assertEqual(self.notes()[before:], ["on 0 60 100", "off 60"])
        sent = self.sent()
        self.assertGreater(sent[-1] - sent[before], 950)

    def test_a_held_key_sounds_until_released(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.choose_voice(0)
        # The Play button keeps the focus, and the keys still play; by position, not letter.
        ActionChains(self.browser).key_down("d").perform()
        self.wait_for(lambda: "E4" in self.sounding())
        self.assertEqual(self.notes()[-1], "on 0 64 100")
        self.assertEqual(self.pressed(), ["E4"])
        self.wait_for(lambda: self.level() > 1e-3, what="sound")
        # Auto-repeat does not key the note again: the release comes next.
        keyed = len(self.notes())
        self.browser.execute_script(
            "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', "
            "{ code: 'KeyD', key: 'd', repeat: true, bubbles: true }))")
        ActionChains(self.browser).key_up("d").perform()
        self.wait_for(lambda: len(self.notes()) > keyed)
        self.assertEqual(self.notes()[keyed - 1:], ["on 0 64 100", "off 64"])
        self.assertEqual(self.pressed(), [])
        self.wait_for(lambda: self.sounding() == "Sounding: none.", 10)
        # A key of another layout plays by its position: KeyA is C whatever it prints.
        self.browser.execute_script(
            "document.body.dispatchEvent(new KeyboardEvent('keydown', "
            "{ code: 'KeyA', key: 'q', bubbles: true }))")
        self.assertEqual(self.notes()[-1], "on 0 60 100")
        self.browser.execute_script(
            "document.body.dispatchEvent(new KeyboardEvent('keyup', "
            "{ code: 'KeyA', key: 'q', bubbles: true }))")
        # Z and X move the A key's octave, from C0 to C7 and no further.
        ActionChains(self.browser).send_keys("x").key_down("a").key_up("a").perform()
        self.assertEqual(self.notes()[-2:], ["on 0 72 100", "off 72"])
        ActionChains(self.browser).send_keys("zz").key_down("a").key_up("a").perform()
        self.assertEqual(self.notes()[-2:], ["on 0 48 100", "off 48"])
        ActionChains(self.browser).send_keys("xxxxxx").key_down("k").key_up("k").perform()
        self.assertEqual(self.notes()[-2:], ["on 0 108 100", "off 108"])  # C8 at the top
        ActionChains(self.browser).send_keys("z" * 9).key_down("w").key_up("w").perform()
        self.assertEqual(self.notes()[-2:], ["on 0 13 100", "off 13"])  # C#0 at the bottom
        before = len(self.notes())
        ActionChains(self.browser).key_down("a").key_up("a").perform()  # C0: not played
        self.assertEqual(self.notes()[before:], [])

    def test_no_note_while_typing_or_with_a_modifier(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.choose_voice(0)
        before = len(self.notes())
        self.browser.find_element(By.ID, "encoding").click()
        ActionChains(self.browser).send_keys(Keys.ESCAPE).send_keys("s").perform()
        self.browser.find_element(By.TAG_NAME, "summary").click()
        ActionChains(self.browser).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL) \
            .perform()
        self.browser.execute_script(
            "const field = document.createElement('div'); field.contentEditable = 'true';"
            "document.body.append(field); field.focus();"
            "field.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyS', bubbles: true }));"
            "field.remove();")
        # A key that does play, after them: the first note since is its own.
        self.browser.execute_script(
            "document.body.dispatchEvent(new KeyboardEvent('keydown', "
            "{ code: 'KeyA', key: 'a', bubbles: true }))")
        self.wait_for(lambda: any(n.startswith("on") for n in self.notes()[before:]))
        self.assertEqual([n for n in self.notes()[before:] if n.startswith("on")], ["on 0 60 100"])
        self.browser.execute_script(
            "document.body.dispatchEvent(new KeyboardEvent('keyup', "
            "{ code: 'KeyA', key: 'a', bubbles: true }))")

    def test_eight_notes_sound_and_a_ninth_takes_the_oldest_place(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)
        chord = "asdfghjk"  # C4 D4 E4 F4 G4 A4 B4 C5
        actions = ActionChains(self.browser)
        for key in chord:
            actions.key_down(key)
        actions.perform()
        self.wait_for(lambda: self.sounding() == "Sounding: " +
                      ", ".join(["C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5"]) + ".")
        ActionChains(self.browser).key_down("w").perform()  # C#4, a ninth
        self.wait_for(lambda: "C#4" in self.sounding())
        shown = self.sounding()[len("Sounding: "):-1].split(", ")
        self.assertEqual(sorted(shown), sorted(["C#4", "D4", "E4", "F4", "G4", "A4", "B4", "C5"]))
        actions = ActionChains(self.browser)
        for key in chord + "w":
            actions.key_up(key)
        actions.perform()

    def test_a_wav_holds_the_modules_render_rounded_to_16_bits(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.choose_voice(0)
        item = self.browser.find_element(By.CSS_SELECTOR, "#results > li")
        name = item.find_elements(By.CSS_SELECTOR, "td.name")[0].get_attribute("textContent")
        link = item.find_elements(By.CSS_SELECTOR, "a.wav")[0]
        self.assertEqual(link.get_attribute("download"), f"demo 000 {name.strip()}.wav")
        # The player's volume and velocity change nothing in a WAV.
        self.set_range("volume", -30)
        self.set_range("velocity", 20)
        wav = self.download(link)
        frames = round(3 * 3579545 / 64)
        self.assertEqual(wav[:4], b"RIFF")
        self.assertEqual(struct.unpack("<I", wav[4:8])[0], len(wav) - 8)
        self.assertEqual(wav[8:16], b"WAVEfmt ")
        self.assertEqual(struct.unpack("<IHHIIHH", wav[16:36]), (16, 1, 2, 55930, 55930 * 4, 4, 16))
        self.assertEqual(wav[36:40], b"data")
        self.assertEqual(struct.unpack("<I", wav[40:44])[0], frames * 4)
        # The engine's render, as float32 samples, through the WAV format as written down:
        # each sample times 32767, rounded half up, little-endian, left then right.
        floats = base64.b64decode(self.browser.execute_async_script("""
            const [module, source, done] = arguments;
            const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
            fmb2fxb.load(bytes(module)).then((c) => {
              const { left, right } = c.render(bytes(source), 0, 60, 1, 3);
              const frames = new Float32Array(2 * left.length);
              left.forEach((v, i) => { frames[2 * i] = v; });
              right.forEach((v, i) => { frames[2 * i + 1] = v; });
              const out = new Uint8Array(frames.buffer);
              let text = "";
              for (let i = 0; i < out.length; i += 0x8000) {
                text += String.fromCharCode(...out.subarray(i, i + 0x8000));
              }
              done(btoa(text));
            });""", b64(MODULE.read_bytes()), b64(DEMO.read_bytes())))
        samples = struct.unpack("<%df" % (len(floats) // 4), floats)
        expected = struct.pack("<%dh" % len(samples), *(math.floor(v * 32767 + 0.5) for v in samples))
        self.assertEqual(len(expected), frames * 4)
        self.assertEqual(wav[44:], expected)
        self.assertTrue(any(wav[44:]), "a silent WAV proves nothing")

    def test_midi_inputs_play_the_chosen_voice(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.choose_voice(2)
        # Nothing is asked of MIDI before the user switches it on.
        self.switch_midi_on()
        self.midi([0x90, 64, 100], [0x9a, 67, 90])  # note on, channels 1 and 11
        self.assertEqual(self.pressed(), ["E4", "G4"])  # the keys show what MIDI plays
        self.midi([0x90, 64, 0], [0x8a, 67, 0])  # velocity 0, and a note off
        self.assertEqual(self.notes()[-4:], ["on 2 64 100", "on 2 67 90", "off 64", "off 67"])
        self.assertEqual(self.pressed(), [])
        # A device plugged in later plays too; one unplugged releases the notes it started.
        self.browser.execute_script("fmb2fxbTap.plug()")
        self.wait_for(lambda: "2 MIDI inputs play" in self.browser.find_element(By.ID, "midi").text)
        self.midi([0x93, 48, 80], input=1)
        self.midi([0x90, 50, 80], input=0)
        self.browser.execute_script("fmb2fxbTap.unplug(1)")
        self.wait_for(lambda: "1 MIDI input plays" in self.browser.find_element(By.ID, "midi").text)
        self.assertEqual(self.notes()[-3:], ["on 2 48 80", "on 2 50 80", "off 48"])
        self.midi([0x80, 50, 0])

    def test_midi_pedal_controllers_bend_and_program_change(self):
        self.choose([("held.fmb", bank_of(HELD, FOREVER))])
        self.choose_voice(0)
        self.switch_midi_on()
        before = len(self.notes())
        self.midi([0x90, 60, 127], [0xb0, 64, 127], [0x80, 60, 0])  # released under the pedal
        self.midi([0x90, 64, 64], [0xb0, 123, 0])  # all notes off: the pedal still holds them
        self.assertEqual(self.notes()[before:], ["on 0 60 127", "on 0 64 64"])
        self.assertEqual(self.pressed(), ["C4", "E4"])
        self.midi([0xb0, 64, 0])  # the pedal up
        self.assertEqual(self.notes()[before + 2:], ["off 60", "off 64"])
        # All sound off: at once, whatever holds the notes.
        self.midi([0x90, 67, 100], [0xb0, 64, 100], [0xb0, 120, 0])
        self.assertEqual(self.notes()[-2:], ["on 0 67 100", "silence"])
        self.assertEqual(self.pressed(), [])
        self.midi([0xb0, 64, 0])
        # Bend: the top of 2 semitones, then of 12 once registered parameter 0 says so.
        self.midi([0xe0, 0x7f, 0x7f], [0xb0, 101, 0], [0xb0, 100, 0], [0xb0, 6, 12])
        self.midi([0xe0, 0, 0x40])
        self.assertEqual(self.notes()[-3:], ["bend 128", "bend 768", "bend 0"])
        # A bent note sounds bent: A4 bent up 12 semitones sounds at 880 Hz.
        self.midi([0xe0, 0x7f, 0x7f], [0x90, 69, 100])
        self.after_audio(0.6)
        self.assertAlmostEqual(self.browser.execute_script("return fmb2fxbTap.pitch()"), 880 * 2 ** (-12 / 12 / 8192 * 1), delta=3)
        self.midi([0x80, 69, 0], [0xe0, 0, 0x40])
        # Program change 1 chooses voice 1 of the chosen voice's bank.
        self.midi([0xc0, 1])
        self.wait_for(lambda: self.browser.find_element(By.ID, "player-title").text
                      == "Voice 1, FOREVER, of held.fmb")
        self.midi([0x90, 60, 100], [0x80, 60, 0])
        self.assertEqual(self.notes()[-2:], ["on 1 60 100", "off 60"])

    def test_without_web_midi_the_page_says_so(self):
        self.choose([("demo.fmb", DEMO.read_bytes())], fragment="#no-midi")
        self.choose_voice(0)
        self.assertEqual(self.browser.find_element(By.ID, "midi").text,
                         "MIDI: this browser offers no Web MIDI, so the computer keyboard and the "
                         "keys above play.")

    def test_on_screen_keys_are_a_piano_played_by_pointer_and_fingers(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)
        keys = self.player().find_elements(By.CSS_SELECTOR, ".keyboard .key")
        names = [k.get_attribute("aria-label") for k in keys]
        self.assertEqual(len(keys), 25)  # two octaves and the C above, on a wide window
        self.assertEqual(names[:3] + names[-1:], ["C4", "C#4", "D4", "C6"])
        # A piano's shape: black keys shorter, each across the line between two white keys.
        c4, c_sharp, d4 = (k.rect for k in keys[:3])
        self.assertLess(c_sharp["height"], c4["height"])
        self.assertLess(c4["x"], c_sharp["x"] + c_sharp["width"] / 2)
        self.assertLess(c_sharp["x"] + c_sharp["width"] / 2, d4["x"] + 1)
        # Held, then moved across: each key entered plays, the one left is released.
        before = len(self.notes())
        ActionChains(self.browser).move_to_element_with_offset(keys[0], 0, 30).click_and_hold() \
            .perform()
        self.wait_for(lambda: self.pressed() == ["C4"])
        ActionChains(self.browser).move_by_offset(3, 0).perform()  # a little, within C4
        ActionChains(self.browser).move_to_element_with_offset(keys[2], 0, 30).perform()
        ActionChains(self.browser).move_to_element_with_offset(keys[4], 0, 30).perform()
        ActionChains(self.browser).release().perform()
        self.wait_for(lambda: self.notes()[-1] == "off 64")
        self.assertEqual(self.notes()[before:], ["on 0 60 100", "off 60", "on 0 62 100", "off 62",
                                                 "on 0 64 100", "off 64"])
        # Two fingers: a chord, each finger's note released as it lifts.
        before = len(self.notes())
        point = lambda key: self.browser.execute_script(  # in the window, as touches are
            "const r = arguments[0].getBoundingClientRect();"
            "return { x: r.x + r.width / 2, y: r.y + r.height * 0.8 }", key)
        touch = lambda kind, points: self.browser.execute_cdp_cmd(
            "Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
        g4, b4 = point(keys[7]), point(keys[11])
        touch("touchStart", [dict(g4, id=1)])
        touch("touchStart", [dict(g4, id=1), dict(b4, id=2)])
        self.wait_for(lambda: self.pressed() == ["G4", "B4"])
        touch("touchEnd", [dict(b4, id=2)])
        self.wait_for(lambda: self.pressed() == ["G4"])
        touch("touchEnd", [])
        self.wait_for(lambda: self.pressed() == [])
        self.assertEqual(sorted(self.notes()[before:]),
                         sorted(["on 0 67 100", "on 0 71 100", "off 71", "off 67"]))
        # Enter holds a key's note too: they are buttons.
        keys[4].send_keys(Keys.ENTER)
        self.assertEqual(self.notes()[-2:], ["on 0 64 100", "off 64"])

    def test_a_key_held_by_space_or_enter_lets_go_with_its_focus(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)

        def hold(label, key):
            before = len(self.notes())
            self.browser.execute_script("arguments[0].focus()", self.key(label))
            ActionChains(self.browser).key_down(key).perform()
            self.wait_for(lambda: self.notes()[before:] == [f"on 0 {self.key(label).get_attribute('data-note')} 100"],
                          5, f"{label} held")
            return before
        ends = [  # how the focus leaves a key held down, and the note it held
            ("E4", Keys.SPACE, lambda: ActionChains(self.browser).send_keys(Keys.TAB).perform(), 64),
            ("F4", Keys.ENTER, lambda: self.browser.find_element(By.ID, "encoding").click(), 65),
            ("G4", Keys.SPACE, lambda: ActionChains(self.browser).send_keys("x").perform(), 67),  # an octave up
        ]
        for label, key, leave, note in ends:
            before = hold(label, key)
            leave()
            self.wait_for(lambda: f"off {note}" in self.notes()[before:], 5, f"{label} let go")
            ActionChains(self.browser).key_up(key).perform()
            self.wait_for(lambda: self.pressed() == [], 5, "no key pressed")
        ActionChains(self.browser).send_keys("z").perform()
        # Escape while a key is held: the key answers Space again.
        hold("A4", Keys.SPACE)
        ActionChains(self.browser).send_keys(Keys.ESCAPE).key_up(Keys.SPACE).perform()
        self.wait_for(lambda: self.notes()[-1] == "silence", 5, f"the silence: {self.notes()[-6:]}")
        hold("A4", Keys.SPACE)
        ActionChains(self.browser).key_up(Keys.SPACE).perform()
        self.wait_for(lambda: self.notes()[-1] == "off 69", 5, "A4 let go")

    def test_a_tap_on_a_phone_starts_the_sound(self):
        """A browser counts a touch as the user's permission only when the finger lifts."""
        phone = start_browser(autoplay=False)
        self.addCleanup(phone.quit)
        phone.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        phone.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        phone.get(PAGE.as_uri())
        WebDriverWait(phone, 20).until(lambda _: phone.find_element(By.ID, "status").text == "Ready.")
        files = Path(tempfile.mkdtemp(dir=self.folder))
        (files / "held.fmb").write_bytes(bank_of(HELD))
        phone.find_element(By.ID, "sources").send_keys(str(files / "held.fmb"))
        WebDriverWait(phone, 20).until(
            lambda _: phone.find_element(By.ID, "status").text.startswith("1 file converted"))
        details = phone.find_element(By.CSS_SELECTOR, "#results details")
        phone.execute_script("arguments[0].open = true", details)
        WebDriverWait(phone, 10).until(lambda _: len(details.find_elements(By.CSS_SELECTOR, "td.actions button")) == 128)
        play = details.find_elements(By.CSS_SELECTOR, "td.actions button")[0]
        phone.execute_script("arguments[0].scrollIntoView({ block: 'center' })", play)
        point = phone.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }",
            play)
        for kind, points in (("touchStart", [dict(point, id=1)]), ("touchEnd", [])):
            phone.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
        WebDriverWait(phone, 10).until(lambda _: phone.execute_script(
            "return fmb2fxbTap.analysers.some((a) => a.context.state === 'running')"),
            "the audio context never ran")
        WebDriverWait(phone, 10).until(lambda _: phone.execute_script("return fmb2fxbTap.loudest") > 1e-3,
                                       "the tap's note was never heard")
        self.assertNotIn("suspended", phone.find_element(By.ID, "audio").text
                         if phone.find_elements(By.ID, "audio") else "")

    def test_keys_past_the_engines_notes_are_disabled(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)
        up = self.browser.find_element(By.XPATH, "//button[normalize-space()='Octave up']")
        for _ in range(4):
            up.click()
        self.assertFalse(up.is_enabled())  # C7: the A key's C goes no higher
        disabled = self.browser.execute_script(
            "return [...document.querySelectorAll('#player .key[aria-disabled=true]')]"
            ".map((k) => k.getAttribute('aria-label'))")
        self.assertEqual(disabled[:2] + [len(disabled)], ["C#8", "D8", 12])  # C8 sounds
        self.assertIn("C7 to C8", self.player().text)
        self.assertEqual(self.player().find_element(By.CSS_SELECTOR, ".keyboard")
                         .get_attribute("aria-label"), "Keys, C7 to C8")
        before = len(self.notes())
        ActionChains(self.browser).click(self.key("D8")).perform()
        self.assertEqual(self.notes()[before:], [])
        ActionChains(self.browser).click(self.key("C8")).perform()
        self.assertEqual(self.notes()[before:], ["on 0 108 100", "off 108"])

    def test_volume_scales_the_mix_and_the_light_shows_clipping(self):
        self.choose([("full.fmb", bank_of(FULL, HELD))])
        self.choose_voice(0)
        volume = self.browser.find_element(By.ID, "volume")
        self.assertEqual(volume.get_attribute("value"), "-12.5")
        self.assertIn("\u221212.5 dB", self.player().text)
        light = self.browser.find_element(By.ID, "clip")
        # Four notes of four carriers at full level: under full scale at -12.5 dB.
        chord = ActionChains(self.browser)
        for key in "adgk":
            chord.key_down(key)
        chord.perform()
        self.wait_for(lambda: self.pressed() == ["C4", "E4", "G4", "C5"])
        self.after_audio(1.2)
        self.assertLess(self.browser.execute_script("return fmb2fxbTap.peak()"), 1)
        self.assertEqual(light.get_attribute("data-clipped"), "false")
        self.set_range("volume", 0)
        self.wait_for(lambda: light.get_attribute("data-clipped") == "true", 3)
        self.assertIn("0.0 dB", self.player().text)
        release = ActionChains(self.browser)
        for key in "adgk":
            release.key_up(key)
        release.perform()
        self.wait_for(lambda: light.get_attribute("data-clipped") == "false", 5)
        # One note: 20 dB less volume is a tenth of the level.
        self.choose_voice(1)
        ActionChains(self.browser).key_down("a").perform()
        self.after_audio(0.5)
        loud = self.level()
        self.set_range("volume", -20)
        self.after_audio(0.5)
        self.assertAlmostEqual(self.level() / loud, 0.1, delta=0.01)
        ActionChains(self.browser).key_up("a").perform()

    def test_velocity_sets_how_loud_keys_and_play_sound(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)
        velocity = self.browser.find_element(By.ID, "velocity")
        self.assertEqual(velocity.get_attribute("value"), "100")
        ActionChains(self.browser).key_down("a").perform()
        self.after_audio(0.5)
        at_100 = self.level()
        ActionChains(self.browser).key_up("a").perform()
        self.set_range("velocity", 50)
        self.after_audio(0.5)
        ActionChains(self.browser).key_down("a").perform()
        self.after_audio(0.5)
        self.assertEqual(self.notes()[-1], "on 0 60 50")
        # Velocity squared: 50 * 50 against 100 * 100 is a quarter.
        self.assertAlmostEqual(self.level() / at_100, 0.25, delta=0.02)
        ActionChains(self.browser).key_up("a").perform()

    def test_stop_all_and_escape_silence_a_voice_that_never_ends(self):
        self.choose([("forever.fmb", bank_of(FOREVER))])
        self.choose_voice(0)
        self.assertGreater(self.level(), 1e-3)  # released, but release 0 never falls
        self.browser.find_element(By.ID, "stop-all").click()
        self.wait_for(lambda: self.level() == 0, 3)
        self.wait_for(lambda: self.sounding() == "Sounding: none.", 3)
        ActionChains(self.browser).key_down("d").key_up("d").perform()
        self.wait_for(lambda: self.level() > 1e-3)
        # Escape, from anywhere in the page: a field holding the focus included.
        self.browser.find_element(By.ID, "encoding").send_keys(Keys.ESCAPE)
        self.wait_for(lambda: self.level() == 0, 3)
        self.assertEqual(self.notes()[-1], "silence")

    def test_escape_in_the_search_box_stops_the_sound_and_keeps_the_search(self):
        self.choose(page_cases.BROWSING)
        self.choose_voice(0)
        search = self.browser.find_element(By.ID, "search")
        search.send_keys("bass")
        counted = lambda: self.browser.find_element(By.ID, "voice-count").text
        self.wait_for(lambda: counted() == "129 of 256 voices shown.", 5)
        search.send_keys(Keys.ESCAPE)
        self.wait_for(lambda: "silence" in self.notes(), 5, "the silence")
        self.assertEqual([search.get_attribute("value"), counted()], ["bass", "129 of 256 voices shown."])

    def test_notes_played_while_the_sound_starts_are_whole(self):
        # The worklet takes 1.5 s to load. Meanwhile Play keys C4, F4 is pressed and let go, and
        # E4 is held: once the path is ready, C4 and E4 are played in order, F4 not at all, and
        # Play's C4 has its whole second from then.
        self.choose([("held.fmb", bank_of(HELD))], fragment="#slow-worklet")
        self.choose_voice(0, played=False)
        ActionChains(self.browser).key_down("f").key_up("f").key_down("d").perform()
        self.assertEqual(self.notes(), [])
        self.wait_for(lambda: self.notes(), 5, "the sound path's start")
        self.assertEqual(self.notes(), ["on 0 60 100", "on 0 64 100"])
        self.wait_for(lambda: self.level() > 1e-3)
        ActionChains(self.browser).key_up("d").perform()
        self.assertEqual(self.notes()[2:], ["off 64"])
        self.wait_for(lambda: self.notes()[-1] == "off 60", 3)
        # Timed in the page: polling from here would add up to half a second either way.
        sent = self.sent()
        self.assertGreater(sent[-1] - sent[0], 950)
        self.wait_for(lambda: self.level() == 0, 5)

    def test_an_audio_context_at_another_rate_keeps_every_pitch(self):
        for rate in ("", "#rate=48000"):
            with self.subTest(rate=rate or "the engine's"):
                self.choose([("held.fmb", bank_of(HELD))], fragment=rate)
                self.choose_voice(0)
                self.switch_midi_on()
                self.midi([0x90, 69, 100])
                self.after_audio(0.6)
                self.assertAlmostEqual(self.browser.execute_script("return fmb2fxbTap.pitch()"),
                                       440, delta=1)
                self.midi([0x80, 69, 0])
                audio = self.browser.find_element(By.ID, "audio")
                if rate:
                    self.assertEqual(audio.text, "Sound: the browser plays at 48,000 Hz; the "
                                     "engine's 55,930 Hz is resampled to it.")
                else:
                    self.assertFalse(audio.is_displayed())

    def test_without_audio_the_page_says_so_in_one_line(self):
        cases = {"#suspended": "Sound: the browser keeps the page's audio suspended (is there an "
                               "audio device?); nothing plays here, but each voice's WAV can still "
                               "be saved.",
                 "#no-audio": "Sound: this browser gives the page no audio (NotSupportedError); "
                              "nothing plays here, but each voice's WAV can still be saved."}
        for fragment, line in cases.items():
            with self.subTest(fragment):
                self.choose([("held.fmb", bank_of(HELD))], fragment=fragment)
                self.choose_voice(0, played=False)
                self.wait_for(lambda: self.browser.find_element(By.ID, "audio").text == line, 5)
                self.assertTrue(self.browser.find_element(By.CSS_SELECTOR, "a.wav").is_displayed())

    def test_silent_voices_say_so(self):
        no_attack = record("NOATTACK", [(31, 0, 7, 1)] * 3 + [(0, 0, 7, 1)], alg=0)
        quiet = record("QUIET", [(31, 0, 7, 1)] * 3 + [(31, 100, 7, 1)], alg=0)
        no_output = record("NOPAN", [(31, 0, 7, 1)] * 4, pan=0)
        self.choose([("silent.fmb", bank_of(no_attack, quiet, no_output, HELD))])
        self.choose_voice(3)
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#results tbody tr")
        self.assertIn("silent: no carrier has an attack (attack rate 0)", rows[0].text)
        self.assertIn("silent: every carrier is at total level 100 or more", rows[1].text)
        self.assertIn("silent: pan 0 sends it to neither output", rows[2].text)
        self.assertNotIn("silent", rows[3].text)
        self.assertTrue(rows[0].find_elements(By.CSS_SELECTOR, "a.wav"))  # still offered
        # Operator 4's sketch is flat: it has no attack.
        self.assertEqual(rows[0].find_elements(By.TAG_NAME, "polyline")[3]
                         .get_attribute("points"), "0,28 100,28")
        self.choose_voice(2, played=False)
        self.wait_for(lambda: self.sounding() == "Silent: C4. This voice cannot sound: pan 0 "
                      "sends it to neither output.", 3)

    def test_on_a_phone_nothing_is_wider_than_the_window(self):
        self.viewport(390, 844, touch=True)
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.choose_voice(0)
        self.assertEqual(self.browser.execute_script(
            "return document.documentElement.scrollWidth"), 390)
        self.assertTrue(self.in_view(self.player()))
        keys = self.player().find_elements(By.CSS_SELECTOR, ".keyboard .key")
        self.assertEqual(len(keys), 13)  # an octave and the C above
        self.assertTrue(all(self.in_view(k) for k in keys))
        # No computer keyboard's line on a touch-only device.
        self.assertFalse(self.player().find_element(By.CSS_SELECTOR, ".computer-keys")
                         .is_displayed())
        # The values grid scrolls in its own box: its last column is there, not cut off.
        self.assertIn("ams", self.player().find_elements(By.CSS_SELECTOR, "table.values")[1]
                      .get_attribute("textContent"))

    def test_removing_the_chosen_voices_bank_chooses_none(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)
        self.add_files([("other.fmb", DEMO.read_bytes())], "1 file converted; 2 banks")
        self.assertEqual(self.browser.find_element(By.ID, "player-title").text,
                         "Voice 0, HELD, of held.fmb")
        self.browser.find_element(By.CSS_SELECTOR, "button[aria-label='Remove held.fmb']").click()
        self.wait_for(lambda: self.browser.find_element(By.ID, "player-title").text
                      == "No voice chosen: a voice's Play button chooses one.")
        self.assertEqual(self.player().find_elements(By.CSS_SELECTOR, "a.wav"), [])
        before = len(self.notes())
        ActionChains(self.browser).key_down("a").key_up("a").perform()
        self.assertEqual(self.notes()[before:], [])

    def test_a_change_of_encoding_renames_the_voice_wherever_it_shows(self):
        # ピアノ in Shift_JIS (83 73 83 41 83 6D) reads as ƒsƒAƒm in Windows-1252.
        piano = bytes([0x83, 0x73, 0x83, 0x41, 0x83, 0x6d])
        self.choose([("jp.fmb", bank_with_names([piano + b"  ", piano + b"2 "]))])
        # Voice 0 is Compare's A and voice 1 its B, and the player's.
        self.choose_voice(0)
        self.browser.find_element(By.ID, "compare").click()
        self.choose_voice(1)
        item = self.browser.find_element(By.CSS_SELECTOR, "#results > li")

        def shown():
            compare = self.browser.find_element(By.CSS_SELECTOR, "table[aria-label=Compare] thead").text
            return {
                "play": item.find_elements(By.CSS_SELECTOR, "td.actions button")[0].get_attribute("aria-label"),
                "wav": item.find_elements(By.CSS_SELECTOR, "a.wav")[0].get_attribute("download"),
                "title": self.browser.find_element(By.ID, "player-title").text,
                "player wav": self.player().find_element(By.CSS_SELECTOR, ".links a.wav").get_attribute("download"),
                "list": self.options()[0][0],
                "compare": [name in compare for name in ("ピアノ", "ƒsƒAƒm")],
            }
        japanese = {"play": "Play voice 0, ピアノ", "wav": "jp 000 ピアノ.wav", "title": "Voice 1, ピアノ2, of jp.fmb",
                    "player wav": "jp 001 ピアノ2.wav", "list": "jp.fmb 000 ピアノ", "compare": [True, False]}
        western = {"play": "Play voice 0, ƒsƒAƒm", "wav": "jp 000 ƒsƒAƒm.wav",
                   "title": "Voice 1, ƒsƒAƒm2, of jp.fmb", "player wav": "jp 001 ƒsƒAƒm2.wav",
                   "list": "jp.fmb 000 ƒsƒAƒm", "compare": [False, True]}
        self.assertEqual(shown(), japanese)
        encoding = Select(self.browser.find_element(By.ID, "encoding"))
        encoding.select_by_value("windows-1252")
        self.wait_for(lambda: shown() == western, 5, f"renamed: {shown()}")
        encoding.select_by_value("auto")
        self.wait_for(lambda: shown() == japanese, 5, f"named back: {shown()}")

    def test_the_worklet_gets_the_chosen_banks_bytes_alone(self):
        # Three banks read in one batch: each voice's bank goes to the worklet as its 6,152 bytes.
        self.choose([("a.fmb", bank_of(HELD)), ("b.fmb", bank_of(FULL)), ("c.fmb", DEMO.read_bytes()[:3000])])
        self.choose_voice(0, item=1)
        self.choose_voice(0, item=2)
        self.assertEqual(self.browser.execute_script("return fmb2fxbTap.banks"), [6152, 3000])

    # The list of every voice.
    def options(self):
        """The list's options in the document: their text, and their place and the list's size."""
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#voices [role=option]')].map((o) =>"
            " [o.textContent, Number(o.getAttribute('aria-posinset')),"
            " Number(o.getAttribute('aria-setsize'))])")

    def selected(self):
        """The selected option's text, and whether the listbox names it as active."""
        return self.browser.execute_script(
            "const box = document.getElementById('voices');"
            "const o = box.querySelector('[aria-selected=true]');"
            "return o && [o.textContent, box.getAttribute('aria-activedescendant') === o.id,"
            " Number(o.getAttribute('aria-posinset'))]")

    def filter_list(self, search="", algorithm="", bank="", duplicates=False, silent=False):
        self.browser.execute_script("""
            const [search, algorithm, bank, duplicates, silent] = arguments;
            const set = (id, property, value, type) => {
              const control = document.getElementById(id);
              control[property] = value;
              control.dispatchEvent(new Event(type, { bubbles: true }));
            };
            set("search", "value", search, "input");
            set("algorithm", "value", algorithm, "change");
            document.getElementById("list-bank").focus();  // as a user reaches it
            set("list-bank", "value", bank, "change");
            set("hide-duplicates", "checked", duplicates, "change");
            set("hide-silent", "checked", silent, "change");""", search, algorithm, bank, duplicates, silent)

    def test_search_and_filters_narrow_the_list_of_every_voice(self):
        self.choose(page_cases.BROWSING)
        self.assertEqual(self.voice_count(), "256 of 256 voices shown.")
        self.assertEqual(self.browser.find_element(By.ID, "voices").get_attribute("role"), "listbox")
        same = " same as jp.fmb 000"
        # What each search or filter leaves, and the first options shown.
        cases = [
            # Width and case: full-width ＢＡＳＳ finds BASS, and every voice of the bank Bass.
            (dict(search="ＢＡＳＳ"), 129, ["jp.fmb 001 BASS 1" + same, "Bass.fmb 000 PIANO" + same]),
            (dict(search="ｶﾀｶﾅ"), 1, ["jp.fmb 000 カタカナ"]),
            (dict(search="piano"), 1, ["Bass.fmb 000 PIANO" + same]),
            (dict(algorithm="4"), 1, ["jp.fmb 002 ALG4"]),
            (dict(silent=True), 4, ["jp.fmb 000 カタカナ", "jp.fmb 001 BASS 1" + same,
                                    "jp.fmb 002 ALG4", "Bass.fmb 000 PIANO" + same]),
            (dict(silent=True, duplicates=True), 2, ["jp.fmb 000 カタカナ", "jp.fmb 002 ALG4"]),
            (dict(duplicates=True), 3, ["jp.fmb 000 カタカナ", "jp.fmb 002 ALG4", "jp.fmb 003 (empty)"]),
            (dict(bank="1"), 128, ["Bass.fmb 000 PIANO" + same,
                                   "Bass.fmb 001 (empty) same as jp.fmb 003"]),
            (dict(search="no such voice"), 0, []),
        ]
        for filters, count, first in cases:
            with self.subTest(**filters):
                self.filter_list(**filters)
                self.assertEqual(self.voice_count(), f"{count} of 256 voices shown.")
                options = self.options()
                self.assertEqual([text for text, _, _ in options[:len(first)]], first)
                self.assertEqual({(size) for _, _, size in options} or {0}, {count})
                self.assertEqual([at for _, at, _ in options[:len(first)]], list(range(1, len(first) + 1)))

    def test_the_search_waits_for_the_input_method_and_its_enter_acts_on_nothing(self):
        self.choose(page_cases.BROWSING)
        # ぴあの, typed through an input method as a reading, then chosen as ピアノ: the list
        # stays as it was until the composition ends; the input method's Enter plays nothing.
        before = (self.voice_count(), self.options()[:2])
        search = self.browser.find_element(By.ID, "search")
        self.choose_voice(0, played=True)
        notes = len(self.notes())
        seen = self.browser.execute_script("""
            const f = document.getElementById("search");
            const count = () => document.getElementById("voice-count").textContent;
            const seen = [];
            const input = (value, isComposing) => {
              f.value = value;
              f.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing,
                inputType: isComposing ? "insertCompositionText" : "insertText", data: value }));
              seen.push(count());
            };
            f.focus();
            f.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
            for (const reading of ["p", "ぴ", "ぴあ", "ぴあの"]) input(reading, true);
            input("カタカナ", true);
            f.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 229, isComposing: true, bubbles: true }));
            f.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "カタカナ" }));
            seen.push(count());
            return seen;""")
        self.assertEqual(seen, [before[0]] * 5 + ["1 of 256 voices shown."])
        self.assertEqual(search.get_attribute("value"), "カタカナ")
        self.assertEqual(self.notes()[notes:], [])
        # Typed as it is, without composing, each input searches at once.
        search.clear()
        search.send_keys("bass")
        self.assertEqual(self.voice_count(), "129 of 256 voices shown.")

    def test_more_like_this_ranks_every_voice_by_sound_and_back_restores_the_list(self):
        record, quiet = page_cases.record, page_cases.QUIET_OP
        # Operator 1 (total level 30) colours operator 2, the carrier; 3 feeds only 4, which
        # never attacks, so neither is heard. Spread over three banks: the same sound with 3's
        # and 4's multiples changed, 2 quieter by 3 steps (2.25 dB: 96% alike as the ranking
        # weighs a dB, 100 * 2^(-2.25 / 40)), and 2 at three times the pitch (its 1,902 cents
        # counted as the most, an octave: 48, so 43%).
        # (The record's groups hold operators 1, 3, 2, 4 in that order.)
        probe = lambda name, two=(31, 0, 7, 1), three=(31, 0, 7, 1), four=quiet: record(
            name, [(31, 30, 7, 1), three, two, four], alg=4)
        self.choose([
            ("one.fmb", page_cases.bank_of(probe("PROBE"), page_cases.FULL)),
            ("two.fmb", page_cases.bank_of(probe("QUIETER", two=(31, 3, 7, 1)),
                                           probe("ECHO", three=(31, 0, 7, 5)))),
            ("three.fmb", page_cases.bank_of(probe("TRIPLE", two=(31, 0, 7, 3)),
                                             probe("TWIN", four=(0, 127, 15, 9))))])
        self.filter_list(search="o", duplicates=True)
        before = (self.voice_count(), self.options()[:3])
        box = self.browser.find_element(By.ID, "voices")
        self.browser.execute_script("arguments[0].focus()", box)
        ActionChains(self.browser).send_keys(Keys.ARROW_DOWN).perform()
        self.assertEqual(self.selected()[0], "one.fmb 000 PROBE")
        for leave in ("Escape", "Back to the list"):
            with self.subTest(leave=leave):
                self.browser.find_element(By.ID, "more-like-this").click()
                self.wait_for(lambda: self.voice_count().startswith("384 voices"), 10, self.voice_count())
                self.assertEqual(self.voice_count(), "384 voices, nearest first: ranked by how alike "
                                 "they sound to PROBE (one.fmb 000).")
                self.assertEqual([text for text, _, _ in self.options()[:5]], [
                    "one.fmb 000 PROBE", "two.fmb 001 ECHO same sound", "three.fmb 001 TWIN same sound",
                    "two.fmb 000 QUIETER 96% alike", "three.fmb 000 TRIPLE 43% alike"])
                self.assertEqual(self.selected(), ["one.fmb 000 PROBE", True, 1])
                # The arrows step down the ranking, each voice heard; Add takes the one selected.
                self.browser.execute_script("arguments[0].focus()", box)
                start = len(self.notes())
                ActionChains(self.browser).send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN).perform()
                self.assertEqual(self.selected()[0], "two.fmb 000 QUIETER 96% alike")
                self.assertIn("on 0 60 100", self.notes()[start:])
                self.assertEqual(self.browser.find_element(By.ID, "player-title").text,
                                 "Voice 0, QUIETER, of two.fmb")
                self.browser.find_element(By.ID, "add-to-new-bank").click()
                if leave == "Escape":
                    self.browser.execute_script("arguments[0].focus()", box)
                    ActionChains(self.browser).send_keys(Keys.ESCAPE).perform()
                else:
                    self.browser.find_element(By.ID, "back-to-list").click()
                self.assertEqual((self.voice_count(), self.options()[:3]), before)
                self.assertEqual(self.browser.find_element(By.ID, "search").get_attribute("value"), "o")
                self.assertTrue(self.browser.find_element(By.ID, "hide-duplicates").is_selected())
                self.assertEqual(self.selected()[0], "one.fmb 000 PROBE")
                self.assertFalse(self.browser.find_element(By.ID, "back-to-list").is_displayed())
        self.assertEqual(self.slots(3), ["000 QUIETER", "001 QUIETER", "002 (empty)"])
        # Ranked, a bank removed: the voices left, ranked anew.
        self.browser.find_element(By.ID, "more-like-this").click()
        self.wait_for(lambda: self.voice_count().startswith("384 voices"), 10, self.voice_count())
        self.browser.find_element(By.CSS_SELECTOR, "button[aria-label='Remove three.fmb']").click()
        self.wait_for(lambda: self.voice_count().startswith("256 voices"), 10, self.voice_count())
        self.assertEqual([text for text, _, _ in self.options()[:3]], [
            "one.fmb 000 PROBE", "two.fmb 001 ECHO same sound", "two.fmb 000 QUIETER 96% alike"])

    def test_arrow_keys_step_through_the_voices_and_play_each(self):
        self.choose(page_cases.BROWSING)
        box = self.browser.find_element(By.ID, "voices")
        self.browser.execute_script("arguments[0].focus()", box)
        keys = lambda *names: ActionChains(self.browser).send_keys(*names).perform()
        start = len(self.notes())
        keys(Keys.ARROW_DOWN)
        self.assertEqual(self.selected(), ["jp.fmb 000 カタカナ", True, 1])
        self.assertEqual(self.browser.find_element(By.ID, "player-title").text,
                         "Voice 0, カタカナ, of jp.fmb")
        self.wait_for(lambda: "on 0 60 100" in self.notes()[start:], 5, "the first voice's note")
        # The next voice: the note before it released first, its own for half a second.
        keys(Keys.ARROW_DOWN)
        self.assertEqual(self.selected()[0], "jp.fmb 001 BASS 1 same as jp.fmb 000")
        self.assertEqual(self.notes()[start:][-3:], ["on 0 60 100", "off 60", "on 1 60 100"])
        self.wait_for(lambda: self.notes()[-1] == "off 60", 3)
        sent = self.sent()
        self.assertTrue(450 < sent[-1] - sent[-2] < 1000, sent[-1] - sent[-2])  # about half a second
        # End, Home, Page Down: only the rows in view and the selected one are in the document.
        keys(Keys.END)
        self.assertEqual(self.selected(), ["Bass.fmb 127 (empty) same as jp.fmb 003", True, 256])
        self.assertLess(len(self.options()), 60)
        self.assertNotIn(1, [at for _, at, _ in self.options()])
        keys(Keys.HOME)
        self.assertEqual(self.selected()[2], 1)
        keys(Keys.PAGE_DOWN)
        self.assertGreater(self.selected()[2], 5)
        keys(Keys.HOME)
        # Enter plays; the computer keys play the selected voice; no letter moves the selection.
        self.wait_for(lambda: self.notes()[-1] == "off 60", 3)
        before = len(self.notes())
        keys(Keys.ENTER)
        self.assertEqual(self.notes()[before:], ["on 0 60 100"])
        self.wait_for(lambda: self.notes()[-1] == "off 60", 3)
        before = len(self.notes())
        ActionChains(self.browser).key_down("d").key_up("d").key_down("b").key_up("b").perform()
        self.assertEqual(self.notes()[before:], ["on 0 64 100", "off 64"])
        self.assertEqual(self.selected()[2], 1)
        # A held arrow key steps in silence, and its voice sounds once when it is let go.
        before = len(self.notes())
        self.browser.execute_script("""
            const box = document.getElementById("voices");
            for (let i = 0; i < 2; ++i) {
              box.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", repeat: i > 0, bubbles: true }));
            }
            box.dispatchEvent(new KeyboardEvent("keyup", { key: "ArrowDown", bubbles: true }));""")
        self.assertEqual(self.selected()[2], 3)
        self.assertEqual(self.notes()[before:], ["on 1 60 100", "off 60", "on 2 60 100"])
        # Without "Play on select", stepping is silent.
        self.browser.find_element(By.ID, "play-on-select").click()
        self.browser.execute_script("arguments[0].focus()", box)
        self.wait_for(lambda: self.notes()[-1] == "off 60", 3)
        before = len(self.notes())
        keys(Keys.ARROW_UP)
        self.assertEqual(self.selected()[2], 2)
        self.after_page_timers(100)
        self.assertEqual(self.notes()[before:], [])

    def test_the_keys_keep_the_selected_voice_in_the_windows_view(self):
        self.choose(page_cases.BROWSING)
        box = self.browser.find_element(By.ID, "voices")
        # The list's box starts near the window's bottom edge and runs past it, as it does at
        # 1366 by 768 below the page's controls.
        self.browser.execute_script(
            "scrollBy(0, arguments[0].getBoundingClientRect().top - innerHeight + 100);"
            "arguments[0].focus({ preventScroll: true })", box)
        self.assertGreater(box.rect["y"] + box.rect["height"] - self.browser.execute_script(
            "return scrollY + innerHeight"), 0)
        selected = lambda: self.browser.find_element(By.CSS_SELECTOR, "#voices [aria-selected=true]")
        for key in (Keys.END, Keys.HOME, Keys.PAGE_DOWN, Keys.ARROW_DOWN, Keys.END, Keys.PAGE_UP):
            ActionChains(self.browser).send_keys(key).perform()
            self.wait_for(lambda: self.in_view(selected()), 5, f"the voice selected by {key!r} in view")

    def test_compare_marks_exactly_the_values_that_differ(self):
        self.choose(page_cases.BROWSING)
        self.filter_list(silent=True)
        box = self.browser.find_element(By.ID, "voices")
        self.browser.execute_script("arguments[0].focus()", box)
        # A is ALG4; B, the next voice chosen, is voice 0.
        ActionChains(self.browser).send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN).perform()
        self.browser.find_element(By.ID, "compare").click()
        self.browser.execute_script("arguments[0].focus()", box)
        ActionChains(self.browser).send_keys(Keys.HOME).perform()
        table = self.browser.find_element(By.CSS_SELECTOR, "table[aria-label=Compare]")
        rows = table.find_elements(By.CSS_SELECTOR, "tbody tr")
        differing = [r.find_element(By.TAG_NAME, "th").text for r in rows
                     if r.find_elements(By.TAG_NAME, "td")[2].text == "differs"]
        # ALG4 against HELD: algorithm 4 and 7; operators 1 to 3 at ar 31, tl 0, rr 7 against
        # quiet (ar 0, tl 127, rr 15); operator 4 and the rest alike.
        self.assertEqual(differing, ["alg"] + [f"operator {k} {field}" for k in (1, 2, 3)
                                               for field in ("ar", "rr", "tl")])
        self.assertEqual(len(table.find_elements(By.CSS_SELECTOR, "tr.differs")), 10)
        self.assertEqual(self.browser.find_element(By.ID, "compare-line").text,
                         "A and B differ in 10 values.")
        # A, then B, then A.
        for button, note in (("Play A", "on 2 60 100"), ("Play B", "on 0 60 100"), ("Play A", "on 2 60 100")):
            before = len(self.notes())
            self.browser.find_element(By.XPATH, f"//button[.='{button}']").click()
            self.wait_for(lambda: note in self.notes()[before:], 5, button)

    def test_play_through_plays_each_voice_in_turn_and_a_key_stops_it(self):
        self.choose(page_cases.BROWSING)
        self.filter_list(silent=True)
        start = len(self.notes())
        self.browser.find_element(By.ID, "play-through").click()
        self.wait_for(lambda: "on 1 60 100" in self.notes()[start:], 5, "the second voice")
        played = self.notes()[start:]
        arpeggio = [f"on 0 {n} 100" for n in (60, 64, 67, 72)]
        self.assertEqual([n for n in played if n.startswith("on 0")], arpeggio + arpeggio)
        self.assertEqual(self.selected()[0], "jp.fmb 001 BASS 1 same as jp.fmb 000")
        # A modifier alone plays on; any other key stops it.
        ActionChains(self.browser).key_down(Keys.SHIFT).key_up(Keys.SHIFT).perform()
        self.assertEqual(self.browser.find_element(By.ID, "play-through").get_attribute("aria-pressed"), "true")
        ActionChains(self.browser).send_keys("q").perform()
        self.assertEqual(self.browser.find_element(By.ID, "play-through").get_attribute("aria-pressed"), "false")
        before = len(self.notes())
        self.after_page_timers(2500)  # past the next voice's phrase, were it still playing through
        self.assertEqual([n for n in self.notes()[before:] if n.startswith("on")], [])

    def test_a_banks_wavs_zip_holds_its_128_wavs_as_each_is_saved(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        self.browser.execute_script("""
            window.made = [];
            const make = URL.createObjectURL;
            URL.createObjectURL = (blob) => { const url = make(blob); made.push([url, blob]); return url; };""")
        item = self.browser.find_element(By.CSS_SELECTOR, "#results > li")
        item.find_element(By.CSS_SELECTOR, "button.wavs").click()
        link = WebDriverWait(self.browser, 120).until(lambda _: item.find_element(By.CSS_SELECTOR, "a.wavs"))
        self.assertEqual(link.get_attribute("download"), "demo WAVs.zip")
        item.find_element(By.TAG_NAME, "summary").click()
        self.wait_for(lambda: len(item.find_elements(By.CSS_SELECTOR, "a.wav")) == 128)
        # The zip and each single WAV, made by a right click (which saves nothing), compared in
        # the page.
        result = self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const [zipLink, ...wavs] = [document.querySelector("a.wavs"), ...document.querySelectorAll("#results a.wav")];
            const bytesOf = async (link) => {
              link.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
              const [, blob] = made.find(([url]) => url === link.href);
              return new Uint8Array(await blob.arrayBuffer());
            };
            (async () => {
              const entries = fflate.unzipSync(await bytesOf(zipLink));
              const names = Object.keys(entries);
              let equal = 0;
              for (const wav of wavs) {
                const single = await bytesOf(wav);
                const entry = entries[wav.download];
                if (entry && entry.length === single.length && entry.every((b, i) => b === single[i])) ++equal;
              }
              done({ count: names.length, equal, first: names[0] });
            })().catch((e) => done({ error: String(e) }));""")
        self.assertEqual(result, {"count": 128, "equal": 128, "first": "demo 000 " +
                                  item.find_element(By.CSS_SELECTOR, "td.name").text.strip() + ".wav"})

    # The new bank.
    def slots(self, count=6):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#new-bank-slots .slot')].slice(0, arguments[0])"
            ".map((s) => s.textContent)", count)

    def drag(self, source, target):
        """Drags element `source` onto element `target` with the events a browser sends."""
        self.browser.execute_script("""
            const [source, target] = arguments;
            const transfer = new DataTransfer();
            const send = (node, type) => node.dispatchEvent(new DragEvent(type,
              { bubbles: true, cancelable: true, dataTransfer: transfer }));
            send(source, "dragstart");
            send(target, "dragenter");
            send(target, "dragover");
            send(target, "drop");
            send(source, "dragend");""", source, target)

    def new_bank_links(self):
        return {a.get_attribute("class"): a for a in
                self.browser.find_elements(By.CSS_SELECTOR, "#new-bank-links a")}

    def rename_slot(self, at, text):
        self.browser.find_element(By.ID, f"slot-{at}").click()
        field = self.browser.find_element(By.ID, "voice-name")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        field.send_keys(text, Keys.ENTER)

    def test_a_new_bank_is_built_from_two_banks_saved_as_the_program_converts_it_and_kept(self):
        jp = page_cases.BROWSING[0][1]
        self.choose([("west.fmb", page_cases.WEST), ("jp.fmb", jp)])
        self.filter_list(silent=True)  # west 0, 1, 2, then jp 0, 1, 2
        options = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")
        add = self.browser.find_element(By.ID, "add-to-new-bank")
        for at in (0, 3, 5):  # west's CAFE, jp's カタカナ and ALG4, by a click on each
            options()[at].click()
            add.click()
        self.assertEqual(self.slots(4), ["000 Café", "001 カタカナ", "002 ALG4", "003 (empty)"])
        # West's ORGAN dragged from the list to slot 5; slot 5 then dragged to slot 1, the
        # voices between moving one place on.
        self.drag(options()[1], self.browser.find_element(By.ID, "slot-5"))
        self.drag(self.browser.find_element(By.ID, "slot-5"), self.browser.find_element(By.ID, "slot-1"))
        # (ORGAN's zero bytes show as "?", as every control in a name does.)
        self.assertEqual(self.slots(), ["000 Café", "001 ORGAN???", "002 カタカナ", "003 ALG4",
                                        "004 (empty)", "005 (empty)"])
        # Alt+Arrow Up moves the selected voice one place; Delete empties a slot.
        self.browser.find_element(By.ID, "slot-3").click()
        ActionChains(self.browser).key_down(Keys.ALT).send_keys(Keys.ARROW_UP).key_up(Keys.ALT).perform()
        self.assertEqual(self.slots(4), ["000 Café", "001 ORGAN???", "002 ALG4", "003 カタカナ"])
        self.browser.find_element(By.ID, "slot-1").click()
        ActionChains(self.browser).send_keys(Keys.DELETE).perform()
        # Renamed in each slot's own encoding; a slot chosen is the player's voice.
        self.rename_slot(0, "Crème")
        self.rename_slot(3, "ベル")
        self.assertEqual(self.slots(4), ["000 Crème", "001 (empty)", "002 ALG4", "003 ベル"])
        self.assertEqual(self.browser.find_element(By.ID, "player-title").text,
                         "Voice 3, ベル, of the new bank")
        # What is saved: west's header (its voice fills the lowest slot); each record as it was
        # in its bank, bits no decoder reads included, with only its name changed, padded with
        # spaces as both names were; an empty slot as 48 zeros.
        expected = bytearray(page_cases.WEST_HEADER + bytes(128 * 48))
        expected[8:56] = b"Cr\xe8me   " + page_cases.WEST[16:56]
        expected[8 + 96:8 + 144] = jp[8 + 96:8 + 144]
        expected[8 + 144:8 + 192] = bytes([0x83, 0x78, 0x83, 0x8b]) + b"    " + jp[16:56]
        links = self.new_bank_links()
        self.assertEqual(self.download(links["new-fmb"]), bytes(expected))
        listing, bank_name, bank = program_output(self.folder, "newbank.fmb", bytes(expected))
        self.assertEqual([links["new-fxb"].get_attribute("download"),
                          links["new-listing"].get_attribute("download")], [bank_name, "newbank.fmb.txt"])
        self.assertEqual(self.download(links["new-fxb"]), bank)
        self.assertEqual(self.download(links["new-listing"]), listing)
        # Saved, leaving asks nothing; changed since, it asks first.
        asks = lambda: self.browser.execute_script(
            "const e = new Event('beforeunload', { cancelable: true }); dispatchEvent(e);"
            "return e.defaultPrevented")
        self.assertFalse(asks())
        # Its banks removed, the new bank stays whole.
        self.browser.find_element(By.ID, "remove-all").click()
        self.assertTrue(self.browser.find_element(By.ID, "new-bank").is_displayed())
        self.assertEqual(self.download(self.new_bank_links()["new-fmb"]), bytes(expected))
        # The saved bank, chosen and edited as the new bank (after asking), gives it back.
        self.browser.find_element(By.ID, "slot-0").click()
        ActionChains(self.browser).send_keys(Keys.DELETE).perform()
        self.assertTrue(asks())
        self.add_files([("newbank.fmb", bytes(expected))], "1 file converted.")
        self.browser.find_element(By.CSS_SELECTOR, "button[aria-label='Edit as new bank: newbank.fmb']").click()
        self.browser.switch_to.alert.accept()
        self.assertEqual(self.download(self.new_bank_links()["new-fmb"]), bytes(expected))
        # A bank name the conversion would refuse is refused.
        name = self.browser.find_element(By.ID, "bank-name")
        name.send_keys(".fxb")
        self.assertEqual(self.new_bank_links(), {})
        self.assertIn(".fxb is refused", self.browser.find_element(By.ID, "new-bank-links").text)

    def test_renaming_refuses_what_the_encoding_lacks_and_a_ninth_byte(self):
        self.choose([("west.fmb", page_cases.WEST), ("jp.fmb", page_cases.BROWSING[0][1])])
        self.filter_list(silent=True)
        options = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")
        for at in (0, 3, 1):
            options()[at].click()
            self.browser.find_element(By.ID, "add-to-new-bank").click()
        field = self.browser.find_element(By.ID, "voice-name")
        # A name padded with zeros is edited without them (shown as "?" elsewhere), and Enter
        # on it unchanged changes nothing.
        self.browser.find_element(By.ID, "slot-2").click()
        self.assertEqual(field.get_attribute("value"), "ORGAN")
        field.send_keys(Keys.ENTER)
        self.assertEqual(self.slots(3)[2], "002 ORGAN???")
        self.browser.find_element(By.ID, "undo").click()
        self.assertEqual(self.slots(3)[2], "002 (empty)")
        message = lambda: self.browser.find_element(By.ID, "new-bank-message").text
        counted = lambda: self.browser.find_element(By.ID, "name-bytes").text
        self.browser.find_element(By.ID, "slot-0").click()
        self.assertEqual([field.get_attribute("value"), counted()], ["Café", "4 of 8 bytes (Windows-1252)"])
        # Typing: Ω is refused and named; a ninth byte is not taken.
        field.send_keys("Ω")
        self.assertEqual(field.get_attribute("value"), "Café")
        self.assertIn("\u201cΩ\u201d cannot be written in Windows-1252", message())
        field.send_keys("ABCDE")
        self.assertEqual([field.get_attribute("value"), counted()], ["CaféABCD", "8 of 8 bytes (Windows-1252)"])
        # Leaving the field renames; a paste is cut before the character that would pass 8
        # bytes, never within one.
        self.browser.find_element(By.ID, "slot-1").click()
        self.assertEqual(counted(), "8 of 8 bytes (Shift_JIS)")
        self.browser.execute_script(
            "const f = document.getElementById('voice-name'); f.value = 'ABCDEFGピ';"
            "f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertFromPaste' }));")
        self.assertEqual([field.get_attribute("value"), counted()], ["ABCDEFG", "7 of 8 bytes (Shift_JIS)"])
        self.assertIn("cut before \u201cピ\u201d", message())
        field.send_keys(Keys.ENTER)
        self.assertEqual(self.slots(2), ["000 CaféABCD", "001 ABCDEFG"])

    def test_renaming_waits_for_the_input_method_never_pushes_a_name_out_and_keeps_one_untouched(self):
        # A name holding a line feed, a space and zeros: what a text field cannot show whole.
        odd = page_cases.named(FULL, b"A\nB \0\0\0\0")
        self.choose([("west.fmb", bank_of(odd, page_cases.named(FULL, b"ABCDEFGH"))), ("jp.fmb", page_cases.BROWSING[0][1])])
        self.filter_list(silent=True)  # west 0 and 1, then jp 0, 1, 2
        options = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")
        for at in (0, 1, 2):
            options()[at].click()
            self.browser.find_element(By.ID, "add-to-new-bank").click()
        field = self.browser.find_element(By.ID, "voice-name")
        message = lambda: self.browser.find_element(By.ID, "new-bank-message").text
        counted = lambda: self.browser.find_element(By.ID, "name-bytes").text
        # Enter on a name left as shown renames nothing: the record stays as it came.
        self.browser.find_element(By.ID, "slot-0").click()
        field.send_keys(Keys.ENTER)
        self.assertNotIn("renamed", message())
        saved = self.download(self.new_bank_links()["new-fmb"])
        self.assertEqual(saved[8:56], odd)
        # A keystroke into a full name is refused where it was typed; the name's end stays.
        self.browser.find_element(By.ID, "slot-1").click()
        field.send_keys(Keys.HOME, Keys.ARROW_RIGHT, "X")
        self.assertEqual(field.get_attribute("value"), "ABCDEFGH")
        self.assertIn("\u201cX\u201d is not added", message())
        # An input method's reading may pass 8 bytes while it composes: the name is judged
        # when the composition ends. おんしょく is 10 bytes in Shift_JIS; 音色 is 4.
        self.browser.find_element(By.ID, "slot-2").click()
        self.browser.execute_script("""
            const f = document.getElementById("voice-name");
            const input = (value, isComposing) => {
              f.value = value;
              f.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing,
                inputType: isComposing ? "insertCompositionText" : "insertText", data: value }));
            };
            f.value = "";
            f.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
            for (const reading of ["お", "おん", "おんしょ", "おんしょく"]) input(reading, true);
            window.composed = f.value;
            input("音色", true);
            f.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 229, isComposing: true, bubbles: true }));
            f.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "音色" }));""")
        self.assertEqual(self.browser.execute_script("return window.composed"), "おんしょく")
        self.assertEqual([field.get_attribute("value"), counted()], ["音色", "4 of 8 bytes (Shift_JIS)"])
        self.assertEqual(self.slots(3)[2], "002 カタカナ")  # the input method's Enter is its own
        field.send_keys(Keys.ENTER)
        self.assertEqual(self.slots(3)[2], "002 音色")

    def test_only_saving_the_bank_counts_and_a_name_too_long_offers_nothing(self):
        self.choose([("west.fmb", page_cases.WEST)])
        self.filter_list(silent=True)
        options = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")
        add = self.browser.find_element(By.ID, "add-to-new-bank")
        options()[0].click()
        add.click()
        asks = lambda: self.browser.execute_script(
            "const e = new Event('beforeunload', { cancelable: true }); dispatchEvent(e);"
            "return e.defaultPrevented")
        # A right or middle click on a save, and saving the listing, leave the bank unsaved.
        links = self.new_bank_links()
        ActionChains(self.browser).context_click(links["new-fmb"]).perform()
        self.browser.execute_script(
            "arguments[0].dispatchEvent(new MouseEvent('auxclick', { bubbles: true, button: 1 }))",
            links["new-fxb"])
        self.download(links["new-listing"])
        self.assertTrue(asks())
        self.download(links["new-fxb"])
        self.assertFalse(asks())
        # A bank name the module cannot take (4,092 bytes and ".fmb" fill its 4,096 with no
        # room for the end) is refused as it is typed, and nothing is offered, even after a change.
        name = self.browser.find_element(By.ID, "bank-name")
        self.browser.execute_script(
            "arguments[0].value = 'b'.repeat(4092);"
            "arguments[0].dispatchEvent(new Event('input', { bubbles: true }))", name)
        self.assertEqual(self.new_bank_links(), {})
        self.assertIn("A bank name holds at most 4,091 bytes in UTF-8: this one has 4,092.",
                      self.browser.find_element(By.ID, "new-bank-links").text)
        options()[1].click()
        add.click()
        self.assertEqual(self.slots(2), ["000 Café", "001 ORGAN???"])
        self.assertEqual(self.new_bank_links(), {})
        # Shorter again, the links hold the bank as shown.
        name.send_keys(Keys.BACKSPACE)
        saved = self.download(self.new_bank_links()["new-fmb"])
        self.assertEqual(saved[8 + 48:16 + 48], b"ORGAN\0\0\0")

    def test_the_player_holds_the_selected_slot_and_add_takes_the_lists_voice(self):
        self.choose([("west.fmb", page_cases.WEST)])
        self.filter_list(silent=True)  # CAFE, ORGAN, ALG4
        options = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")
        for at in (0, 1, 2):
            options()[at].click()
            self.browser.find_element(By.ID, "add-to-new-bank").click()
        title = lambda: self.browser.find_element(By.ID, "player-title").text
        # Alt+Arrow Down moves slot 1's voice to slot 2, which stays selected: the player
        # holds what it shows, after the move, its undo and its redo.
        self.browser.find_element(By.ID, "slot-1").click()
        ActionChains(self.browser).key_down(Keys.ALT).send_keys(Keys.ARROW_DOWN).key_up(Keys.ALT).perform()
        self.assertEqual(self.slots(3), ["000 Café", "001 ALG4", "002 ORGAN???"])
        self.assertEqual(title(), "Voice 2, ORGAN???, of the new bank")
        self.browser.find_element(By.ID, "undo").click()
        self.assertEqual(title(), "Voice 2, ALG4, of the new bank")
        self.browser.find_element(By.ID, "redo").click()
        self.assertEqual(title(), "Voice 2, ORGAN???, of the new bank")
        # Its slot emptied, the player lets go of the voice, its WAV with it.
        self.browser.find_element(By.ID, "slot-2").click()
        ActionChains(self.browser).send_keys(Keys.DELETE).perform()
        self.assertEqual(title(), "No voice chosen: a voice's Play button chooses one.")
        self.assertEqual(self.player().find_elements(By.CSS_SELECTOR, "a.wav"), [])
        # Add takes the voice selected in the list: with a search that finds nothing, none.
        options()[1].click()  # ORGAN
        self.browser.find_element(By.ID, "slot-0").click()  # the player now holds Café
        self.browser.find_element(By.ID, "add-to-new-bank").click()
        self.assertEqual(self.slots(3), ["000 Café", "001 ALG4", "002 ORGAN???"])
        self.filter_list(search="no such voice")
        self.browser.find_element(By.ID, "add-to-new-bank").click()
        self.assertIn("nothing was added", self.browser.find_element(By.ID, "new-bank-message").text)
        self.assertEqual(self.slots(4)[3], "003 (empty)")

    def test_a_new_bank_that_mixes_encodings_says_so_and_writes_a_name_in_the_banks(self):
        # カタカナ and ALG4's bank judged Shift_JIS; "Pad ±5" (± is B1) Windows-1252.
        pad = page_cases.named(FULL, b"Pad \xb15  ")
        self.choose([("jp.fmb", page_cases.BROWSING[0][1]), ("west.fmb", bank_of(pad))])
        self.filter_list(silent=True)  # jp 0 (カタカナ), 1 (BASS 1), 2 (ALG4), west 0
        options = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")
        mixed = lambda: self.browser.find_element(By.ID, "new-bank-mixed")
        for at in (0, 1):
            options()[at].click()
            self.browser.find_element(By.ID, "add-to-new-bank").click()
        self.assertFalse(mixed().is_displayed())  # BASS 1 is ASCII: it reads alike either way
        options()[3].click()
        self.browser.find_element(By.ID, "add-to-new-bank").click()
        self.assertEqual(self.slots(3), ["000 カタカナ", "001 BASS 1", "002 Pad ±5"])
        self.assertEqual(mixed().text, "This bank now mixes Shift_JIS and Windows-1252 names: one of them "
                         "will read wrong when it is opened again. Write \u201cPad ±5\u201d in Shift_JIS")
        # Its name in Shift_JIS (± is 81 7D), padded with spaces as it was; the rest verbatim.
        self.browser.find_element(By.ID, "write-names").click()
        self.assertFalse(mixed().is_displayed())
        self.assertEqual(self.slots(3)[2], "002 Pad ±5")
        saved = self.download(self.new_bank_links()["new-fmb"])
        self.assertEqual(saved[8 + 96:8 + 144], b"Pad \x81\x7d5 " + pad[8:])
        # Undone, the bank mixes again, and says so.
        self.browser.find_element(By.ID, "undo").click()
        self.assertTrue(mixed().is_displayed())

    def test_undo_and_redo_step_through_every_change_and_a_full_bank_refuses_more(self):
        self.choose([("demo.fmb", DEMO.read_bytes()), ("jp.fmb", page_cases.BROWSING[0][1])])
        self.filter_list(bank="1", silent=True)  # jp 0, 1, 2
        options = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#voices [role=option]")
        undo = lambda: ActionChains(self.browser).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        redo = lambda: ActionChains(self.browser).key_down(Keys.CONTROL).send_keys("y").key_up(Keys.CONTROL).perform()
        states = [self.slots(3)]
        def change(action):
            action()
            states.append(self.slots(3))
        def add(at):
            options()[at].click()
            self.browser.find_element(By.ID, "add-to-new-bank").click()
        change(lambda: add(0))
        change(lambda: add(2))
        change(lambda: self.drag(self.browser.find_element(By.ID, "slot-1"), self.browser.find_element(By.ID, "slot-0")))
        change(lambda: self.rename_slot(0, "X"))
        def empty():
            self.browser.find_element(By.ID, "slot-1").click()
            ActionChains(self.browser).send_keys(Keys.DELETE).perform()
        change(empty)
        self.assertEqual(states, [["000 (empty)", "001 (empty)", "002 (empty)"],
                                  ["000 カタカナ", "001 (empty)", "002 (empty)"],
                                  ["000 カタカナ", "001 ALG4", "002 (empty)"],
                                  ["000 ALG4", "001 カタカナ", "002 (empty)"],
                                  ["000 X", "001 カタカナ", "002 (empty)"],
                                  ["000 X", "001 (empty)", "002 (empty)"]])
        # Back with the keys (the focus on no text field), forth with the buttons, and back.
        self.browser.find_element(By.ID, "new-bank-slots").click()
        for state in reversed(states[:-1]):
            undo()
            self.assertEqual(self.slots(3), state)
        self.assertFalse(self.browser.find_element(By.ID, "undo").is_enabled())
        for state in states[1:]:
            self.browser.find_element(By.ID, "redo").click()
            self.assertEqual(self.slots(3), state)
        undo()
        redo()
        self.assertEqual(self.slots(3), states[-1])
        # "Edit as new bank" is a step too; the demo's 128 voices fill the bank, which then
        # refuses one more and stays as it was.
        self.browser.find_element(By.CSS_SELECTOR, "button[aria-label='Edit as new bank: demo.fmb']").click()
        self.browser.switch_to.alert.accept()
        full = self.download(self.new_bank_links()["new-fmb"])
        self.assertEqual(full, DEMO.read_bytes()[:6152])
        add(1)
        self.assertEqual(self.browser.find_element(By.ID, "new-bank-message").text,
                         "The new bank is full: every one of its 128 slots holds a voice. Nothing was added.")
        self.assertEqual(self.download(self.new_bank_links()["new-fmb"]), full)
        self.browser.find_element(By.ID, "undo").click()
        self.assertEqual(self.slots(3), states[-1])

    def test_nothing_is_left_behind_per_note(self):
        self.choose([("held.fmb", bank_of(HELD))])
        self.choose_voice(0)
        self.switch_midi_on()
        # What the page leaves behind: marks, measures and loads (the browser's own records of
        # long frames, which a thousand notes in one script make, are not the page's).
        entries = ("return performance.getEntries().filter((e) => ['mark', 'measure', 'resource']"
                   ".includes(e.entryType)).map((e) => e.entryType + ' ' + e.name)")
        play = ("for (let i = 0; i < arguments[0]; ++i) { fmb2fxbTap.send(0, 0x90, 40 + i % 40, 100);"
                " fmb2fxbTap.send(0, 0x80, 40 + i % 40, 0); }")
        self.browser.execute_script(play, 10)
        self.after_page_timers(500)
        after_10 = self.browser.execute_script(entries)
        self.browser.execute_script(play, 1000)
        self.after_page_timers(500)
        self.assertEqual(self.browser.execute_script(entries), after_10)

    def test_each_algorithm_is_pictured_with_its_arrows(self):
        # Written by hand from the list of algorithms: (from, to), "out" for the output.
        arrows = [
            {(1, 2), (2, 3), (3, 4), (4, "out")},
            {(1, 3), (2, 3), (3, 4), (4, "out")},
            {(1, 4), (2, 3), (3, 4), (4, "out")},
            {(1, 2), (2, 4), (3, 4), (4, "out")},
            {(1, 2), (3, 4), (2, "out"), (4, "out")},
            {(1, 2), (1, 3), (1, 4), (2, "out"), (3, "out"), (4, "out")},
            {(1, 2), (2, "out"), (3, "out"), (4, "out")},
            {(1, "out"), (2, "out"), (3, "out"), (4, "out")},
        ]
        bank = bytearray(bank_with_names([]))
        # fb 11 on algorithm 0: its top bit is not feedback, which is 3.
        for alg in range(8):
            bank[8 + 48 * alg + 32] = (11 if alg == 0 else 0) << 3 | alg
        self.choose([("algorithms.fmb", bytes(bank))])
        for alg in range(8):
            with self.subTest(algorithm=alg):
                self.choose_voice(alg, played=False)
                found = self.browser.execute_script(
                    "return [...document.querySelectorAll('#player svg.algorithm path.arrow')]"
                    ".map((a) => [a.dataset.from, a.dataset.to])")
                drawn = {(int(f), t if t == "out" else int(t)) for f, t in found}
                expected = arrows[alg] | ({(1, 1)} if alg == 0 else set())
                self.assertEqual(drawn, expected)
                heading = self.player().find_element(By.CSS_SELECTOR, "svg.algorithm text.heading")
                self.assertEqual(heading.text, f"Algorithm {alg}, feedback {3 if alg == 0 else 0}")
        # The values as the engine reads them: fb's top bit noted, pms and ams doing nothing.
        cells = [c.text for c in self.player().find_elements(By.CSS_SELECTOR, "table.values td")]
        self.assertEqual(cells[:5], ["7", "0", "0 (no LFO)", "0 (no LFO)", "0"])
        self.choose_voice(0, played=False)
        cells = [c.text for c in self.player().find_elements(By.CSS_SELECTOR, "table.values td")]
        self.assertEqual(cells[1], "3 (11: its top bit is not feedback)")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
