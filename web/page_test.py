"""The page in headless Chromium, opened from disk: for each source it must offer the bank,
the listing and the bank's name that the Linux program writes for the same bytes and name.
The program, itself tested against bytes worked out by hand, is the expected value here.
Then the refusal, banks that share a name, hostile names, a 64 MiB file, and axe-core's
accessibility rules.

Usage: page_test.py PAGE PROGRAM DEMO_BANK AXE_SCRIPT. Exits 77 where Chromium, chromedriver
or selenium is missing. Every request the page makes is recorded: any but the page's own fails.
"""
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: selenium is not installed for this Python")
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
PAGE, PROGRAM, DEMO, AXE = (Path(p).resolve() for p in sys.argv[1:5])


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def sources():
    """(file name, bytes): the cases the page must convert as the program does."""
    rng = random.Random(20261212)
    demo = DEMO.read_bytes()
    return [
        ("demo.fmb", demo),
        ("random.fmb", bytes(rng.randrange(256) for _ in range(6152))),
        ("short.fmb", demo[:100]),
        ("empty.fmb", b""),
        ("long.fmb", demo + bytes(rng.randrange(256) for _ in range(4000))),
        ("abcdefgä.fmb", demo[::-1][:6152]),  # ä (C3 A4) straddles byte 8: left out
        ("音色バンク.fmb", demo[1000:]),  # three bytes a character: 音色
        ("longbankname.fmb", bytes(range(256)) * 24),
    ]


def bank_with_names(names):
    """A source bank whose first voices carry `names` (8 bytes each), all else zero."""
    data = bytearray(8 + 128 * 48)
    for v, name in enumerate(names):
        data[8 + 48 * v:16 + 48 * v] = name
    return bytes(data)


def program_output(folder, name, data):
    """What the Linux program writes for `data` named `name`: listing, bank name, bank."""
    work = folder / name.encode().hex()
    work.mkdir()
    (work / name).write_bytes(data)
    run = subprocess.run([str(PROGRAM), name], cwd=work, stdout=subprocess.PIPE, check=True)
    banks = [p for p in work.iterdir() if p.name != name]
    assert len(banks) == 1, f"the program wrote {banks} for {name}"
    return run.stdout, banks[0].name, banks[0].read_bytes()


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

    def download(self, link):
        """The bytes a click on `link` saves, through a folder of their own."""
        folder = Path(tempfile.mkdtemp(dir=self.folder))
        self.browser.execute_cdp_cmd(
            "Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(folder)})
        link.click()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            done = [p for p in folder.iterdir() if not p.name.endswith(".crdownload")]
            if done:
                time.sleep(0.1)
                return done[0].read_bytes()
            time.sleep(0.05)
        self.fail(f"nothing was saved for {link.get_attribute('download')}")

    def requests_other_than_the_page(self):
        page_url = PAGE.as_uri()
        others = []
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                # The page itself, and the downloads of what it made in memory.
                if url != page_url and not url.startswith("blob:"):
                    others.append(url)
        return others

    def choose(self, cases):
        """Opens the page afresh and chooses the files `cases` names, in one choice."""
        files = Path(tempfile.mkdtemp(dir=self.folder))
        for name, data in cases:
            (files / name).write_bytes(data)
        self.browser.get(PAGE.as_uri())
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 20).until(lambda _: status.text == "Ready.")
        picker = self.browser.find_element(By.ID, "sources")
        picker.send_keys("\n".join(str(files / name) for name, _ in cases))
        count = "1 file" if len(cases) == 1 else f"{len(cases)} files"
        WebDriverWait(self.browser, 60).until(lambda _: status.text == f"{count} converted.")
        items = self.browser.find_elements(By.CSS_SELECTOR, "#results > li")
        self.assertEqual(len(items), len(cases))
        return items

    def zip_entries(self):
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
        # Both banks stay downloadable; an alert names both sources and their name; the zip
        # holds the name once, for the first.
        for name, item in zip(("longbank1.fmb", "longbank2.fmb"), items[1:]):
            self.assertEqual(self.download(item.find_element(By.CSS_SELECTOR, "a.bank")),
                             expected[name][2])
        alerts = self.browser.find_elements(By.CSS_SELECTOR, "[role=alert]")
        self.assertEqual(len(alerts), 1)
        for text in ("longbank1.fmb", "longbank2.fmb", "longbank.fxb", "only that of longbank1"):
            self.assertIn(text, alerts[0].text)
        self.assertEqual(self.zip_entries(), {"longbank.fxb": expected["longbank1.fmb"][2]})

    def test_hostile_names_are_shown_as_text(self):
        hostile = "<img src=x onerror=document.title='owned'>.fmb"
        markup = b"<i>x</i>"
        items = self.choose([(hostile, bank_with_names([markup, b"\x1b[2J\x00\x01ab"]))])
        self.assertEqual(items[0].find_element(By.TAG_NAME, "h2").text, hostile)
        self.assertIn("another name", items[0].text)  # "<img src.fxb" is saved otherwise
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

    def test_axe_finds_nothing_serious(self):
        self.choose([("demo.fmb", DEMO.read_bytes()), ("other.fmb", b"")])
        self.browser.find_element(By.TAG_NAME, "summary").click()
        WebDriverWait(self.browser, 10).until(
            lambda _: self.browser.find_elements(By.CSS_SELECTOR, "td.name"))
        self.browser.execute_script(AXE.read_text(encoding="utf-8"))
        results = self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then((r) => done(r.violations), (e) => done(String(e)));")
        serious = [(v["id"], v["help"], [n["target"] for n in v["nodes"]]) for v in results
                   if v["impact"] in ("serious", "critical")]
        self.assertEqual(serious, [])

    def test_every_control_is_reached_with_tab(self):
        self.choose([("demo.fmb", DEMO.read_bytes())])
        reached = []
        for _ in range(12):
            ActionChains(self.browser).send_keys(Keys.TAB).perform()
            active = self.browser.switch_to.active_element
            reached.append(active.get_attribute("id") or active.tag_name)
        for control in ("drop", "sources", "encoding", "a", "summary"):
            self.assertIn(control, reached)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
