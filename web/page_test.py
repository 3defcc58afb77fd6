"""The page in headless Chromium, opened from disk: for each source it must offer the bank,
the listing and the bank's name that the Linux program writes for the same bytes and name.
The program, itself tested against bytes worked out by hand, is the expected value here.

Usage: page_test.py PAGE PROGRAM DEMO_BANK. Exits 77 where Chromium, chromedriver or
selenium is missing. Every request the page makes is recorded: any but the page's own fails.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: selenium is not installed for this Python")
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
PAGE, PROGRAM, DEMO = (Path(p).resolve() for p in sys.argv[1:4])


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

    def test_every_source_converts_as_the_program_converts_it(self):
        cases = sources()
        files = self.folder / "sources"
        files.mkdir()
        for name, data in cases:
            (files / name).write_bytes(data)
        expected = {name: program_output(self.folder, name, data) for name, data in cases}

        self.browser.get(PAGE.as_uri())
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 20).until(lambda _: status.text == "Ready.")
        picker = self.browser.find_element(By.ID, "sources")
        picker.send_keys("\n".join(str(files / name) for name, _ in cases))
        WebDriverWait(self.browser, 30).until(
            lambda _: status.text == f"{len(cases)} files converted.")

        items = self.browser.find_elements(By.CSS_SELECTOR, "#results li")
        self.assertEqual(len(items), len(cases))
        for (name, _), item in zip(cases, items):
            with self.subTest(source=name):
                listing, bank_name, bank = expected[name]
                bank_link = item.find_element(By.CSS_SELECTOR, "a.bank")
                listing_link = item.find_element(By.CSS_SELECTOR, "a.listing")
                self.assertEqual(bank_link.get_attribute("download"), bank_name)
                self.assertEqual(listing_link.get_attribute("download"), name + ".txt")
                self.assertEqual(self.download(bank_link), bank)
                self.assertEqual(self.download(listing_link), listing)

        self.assertEqual(self.requests_other_than_the_page(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
