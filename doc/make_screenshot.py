"""Makes doc/page.png (or doc/page-ja.png): the page in headless Chromium, opened from disk, in
English (or in Japanese, the browser's first language being Japanese), after a choice of three
banks (the demo bank and two made here, one with Japanese names): the list of every voice
searched, a new bank of two voices, and a voice chosen, in the player beside them.

Usage: make_screenshot.py PAGE DEMO_BANK OUTPUT [LANGUAGE] (doc/make-screenshot.sh runs it)."""
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "web" / "tests"))
PAGE, DEMO, OUTPUT = (Path(p).resolve() for p in sys.argv[1:4])
LANGUAGE = sys.argv[4] if len(sys.argv) > 4 else "en"
sys.argv = [sys.argv[0], str(PAGE), "-", "-", "-"]
import page_test  # noqa: E402  (its browser, started as the tests start it)
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def bank(names):
    """A source bank whose voices carry `names` and a spread of envelopes and algorithms."""
    data = bytearray(8 + 128 * 48)
    for v, name in enumerate(names):
        record = data[8 + 48 * v:56 + 48 * v]
        record[0:8] = name.ljust(8, b" ")[:8]
        for p in range(4):
            record[8 + p] = 0x01 + p * 2           # dt | ml
            record[12 + p] = 0 if p == 3 else 20 + 6 * p + v   # tl
            record[16 + p] = 31 - 3 * ((v + p) % 5)  # ks | ar
            record[20 + p] = 4 + (v * 3 + p) % 12    # ams | dr
            record[24 + p] = (v + p) % 6             # sr
            record[28 + p] = ((v + p) % 9) << 4 | (5 + p)  # sl | rr
        record[32] = (v % 8) | ((v % 6) << 3)
        record[33] = 0xC0
        data[8 + 48 * v:56 + 48 * v] = record
    return bytes(data)


JAPANESE = [n.encode("shift_jis") for n in
            ["ピアノ", "ストリングス", "ベース", "オルガン", "ブラス", "フルート", "ベル", "シンセ"]]
WESTERN = [n.encode("cp1252") for n in
           ["Café Org", "Klänge", "Brass 2", "Slap Bs", "Marimba", "Harp", "Choir", "Sweep"]]


# What each language's page shows and is searched for, and the voices taken into the new bank,
# the last one chosen.
SEEN = {
    "en": {"ready": "Ready.", "converted": "3 files", "search": "a", "voices": ("Café Org", "Marimba", "Harp")},
    "ja": {"ready": "準備ができました。", "converted": "3ファイル", "search": "ばんく",
           "voices": ("ピアノ", "ベル", "オルガン")},
}


def main():
    seen = SEEN[LANGUAGE]
    folder = Path(tempfile.mkdtemp())
    (folder / "demo.fmb").write_bytes(DEMO.read_bytes())
    (folder / "音色バンク.fmb").write_bytes(bank(JAPANESE))
    (folder / "klänge.fmb").write_bytes(bank(WESTERN))
    browser = page_test.start_browser(language=LANGUAGE if LANGUAGE != "en" else None)
    try:
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1366, "height": 1280, "deviceScaleFactor": 1, "mobile": False})
        browser.get(PAGE.as_uri())
        status = browser.find_element(By.ID, "status")
        WebDriverWait(browser, 20).until(lambda _: status.text == seen["ready"])
        browser.find_element(By.ID, "sources").send_keys(
            "\n".join(str(folder / n) for n in ("demo.fmb", "音色バンク.fmb", "klänge.fmb")))
        WebDriverWait(browser, 20).until(lambda _: status.text.startswith(seen["converted"]))
        WebDriverWait(browser, 20).until(lambda _: browser.find_elements(
            By.CSS_SELECTOR, "#voices [role=option]"))
        # Two voices into the new bank, from the list searched (case, width and kana aside: ばんく
        # finds the bank 音色バンク.fmb), and a third chosen.
        browser.find_element(By.ID, "play-on-select").click()
        browser.find_element(By.ID, "search").send_keys(seen["search"])
        *added, chosen = seen["voices"]
        for text in seen["voices"]:
            browser.find_element(By.XPATH, f"//*[@role='option'][contains(., '{text}')]").click()
            if text != chosen:
                browser.find_element(By.ID, "add-to-new-bank").click()
        browser.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
        time.sleep(0.5)
        browser.save_screenshot(str(OUTPUT))
    finally:
        browser.quit()
    print("%s: %d bytes" % (OUTPUT, OUTPUT.stat().st_size))


if __name__ == "__main__":
    main()
