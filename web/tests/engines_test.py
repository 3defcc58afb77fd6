"""The page in a browser engine, Chromium or WebKit (Safari's engine, through WebKitGTK), opened
from disk: a batch converts to the Linux program's banks, listings and zip entries; banks whose
names clash are all kept, with an alert, beside a refusal; names show as text; and the page
makes no request. The steps inside the page are web/tests/engine_checks.js, shared with Firefox's run.

Usage: engines_test.py ENGINE PAGE PROGRAM DEMO_BANK, ENGINE being chromium or webkit (WebKit
needs a display: run it under xvfb-run). Exits 77 where the engine, its driver or selenium is
missing.
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import page_cases

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: selenium is not installed for this Python")
    sys.exit(77)

ENGINE = sys.argv[1]
PAGE, PROGRAM, DEMO = (Path(p).resolve() for p in sys.argv[2:5])
HERE = Path(__file__).resolve().parent
TOOLS = {
    "chromium": ["/usr/bin/chromium", "/usr/bin/chromedriver"],
    "webkit": ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/bin/WebKitWebDriver"],
}
CONTROL = "https://control.invalid/probe.png"


def start_browser(language=None, locale=None):
    """The engine's browser; its first language for pages `language` ("ja") where given: WebKit
    takes its locale's (`locale`: the environment that gives it one), Chromium its own flag and
    preference."""
    if ENGINE == "webkit":
        options = webdriver.WebKitGTKOptions()
        options.binary_location = TOOLS["webkit"][0]
        options.add_argument("--automation")
        before = dict(os.environ)
        os.environ.update(locale or {})
        try:
            return webdriver.WebKitGTK(executable_path=TOOLS["webkit"][1], options=options)
        finally:
            os.environ.clear()
            os.environ.update(before)
    options = webdriver.ChromeOptions()
    if language:
        options.add_argument(f"--lang={language}")
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.binary_location = TOOLS["chromium"][0]
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(TOOLS["chromium"][1]), options=options)


def in_page(function):
    """A script that runs `function` of web/engine_checks.js on its first argument."""
    checks = (HERE / "engine_checks.js").read_text(encoding="utf-8")
    return ("const done = arguments[arguments.length - 1];\n"
            "const checks = (function () {\n%s\nreturn { inPage, requestsInPage, playingInPage, "
            "browsingInPage, newBankInPage, languageInPage };\n"
            "})();\n"
            "checks.%s(arguments[0]).then(done, (e) => done({ error: String(e) }));" % (
                checks, function))


class EngineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in TOOLS[ENGINE]:
            if not os.access(tool, os.X_OK):
                print(f"skipped: {tool} is not installed")
                sys.exit(77)
        cls.folder = Path(tempfile.mkdtemp())
        page = PAGE.read_text(encoding="utf-8")
        at = page.index("<script>")
        recorder = (HERE / "test_recorder.html").read_text(encoding="utf-8")
        tap = "<script>%s</script>\n" % (HERE / "test_tap.js").read_text(encoding="utf-8")
        cls.page = cls.folder / "fmb2fxb.html"
        cls.page.write_text(page[:at] + recorder + tap + page[at:], encoding="utf-8")
        # Chromium plays without a device; WebKit needs one, or starts its sound only now and then.
        cls.pulse, cls.no_sound = None, None
        if ENGINE == "webkit":
            if shutil.which("pulseaudio"):
                cls.pulse, sound = page_cases.start_pulseaudio(cls.folder)
                os.environ.update(sound)
            else:
                cls.no_sound = "pulseaudio is not installed, and WebKit plays only with a device"
        cls.browser = start_browser()
        cls.browser.set_script_timeout(60)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        if cls.pulse:
            cls.pulse.kill()
            cls.pulse.wait()
        shutil.rmtree(cls.folder)

    def drop(self, cases, fragment=""):
        """Opens the page afresh, drops `cases` on it, and returns what it offers."""
        if fragment:
            self.browser.get("about:blank")
        self.browser.get(self.page.as_uri() + fragment)
        WebDriverWait(self.browser, 30).until(lambda b: b.execute_script(
            "return document.getElementById('status').textContent") == "Ready.")
        encoded = [[name, base64.b64encode(data).decode()] for name, data in cases]
        result = self.browser.execute_async_script(in_page("inPage"), encoded)
        self.assertNotIn("error", result)
        self.assertEqual(len(result["items"]), len(cases))
        return result

    def tearDown(self):
        # What the page asked for, beside the control the test asks for itself.
        requests = self.browser.execute_async_script(in_page("requestsInPage"), CONTROL)
        self.assertTrue([r for r in requests if r.startswith("https://control.invalid")],
                        "the recorder missed the control request: %r" % requests)
        self.assertEqual([r for r in requests if not r.startswith("https://control.invalid")], [])

    def expected(self, name, data):
        return page_cases.program_output(Path(tempfile.mkdtemp(dir=self.folder)), name, data,
                                         PROGRAM)

    def test_a_batch_converts_as_the_program_converts_it(self):
        cases = page_cases.sources(DEMO.read_bytes())
        result = self.drop(cases)
        zip_expected = {}
        for (name, data), item in zip(cases, result["items"]):
            with self.subTest(source=name):
                listing, bank_name, bank = self.expected(name, data)
                zip_expected[bank_name] = bank
                self.assertEqual(item["heading"], name)
                self.assertEqual(item["bank"]["download"], bank_name)
                self.assertEqual(base64.b64decode(item["bank"]["base64"]), bank)
                self.assertEqual(item["listing"]["download"], name + ".txt")
                self.assertEqual(base64.b64decode(item["listing"]["base64"]), listing)
        self.assertEqual({k: base64.b64decode(v) for k, v in result["zip"].items()}, zip_expected)
        self.assertTrue(result["status"].startswith("8 files converted"))

    def test_clashing_banks_are_all_kept_beside_a_refusal(self):
        result = self.drop(page_cases.CLASHING)
        refused, first, second = result["items"]
        self.assertIsNone(refused["bank"])
        self.assertIn("error: This is .fxb file. Set .fmb file.", refused["text"])
        banks = {}
        for (name, data), item in zip(page_cases.CLASHING[1:], (first, second)):
            _, program_name, bank = self.expected(name, data)
            self.assertEqual(program_name, "スト.fxb")
            self.assertEqual(item["bank"]["download"], name[:-4] + ".fxb")
            self.assertEqual(base64.b64decode(item["bank"]["base64"]), bank)
            banks[name[:-4] + ".fxb"] = bank
        self.assertEqual({k: base64.b64decode(v) for k, v in result["zip"].items()}, banks)
        self.assertEqual(len(result["alerts"]), 1)
        for text in ("ストリングス1.fmb", "ストリングス2.fmb", "スト.fxb", "ストリングス2.fxb"):
            self.assertIn(text, result["alerts"][0])

    def test_names_are_shown_as_text(self):
        result = self.drop([(page_cases.HOSTILE, page_cases.HOSTILE_BANK)])
        item = result["items"][0]
        self.assertEqual(item["heading"], page_cases.HOSTILE)
        self.assertEqual(item["names"][:3], ["<i>x</i>", "?[2J??ab", "(empty)"])
        self.assertEqual(result["markup"], 0)
        self.assertNotEqual(self.browser.title, "owned")

    def test_playing(self):
        if self.no_sound:
            self.skipTest(self.no_sound)
        bank = page_cases.bank_of(page_cases.HELD, page_cases.FOREVER)
        for fragment, rate in (("", 3579545 / 64), ("#rate=48000", 48000)):
            with self.subTest(rate=rate):
                self.drop([("held.fmb", bank)], fragment)
                # The page's first gesture, a real click, as browsers require for sound.
                self.browser.find_element("css selector", "#results td.actions button").click()
                heard = self.browser.execute_async_script(in_page("playingInPage"), None)
                self.assertNotIn("error", heard)
                self.assertEqual(heard["rate"], rate)
                self.assertTrue(heard["player"])
                self.assertEqual(heard["title"], "Voice 0, HELD, of held.fmb")
                self.assertEqual(heard["audio"], "" if not fragment else
                                 "Sound: the browser plays at 48,000 Hz; the engine's 55,930 Hz "
                                 "is resampled to it.")
                self.assertEqual(heard["pressed"], ["E4"])
                self.assertEqual(heard["released"], [])
                self.assertAlmostEqual(heard["volumeRatio"], 0.1, delta=0.01)
                self.assertAlmostEqual(heard["pitch"], 440, delta=1)
                self.assertTrue(heard["releasedButSounding"])
                self.assertEqual(heard["notes"], page_cases.PLAYED_NOTES)

    def test_browsing(self):
        if self.no_sound:
            self.skipTest(self.no_sound)
        self.drop(page_cases.BROWSING)
        self.browser.find_element("css selector", "#results td.actions button").click()
        seen = self.browser.execute_async_script(in_page("browsingInPage"), None)
        self.assertNotIn("error", seen)
        self.assertEqual(seen, page_cases.BROWSED)

    def test_a_japanese_browser_opens_the_page_in_japanese(self):
        locale = None
        if ENGINE == "webkit":
            # WebKit takes its languages from the locale, and a machine may have only C: a
            # Japanese one of the test's own, where Debian's locale sources are there to make it.
            made = self.folder / "locales"
            if shutil.which("localedef") and Path("/usr/share/i18n/locales/ja_JP").exists():
                made.mkdir(exist_ok=True)
                subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", str(made / "ja_JP.UTF-8")],
                               capture_output=True)
            if not (made / "ja_JP.UTF-8").exists():
                self.skipTest("no Japanese locale can be made (localedef and Debian's locales are needed)")
            locale = {"LOCPATH": str(made), "LC_ALL": "ja_JP.UTF-8"}
        browser = start_browser(language="ja", locale=locale)
        try:
            browser.set_script_timeout(60)
            browser.get(self.page.as_uri())
            seen = browser.execute_async_script(in_page("languageInPage"), None)
        finally:
            browser.quit()
        self.assertEqual(seen, page_cases.JAPANESE)

    def test_a_new_bank_saves_as_the_program_converts_it(self):
        self.drop(page_cases.BROWSING)
        saved = self.browser.execute_async_script(in_page("newBankInPage"), None)
        self.assertNotIn("error", saved)
        source = page_cases.new_bank_saved()
        listing, bank_name, bank = self.expected("newbank.fmb", source)
        self.assertEqual({kind: (name, base64.b64decode(data)) for kind, (name, data) in saved.items()},
                         {"new-fmb": ("newbank.fmb", source), "new-fxb": (bank_name, bank),
                          "new-listing": ("newbank.fmb.txt", listing)})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
